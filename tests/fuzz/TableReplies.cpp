// The unit's table replies, one per line of the input: the first byte of a
// line chooses the table (1 to 8) and whether the reply is a table download's
// record or a record read back into the editor; the rest is the reply as the
// frame carried it (Windows-1252). Every input starts from the databases as
// the templates hold them. The first run of download replies of one table is
// downloaded, then downloaded again; then the read-back replies go into the
// first record of their tables.
//
// The target keeps its own model of every table the replies reach: the
// eight configuration tables and the totalizer history, starting from the
// templates' rows. It applies each reply as it reads the reply's layout
// itself, with its own column lists, field cuts and arithmetic:
//  - a download reply is cut at its commas into fields of at most 20
//    characters, without the blanks around them; a blank first field stores
//    nothing; otherwise the key (the first field zero-filled to the key's
//    width) names the row to modify, or the one to add, and every field of
//    the layout is written: numbers zero-filled to their patterns (with
//    their decimals), thousandths as decimals, the department discount in
//    thousandths, tenths, packed times "HH:MM" (ten-minute steps) and packed
//    dates "MM/DD/YY" (day * 256 + month * 16 + year code), flags Yes only
//    for 1, prompt texts as their 20 characters, a driver's PIN only when it
//    is a number of at most four digits, the System Configuration row
//    edited in place;
//  - a reply fails and changes nothing when a value does not fit its
//    column, a 16-bit step overflows (a flag, a packed time or date), or
//    Dept Allow is not a number; each stored Department, Fueltype and
//    FuelPos record adds one history row (site and unit of the System
//    Configuration, table name, key, its totalizers as stored);
//  - a record read back takes the read-back layout: fields split at every
//    comma, unchanged or written with their masks, flags, tenths,
//    thousandths, the discount, packed times and dates; a PIN only as four
//    digits; a department totalizer of more than 12 characters as
//    "0000000000.0"; it changes nothing when a value does not convert or fit.
// Properties:
//  - after each download and after the read-backs, every row of every
//    table the model knows is there, with every column as the model holds
//    it, and no other row is; the history holds exactly the model's rows;
//  - every stored row of every table fits the table's sizes;
//  - no driver's PIN reaches the download log.
// Not computed exactly, so the row (for a key that cannot be read, the
// table) is left unjudged from then on: a field read as a number that holds
// anything but blanks and digits, or more than 15 significant digits (a
// double's exact digits); a discount of a million thousandths or more
// (single precision then loses the third decimal); a download reply with
// fewer fields than its layout after the first reply of a download (whether
// the earlier reply's fields stand in for the missing ones); Dept Allow read
// back as a text that is not a number. The prompt code of a vehicle class
// is compared without its blanks (it is read by its first character). A
// column a parser does not write holds, in a record it adds, the table's
// default, which is not judged.

#include "config/transfer/ReadBack.h"
#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "link/Records.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TableModel.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace tablemodel;

constexpr int kMostReplies = 16;
constexpr int kMostReadBacks = 4;
constexpr int kDriverKind = 4;
const QString kSite = QStringLiteral("Site1.mdb");
const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kTrans = QStringLiteral("Trans.mdb");
const QString kLog = QStringLiteral("Table.log");

// ---- The model -------------------------------------------------------------------------

// A row: its columns' values by folded name; a column not there is not judged.
struct Row {
    bool certain = true;   // else it may not be there at all
    QHash<QString, QVariant> values;
};

struct TableModel {
    bool known = true;
    bool touched = false;   // a reply may have changed it
    std::vector<Row> rows;

    Row *find(const QString &keyColumn, const QString &key)
    {
        for (Row &r : rows) {
            const auto v = r.values.constFind(keyColumn);
            if (v != r.values.constEnd() && v->toString() == key)
                return &r;
        }
        return nullptr;
    }
};

struct HistoryRow {
    QStringList values;   // Site Number, Unit Number, Table Name, Table ID, Totalizer 1 to 5
    bool operator<(const HistoryRow &o) const { return values < o.values; }
    bool operator==(const HistoryRow &o) const { return values == o.values; }
};

