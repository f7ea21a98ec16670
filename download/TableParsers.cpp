/*
 * Stores each downloaded table reply in the site or profile database: the reply is split into
 * slots and logged, each field is converted (digit patterns, flags, thousandths, packed dates and
 * times), and the record is added or modified by its key through prepared statements. The store
 * runs on at most two held connections, site and profile. Each is opened on first use with its
 * transaction begun at once, and may have Trans.mdb attached so that the totalizer history rows of
 * Department, FuelType and FuelPos commit with their records. commit() ends both connections, and
 * the destructor rolls back whatever was not committed. guard sorts failures: a failure of the
 * record itself is reported and the table goes on, while anything else throws StoreRefused.
 * Globals set while parsing carry the site, unit and totals to AppendTotalizerRow, and RecordKey
 * and unitHoldsOnly give the session the stored key of a record and the keys the unit listed.
 */
#include "download/TableParsers.h"

#include "download/TableDownload.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

// Written to jobs.log or the table log for each history row that is lost, and also the prefix of
// the failure reported when Trans.mdb refuses the whole table.
const QString kTotalizerError = QStringLiteral("Error Adding Records To Totalizer Table in Trans.mdb");

// Stores a record through `store`; the one-shot values the unit reported are
// what it holds now.
void storeNoted(db::Database &d, int kind, const QString &key, const QStringList &fields,
                const std::function<void()> &store)
{
    // With no unitHolds hook installed, which is the default, the record is stored with no note; a
    // hook that is set receives store and is the one that runs it.
    if (const auto &hook = tableDownloadHooks().unitHolds)
        hook(d, kind, key, fields, store);
    else
        store();
}

// ---- Conversions of a slot ----------------------------------------------------

// The significant digits of a slot that holds plain digits (leading zeros
// dropped, trailing blanks allowed; empty for a zero); no value for anything
// else, or for more digits than a double holds exactly, which the general
// number scan then handles.
std::optional<QStringView> plainDigits(const QString &slot)
{
    // b skips the leading zeros and e then runs over the digits after them. "00123  " gives b 2, e
    // 5 and the view "123"; "000" gives b = e = 3 and an empty view, which stands for zero; a
    // leading blank or sign stops both at 0.
    qsizetype b = 0, e = 0;
    const qsizetype size = slot.size();
    while (b < size && slot[b] == u'0')
        ++b;
    e = b;
    while (e < size && slot[e] >= u'0' && slot[e] <= u'9')
        ++e;
    // e is 0 only when the slot starts with no digit at all (empty, blank, sign). More than
    // fifteen significant digits also go to the general scan.
    if (e == 0 || e - b > 15)
        return std::nullopt;
    // Only blanks may follow the digits, so "12a" or "1.5" is not plain and falls through.
    for (qsizetype i = e; i < size; ++i)
        if (slot[i] != u' ')
            return std::nullopt;
    return QStringView(slot).sliced(b, e - b);
}

// The common field of a long table, plain digits under a pattern of zeros,
// without the general number scan and format: the digits without their
// leading zeros, zero-padded on the left to the pattern's width. Empty when
// the slot or the pattern is anything else.
QString padDigits(const QString &slot, const QString &pattern)
{
    // A pattern holding anything but zeros, such as the decimal point of "0000000000.0", always
    // takes the general path.
    for (const QChar c : pattern)
        if (c != u'0')
            return QString();
    const std::optional<QStringView> digits = plainDigits(slot);
    if (!digits)
        return QString();
    // The digits are never cut to the pattern: "42" under "00000" becomes "00042", "1234567" under
    // it stays seven wide, and a zero slot under "0" becomes "0".
    const qsizetype width = qMax(pattern.size(), digits->size());
    QString out(width, Qt::Uninitialized);
    QChar *d = out.data();
    const qsizetype zeros = width - digits->size();
    std::fill(d, d + zeros, QChar(u'0'));
    std::copy(digits->begin(), digits->end(), d + zeros);
    return out;
}

// The slot's leading number written with a digit pattern ("pad to").
QString padded(const ReplySlots &s, int n, const QString &pattern)
{
    // An empty result means padDigits declined, since a padded text is at least as wide as a
    // non-empty pattern. The general path reads the slot's leading number with vb::Val, so "12abc"
    // is written as 12 under the pattern.
    QString fast = padDigits(s.at(n), pattern);
    if (!fast.isEmpty())
        return fast;
    return vb::Format(vb::Val(s.text(n)), pattern);
}

// A text that reads as a number is written with the pattern; any other text
// is kept as it is.
QString patterned(const ReplySlots &s, int n, const QString &pattern)
{
    // A non-numeric code reaches the table unchanged, where padded would have read it as a number
    // first.
    return vb::FormatIfNumeric(s.text(n), pattern);
}

// Yes only for the value 1, taken as a 16-bit whole number.
bool flag16(const ReplySlots &s, int n)
{
    // A flag of at most four digits needs neither the number scan nor the
    // 16-bit range check.
    const std::optional<QStringView> digits = plainDigits(s.at(n));
    // Four digits are at most 9999, well inside the 16-bit range, so "0001" is Yes and "" or "0"
    // (an empty view) is No with no conversion. Longer or non-plain texts go through vb::CInt,
    // where the range check applies.
    if (digits && digits->size() <= 4)
        return *digits == u"1";
    return vb::CInt(vb::Val(s.text(n))) == 1;
}

