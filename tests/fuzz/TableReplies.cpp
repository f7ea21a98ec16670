// The unit's table replies, one per line of the input: the first byte of a
// line chooses the table (1 to 8) and whether the reply is a table download's
// record or a record read back into the editor; the rest is the reply as the
// frame carried it (Windows-1252). Every input starts from the databases as
// the templates hold them.
// Properties:
//  - a well-formed reply of a vehicle, department, fuel type or fueling
//    position (every field of the layout present, digits of at most its
//    width, flags 0 or 1) is stored as the target cuts it itself: each field
//    its digits zero-filled to the width, totalizers and allocations with
//    their decimals, prices in thousandths, flags as Yes or No;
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
#include <optional>
#include <vector>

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

// The file's change counter, which every committed write moves: a file is
// reset, and the transactions file opened for its checks, only when
// something was written.
QByteArray changeCounter(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(28).mid(24) : QByteArray();
}

// A database open for the whole run, with its template attached: what an
// input wrote is undone by copying the template's rows back, far cheaper
// than a fresh file opened twice for every input.
struct KeptDatabase {
    QString path;
    db::Database db;
    QStringList tables;
    QByteArray counter;   // after the last reset

    KeptDatabase(const QString &name, const QString &proto)
        : path(folder().file(name))
    {
        folder().fresh(proto, name);
        db = db::Database::open(path);
        db.attach(folder().pristine(proto), QStringLiteral("pristine"));
        // Row numbers go on from where they were: what a reset restores is the rows.
        tables = db.tableNames();
        counter = changeCounter(path);
    }

    void reset()
    {
        if (changeCounter(path) == counter)
            return;
        db.beginTrans();
        for (const QString &t : tables) {
            const QString q = db::quoteIdentifier(t);
            db.execute(QStringLiteral("DELETE FROM main.%1").arg(q));
            db.execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM pristine.%1").arg(q));
        }
        db.commitTrans();
        counter = changeCounter(path);
    }
};

// The databases as the checks and the editor see them.
struct Held {
    KeptDatabase siteKept{kSite, templates::kSiteProto};
    KeptDatabase profileKept{kProfile, templates::kProfileProto};
    KeptDatabase transKept{kTrans, templates::kTransProto};
    db::Database &site = siteKept.db;
    db::Database &profile = profileKept.db;
    db::Database &trans = transKept.db;

    db::Database &of(int kind) { return TableKind(kind)->siteDatabase ? site : profile; }
    void reset()
    {
        siteKept.reset();
        profileKept.reset();
        transKept.reset();
    }
};

Held &held()
{
    static Held *h = new Held;
    return *h;
}

// Row counts of the eight tables, one query for each database.
std::map<int, int> counts(Held &held)
{
    std::map<int, int> out;
    for (const bool siteFile : {true, false}) {
        QStringList parts;
        std::vector<int> kinds;
        for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
            if (TableKind(kind)->siteDatabase != siteFile)
                continue;
            parts << QStringLiteral("(SELECT count(*) FROM %1)").arg(db::quoteIdentifier(TableKind(kind)->table));
            kinds.push_back(kind);
        }
        db::Recordset rs = (siteFile ? held.site : held.profile).openQuery(QStringLiteral("SELECT ")
                                                                           + parts.join(QStringLiteral(", ")));
        for (size_t i = 0; i < kinds.size(); ++i)
            out[kinds[i]] = rs.value(int(i)).toInt();
    }
    return out;
}

