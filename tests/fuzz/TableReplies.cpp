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

constexpr int kMostReplies = 16;
// Downloads and records read back per input: each opens its databases, which
// costs more than the replies do.
constexpr int kMostDownloads = 1;
constexpr int kMostReadBacks = 4;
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

// The databases as the checks and the editor see them, open for one input.
struct Held {
    db::Database site = db::Database::open(folder().file(kSite));
    db::Database profile = db::Database::open(folder().file(kProfile));
    db::Database &of(int kind) { return TableKind(kind)->siteDatabase ? site : profile; }
};

// The file's change counter, which every committed write moves: the
// transactions file is opened for its checks only when something was written.
QByteArray changeCounter(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(28).mid(24) : QByteArray();
}

// Row counts of the eight tables.
std::map<int, int> counts(Held &held)
{
    db::Database &site = held.site;
    db::Database &profile = held.profile;
    std::map<int, int> out;
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        db::Database &d = TableKind(kind)->siteDatabase ? site : profile;
        out[kind] = d.queryValue(QStringLiteral("SELECT count(*) FROM ") + db::quoteIdentifier(TableKind(kind)->table))
                        .toInt();
    }
    return out;
}

// Every text value of every table of the file fits its field. One query
// counts the values too long (length() as the file's own checks measure);
// only when there is one are the rows read to name it.
void checkSizes(db::Database &d, const QString &file)
{
    const std::vector<db::TableDef> defs = d.tableDefs();
    QStringList tooLong;
    for (const db::TableDef &def : defs) {
        QStringList longer;
        for (const db::FieldDef &f : def.fields) {
            if (f.type == db::FieldType::Text)
                longer << QStringLiteral("length(%1) > %2").arg(db::quoteIdentifier(f.name)).arg(f.size);
        }
        if (!longer.isEmpty())
            tooLong << QStringLiteral("(SELECT count(*) FROM %1 WHERE %2)")
                           .arg(db::quoteIdentifier(def.name), longer.join(QStringLiteral(" OR ")));
    }
    if (tooLong.isEmpty() || d.queryValue(QStringLiteral("SELECT ") + tooLong.join(QStringLiteral(" + "))).toInt() == 0)
        return;
    for (const db::TableDef &def : defs) {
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

// One download of the replies, each to its table; the number of failures.
int download(const std::vector<std::pair<int, QString>> &replies)
{
    ReplySlots replySlots;
    TableLog log;
    log.setPath(folder().file(kLog));
    int failures = 0;
    TableParsers parsers(replySlots, log, [&](const QString &) { ++failures; });
    for (const auto &[kind, reply] : replies)
        parsers.DispatchTableReply(kind, vb::Trim(reply) + QLatin1Char(','));
    parsers.commit();
    return failures;
}

// A record read back into the editor's current record, the table's first:
// taken only when it names that record, every field converted first.
void readBack(Held &held, int kind, const QString &reply)
{
    db::Recordset rs = held.of(kind).openTable(TableKind(kind)->table);
    if (rs.eof())
        return;
    const int before = rs.recordCount();
    ReceivedPayload = reply;
    SplitPayload();
    const ReadBackLayout &layout = ReadBackLayoutOf(ConfigTable(kind));
    for (const ReadBackField &f : layout.fields) {
        if (kind == 1 || f.reply != 1)
            continue;
        const std::optional<int64_t> key = RequestKey(rs.value(QString::fromLatin1(f.field)).toString());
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

    const QByteArray transWritten = changeCounter(f.file(kTrans));
    Held held;

    // The downloads: each run of replies of one table is one download, which
    // adds at most a row for each reply it stored, to its own table only.
    std::vector<std::pair<int, QString>> again;
    std::vector<Reply> downloaded;
    int downloads = 0;
    for (size_t i = 0; i < replies.size() && downloads < kMostDownloads;) {
        if (replies[i].readBack) {
            ++i;
            continue;
        }
        const int kind = replies[i].kind;
        std::vector<std::pair<int, QString>> run;
        for (; i < replies.size() && !replies[i].readBack && replies[i].kind == kind; ++i) {
            run.push_back({kind, replies[i].text});
            downloaded.push_back(replies[i]);
        }
        ++downloads;
        const std::map<int, int> before = counts(held);
        const int failures = download(run);
        const std::map<int, int> after = counts(held);
        for (int k = FirstTableKind; k <= LastTableKind; ++k) {
            const int added = after.at(k) - before.at(k);
            FUZZ_CHECK(added >= 0 && added <= (k == kind ? int(run.size()) - failures : 0),
                       QStringLiteral("table %1: %2 rows added by %3 replies").arg(k).arg(added).arg(run.size()));
        }
        again.insert(again.end(), run.begin(), run.end());
    }

    // The same replies again, in one download, find every record they stored.
    const std::map<int, int> first = counts(held);
    download(again);
    FUZZ_CHECK(counts(held) == first, QStringLiteral("a repeated download added rows"));

    // Records read back into the editor change what is there and add nothing.
    int readBacks = 0;
    for (const Reply &r : replies) {
        if (r.readBack && ++readBacks <= kMostReadBacks)
            readBack(held, r.kind, r.text);
    }
    FUZZ_CHECK(counts(held) == first, QStringLiteral("a record read back added rows"));
    checkSizes(held.site, kSite);
    checkSizes(held.profile, kProfile);
    if (changeCounter(f.file(kTrans)) != transWritten) {
        db::Database trans = db::Database::open(f.file(kTrans), db::Database::OpenMode::ReadOnly);
        checkSizes(trans, kTrans);
    }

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
    for (const Reply &r : downloaded) {
        FUZZ_CHECK(at < logged.size(), r.text);
        const QStringList fields = vb::Trim(r.text).split(QLatin1Char(','));
        if (r.kind == DriverTableKind && fields.size() >= 3 && !vb::Trim(fields[2]).isEmpty())
            FUZZ_CHECK(logged[at].split(QLatin1Char(',')).value(2) == QLatin1String("****"), logged[at]);
        ++at;
    }
}