// Yes only for the value exactly 1.
bool flagExact(const ReplySlots &s, int n)
{
    // No rounding to a whole number here: "1.0" is Yes, while "1.4" and "0.6" are No.
    return vb::Val(s.text(n)) == 1.0;
}

// Thousandths as a decimal text.
QString thousandths(const ReplySlots &s, int n, const QString &pattern)
{
    // For example, "1234" under "00.000" is 1.234, written "01.234".
    return vb::Format(vb::Val(s.text(n)) / 1000.0, pattern);
}

// A formatted code into a Yes/No field: a number is Yes unless it is 0; any
// other text does not convert.
bool yesNoOfText(const QString &text)
{
    // A non-numeric text is raised as a db::Error conversion error rather than a vb::Error, so
    // guard judges it through recordFailure, like a value the file rejects.
    if (!vb::IsNumeric(text))
        throw db::makeError(db::ErrConversion);
    return vb::CDbl(text) != 0.0;
}

// The key text a parser stores the record in slot 1 under (slots left-aligned).
QString keyText(int kind, const ReplySlots &s)
{
    // Kind 1 and any unknown kind give an empty key, since System Configuration has one record and
    // no key. Kind 6 keeps a non-numeric key as sent, and kind 4 is trimmed after padding.
    // Example: a kind 2 slot "42" gives "00042".
    switch (kind) {
    case 2: return padded(s, 1, QStringLiteral("00000"));
    case 3: return padded(s, 1, QStringLiteral("0000000000"));
    case 4: return vb::Trim(padded(s, 1, QStringLiteral("0000000000")));
    case 5:
    case 7:
    case 8: return padded(s, 1, QStringLiteral("000"));
    case 6: return patterned(s, 1, QStringLiteral("000"));
    default: return QString();
    }
}

// A failure of the record itself (its values, or a key another row holds);
// anything else is the file refusing the store.
bool recordFailure(int number)
{
    // Only these numbers let guard go on with the table's next record; any other number refuses
    // the whole table.
    return db::isContentError(number) || number == db::ErrDuplicateKey;
}

// ---- Statements -----------------------------------------------------------------

// The add-or-modify of one keyed record as two statements prepared once: the
// update of the first row with the key, and the insert when there is none.
class Upsert
{
public:
    // The key always binds as ?1, and field i (counting from 0) binds as ?(i+2), so all three
    // statements take one row. For fields {A, B} the insert is INSERT INTO t (key, A, B) VALUES
    // (?1, ?2, ?3).
    Upsert(const QString &table, const QString &keyField, const QStringList &fields)
        : m_table(table), m_keyField(keyField)
    {
        const QString t = db::quoteIdentifier(table);
        const QString k = db::quoteIdentifier(keyField);
        // Numbered parameters: the three statements take the same row, key first.
        QStringList sets, names, marks;
        names << k;
        marks << QStringLiteral("?1");
        for (const QString &f : fields) {
            const QString mark = QStringLiteral("?") + QString::number(marks.size() + 1);
            sets << db::quoteIdentifier(f) + QStringLiteral(" = ") + mark;
            names << db::quoteIdentifier(f);
            marks << mark;
        }
        // Through min(rowid), only the first row with the key is changed when the table holds the
        // key more than once.
        m_update = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = (SELECT min(rowid) FROM %1 WHERE %3 = ?1)")
                       .arg(t, sets.join(QStringLiteral(", ")), k);
        m_insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(t, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // The conflict clause names no target, so it also swallows a clash on any other unique
        // index; run then works out what happened.
        m_insertNew = m_insert + QStringLiteral(" ON CONFLICT DO NOTHING");
    }

    // True when the record was added, false when an existing one was modified.
    // row: the key, then the values of the fields in their order.
    // uniqueKeys: what was found of the tables' keys on this connection.
    bool run(db::Database &d, const QVariantList &row, QHash<const void *, bool> &uniqueKeys) const
    {
        // With the key unique, a new key is added by one statement, and a key
        // the table holds makes it do nothing; then the row is updated.
        if (keyIsUnique(d, uniqueKeys) && d.execute(m_insertNew, row) > 0)
            return true;
        // Without a unique key the conflict clause never fires, so the update has to come first,
        // or the insert would add a second row for a key the table already holds. When neither
        // statement touched a row, the plain insert that follows either raises the clash as a
        // db::Error or adds the row.
        if (d.execute(m_update, row) > 0)
            return false;
        // Neither: the insert says why (or adds it after all).
        d.execute(m_insert, row);
        return true;
    }

private:
    // The check runs once per Upsert and connection. The Upserts are function-local statics, so
    // this is a lasting key, and the cache lives in the Held, so a new connection after a commit
    // checks again.
    bool keyIsUnique(db::Database &d, QHash<const void *, bool> &uniqueKeys) const
    {
        const auto known = uniqueKeys.constFind(this);
        if (known != uniqueKeys.constEnd())
            return *known;
        // Only a unique or primary index on the key field alone makes a clash on the key certain;
        // an index over several fields does not.
        bool unique = false;
        if (d.hasTable(m_table)) // else the statements say so
            for (const db::IndexDef &ix : d.tableDef(m_table).indexes)
                if ((ix.unique || ix.primary) && ix.fields.size() == 1
                    && db::compareText(ix.fields.front().name, m_keyField) == 0)
                    unique = true;
        uniqueKeys.insert(this, unique);
        return unique;
    }

    QString m_table;
    QString m_keyField;
    // Built once in the constructor; run binds the same row to whichever of the three statements
    // it executes.
    QString m_update;
    QString m_insert;
    QString m_insertNew;
};

} // namespace