struct Model {
    std::map<int, TableModel> tables;
    std::vector<HistoryRow> history;
    bool historyKnown = true;
};

// Applies an outcome to the row `row` (nullptr: a new one) of the model.
void apply(const Layout &l, TableModel &t, Row *row, const Outcome &o)
{
    switch (o.kind) {
    case Outcome::Nothing:
    case Outcome::Fails: return;
    case Outcome::Unknown:
        if (!row) {
            t.rows.push_back(Row{false, {}});
            if (l.key)
                t.rows.back().values.insert(folded(l.key), o.key);
            return;
        }
        for (const QString &c : o.columns)
            row->values.remove(c);
        return;
    case Outcome::Writes:
        if (!row) {
            t.rows.push_back(Row{});
            row = &t.rows.back();
            if (l.key)
                row->values.insert(folded(l.key), o.key);
            // The columns the parser does not write hold the table's defaults.
        }
        row->certain = true;
        for (const auto &[column, value] : o.writes)
            row->values.insert(column, value);
        return;
    }
}

// One download reply applied to the model.
void downloadInto(Model &m, const Layout &l, const QString &reply, bool first)
{
    TableModel &t = m.tables.at(l.kind);
    const Outcome o = readDownload(l, reply, first);
    if (o.kind == Outcome::Nothing)
        return;
    if (l.history && o.kind != Outcome::Fails) {
        if (o.kind == Outcome::Unknown) {
            m.historyKnown = false;
        } else {
            const Row &config = m.tables.at(1).rows.front();
            auto text = [](const Row &r, const char *column) -> std::optional<QString> {
                const auto v = r.values.constFind(folded(column));
                return v == r.values.constEnd() ? std::nullopt : std::optional(trimmed(v->toString()));
            };
            const std::optional<QString> site = text(config, "Site Number");
            const std::optional<QString> unit = text(config, "Unit Number");
            if (!site || !unit) {
                m.historyKnown = false;
            } else {
                HistoryRow h{{*site, *unit, QString::fromLatin1(l.history), o.key}};
                for (const char *column : l.totalizers) {
                    QString stored;
                    for (const auto &[c, v] : o.writes)
                        if (c == folded(column))
                            stored = v.toString();
                    h.values << stored;
                }
                while (h.values.size() < 9)
                    h.values << QString();
                m.history.push_back(h);
            }
        }
    }
    if (!t.known)
        return;
    if (!o.keyKnown) {
        t.known = false;
        return;
    }
    t.touched = true;
    apply(l, t, l.key ? t.find(folded(l.key), o.key) : &t.rows.front(), o);
}


// ---- The databases ------------------------------------------------------------------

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
    Model pristine;

    Held()
    {
        // The tables as the templates hold them, every column known.
        for (const Layout &l : layouts()) {
            TableModel t;
            for (db::Recordset rs = of(l).openTable(QString::fromLatin1(l.table)); !rs.eof(); rs.moveNext()) {
                Row row;
                const QStringList names = rs.fieldNames();
                for (int i = 0; i < names.size(); ++i)
                    row.values.insert(names[i].toCaseFolded(), rs.value(i));
                t.rows.push_back(row);
            }
            pristine.tables.emplace(l.kind, t);
        }
        if (pristine.tables.at(1).rows.size() != 1)
            fuzz::fail(__FILE__, __LINE__, "one System Configuration row", QString());
    }

    db::Database &of(const Layout &l) { return l.site ? site : profile; }
    // Whether the file of the layout's table was written since the reset.
    bool written(const Layout &l)
    {
        const KeptDatabase &k = l.site ? siteKept : profileKept;
        return changeCounter(k.path) != k.counter;
    }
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

