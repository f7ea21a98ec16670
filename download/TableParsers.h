#pragma once
// The readers of the unit's table replies: one parser per table kind, each
// adding or modifying one record in the site or profile database, and the
// totalizer history of Trans.mdb.
//
// One TableParsers serves the store step of one table: the databases it needs
// are opened on the first reply and held, each in one transaction, until
// commit(); Trans.mdb is attached to the connection of a table that keeps a
// totalizer history, so that the table and its history rows are one commit
// (the rollback journal makes a commit across attached files atomic). Every
// record is written by one statement, so a record refused for
// its values leaves nothing behind and the others stay, while a file that
// refuses a record for any other reason ends the store (StoreRefused) and
// nothing of the table stays. Nothing here yields to the
// event loop, and no message box is shown: a failure of a reply goes to the
// failure sink (the caller reports it once the transaction is over), a history
// row refused for its values to jobs.log (unattended) or the download log.
//
// Reads the current site (SiteDbName, ProfileDbName) and the program folder;
// writes ConfigSiteNumber and ConfigUnitNumber.

#include "download/TableReplies.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class TableParsers
{
public:
    // A failure text: the parser's error text, the error number, a blank and
    // the error's description.
    using FailureSink = std::function<void(const QString &)>;

    // Thrown by a parser when the file refused the record for anything but
    // its values: the table's store is over, and its records are rolled back
    // when the parsers go. The failure went to the sink first.
    struct StoreRefused {};

    // The key text the kind's parser stores the record under (the record as
    // the unit sent it); empty when it has none: System Configuration, or a
    // blank first field. scratch: slots to split into.
    static QString RecordKey(int kind, const QString &record, ReplySlots &scratch);

    TableParsers(ReplySlots &replySlots, TableLog &log, FailureSink failures);
    // Rolls back whatever was not committed.
    ~TableParsers();
    TableParsers(const TableParsers &) = delete;
    TableParsers &operator=(const TableParsers &) = delete;

    // Hands one reply (the record's fields, each followed by a comma) to the
    // parser of the kind; any other kind stores nothing.
    void DispatchTableReply(int kind, const QString &reply);

    void StoreSConfigReply(const QString &reply);
    void StoreCardReply(const QString &reply);
    void StoreVehicleReply(const QString &reply);
    void StoreDriverReply(const QString &reply);
    void StoreDepartmentReply(const QString &reply);
    void StoreVehicleClassReply(const QString &reply);
    void StoreFueltypeReply(const QString &reply);
    void StoreFuelPosReply(const QString &reply);

    // Appends one history row for "Department", "FuelType" or "FuelPos" with
    // the key and totalizers the last such reply stored.
    void AppendTotalizerRow(const QString &tableName);

    // Makes every stored record and its history rows permanent and releases
    // the databases. When they could not be committed (none of them then is)
    // the failure goes to the sink and StoreRefused is thrown.
    void commit();
    // The table of `kind` arrived whole: the unit holds the records it sent
    // and no other (tableDownloadHooks().unitHoldsOnly), in the transaction
    // commit() ends.
    void unitHoldsOnly(int kind);

    // Totalizer history rows that could not be stored.
    int historyLost() const { return m_historyLost; }

    // What carries from a parser to the history writer.
    QString TotalizerTableId;
    QString DeptTotalizerText;
    QString FuelPosTotalizerText;
    QString FueltypeTotalizerText;
    std::array<QString, 4> FueltypeShiftTotalizerText;

private:
    struct Held;
    // history: with Trans.mdb attached, in the same transaction (a store step
    // is of one table, which asks for it the same way every time).
    db::Database &siteDb(bool history = false);
    db::Database &profileDb(bool history = false);
    db::Database &hold(std::unique_ptr<Held> &held, const QString &fileName, bool history);
    QHash<const void *, bool> &uniqueKeys(const db::Database &d);

    // Splits, logs the "From ZEK ->" line and left-aligns the slots; false
    // when slot 1 is blank (nothing to store).
    bool begin(int kind, const QString &reply);
    // The log line of a stored record: what, its key, and Added or the modified word.
    void logStored(QStringView what, const QString &key, bool added, QStringView modifiedWord);
    void fail(const QString &errorText, int number, const QString &description);
    // Runs one parser body; any failure in it becomes the parser's report.
    void guard(const QString &errorText, const std::function<void()> &body);

    ReplySlots &m_slots;
    TableLog &m_log;
    FailureSink m_failures;
    std::unique_ptr<Held> m_site;
    std::unique_ptr<Held> m_profile;
    QString m_errorText;   // the error text of the parser that ran last
    int m_historyLost = 0;
    QStringList m_listed;   // the keys of the records the unit sent
};