// ---- Held databases -------------------------------------------------------------------

struct TableParsers::Held {
    // Opened by hold with its transaction already begun. commit ends the transaction; otherwise
    // the destructor's close drops it.
    db::Database db;
    QHash<const void *, bool> uniqueKeys; // by Upsert: whether its key has a unique index
    bool history = false;                 // Trans.mdb attached for the totalizer history
};

namespace {
// Trans.mdb on the connection of the table whose history it takes, so that
// the records and their history rows are one commit.
const QString kHistoryAlias = QStringLiteral("hist");
} // namespace

// Finds the Held whose connection is d by its address, so the Upsert cache is kept per connection.
// d must come from siteDb or profileDb.
QHash<const void *, bool> &TableParsers::uniqueKeys(const db::Database &d)
{
    for (std::unique_ptr<Held> *h : {&m_site, &m_profile})
        if (*h && &(*h)->db == &d)
            return (*h)->uniqueKeys;
    throw std::logic_error("a database the parsers do not hold");
}

// The reply slots and the log are held by reference and must outlive the parsers. failures may be
// empty, in which case fail reports nothing.
TableParsers::TableParsers(ReplySlots &replySlots, TableLog &log, FailureSink failures)
    : m_slots(replySlots), m_log(log), m_failures(std::move(failures))
{
}

TableParsers::~TableParsers()
{
    // Any connection still held here was never committed; closing it drops its whole transaction.
    // A failing close is ignored.
    for (std::unique_ptr<Held> *h : {&m_site, &m_profile}) {
        if (!*h)
            continue;
        try {
            (*h)->db.close();   // rolls back what was not committed
        } catch (const db::Error &) {
        }
        h->reset();
    }
}

// A missing Trans.mdb costs the history rows only (each is logged by the
// writer), never the records; a Trans.mdb that is there but refuses, refuses
// the table with it.
static void attachHistory(db::Database &d, bool &attached)
{
    // Attached before the transaction begins, so the history rows belong to it. A Trans.mdb that
    // refuses for another reason throws out of hold before the Held is kept.
    try {
        d.attach(dataFilePath(files::kTransDb), kHistoryAlias);
        attached = true;
    } catch (const db::Error &e) {
        if (e.number() != db::ErrFileNotFound)
            throw;
    }
}

db::Database &TableParsers::hold(std::unique_ptr<Held> &held, const QString &fileName, bool history)
{
    // A failure while opening, attaching or beginning leaves held empty, so the next call tries
    // the whole opening again. history counts only on the call that opens the connection; once it
    // is held, a later call with true attaches nothing.
    if (!held) {
        auto h = std::make_unique<Held>();
        h->db = db::Database::open(dataFilePath(fileName));
        if (history)
            attachHistory(h->db, h->history);
        h->db.beginTrans();
        held = std::move(h);
    }
    return held->db;
}

// Through the site connection the parsers store System Configuration, Fueltype and Fuelpos;
// through the profile connection they store Card, Vehicle, Driver, Department and Vehicle Class.
db::Database &TableParsers::siteDb(bool history) { return hold(m_site, SiteDbName, history); }
db::Database &TableParsers::profileDb(bool history) { return hold(m_profile, ProfileDbName, history); }

// The site connection is committed first, then the profile one. Each is closed and released after
// its commit, so the next store opens a new transaction. A failed commit is reported under the
// last guard's error text, and the connection stays held until the destructor rolls it back.
void TableParsers::commit()
{
    for (std::unique_ptr<Held> *h : {&m_site, &m_profile}) {
        if (!*h)
            continue;
        try {
            (*h)->db.commitTrans();
        } catch (const db::Error &e) {
            // Nothing of the table is kept, nor of its history.
            fail(m_errorText, e.number(), e.description());
            throw StoreRefused{};
        }
        (*h)->db.close();
        h->reset();
    }
}

void TableParsers::unitHoldsOnly(int kind)
{
    const auto &hook = tableDownloadHooks().unitHoldsOnly;
    if (!hook)
        return;
    // Kinds 2 to 6 are the profile tables and the rest the site tables, matching the connections
    // their parsers use. m_listed holds the slot-1 text of each record that begin accepted.
    const bool profile = kind >= 2 && kind <= 6;
    hook(profile ? profileDb() : siteDb(), kind, m_listed);
}

void TableParsers::logStored(QStringView what, const QString &key, bool added, QStringView modifiedWord)
{
    // added gives " Added "; otherwise the caller's word is written, so each table keeps its own
    // log wording.
    m_log.WriteTableLog({what, key, added ? QStringView(u" Added ") : modifiedWord});
}