// The table holds exactly the rows of the model, every known column as it holds it.
void compareTable(Held &held, const Model &m, const Layout &l, const QString &when)
{
    const TableModel &t = m.tables.at(l.kind);
    const db::TableDef &def = defOf(l);
    db::Recordset rs = held.of(l).openTable(QString::fromLatin1(l.table));
    const QString table = QString::fromLatin1(l.table);
    if (!t.known)
        return;
    std::vector<int> seen(t.rows.size(), 0);
    int n = 0;
    for (; !rs.eof(); rs.moveNext(), ++n) {
        size_t at = 0;
        if (l.key) {
            const QString key = rs.value(QString::fromLatin1(l.key)).toString();
            for (at = 0; at < t.rows.size(); ++at)
                if (t.rows[at].values.value(folded(l.key)).toString() == key)
                    break;
            FUZZ_CHECK(at < t.rows.size(), when + table + QStringLiteral(": a row never stored, key ") + key);
        }
        FUZZ_CHECK(++seen[at] == 1, when + table + QStringLiteral(": a key twice"));
        const Row &expected = t.rows[at];
        for (const db::FieldDef &f : def.fields) {
            const auto v = expected.values.constFind(f.name.toCaseFolded());
            if (v == expected.values.constEnd())
                continue;
            const QVariant got = rs.value(f.name);
            FUZZ_CHECK(sameValue(f, got, *v), when + table + QStringLiteral(" ")
                                                  + expected.values.value(folded(l.key ? l.key : "Site Number")).toString()
                                                  + QStringLiteral(" ") + f.name + QStringLiteral(": \"")
                                                  + got.toString() + QStringLiteral("\", expected \"") + v->toString()
                                                  + QLatin1Char('"'));
        }
    }
    for (size_t i = 0; i < t.rows.size(); ++i)
        FUZZ_CHECK(seen[i] == 1 || !t.rows[i].certain,
                   when + table + QStringLiteral(": missing ") + t.rows[i].values.value(folded(l.key)).toString());
}

void compareHistory(Held &held, const Model &m, const QString &when)
{
    std::vector<HistoryRow> rows;
    static const QStringList columns = {QStringLiteral("Site Number"), QStringLiteral("Unit Number"),
                                        QStringLiteral("Table Name"),  QStringLiteral("Table ID"),
                                        QStringLiteral("Totalizer 1"), QStringLiteral("Totalizer 2"),
                                        QStringLiteral("Totalizer 3"), QStringLiteral("Totalizer 4"),
                                        QStringLiteral("Totalizer 5")};
    for (db::Recordset rs = held.trans.openTable(QStringLiteral("Totalizer")); !rs.eof(); rs.moveNext()) {
        HistoryRow h;
        for (const QString &c : columns)
            h.values << rs.value(c).toString();
        FUZZ_CHECK(rs.value(QStringLiteral("DateTime")).toDateTime().isValid(), when + h.values.join(QLatin1Char('|')));
        rows.push_back(h);
    }
    if (!m.historyKnown) {
        FUZZ_CHECK(rows.size() >= m.history.size(), when + QStringLiteral("history rows missing"));
        return;
    }
    std::vector<HistoryRow> expected = m.history;
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    QStringList got, want;
    for (const HistoryRow &h : rows)
        got << h.values.join(QLatin1Char('|'));
    for (const HistoryRow &h : expected)
        want << h.values.join(QLatin1Char('|'));
    FUZZ_CHECK(rows == expected, when + QStringLiteral("history: ") + got.join(QLatin1Char(' '))
                                     + QStringLiteral(", expected ") + want.join(QLatin1Char(' ')));
}

