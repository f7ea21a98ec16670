// The unit's table replies, one per line of the input: the first byte of a
// line chooses the table (1 to 8) and whether the reply is a table download's
// record or a record read back into the editor; the rest is the reply as the
// frame carried it (Windows-1252). Every input starts from fresh databases.
// Properties:
//  - every stored row of every table fits the table's sizes;
//  - a reply adds at most one row to its table, and a failed one none;
//  - downloading the same replies a second time adds no row (each record is
//    found and modified), totalizer history aside;
//  - no driver's PIN reaches the download log.

#include "config/transfer/ReadBack.h"
#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "link/Records.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "shell/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QStringList>
#include <map>

namespace {

constexpr int kMostReplies = 32;
const QString kSite = QStringLiteral("Site1.mdb");
const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kTrans = QStringLiteral("Trans.mdb");
const QString kLog = QStringLiteral("Table.log");

struct Reply {
    int kind;
    bool readBack;
    QString text;
};

fuzz::ProgramFolder &folder()
{
    static fuzz::ProgramFolder *f = [] {
        auto *made = new fuzz::ProgramFolder;
        files::setProgramFolder(made->path());
        return made;
    }();
    return *f;
}

QString fileOf(int kind)
{
    return TableKind(kind)->siteDatabase ? kSite : kProfile;
}

int rowCount(const QString &file, const QString &table)
{
    db::Database d = db::Database::open(folder().file(file), db::Database::OpenMode::ReadOnly);
    return d.queryValue(QStringLiteral("SELECT count(*) FROM ") + db::quoteIdentifier(table)).toInt();
}

// Row counts of the eight tables.
std::map<int, int> counts()
{
    std::map<int, int> out;
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind)
        out[kind] = rowCount(fileOf(kind), TableKind(kind)->table);
    return out;
}

// Every text value of every table of the file fits its field.
void checkSizes(const QString &file)
{
    db::Database d = db::Database::open(folder().file(file), db::Database::OpenMode::ReadOnly);
    for (const db::TableDef &def : d.tableDefs()) {
        db::Recordset rs = d.openTable(def.name);
        for (; !rs.eof(); rs.moveNext()) {
            for (const db::FieldDef &f : def.fields) {
                if (f.type != db::FieldType::Text)
                    continue;
                const QVariant v = rs.value(f.name);
                FUZZ_CHECK(v.isNull() || v.toString().size() <= f.size,
                           file + QLatin1Char(' ') + def.name + QLatin1Char('.') + f.name + QStringLiteral(": ")
                               + v.toString());
            }
        }
    }
}

// One download of the replies of one table; the number of failures.
int download(int kind, const std::vector<QString> &replies)
{
    ReplySlots replySlots;
    TableLog log;
    log.setPath(folder().file(kLog));
    int failures = 0;
    TableParsers parsers(replySlots, log, [&](const QString &) { ++failures; });
    for (const QString &reply : replies)
        parsers.DispatchTableReply(kind, vb::Trim(reply) + QLatin1Char(','));
    parsers.commit();
    return failures;
}

// A record read back into the editor's current record, the table's first:
// taken only when it names that record, every field converted first.
void readBack(int kind, const QString &reply)
{
    db::Database d = db::Database::open(folder().file(fileOf(kind)));
    db::Recordset rs = d.openTable(TableKind(kind)->table);
    if (rs.eof())
        return;
    const int before = rs.recordCount();
    ReceivedPayload = reply;
    SplitPayload();
    const ReadBackLayout &layout = ReadBackLayoutOf(ConfigTable(kind));
    for (const ReadBackField &f : layout.fields) {
        if (kind == 1 || f.reply != 1)
            continue;
        const std::optional<int64_t> key = ReadRequestKey(rs.value(QString::fromLatin1(f.field)).toString());
        if (!key || !ReplyNamesKey(RecordFields[1], *key))
            return;
    }
    std::vector<QVariant> values;
    try {
        for (const ReadBackField &f : layout.fields)
            values.push_back(ConvertReplyField(f.conversion, f.mask, RecordFields[size_t(f.reply)]));
    } catch (const vb::Error &) {
        return;
    }
    try {
        rs.edit();
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].isValid())
                rs.setValue(QString::fromLatin1(layout.fields[i].field), values[i]);
        }
        rs.update();
    } catch (const db::Error &) {
        if (rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
    }
    FUZZ_CHECK(rs.recordCount() == before, reply);
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::ProgramFolder &f = folder();
    f.fresh(templates::kSiteProto, kSite);
    f.fresh(templates::kProfileProto, kProfile);
    f.fresh(templates::kTransProto, kTrans);
    QFile::remove(f.file(kLog));
    ResetSharedState();
    SiteDbName = kSite;
    ProfileDbName = kProfile;

    std::vector<Reply> replies;
    for (const QByteArray &line : fuzz::bytes(data, size).split('\n')) {
        if (line.isEmpty() || int(replies.size()) >= kMostReplies)
            continue;
        const uint8_t choice = uint8_t(line[0]);
        // What a frame can carry: no control characters, no "~".
        QString text = vb::fromWin1252(line.mid(1));
        text.removeIf([](QChar c) { return c.unicode() < 32 || c == QLatin1Char('~'); });
        replies.push_back({choice % 8 + 1, (choice / 8) % 2 == 1, text});
    }

    // The downloads: each run of replies of one table is one download.
    std::map<int, std::vector<QString>> byTable;
    for (const Reply &r : replies) {
        if (r.readBack)
            continue;
        const std::map<int, int> before = counts();
        const int failures = download(r.kind, {r.text});
        const std::map<int, int> after = counts();
        for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
            const int added = after.at(kind) - before.at(kind);
            FUZZ_CHECK(added >= 0 && added <= (kind == r.kind && failures == 0 ? 1 : 0),
                       QStringLiteral("table %1: %2 rows added by ").arg(kind).arg(added) + r.text);
        }
        byTable[r.kind].push_back(r.text);
    }
    checkSizes(kSite);
    checkSizes(kProfile);
    checkSizes(kTrans);

    // The same downloads again find every record they store.
    const std::map<int, int> first = counts();
    for (const auto &[kind, texts] : byTable)
        download(kind, texts);
    FUZZ_CHECK(counts() == first, QStringLiteral("a repeated download added rows"));

    // Records read back into the editor change what is there and add nothing.
    for (const Reply &r : replies) {
        if (r.readBack)
            readBack(r.kind, r.text);
    }
    FUZZ_CHECK(counts() == first, QStringLiteral("a record read back added rows"));
    checkSizes(kSite);
    checkSizes(kProfile);

    // The download log never shows a driver's PIN: its lines "From ZEK ->"
    // follow the downloaded replies in order.
    QStringList logged;
    QFile log(f.file(kLog));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QString text = vb::fromWin1252(line).remove(QLatin1Char('\r'));
            if (text.startsWith(QLatin1String("From ZEK ->")))
                logged << text.mid(11);
        }
    }
    int at = 0;
    for (const Reply &r : replies) {
        if (r.readBack)
            continue;
        FUZZ_CHECK(at < logged.size(), r.text);
        const QStringList fields = vb::Trim(r.text).split(QLatin1Char(','));
        if (r.kind == DriverTableKind && fields.size() >= 3 && !vb::Trim(fields[2]).isEmpty())
            FUZZ_CHECK(logged[at].split(QLatin1Char(',')).value(2) == QLatin1String("****"), logged[at]);
        ++at;
    }
    return;
}