bool TableParsers::begin(int kind, const QString &reply)
{
    // kind must be one that TableKind knows, since info is used without a check; the dispatch
    // passes only 1 to 8.
    const TableKindInfo *info = TableKind(kind);
    SplitReply(m_slots, reply, info->slotCount);
    QStringView logged = reply;
    // The reply's trailing comma is not logged, and a driver row is logged with its PIN masked.
    if (logged.endsWith(u','))
        logged.chop(1);
    if (kind == DriverTableKind)
        m_log.WriteTableLog({u"From ZEK ->", MaskDriverPin(kind, logged.toString())});
    else
        m_log.WriteTableLog({u"From ZEK ->", logged});
    // A record without a key is logged, but it is neither stored nor listed among the keys the
    // unit holds.
    if (m_slots.text(1).isEmpty())
        return false;
    m_listed << m_slots.text(1);
    // The record is left-aligned only after its raw key is listed, so m_listed keeps the keys as
    // the unit sent them, while keyText works on the aligned slots.
    m_slots.leftAlign(info->slotCount);
    return true;
}

void TableParsers::fail(const QString &errorText, int number, const QString &description)
{
    // Example: the error text "Error Updating Card Table Error Number:  ", a number n and a
    // description d make "Error Updating Card Table Error Number:  n d".
    if (m_failures)
        m_failures(errorText + QString::number(number) + QLatin1Char(' ') + description);
}

void TableParsers::guard(const QString &errorText, const std::function<void()> &body)
{
    // Kept for commit, so that a failed commit is reported under the table stored last.
    m_errorText = errorText;
    try {
        body();
    } catch (const db::Error &e) {
        fail(errorText, e.number(), e.description());
        // A file that refuses one record (held by another program, full,
        // read-only) refuses the rest the same way, each after waiting for
        // it: the table's store ends here, and nothing of it is kept.
        if (!recordFailure(e.number()))
            throw StoreRefused{};
    } catch (const vb::Error &e) {
        // A vb::Error is reported and the table goes on with its next record.
        fail(errorText, e.number(), e.description());
    }
}

QString TableParsers::RecordKey(int kind, const QString &record, ReplySlots &scratch)
{
    const TableKindInfo *info = TableKind(kind);
    // Kind 1 has one record and no key, and an unknown kind has none, so both give an empty key.
    if (!info || kind == 1)
        return QString();
    // Only the first field is split off; the added comma closes it when the record has no other
    // field. scratch is used so that the parser's own slots are left as they are.
    SplitReply(scratch, vb::Trim(record) + QLatin1Char(','), 1);
    if (scratch.text(1).isEmpty())
        return QString();
    scratch.leftAlign(1);
    try {
        // The result is the same text the parser stores the record under, so two records with one
        // stored key count as one however the unit wrote them: "42" and "0042" both give "00042"
        // for a Card.
        return keyText(kind, scratch);
    } catch (const vb::Error &) {
        // A key that fails conversion is compared as it was sent.
        return scratch.text(1);
    }
}

void TableParsers::DispatchTableReply(int kind, const QString &reply)
{
    // Any other kind stores nothing.
    switch (kind) {
    case 1: StoreSConfigReply(reply); break;
    case 2: StoreCardReply(reply); break;
    case 3: StoreVehicleReply(reply); break;
    case 4: StoreDriverReply(reply); break;
    case 5: StoreDepartmentReply(reply); break;
    case 6: StoreVehicleClassReply(reply); break;
    case 7: StoreFueltypeReply(reply); break;
    case 8: StoreFuelPosReply(reply); break;
    default: break;
    }
}

// ---- System Configuration ---------------------------------------------------------------

