#pragma once
// The table download conversation with the unit, apart from its window: the
// request of each table, the receive loop, the endings, Table.txt and the
// download logs, the store step through the parsers, the Events rows, the
// all-tables run with its summary, and the messages (a message box, or
// jobs.log in an unattended run).
//
// Records are buffered while the unit sends and stored once the conversation
// of the table is over, whatever ended it (end, abort, time-out, a request that
// failed after the unit offered the token), with the token handed back, in one
// transaction per table. A table counts as downloaded only when the unit sent
// all of it and every record, with its totalizer history, reached the
// database. A record whose key came before in the same table is a repeat and
// kept once; a table sent over and over, or longer than any unit holds, is
// stopped and stores nothing, as does the operator's Cancel. A unit busy
// through a whole token wait ends the table, and an all-tables run, at once.

#include "download/TableReplies.h"
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// What the conversation asks of its window.
class TableDownloadView
{
public:
    virtual ~TableDownloadView() = default;
    virtual bool showCommDetails() const = 0;          // "Show Comm Details"
    virtual void setStatus(const QString &text) = 0;    // the status line, shown at once
    virtual void addLine(const QString &text) = 0;      // a message line, made the selected one
    virtual void clearLines() = 0;
    virtual void setCaption(const QString &text) = 0;
};

// What the table download asks of windows that are not its own. The windows
// install their handlers when they are created; until then the defaults apply.
struct TableDownloadHooks {
    // Whether the configuration editor is open. Default: false.
    std::function<bool()> configOpen;
    // Enables or disables the configuration editor around a download it
    // started. Default: the link's enableConfig hook, when set.
    std::function<void(bool)> enableConfig;
    // Refreshes one data control of the editor ("datSConfig", "datEvents",
    // "datCard", "datVehicle", "datPIN", "datDepartment", "datVClass",
    // "datFueltype", "datFuelPos") and returns the record count of its
    // recordset. Default: nothing, 0.
    std::function<int32_t(const QString &dataControl)> refreshConfigData;
    // Enables or disables the transaction download window when it is open.
    // Default: nothing.
    std::function<void(bool)> enableTransDownload;
    // Stores a record the unit reported with these fields through `store` on
    // `file`, in the download's transaction: its one-shot values among them
    // are what the current site's unit holds, noted in that transaction
    // (with what the record held before, for the notes that hold no value of
    // their own). Errors leave as db::Error. Default: the store alone.
    std::function<void(db::Database &file, int kind, const QString &key, const QStringList &fields,
                       const std::function<void()> &store)>
        unitHolds;
    // A table download ended normally: the unit holds, of the table of
    // `kind` in `file` (in the download's transaction), the records whose keys
    // (as the unit sent them) are `keys`, and no other. Errors leave as
    // db::Error. Default: nothing.
    std::function<void(db::Database &file, int kind, const QStringList &keys)> unitHoldsOnly;
};
TableDownloadHooks &tableDownloadHooks();
void ResetTableDownloadHooks();

// How the conversation of one table ended.
enum class TableEnding {
    None,            // no table downloaded yet
    End,             // the unit's end frame (00/53)
    FirstRecord,     // System Configuration: its one record arrived
    Abort,           // the unit's abort frame (00/54)
    TimeOut,         // twenty bad or silent receives in a row
    TokenOffers,     // the unit kept offering the token instead of data
    RequestFailed,   // six unacknowledged requests
    Busy,            // the unit said it is busy through a whole token wait
    StoreFailed,     // the whole table arrived, but some records could not be stored
    Endless,         // more records than any table holds, or the table sent over again
    Cancelled,       // the operator's Cancel
    NoLink,          // the line could not be opened
    LineLost,        // the line went away during the table
    Error,           // a file or database failure, or an unknown kind
};

// Requests of one table, tried before giving up.
inline constexpr int TableRequestTries = 6;
// Bad or silent receives in a row that end a table.
inline constexpr int TableReceiveFailures = 20;
// Re-requests in a row after the unit offered the token instead of data.
inline constexpr int TableTokenOfferRequests = 3;
// Records of one table that no unit holds: its whole key space (the Card
// table's five digits), or, for keys of ten digits, more than the buffer of
// one table can take. A table that goes past it is a unit sending without end
// (RecordWatch, which also stops a table sent over again).
int32_t TableRecordLimit(int kind);

struct TableResult {
    bool ok = false;
    TableEnding ending = TableEnding::None;
    int32_t records = 0;     // records received
    int32_t historyLost = 0; // totalizer history rows that could not be stored
    bool unitUnheard = false; // RequestFailed without a word from the unit
};

// The state of the table download window across its tables, and the
// operations its handlers run.
class TableDownloadSession
{
public:
    explicit TableDownloadSession(TableDownloadView &view) : m_view(view) {}
    ~TableDownloadSession();

    // Sets the caption, TableLogPath and RequestType for the current kind or
    // the all-tables run, and deletes that log and Table.txt.
    void prepare();
    // "Begin Transfer": all tables, or the current kind and its Events row.
    void BeginTransfer();
    // Downloads and stores the table of DownloadTableKind.
    bool DownloadOneTable();
    // Downloads kinds 1 to 8 and reports the summary.
    bool DownloadEveryTable();
    // Appends a row to the site's Events table.
    void AddEventRow(const QString &text);
    // What the window's unload puts back: the time-outs and the run flags.
    void restoreLink();
    // The operator's Cancel: every wait of the link on the unit ends at it, no
    // frame after it is acknowledged, a token the office holds goes back with
    // one hand-back (one token wait, one answer wait) and nothing of the table
    // is stored; an all-tables run stops there.
    void requestCancel() { m_cancelRequested = true; }

    bool transferRan() const { return m_transferRan; }
    void setTransferRan(bool ran) { m_transferRan = ran; }
    const TableResult &lastResult() const { return m_last; }
    // Results of the last all-tables run, kinds 1 to 8.
    const std::vector<bool> &everyTableResults() const { return m_everyResults; }
    QString tableLogPath() const { return m_log.path(); }
    int16_t requestType() const { return m_requestType; }
    ReplySlots &replySlots() { return m_slots; }

private:
    TableEnding converse(std::vector<QString> &records);
    void store(int kind, const std::vector<QString> &records);
    void reportOutcome(TableEnding ending, int32_t records, bool allTables);
    void cleanUp();
    void errorExit();
    bool readConfigNumbers();
    void detail(const QString &text);

    TableDownloadView &m_view;
    ReplySlots m_slots;
    TableLog m_log;
    TableLog m_tableText;
    int16_t m_requestType = 0;
    int16_t m_savedAckTimeout = 0;
    bool m_ackSaved = false;
    bool m_transferRan = false;
    bool m_allTablesRun = false;
    TableResult m_last;
    std::vector<bool> m_everyResults;
    QStringList m_failures;          // parser failures of the table being stored
    bool m_tableTextFailed = false;  // Table.txt could not be written this table
    QString m_tableTextFailure;      // why, when it could not be opened
    bool m_cancelRequested = false;
    QStringList m_historyLosses;     // all-tables run: the history each table lost
    ReplySlots m_keySlots;           // scratch for the key of each record received
};