// Every text value of every table of the file fits its field. One query
// counts the values too long (length() as the file's own checks measure);
// only when there is one are the rows read to name it.
void checkSizes(db::Database &d, const QString &file)
{
    // The layouts never change: the query of each file is made once.
    static std::map<QString, std::pair<std::vector<db::TableDef>, QString>> queries;
    auto known = queries.find(file);
    if (known == queries.end()) {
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
        const QString sql = tooLong.isEmpty() ? QString() : QStringLiteral("SELECT ") + tooLong.join(QStringLiteral(" + "));
        known = queries.emplace(file, std::make_pair(defs, sql)).first;
    }
    const std::vector<db::TableDef> &defs = known->second.first;
    if (known->second.second.isEmpty() || d.queryValue(known->second.second).toInt() == 0)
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

// How the target reads a field of a reply: digits zero-filled to the width,
// with decimal places after them (a totalizer "0000000000.0"), the digits as
// thousandths ("00.000"), or a flag.
struct LayoutField {
    int reply;         // 1-based field of the reply
    const char *column;
    enum Form { Digits, Decimals, Thousandths, Flag, Unchecked } form;
    int width;         // digits at most; Decimals: the places after the point
    int places = 0;
};

struct Layout {
    int kind;
    const char *table;
    std::vector<LayoutField> fields;   // the key first
};

const std::vector<Layout> &layouts()
{
    using F = LayoutField;
    static const std::vector<Layout> all = {
        {3, "Vehicle",
         {{1, "Vehicle Number", F::Digits, 10}, {2, "Vehicle Class", F::Digits, 3},
          {3, "Previous Odometer", F::Digits, 10}, {4, "Maintenance Odometer", F::Digits, 10},
          {5, "Department Number", F::Digits, 3}, {6, "Global", F::Flag, 1}, {7, "KeypadEntry Allowed", F::Flag, 1}}},
        {5, "Department",
         {{1, "Department", F::Digits, 3}, {2, "Department Totalizer", F::Decimals, 10, 1},
          {3, "Department Discount", F::Unchecked, 4}, {4, "Allocation On", F::Flag, 1},
          {5, "Allocation", F::Decimals, 5, 2}, {6, "Quantity/Price", F::Digits, 1},
          {7, "Expiration Date", F::Unchecked, 4}}},
        {7, "Fueltype",
         {{1, "FuelType", F::Digits, 3}, {2, "Active", F::Flag, 1}, {3, "Unit Price", F::Thousandths, 5},
          {4, "Unit Tax", F::Thousandths, 5}, {5, "Totalizer", F::Decimals, 10, 1},
          {6, "Shift 1 Totalizer", F::Decimals, 10, 1}, {7, "Shift 2 Totalizer", F::Decimals, 10, 1},
          {8, "Shift 3 Totalizer", F::Decimals, 10, 1}, {9, "Shift 4 Totalizer", F::Decimals, 10, 1},
          {10, "Tank Level", F::Digits, 10}, {11, "Low Level", F::Digits, 4}, {12, "Deactivate Level", F::Digits, 4}}},
        {8, "Fuelpos",
         {{1, "Fueling Position", F::Digits, 3}, {2, "Active", F::Flag, 1}, {3, "Fueltype", F::Digits, 3},
          {4, "Totalizer", F::Decimals, 10, 1}, {5, "Zero Allowed", F::Digits, 1}, {6, "Timeout", F::Digits, 3},
          {7, "Fuel Limit", F::Digits, 5}, {8, "Pulses Per Unit", F::Digits, 4}, {9, "Decimal Point", F::Digits, 1},
          {10, "Zero Quantity Shutoff", F::Flag, 1}}},
    };
    return all;
}

const Layout *layoutOf(int kind)
{
    for (const Layout &l : layouts())
        if (l.kind == kind)
            return &l;
    return nullptr;
}

bool allDigits(const QString &text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

// The value the target expects in a column for a field, or nothing for a
// field not well formed.
std::optional<QVariant> expectedValue(const LayoutField &f, const QString &text)
{
    if (!allDigits(text) || text.size() > f.width)
        return std::nullopt;
    const QString filled = QString(f.width - text.size(), QLatin1Char('0')) + text;
    switch (f.form) {
    case LayoutField::Digits: return QVariant(filled);
    case LayoutField::Decimals: return QVariant(filled + QLatin1Char('.') + QString(f.places, QLatin1Char('0')));
    case LayoutField::Thousandths: return QVariant(filled.left(f.width - 3) + QLatin1Char('.') + filled.right(3));
    case LayoutField::Flag:
        if (text != QLatin1String("0") && text != QLatin1String("1"))
            return std::nullopt;
        return QVariant(text == QLatin1String("1"));
    case LayoutField::Unchecked: return QVariant();
    }
    return std::nullopt;
}

// The reply's fields as the download cuts them: the trimmed reply, a field
// before every comma and one after the last.
QStringList replyFields(const QString &reply)
{
    return vb::Trim(reply).split(QLatin1Char(','));
}

// The key's number when the reply's first field is digits alone.
std::optional<qint64> keyNumber(const QString &reply)
{
    const QString first = replyFields(reply).value(0);
    if (!allDigits(first) || first.size() > 15)
        return std::nullopt;
    return first.toLongLong();
}

// Each well-formed reply of a download whose record no later reply of it can
// have changed is in its table, every field as expected.
void checkStoredFields(Held &held, const std::vector<std::pair<int, QString>> &run)
{
    for (size_t i = 0; i < run.size(); ++i) {
        const auto &[kind, reply] = run[i];
        const Layout *layout = layoutOf(kind);
        if (!layout)
            return;
        const QStringList fields = replyFields(reply);
        std::vector<QVariant> expected;
        for (const LayoutField &f : layout->fields) {
            const std::optional<QVariant> v = expectedValue(f, fields.value(f.reply - 1));
            if (!v)
                break;
            expected.push_back(*v);
        }
        if (expected.size() < layout->fields.size())
            continue;
        const std::optional<qint64> key = keyNumber(reply);
        bool later = false;
        for (size_t j = i + 1; j < run.size() && !later; ++j) {
            const std::optional<qint64> other = keyNumber(run[j].second);
            later = !other || *other == *key;
        }
        if (later)
            continue;
        const LayoutField &keyField = layout->fields.front();
        db::Recordset rs = held.of(kind).openQuery(
            QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                .arg(db::quoteIdentifier(QString::fromLatin1(layout->table)),
                     db::quoteIdentifier(QString::fromLatin1(keyField.column))),
            {expected.front()});
        FUZZ_CHECK(!rs.eof(), QStringLiteral("not stored: ") + reply);
        for (size_t n = 0; n < layout->fields.size(); ++n) {
            const LayoutField &f = layout->fields[n];
            if (f.form == LayoutField::Unchecked)
                continue;
            const QVariant got = rs.value(QString::fromLatin1(f.column));
            const bool same = f.form == LayoutField::Flag ? got.toBool() == expected[n].toBool()
                                                          : got.toString() == expected[n].toString();
            FUZZ_CHECK(same, QStringLiteral("%1 of %2: %3, expected %4")
                                 .arg(QString::fromLatin1(f.column), reply, got.toString(), expected[n].toString()));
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
    Held &held = ::held();
    held.reset();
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
        checkStoredFields(held, run);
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
    if (changeCounter(f.file(kTrans)) != transWritten)
        checkSizes(held.trans, kTrans);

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