void compareAll(Held &held, const Model &m, const QString &when)
{
    // A file not written holds the templates' rows, as the model of a table
    // no reply touched does.
    for (const Layout &l : layouts())
        if (m.tables.at(l.kind).touched || held.written(l))
            compareTable(held, m, l, when);
    if (!m.history.empty() || changeCounter(held.transKept.path) != held.transKept.counter)
        compareHistory(held, m, when);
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

// ---- Driving the code under test ----------------------------------------------------------

// One download of the replies, each to its table.
void download(int kind, const std::vector<QString> &replies)
{
    ReplySlots replySlots;
    TableLog log;
    log.setPath(folder().file(kLog));
    TableParsers parsers(replySlots, log, [](const QString &) {});
    for (const QString &reply : replies)
        parsers.DispatchTableReply(kind, vb::Trim(reply) + QLatin1Char(','));
    parsers.commit();
}

// A record read back into the editor's current record, the table's first, as
// the editor does it: taken only when it names that record, every field
// converted first. The key of the record it went into, or nothing when it
// was not taken.
std::optional<QString> readBack(Held &held, const Layout &l, const QString &reply)
{
    db::Recordset rs = held.of(l).openTable(QString::fromLatin1(l.table));
    if (rs.eof())
        return std::nullopt;
    const QString key = l.key ? rs.value(QString::fromLatin1(l.key)).toString() : QString();
    ReceivedPayload = reply;
    SplitPayload();
    if (l.key) {
        const std::optional<int64_t> asked = RequestKey(key);
        if (!asked || !ReplyNamesKey(RecordFields[1], *asked))
            return std::nullopt;
    }
    const ReadBackLayout &layout = ReadBackLayoutOf(ConfigTable(l.kind));
    std::vector<QVariant> values;
    try {
        for (const ReadBackField &f : layout.fields)
            values.push_back(ConvertReplyField(f.conversion, f.mask, RecordFields[size_t(f.reply)]));
    } catch (const vb::Error &) {
        return key;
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
    return key;
}

struct Reply {
    int kind;
    bool readBack;
    QString text;
};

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

    Model model = held.pristine;

    // The first run of download replies of one table: downloaded, then
    // downloaded again (the records found and modified).
    std::vector<QString> run;
    int kind = 0;
    for (const Reply &r : replies) {
        if (r.readBack && kind == 0)
            continue;
        if (r.readBack || (kind != 0 && r.kind != kind))
            break;
        kind = r.kind;
        run.push_back(r.text);
    }
    if (kind != 0) {
        const Layout &l = layoutOf(kind);
        for (int pass = 0; pass < 2; ++pass) {
            download(kind, run);
            for (size_t i = 0; i < run.size(); ++i)
                downloadInto(model, l, run[i], i == 0);
            const QString when = pass == 0 ? QStringLiteral("download: ") : QStringLiteral("again: ");
            compareTable(held, model, l, when);
            compareHistory(held, model, when);
        }
    }

    // Records read back into the editor.
    int readBacks = 0;
    for (const Reply &r : replies) {
        if (!r.readBack || ++readBacks > kMostReadBacks)
            continue;
        const Layout &l = layoutOf(r.kind);
        const std::optional<QString> key = readBack(held, l, r.text);
        TableModel &t = model.tables.at(r.kind);
        if (!key || !t.known)
            continue;
        Row *row = l.key ? t.find(folded(l.key), *key) : &t.rows.front();
        FUZZ_CHECK(row, QString::fromLatin1(l.table) + QStringLiteral(": read back into a row never stored ") + *key);
        row->certain = true;
        t.touched = true;
        apply(l, t, row, readReadBack(l, r.text));
    }
    compareAll(held, model, QStringLiteral("at the end: "));
    for (KeptDatabase *k : {&held.siteKept, &held.profileKept, &held.transKept})
        if (changeCounter(k->path) != k->counter)
            checkSizes(k->db, QFileInfo(k->path).fileName());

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
    FUZZ_CHECK(logged.size() == 2 * qsizetype(run.size()), QString::number(logged.size()));
    for (qsizetype at = 0; at < logged.size(); ++at) {
        const QStringList fields = trimmed(run[size_t(at) % run.size()]).split(QLatin1Char(','));
        if (kind == kDriverKind && fields.size() >= 3 && !trimmed(fields[2]).isEmpty())
            FUZZ_CHECK(logged[at].split(QLatin1Char(',')).value(2) == QLatin1String("****"), logged[at]);
    }
}