void TableParsers::StoreSConfigReply(const QString &reply)
{
    guard(QStringLiteral("Error Updating Config Table "), [&] {
        if (!begin(1, reply))
            return;
        db::Database &d = siteDb();
        const ReplySlots &s = m_slots;
        const QString site = padded(s, 2, QStringLiteral("000"));
        const QString unit = padded(s, 3, QStringLiteral("00"));
        QVariantList v;
        // "123" in slot 1 becomes 12.3 and is written "12.3"; "45" becomes "04.5".
        v << vb::Format(vb::Val(s.text(1)) / 10.0, QStringLiteral("00.0")) << site << unit;
        // The totalizer rows of the tables that follow carry the numbers just received.
        ConfigUnitNumber = unit;
        // Set before the store, so they hold even when the update below fails.
        ConfigSiteNumber = site;
        v << padded(s, 4, QStringLiteral("0000"));
        // Slots 5 to 10 are packed times; slots 11 and 12 are not stored.
        for (int n = 5; n <= 10; ++n)
            v << DecodePackedTime(s.text(n));
        v << flagExact(s, 13) << flagExact(s, 14) << flagExact(s, 15);
        v << padded(s, 16, QStringLiteral("00")) << padded(s, 17, QStringLiteral("00"))
          << padded(s, 18, QStringLiteral("0000")) << padded(s, 19, QStringLiteral("0"))
          << padded(s, 20, QStringLiteral("0"));
        // The four idle prompt lines are stored as the slots hold them, with no conversion.
        for (int n = 21; n <= 24; ++n)
            v << s.at(n);
        // Slot 27 is written with its pattern and must then read as a number; a text that does not
        // raises a conversion error through yesNoOfText.
        v << patterned(s, 25, QStringLiteral("00")) << patterned(s, 26, QStringLiteral("0"))
          << yesNoOfText(patterned(s, 27, QStringLiteral("0"))) << flagExact(s, 28) << flagExact(s, 29);

        // Built once, with plain ? marks bound in the order of v: twenty-seven fields for
        // twenty-seven values. Only the first row of System Configuration is updated, and no row
        // is ever added.
        static const QString sql = [] {
            const QStringList fields = {
                QStringLiteral("Firmware Version"), QStringLiteral("Site Number"), QStringLiteral("Unit Number"),
                QStringLiteral("Transaction Number"), QStringLiteral("Activation Time"),
                QStringLiteral("Deactivation Time"), QStringLiteral("Shift 1 Start Time"),
                QStringLiteral("Shift 2 Start Time"), QStringLiteral("Shift 3 Start Time"),
                QStringLiteral("Shift 4 Start Time"), QStringLiteral("Date Suppression"),
                QStringLiteral("Time Suppression"), QStringLiteral("Price Suppression"),
                QStringLiteral("Serial Number Start"), QStringLiteral("Card Number Start"),
                QStringLiteral("Secondary Serial Number"), QStringLiteral("PIN Tries"), QStringLiteral("PIN Result"),
                QStringLiteral("Idle Prompt Line 1"), QStringLiteral("Idle Prompt Line 2"),
                QStringLiteral("Idle Prompt Line 3"), QStringLiteral("Idle Prompt Line 4"),
                QStringLiteral("Prompt Timeout"), QStringLiteral("DV Allocate"), QStringLiteral("Dept Allow"),
                QStringLiteral("Reset Transaction"), QStringLiteral("Driver Keypad")};
            QStringList sets;
            for (const QString &f : fields)
                sets << db::quoteIdentifier(f) + QStringLiteral(" = ?");
            const QString t = db::quoteIdentifier(QStringLiteral("System Configuration"));
            return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = (SELECT min(rowid) FROM %1)")
                .arg(t, sets.join(QStringLiteral(", ")));
        }();
        // Only the Transaction Number is noted as held, with an empty key, since the table has one
        // row. A table with no row at all makes the update touch nothing, which is raised as no
        // current record.
        storeNoted(d, 1, QString(), {QStringLiteral("Transaction Number")}, [&] {
            if (d.execute(sql, v) == 0)
                throw db::makeError(db::ErrNoCurrentRecord);
        });
    });
}

// ---- Profile tables ---------------------------------------------------------------------------

void TableParsers::StoreCardReply(const QString &reply)
{
    guard(QStringLiteral("Error Updating Card Table Error Number:  "), [&] {
        if (!begin(2, reply))
            return;
        db::Database &d = profileDb();
        const ReplySlots &s = m_slots;
        // Five digits, the width of the Card table's key space: "7" is stored as "00007".
        const QString key = keyText(2, s);
        const QString ten = QStringLiteral("0000000000");
        const QVariantList v = {key, padded(s, 2, QStringLiteral("0")), padded(s, 3, ten), padded(s, 4, ten),
                                padded(s, 5, ten), padded(s, 6, ten), DecodePackedDate(s.text(7))};
        static const Upsert upsert(QStringLiteral("CARD"), QStringLiteral("Card Number"),
                                   {QStringLiteral("Card Type"), QStringLiteral("Primary Number"),
                                    QStringLiteral("Secondary Number 1"), QStringLiteral("Secondary Number 2"),
                                    QStringLiteral("Secondary Number 3"), QStringLiteral("Expiration Date")});
        // A card carries no one-shot values, so its store is not passed through unitHolds.
        const bool added = upsert.run(d, v, uniqueKeys(d));
        logStored(u"Card Number ", key, added, u" Modified ");
    });
}

void TableParsers::StoreVehicleReply(const QString &reply)
{
    guard(QStringLiteral("Error Updating Vehicle Table Error Number: "), [&] {
        if (!begin(3, reply))
            return;
        db::Database &d = profileDb();
        const ReplySlots &s = m_slots;
        const QString ten = QStringLiteral("0000000000");
        const QString key = keyText(3, s);
        const QVariantList v = {key, padded(s, 2, QStringLiteral("000")), padded(s, 3, ten), padded(s, 4, ten),
                                padded(s, 5, QStringLiteral("000")), flag16(s, 6), flag16(s, 7)};
        static const Upsert upsert(QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"),
                                   {QStringLiteral("Vehicle Class"), QStringLiteral("Previous Odometer"),
                                    QStringLiteral("Maintenance Odometer"), QStringLiteral("Department Number"),
                                    QStringLiteral("Global"), QStringLiteral("KeypadEntry Allowed")});
        bool added = false;
        // The Previous Odometer the unit reports is what it holds now; the hook sees it together
        // with the store.
        storeNoted(d, 3, key, {QStringLiteral("Previous Odometer")}, [&] { added = upsert.run(d, v, uniqueKeys(d)); });
        logStored(u"Vehicle#  ", key, added, u" Modified ");
    });
}

