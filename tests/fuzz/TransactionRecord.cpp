// A download's records, one per line of the input (Windows-1252, as frame
// payloads arrive), taken as the download takes them: checked, kept or set
// aside for zek.err, then stored in a fresh Trans.mdb. Properties:
//  - a record that fails the check holds a character outside the record's
//    alphabet, and its zek.err line gives back the record exactly;
//  - a stored record is in the table once, every received field as split
//    and within its column's size, with its numeric date and time;
//  - a duplicate names a key already stored; a refused record has a reason
//    and adds no row; the table holds exactly the stored records.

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

QString keyOf(const TransactionFields &f)
{
    return QStringList{f[0], f[1], f[2], f[3], f[4]}.join(QLatin1Char('|'));
}

bool inAlphabet(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= 46 && c.unicode() <= 58);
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
        if (!Check_Transaction(record)) {
            bool outside = false;
            for (QChar c : record)
                outside = outside || !inAlphabet(c);
            FUZZ_CHECK(outside, record);
            // The zek.err line is the record as it came.
            FUZZ_CHECK(vb::toWin1252(record) == line, record);
            continue;
        }
        if (record.size() >= kShortestRecord)
            kept.push_back(record);
    }

    QStringList storedKeys;
    std::vector<TransactionFields> stored;
    {
        FailureTally lookups;
        TransactionStore store(f.trans(), f.folder.file(QStringLiteral("Profile0.mdb")),
                               f.folder.file(QStringLiteral("Site1.mdb")), lookups);
        for (const QString &k : kept) {
            const QString record = vb::Trim(k);
            const TransactionFields fields = SplitTransaction(record);
            const TransactionStore::Outcome outcome = store.store(record);
            switch (outcome.kind) {
            case TransactionStore::Outcome::Stored:
                FUZZ_CHECK(!storedKeys.contains(keyOf(fields)), record);
                storedKeys << keyOf(fields);
                stored.push_back(fields);
                break;
            case TransactionStore::Outcome::Duplicate:
                FUZZ_CHECK(storedKeys.contains(keyOf(fields)), record);
                break;
            case TransactionStore::Outcome::Refused:
                FUZZ_CHECK(!outcome.reason.isEmpty(), record);
                break;
            case TransactionStore::Outcome::Unavailable:
                // The file is ours alone and has room: no record may find it unusable.
                FUZZ_CHECK(false, record + QStringLiteral(": ") + outcome.reason);
                break;
            }
        }
        const std::optional<QString> failed = store.commit();
        FUZZ_CHECK(!failed, failed.value_or(QString()));
    }

    db::Database trans = db::Database::open(f.trans(), db::Database::OpenMode::ReadOnly);
    const db::TableDef def = trans.tableDef(QStringLiteral("Transactions"));
    const QStringList &columns = TransactionColumns();
    FUZZ_CHECK(trans.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toLongLong()
                   == qint64(stored.size()),
               QString::number(stored.size()));
    for (const TransactionFields &fields : stored) {
        db::Recordset rs = trans.openQuery(
            QStringLiteral("SELECT * FROM \"Transactions\" WHERE \"Transaction Number\" = ? AND \"Site Number\" = ?"
                           " AND \"Unit Number\" = ? AND \"Date\" = ? AND \"Time\" = ?"),
            {fields[0], fields[1], fields[2], fields[3], fields[4]});
        FUZZ_CHECK(!rs.eof(), keyOf(fields));
        for (int i = 0; i < TransactionFieldCount; ++i)
            FUZZ_CHECK(rs.value(columns[i]).toString() == fields[size_t(i)], columns[i]);
        for (const db::FieldDef &field : def.fields) {
            if (field.type == db::FieldType::Text)
                FUZZ_CHECK(rs.value(field.name).toString().size() <= field.size, field.name);
        }
        FUZZ_CHECK(rs.value(QStringLiteral("Numeric Date")).toInt() == NumericDate(fields[TransactionField::Date]),
                   fields[TransactionField::Date]);
        FUZZ_CHECK(rs.value(QStringLiteral("Numeric Time")).toInt() == NumericTime(fields[TransactionField::Time]),
                   fields[TransactionField::Time]);
    }
    return;
}
