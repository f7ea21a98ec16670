// A download's records, one per line of the input (Windows-1252, as frame
// payloads arrive), taken as the download takes them: checked, kept or set
// aside for zek.err, then stored in a fresh Trans.mdb. The expectations are
// the target's own: the record's alphabet, its fields cut at every blank,
// the numeric date and time read from their characters. Properties:
//  - a record fails the check exactly when it holds a character outside the
//    alphabet, and its zek.err line gives back the record exactly;
//  - a record whose fields all fit their columns is stored, or is a
//    duplicate exactly when its key was stored before; one with a field too
//    long is refused, with a reason, and adds no row;
//  - a stored record is in the table once, every received field as cut here
//    and within its column's size, with its numeric date and time;
//  - the table holds exactly the stored records.

#include "download/FailureTally.h"
#include "download/TransactionRecord.h"
#include "download/TransactionStore.h"
#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>
#include <vector>

namespace {

// Records of 10 characters or fewer are not transactions.
constexpr int kShortestRecord = 11;
// A download of more records than this is no different, only slower.
constexpr int kMostRecords = 64;

struct Folder {
    fuzz::ProgramFolder folder;
    Folder()
    {
        folder.fresh(templates::kSiteProto, QStringLiteral("Site1.mdb"));
        folder.fresh(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
    }
    QString trans() const { return folder.file(QStringLiteral("Trans.mdb")); }
};

Folder &folder()
{
    static Folder *f = new Folder;
    return *f;
}

QString keyOf(const QStringList &f)
{
    return QStringList{f[0], f[1], f[2], f[3], f[4]}.join(QLatin1Char('|'));
}

// Blank, "./0123456789:".
bool inAlphabet(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char(':')
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The 23 fields: every blank ends one; missing fields are empty.
QStringList fieldsOf(const QString &record)
{
    QStringList fields = record.split(QLatin1Char(' '));
    fields.resize(TransactionFieldCount);
    return fields;
}

// The leading digits of a text as a number, 0 without any.
int leadingNumber(const QString &text)
{
    qint64 n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || n > 99999999)
            break;
        n = n * 10 + c.digitValue();
    }
    return int(n);
}

// "mm/dd/yyyy" as yyyymmdd from its last four, first two and the two from
// the fourth character; "hh:mm" as hhmm from its first and last two.
int numericDate(const QString &d)
{
    return leadingNumber(d.right(4) + d.left(2) + d.mid(3, 2));
}
int numericTime(const QString &t)
{
    return leadingNumber(t.left(2) + t.right(2));
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Folder &f = folder();
    f.folder.fresh(templates::kTransProto, QStringLiteral("Trans.mdb"));

    QList<QByteArray> lines = fuzz::bytes(data, size).split('\n');
    if (lines.size() > kMostRecords)
        lines.resize(kMostRecords);

    std::vector<QString> kept;
    for (const QByteArray &line : lines) {
        const QString record = vb::fromWin1252(line);
        bool outside = false;
        for (QChar c : record)
            outside = outside || !inAlphabet(c);
        FUZZ_CHECK(Check_Transaction(record) == !outside, record);
        if (outside) {
            // The zek.err line is the record as it came.
            FUZZ_CHECK(vb::toWin1252(record) == line, record);
            continue;
        }
        if (record.size() >= kShortestRecord)
            kept.push_back(record);
    }

    QStringList storedKeys;
    std::vector<QStringList> stored;
    db::TableDef def;
    {
        db::Database trans = db::Database::open(f.trans(), db::Database::OpenMode::ReadOnly);
        def = trans.tableDef(QStringLiteral("Transactions"));
    }
    const QStringList &columns = TransactionColumns();
    auto fits = [&](const QStringList &fields) {
        for (int i = 0; i < TransactionFieldCount; ++i) {
            for (const db::FieldDef &field : def.fields) {
                if (field.name == columns[i] && field.type == db::FieldType::Text && fields[i].size() > field.size)
                    return false;
            }
        }
        return true;
    };
    {
        FailureTally lookups;
        TransactionStore store(f.trans(), f.folder.file(QStringLiteral("Profile0.mdb")),
                               f.folder.file(QStringLiteral("Site1.mdb")), lookups);
        for (const QString &k : kept) {
            const QString record = vb::Trim(k);
            const QStringList fields = fieldsOf(record);
            const TransactionStore::Outcome outcome = store.store(record);
            if (!fits(fields)) {
                FUZZ_CHECK(outcome.kind == TransactionStore::Outcome::Refused && !outcome.reason.isEmpty(), record);
                continue;
            }
            const bool seen = storedKeys.contains(keyOf(fields));
            FUZZ_CHECK(outcome.kind == (seen ? TransactionStore::Outcome::Duplicate : TransactionStore::Outcome::Stored),
                       record + QStringLiteral(": ") + outcome.reason);
            if (!seen) {
                storedKeys << keyOf(fields);
                stored.push_back(fields);
            }
        }
        const std::optional<QString> failed = store.commit();
        FUZZ_CHECK(!failed, failed.value_or(QString()));
    }

    db::Database trans = db::Database::open(f.trans(), db::Database::OpenMode::ReadOnly);
    FUZZ_CHECK(trans.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toLongLong()
                   == qint64(stored.size()),
               QString::number(stored.size()));
    for (const QStringList &fields : stored) {
        db::Recordset rs = trans.openQuery(
            QStringLiteral("SELECT * FROM \"Transactions\" WHERE \"Transaction Number\" = ? AND \"Site Number\" = ?"
                           " AND \"Unit Number\" = ? AND \"Date\" = ? AND \"Time\" = ?"),
            {fields[0], fields[1], fields[2], fields[3], fields[4]});
        FUZZ_CHECK(!rs.eof(), keyOf(fields));
        for (int i = 0; i < TransactionFieldCount; ++i)
            FUZZ_CHECK(rs.value(columns[i]).toString() == fields[i], columns[i] + QStringLiteral(": ") + fields[i]);
        for (const db::FieldDef &field : def.fields) {
            if (field.type == db::FieldType::Text)
                FUZZ_CHECK(rs.value(field.name).toString().size() <= field.size, field.name);
        }
        FUZZ_CHECK(rs.value(QStringLiteral("Numeric Date")).toInt() == numericDate(fields[TransactionField::Date]),
                   fields[TransactionField::Date]);
        FUZZ_CHECK(rs.value(QStringLiteral("Numeric Time")).toInt() == numericTime(fields[TransactionField::Time]),
                   fields[TransactionField::Time]);
    }
    return;
}