void TableParsers::StoreDriverReply(const QString &reply)
{
    guard(QStringLiteral("Error Updating Driver Table Error Number:  "), [&] {
        if (!begin(4, reply))
            return;
        db::Database &d = profileDb();
        const ReplySlots &s = m_slots;
        const QString key = keyText(4, s);
        // The PIN is written only when the unit sent a usable one.
        const QString pinText = s.text(3);
        QString pin;
        if (vb::IsNumeric(pinText))
            pin = vb::Format(vb::CDbl(pinText), QStringLiteral("0000"));
        // Exactly four characters are needed: "12" becomes "0012" and is written, while "12345", a
        // negative number or a non-numeric text is left out.
        const bool withPin = pin.size() == 4;
        QVariantList v = {key, padded(s, 2, QStringLiteral("000"))};
        if (withPin)
            v << pin;
        v << flag16(s, 4) << flag16(s, 5);
        // Two statements for one table: without a PIN, the update leaves the stored Security
        // Number as it was.
        static const Upsert withSecurity(QStringLiteral("Driver"), QStringLiteral("Driver Number"),
                                         {QStringLiteral("Department"), QStringLiteral("Security Number"),
                                          QStringLiteral("Global"), QStringLiteral("Keypadentry Allowed")});
        static const Upsert withoutSecurity(QStringLiteral("Driver"), QStringLiteral("Driver Number"),
                                            {QStringLiteral("Department"), QStringLiteral("Global"),
                                             QStringLiteral("Keypadentry Allowed")});
        bool added = false;
        // Only a PIN that is written is noted as held by the unit.
        if (withPin)
            storeNoted(d, 4, key, {QStringLiteral("Security Number")},
                       [&] { added = withSecurity.run(d, v, uniqueKeys(d)); });
        else
            added = withoutSecurity.run(d, v, uniqueKeys(d));
        logStored(u"Driver#  ", key, added, u" Modified");
    });
}

void TableParsers::StoreDepartmentReply(const QString &reply)
{
    bool stored = false;
    guard(QStringLiteral("Error Updating Department Table Error Number:  "), [&] {
        if (!begin(5, reply))
            return;
        // true attaches Trans.mdb when this call opens the profile connection, so the department's
        // history row commits with its record.
        db::Database &d = profileDb(true);
        const ReplySlots &s = m_slots;
        const QString key = keyText(5, s);
        // These globals carry the record's key and totalizer to AppendTotalizerRow below.
        TotalizerTableId = key;
        // The pattern's decimal point sends this through vb::Format: "123" becomes "0000000123.0".
        const QString totalizer = padded(s, 2, QStringLiteral("0000000000.0"));
        DeptTotalizerText = totalizer;
        // The discount is worked out in single precision.
        const float discount = float(vb::Val(s.text(3))) / 1000.0f;
        // "2500" is 2.5 in single precision and is written "2.500".
        const QVariantList v = {key, totalizer, vb::Format(double(discount), QStringLiteral("0.000")), flag16(s, 4),
                                padded(s, 5, QStringLiteral("00000.00")), padded(s, 6, QStringLiteral("0")),
                                DecodePackedDate(s.text(7))};
        static const Upsert upsert(QStringLiteral("Department"), QStringLiteral("Department"),
                                   {QStringLiteral("Department Totalizer"), QStringLiteral("Department Discount"),
                                    QStringLiteral("Allocation On"), QStringLiteral("Allocation"),
                                    QStringLiteral("Quantity/Price"), QStringLiteral("Expiration Date")});
        bool added = false;
        storeNoted(d, 5, key, {QStringLiteral("Department Totalizer"), QStringLiteral("Allocation")},
                   [&] { added = upsert.run(d, v, uniqueKeys(d)); });
        logStored(u"Department#  ", key, added, u" Modified ");
        stored = true;
    });
    // The history row is added only after the whole body ran, and outside guard: a record failure
    // adds no history row, and a refusal raised by the history is not judged by guard.
    if (stored)
        AppendTotalizerRow(QStringLiteral("Department"));
}

