#pragma once
// What every table download shares, apart from its window: the eight table
// kinds with their requests, files and texts, the reply slots and the split of
// a reply into them, the packed time and date decoders, the download log and
// the masking of driver PINs in what is written to disk.

#include "platform/files/OutputFile.h"

#include <QString>
#include <initializer_list>
#include <array>
#include <cstdint>

// ---- Table kinds -------------------------------------------------------------

struct TableKindInfo {
    int kind = 0;
    QString table;              // as the parser opens it
    bool siteDatabase = false;  // else the profile database
    int16_t requestType = 0;
    QString logFile;
    QString caption;            // window caption and log line
    int slotCount = 0;          // slots a reply is split into
    QString eventSingle;        // Events text of a single-table download
    QString eventAll;           // Events text in an all-tables run
    QString jobLogFailure;      // jobs.log text of a failed table (all tables)
    QString summaryLabel;       // label in the all-tables summary
};

inline constexpr int FirstTableKind = 1;
inline constexpr int LastTableKind = 8;
inline constexpr int DriverTableKind = 4;

// The kind 1 to 8; nullptr for any other number.
const TableKindInfo *TableKind(int kind);

inline const QString AllTablesLogFile = QStringLiteral("AllTables.log");
inline const QString AllTablesCaption = QStringLiteral("Downloading All Tables From ZEK");
inline const QString TableTextFile = QStringLiteral("Table.txt");

// ---- Reply slots ---------------------------------------------------------------

inline constexpr int ReplySlotCount = 50;
inline constexpr int ReplySlotWidth = 20;

// Slots 1 to 50, each a text of exactly 20 characters: left-aligned, padded
// with blanks, a longer text cut.
class ReplySlots
{
public:
    ReplySlots() { clear(); }

    // Every slot blank.
    void clear();
    // Slots first to 50 blank.
    void clearFrom(int first);
    // The slot's 20 characters (n from 1 to 50).
    const QString &at(int n) const;
    void set(int n, QStringView text);
    // The slot without its blanks.
    QString text(int n) const;
    // Removes the leading blanks of slots 1 to count, keeping each 20 wide.
    void leftAlign(int count);

private:
    static void fill(QString &slot, QStringView text);
    std::array<QString, ReplySlotCount + 1> m_slots;
    int m_used = ReplySlotCount;   // slots 1 to m_used may hold text
};

// Fills slots 1 to count from the comma-separated reply: the text before each
// comma goes into the next slot; a reply with fewer fields leaves the rest
// blank. Every slot is emptied first, so that nothing of an earlier reply can
// be taken for a field of this one.
void SplitReply(ReplySlots &target, const QString &reply, int count);

// ---- Packed values ---------------------------------------------------------------

// "HH:MM" of a time sent in ten-minute steps since midnight (45 -> "07:30").
// Throws vb::Overflow when the value does not fit the 16-bit arithmetic.
QString DecodePackedTime(const QString &text);

// "MM/DD/YY" of a date packed as day * 256 + month * 16 + year code
// (3940 -> "06/15/01", 3 -> "00/00/00", 0 -> "00/00/97"). Throws vb::Overflow
// when the number is not a signed 16-bit value.
QString DecodePackedDate(const QString &text);

// ---- Download log and record file ------------------------------------------------

// An appended text file of one download, one line per entry (Windows-1252,
// CR LF). The file is held open from its first line until close(), so that a
// long table does not reopen it for every record; flush() hands what was
// written so far to the system, in whole lines (a block the disk cannot take
// is taken off again). A path that is empty or cannot be opened writes
// nothing.
class TableLog
{
public:
    TableLog() = default;
    ~TableLog() { close(); }
    TableLog(const TableLog &) = delete;
    TableLog &operator=(const TableLog &) = delete;

    void setPath(const QString &path);
    QString path() const { return m_path; }
    // Appends one line; false when it could not be written.
    bool WriteTableLog(const QString &text);
    // The same for a line given in parts, joined without an interim string.
    bool WriteTableLog(std::initializer_list<QStringView> parts);
    // Why the file could not be opened, naming it; empty when it could.
    QString failure() const { return m_file.failure(); }
    void flush();
    void close();

private:
    bool ensureOpen();
    bool writePending();
    QString m_path;
    files::AppendFile m_file;
    QByteArray m_pending;   // lines not yet handed to the file
};

// The payload of a Driver record with its PIN (field 3) hidden, for the files
// and the window. Other kinds' payloads come back unchanged.
QString MaskDriverPin(int kind, const QString &payload);
// The same for a whole frame "^AA,TT,payload,CCC~".
QString MaskDriverPinInFrame(int kind, const QString &frame);