void TableParsers::StoreVehicleClassReply(const QString &reply)
{
    guard(QStringLiteral("Error Updating Vehicle Class Table Error Number:  "), [&] {
        if (!begin(6, reply))
            return;
        db::Database &d = profileDb();
        const ReplySlots &s = m_slots;
        const QString key = keyText(6, s);
        const QString four = QStringLiteral("0000");
        const QString one = QStringLiteral("0");
        // Fields that may carry codes go through patterned, which keeps non-numeric text as it is.
        const QVariantList v = {key, DecodePackedTime(s.text(2)),
                                DecodePackedTime(s.text(3)),
                                DecodePackedDate(s.text(4)),
                                patterned(s, 5, four),
                                patterned(s, 6, four),
                                patterned(s, 7, four),
                                patterned(s, 8, one),
                                patterned(s, 9, one),
                                patterned(s, 10, four),
                                patterned(s, 11, one),
                                // The one-character code, as the editor and the encoder read it.
                                s.text(12),
                                patterned(s, 13, QStringLiteral("00")),
                                patterned(s, 14, QStringLiteral("000")),
                                patterned(s, 15, QStringLiteral("000")),
                                patterned(s, 16, QStringLiteral("000")),
                                patterned(s, 17, one),
                                s.at(18),
                                s.at(19)};
        static const Upsert upsert(
            QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class"),
            {QStringLiteral("Start Time"), QStringLiteral("End Time"), QStringLiteral("Expiration Date"),
             QStringLiteral("Maximum Fuel"), QStringLiteral("Odometer Low"), QStringLiteral("Odometer High"),
             QStringLiteral("Odometer Retries"), QStringLiteral("Odometer Pass/Fail"),
             QStringLiteral("Maintenance Warning"), QStringLiteral("Maintenance Pass/Fail"),
             QStringLiteral("Required Prompts"), QStringLiteral("Misc Digits"), QStringLiteral("Fueltype 1"),
             QStringLiteral("Fueltype 2"), QStringLiteral("Fueltype 3"), QStringLiteral("Tax Option"),
             QStringLiteral("Mileage Prompt"), QStringLiteral("Misc Prompt")});
        const bool added = upsert.run(d, v, uniqueKeys(d));
        logStored(u"Vehicle Class#  ", key, added, u" Modified ");
    });
}

// ---- Site tables ------------------------------------------------------------------------------------

void TableParsers::StoreFueltypeReply(const QString &reply)
{
    bool stored = false;
    guard(QStringLiteral("Error Updating FuelType Table Error Number:  "), [&] {
        if (!begin(7, reply))
            return;
        // The site connection, with Trans.mdb attached if this call opens it; the Fueltype history
        // row carries the totalizer and all four shift totalizers.
        db::Database &d = siteDb(true);
        const ReplySlots &s = m_slots;
        const QString key = keyText(7, s);
        TotalizerTableId = key;
        const QString total = QStringLiteral("0000000000.0");
        const QString totalizer = padded(s, 5, total);
        std::array<QString, 4> shifts;
        for (int i = 0; i < 4; ++i)
            shifts[size_t(i)] = padded(s, 6 + i, total);
        // Unit Price and Unit Tax arrive in thousandths: "1999" is written "01.999".
        const QVariantList v = {key, flag16(s, 2),
                                thousandths(s, 3, QStringLiteral("00.000")),
                                thousandths(s, 4, QStringLiteral("00.000")),
                                totalizer,
                                shifts[0],
                                shifts[1],
                                shifts[2],
                                shifts[3],
                                padded(s, 10, QStringLiteral("0000000000")),
                                padded(s, 11, QStringLiteral("0000")),
                                padded(s, 12, QStringLiteral("0000"))};
        // Read by AppendTotalizerRow for this record's history row.
        FueltypeTotalizerText = totalizer;
        FueltypeShiftTotalizerText = shifts;
        static const Upsert upsert(
            QStringLiteral("Fueltype"), QStringLiteral("FuelType"),
            {QStringLiteral("Active"), QStringLiteral("Unit Price"), QStringLiteral("Unit Tax"),
             QStringLiteral("Totalizer"), QStringLiteral("Shift 1 Totalizer"), QStringLiteral("Shift 2 Totalizer"),
             QStringLiteral("Shift 3 Totalizer"), QStringLiteral("Shift 4 Totalizer"), QStringLiteral("Tank Level"),
             QStringLiteral("Low Level"), QStringLiteral("Deactivate Level")});
        bool added = false;
        storeNoted(d, 7, key,
                   {QStringLiteral("Totalizer"), QStringLiteral("Shift 1 Totalizer"),
                    QStringLiteral("Shift 2 Totalizer"), QStringLiteral("Shift 3 Totalizer"),
                    QStringLiteral("Shift 4 Totalizer"), QStringLiteral("Tank Level")},
                   [&] { added = upsert.run(d, v, uniqueKeys(d)); });
        logStored(u"FuelType#  ", key, added, u" Modified ");
        stored = true;
    });
    if (stored)
        AppendTotalizerRow(QStringLiteral("FuelType"));
}

void TableParsers::StoreFuelPosReply(const QString &reply)
{
    bool stored = false;
    guard(QStringLiteral("Error Updating FuelPos Table Error Number:  "), [&] {
        if (!begin(8, reply))
            return;
        // Same connection as Fueltype, so the position's history row commits with its record.
        db::Database &d = siteDb(true);
        const ReplySlots &s = m_slots;
        const QString key = keyText(8, s);
        TotalizerTableId = key;
        const QString totalizer = padded(s, 4, QStringLiteral("0000000000.0"));
        FuelPosTotalizerText = totalizer;
        const QVariantList v = {key, flag16(s, 2),
                                padded(s, 3, QStringLiteral("000")),
                                totalizer,
                                padded(s, 5, QStringLiteral("0")),
                                padded(s, 6, QStringLiteral("000")),
                                padded(s, 7, QStringLiteral("00000")),
                                padded(s, 8, QStringLiteral("0000")),
                                padded(s, 9, QStringLiteral("0")),
                                flag16(s, 10)};
        static const Upsert upsert(
            QStringLiteral("Fuelpos"), QStringLiteral("Fueling Position"),
            {QStringLiteral("Active"), QStringLiteral("Fueltype"), QStringLiteral("Totalizer"),
             QStringLiteral("Zero Allowed"), QStringLiteral("Timeout"), QStringLiteral("Fuel Limit"),
             QStringLiteral("Pulses Per Unit"), QStringLiteral("Decimal Point"),
             QStringLiteral("Zero Quantity Shutoff")});
        bool added = false;
        storeNoted(d, 8, key, {QStringLiteral("Totalizer")}, [&] { added = upsert.run(d, v, uniqueKeys(d)); });
        logStored(u"FuelingPosition  ", key, added, u" Modified ");
        stored = true;
    });
    if (stored)
        AppendTotalizerRow(QStringLiteral("FuelPos"));
}

// ---- Totalizer history ----------------------------------------------------------------------------------

void TableParsers::AppendTotalizerRow(const QString &tableName)
{
    // Each lost row is counted in m_historyLost and logged; the record itself stays stored.
    const auto failed = [this] {
        ++m_historyLost;
        if (Unattended())
            WriteJobLog(kTotalizerError);
        else
            m_log.WriteTableLog(kTotalizerError);
    };
    try {
        // When no System Configuration was received, the site and unit numbers are read from that
        // table's first row. The held site connection is used when there is one; otherwise a
        // separate read-only connection is opened, so no second site transaction begins.
        if (ConfigSiteNumber.isEmpty() || ConfigUnitNumber.isEmpty()) {
            static const QString sql =
                QStringLiteral("SELECT %1, %2 FROM %3 WHERE rowid = (SELECT min(rowid) FROM %3)")
                    .arg(db::quoteIdentifier(QStringLiteral("Unit Number")),
                         db::quoteIdentifier(QStringLiteral("Site Number")),
                         db::quoteIdentifier(QStringLiteral("System Configuration")));
            // The query reads Unit Number, then Site Number. An empty table raises no current
            // record, and the history row is lost.
            auto read = [](db::Database &d) {
                db::Recordset rs = d.openQuery(sql);
                if (rs.eof())
                    throw db::makeError(db::ErrNoCurrentRecord);
                ConfigUnitNumber = vb::Trim(rs.value(0).toString());
                ConfigSiteNumber = vb::Trim(rs.value(1).toString());
            };
            if (m_site) {
                read(m_site->db);
            } else {
                db::Database d = db::Database::open(dataFilePath(SiteDbName), db::Database::OpenMode::ReadOnly);
                read(d);
            }
        }

        // Ten values in the insert's order. The five totals start as empty QVariants: Department
        // and FuelPos fill Totalizer 1 only, and FuelType fills all five.
        QVariantList v = {ConfigSiteNumber, ConfigUnitNumber, QDateTime::currentDateTime(), tableName,
                          TotalizerTableId};
        QVariantList totals(5);
        if (tableName == QLatin1String("Department")) {
            totals[0] = DeptTotalizerText;
        } else if (tableName == QLatin1String("FuelPos")) {
            totals[0] = FuelPosTotalizerText;
        } else if (tableName == QLatin1String("FuelType")) {
            totals[0] = FueltypeTotalizerText;
            for (int i = 0; i < 4; ++i)
                totals[i + 1] = FueltypeShiftTotalizerText[size_t(i)];
        }
        v += totals;

        // hist.Totalizer is the Totalizer table of the attached Trans.mdb.
        static const QString insert = [] {
            QStringList names;
            for (const char *f : {"Site Number", "Unit Number", "DateTime", "Table Name", "Table Id", "Totalizer 1",
                                  "Totalizer 2", "Totalizer 3", "Totalizer 4", "Totalizer 5"})
                names << db::quoteIdentifier(QString::fromLatin1(f));
            return QStringLiteral("INSERT INTO %1.%2 (%3) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(db::quoteIdentifier(kHistoryAlias), db::quoteIdentifier(QStringLiteral("Totalizer")),
                     names.join(QStringLiteral(", ")));
        }();
        try {
            const bool department = tableName == QLatin1String("Department");
            // Department's history goes on the profile connection and the others on the site
            // connection, each the one its record was stored through.
            db::Database &d = department ? profileDb(true) : siteDb(true);
            // A connection held without Trans.mdb (the file is missing, or the connection was
            // opened earlier without history) is treated as a missing file, so the row counts as
            // lost instead of refusing the table.
            if (!(department ? m_profile : m_site)->history)
                throw db::makeError(db::ErrFileNotFound, dataFilePath(files::kTransDb));
            d.execute(insert, v);
        } catch (const db::Error &e) {
            // Trans.mdb that refuses a row for anything but its values (held by
            // another program, full) refuses the table with it: a table and
            // its history are stored together or not at all. A Trans.mdb or
            // Totalizer table that is not there has no history to keep whole.
            if (!db::isContentError(e.number()) && e.number() != db::ErrFileNotFound
                && e.number() != db::ErrTableNotFound) {
                fail(kTotalizerError + QStringLiteral(" Error Number:  "), e.number(), e.description());
                throw StoreRefused{};
            }
            // Any other failure reaches the outer catch: the row is counted and logged as lost,
            // and the table is kept.
            throw;
        }
    } catch (const db::Error &) {
        failed();
    } catch (const vb::Error &) {
        failed();
    }
}
