// verify's split of a legacy zek.mdb, over a whole old file built from the
// input. The first byte chooses the kind of file: with its low two bits set
// the rest of the input is the file's bytes as they are (a file that is not
// one of ours); otherwise its next two bits choose the Sites rows of the
// prototype SiteConfig.mdb is made from (as shipped, none, another first
// row, or that and two more), the next two bytes choose which of the legacy
// tables the file lacks, and the rest gives the rows, one a line: the line's
// first byte chooses the table, the rest its values, cut at "|"
// (Windows-1252). Properties:
//  - a file of ours: every row of every table lands in exactly one working
//    file, the table's own, with its values, and the Update rows in
//    SiteConfig.mdb for site 1; no working file holds a table the legacy file
//    lacks; nothing is reported and no scratch file is left;
//  - SiteConfig.mdb's first Sites row is the default site, number 1, which
//    its Update rows name, and its other rows are the prototype's;
//  - a file that does not open as ours is reported and nothing is made;
//  - zek.mdb is never changed.

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "verify/LegacySplit.h"
#include "verify/Start.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>

namespace {

constexpr int kMostRows = 16;
const QString kLegacy = QStringLiteral("zek.mdb");

// A legacy table and the working file its rows belong in ("" for the Update
// list, which goes to SiteConfig.mdb).
struct LegacyTable {
    db::TableDef def;
    QString home;
};

const std::vector<LegacyTable> &legacyTables()
{
    static const std::vector<LegacyTable> all = [] {
        std::vector<LegacyTable> out;
        for (const auto &[proto, home] : {std::pair{templates::kSiteProto, QStringLiteral("Site1.mdb")},
                                          std::pair{templates::kProfileProto, QStringLiteral("Profile0.mdb")}})
            for (const templates::TableTemplate &t : templates::templateFile(proto)->tables)
                // The sites' one-shot values came after the single-file layout.
                if (t.def.name != u"Transmitted Values")
                    out.push_back({t.def, home});
        out.push_back({*templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions")),
                       QStringLiteral("Trans.mdb")});
        // The old Update list: the current one without the site.
        db::TableDef update = *templates::tableLayout(templates::kSiteConfigProto, QStringLiteral("Update"));
        update.fields.pop_back();
        out.push_back({update, QString()});
        return out;
    }();
    return all;
}

// A row's values in one form whichever way the layer hands them back.
QStringList canonical(const db::TableDef &def, const QVariantList &row)
{
    QStringList out;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const QVariant v = row.value(qsizetype(i));
        if (v.isNull()) {
            out << QStringLiteral("<null>");
            continue;
        }
        switch (def.fields[i].type) {
        case db::FieldType::Boolean: out << (v.toBool() ? QStringLiteral("1") : QStringLiteral("0")); break;
        case db::FieldType::Byte:
        case db::FieldType::Integer:
        case db::FieldType::Long:
        case db::FieldType::Counter: out << QString::number(v.toLongLong()); break;
        case db::FieldType::Currency:
        case db::FieldType::Single:
        case db::FieldType::Double: out << QString::number(v.toDouble(), 'g', 15); break;
        default: out << v.toString();
        }
    }
    return out;
}

struct Fixture {
    fuzz::ProgramFolder folder;
    QTemporaryDir made{fuzz::temporaryRoot()};
    ui::ScopedFakeServices boxes;
    LineCollector report;
    QString emptyLegacy;
    QStringList insert;   // per legacy table
    int protoUpdateRows = 0;
    const db::TableDef sitesDef = *templates::tableLayout(templates::kSiteConfigProto, QStringLiteral("Sites"));
    int sitesChoice = 0;

    Fixture()
    {
        files::setProgramFolder(folder.path());
        setReportSink(&report);
        folder.fresh(templates::kSiteConfigProto, templates::kSiteConfigProto);
        // The legacy file's tables are made once; each input copies them.
        emptyLegacy = made.filePath(kLegacy);
        db::Database legacy = db::Database::create(emptyLegacy);
        for (const LegacyTable &t : legacyTables()) {
            legacy.createTable(t.def);
            QStringList names, marks;
            for (const db::FieldDef &fd : t.def.fields) {
                names << db::quoteIdentifier(fd.name);
                marks << QStringLiteral("?");
            }
            insert << QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(db::quoteIdentifier(t.def.name), names.join(QLatin1Char(',')),
                               marks.join(QLatin1Char(',')));
        }
        db::Database proto = db::Database::open(folder.pristine(templates::kSiteConfigProto),
                                                db::Database::OpenMode::ReadOnly);
        for (db::Recordset rs = proto.openTable(QStringLiteral("Update")); !rs.eof(); rs.moveNext())
            ++protoUpdateRows;
    }

    // The prototype's Sites rows: 0 as shipped, 1 none, 2 another first
    // row, 3 that and two more. Gives the rows, in stored order.
    std::vector<QStringList> protoSites(int choice)
    {
        const QString path = folder.file(templates::kSiteConfigProto);
        if (choice != sitesChoice) {
            folder.fresh(templates::kSiteConfigProto, templates::kSiteConfigProto);
            db::Database proto = db::Database::open(path);
            const auto sites = [](const QString &sql) {
                return sql.arg(db::quoteIdentifier(QStringLiteral("Sites")));
            };
            if (choice == 1)
                proto.execute(sites(QStringLiteral("DELETE FROM %1")));
            if (choice >= 2)
                proto.execute(sites(QStringLiteral("UPDATE %1 SET \"Site Number\" = '7', \"Site Description\" = "
                                                   "'North Depot', \"Profile\" = 'Profile3.mdb', "
                                                   "\"Connection Type\" = 'Modem', \"Comm Port\" = '2', "
                                                   "\"Init String\" = 'AT&F1', \"Phone Number\" = '5550199'")));
            for (int n = 2; choice == 3 && n <= 3; ++n)
                proto.execute(sites(QStringLiteral("INSERT INTO %1 (\"Site Number\", \"Site Description\", "
                                                   "\"Profile\") VALUES (?, ?, ?)")),
                              {QString::number(n), QStringLiteral("Depot %1").arg(n), QStringLiteral("Profile1.mdb")});
            sitesChoice = choice;
        }
        db::Database proto = db::Database::open(path, db::Database::OpenMode::ReadOnly);
        std::vector<QStringList> rows;
        for (db::Recordset rs = proto.openTable(QStringLiteral("Sites")); !rs.eof(); rs.moveNext())
            rows.push_back(canonical(sitesDef, rs.values()));
        return rows;
    }

    // The folder as the split finds it: the SiteConfig prototype alone.
    void reset()
    {
        boxes.fake.clear();
        report.lines.clear();
        ErrorsEncountered = false;
        UpdateIncomplete = false;
        const QDir dir(folder.path());
        for (const QString &name : dir.entryList(QDir::Files))
            if (name != templates::kSiteConfigProto)
                QFile::remove(dir.filePath(name));
    }
};


std::vector<QStringList> rowsOf(db::Database &file, const db::TableDef &def, int fields)
{
    std::vector<QStringList> rows;
    for (db::Recordset rs = file.openTable(def.name); !rs.eof(); rs.moveNext())
        rows.push_back(canonical(def, rs.values().mid(0, fields)));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The folder's files, in byte order.
QStringList filesIn(const Fixture &fx)
{
    QStringList names = QDir(fx.folder.path()).entryList(QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const QStringList &tables, const QString &table)
{
    return tables.contains(table, Qt::CaseInsensitive);
}

void checkForeign(Fixture &fx, const QByteArray &bytes)
{
    const QString legacyPath = fx.folder.file(kLegacy);
    {
        QFile file(legacyPath);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), legacyPath);
    }
    const QByteArray before = fuzz::digest(legacyPath);
    QString why;
    const bool ours = OpensAsOurs(legacyPath, &why);
    SplitLegacyDatabase();
    FUZZ_CHECK(fuzz::digest(legacyPath) == before, QStringLiteral("zek.mdb changed"));
    if (ours)
        return;
    FUZZ_CHECK(fx.report.lines == QStringList{QStringLiteral("zek.mdb Not Split: ") + why},
               fx.report.lines.join(QLatin1Char('\n')));
    FUZZ_CHECK(UpdateIncomplete, QStringLiteral("not split, yet the update is complete"));
    const QStringList left = filesIn(fx);
    FUZZ_CHECK(left == (QStringList{templates::kSiteConfigProto, kLegacy}), left.join(QLatin1Char(' ')));
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    static Fixture *fixture = new Fixture;
    Fixture &fx = *fixture;
    fx.reset();

    fuzz::Choices in(fuzz::bytes(data, size));
    const uint8_t kind = in.byte();
    const std::vector<QStringList> protoSites = fx.protoSites((kind >> 2) & 3);
    if ((kind & 3) == 3) {
        checkForeign(fx, in.rest());
        return;
    }
    const std::vector<LegacyTable> &tables = legacyTables();
    const unsigned lacking = in.byte() | unsigned(in.byte()) << 8;
    std::vector<size_t> present;
    for (size_t t = 0; t < tables.size(); ++t)
        if (!((lacking >> t) & 1))
            present.push_back(t);

    // The legacy file with the rows it takes; a row it refuses (a key twice,
    // a required field blank) is left out.
    const QString legacyPath = fx.folder.file(kLegacy);
    FUZZ_CHECK(QFile::copy(fx.emptyLegacy, legacyPath), legacyPath);
    QFile::setPermissions(legacyPath, QFile::ReadOwner | QFile::WriteOwner);
    std::map<size_t, std::vector<QStringList>> expected;
    {
        db::Database legacy = db::Database::open(legacyPath);
        for (size_t t = 0; t < tables.size(); ++t)
            if (std::find(present.begin(), present.end(), t) == present.end())
                legacy.dropTable(tables[t].def.name);
        legacy.beginTrans();
        int rows = 0;
        while (!present.empty() && !in.done() && rows++ < kMostRows) {
            const QByteArray line = in.until('\n');
            if (line.isEmpty())
                continue;
            const size_t t = present[size_t(uint8_t(line[0])) % present.size()];
            const db::TableDef &def = tables[t].def;
            const QStringList pieces = vb::fromWin1252(line.mid(1)).split(QLatin1Char('|'));
            QVariantList row;
            for (size_t i = 0; i < def.fields.size(); ++i)
                row << fuzz::valueFor(def.fields[i], pieces.value(qsizetype(i) % pieces.size()));
            try {
                legacy.execute(fx.insert[qsizetype(t)], row);
                expected[t].push_back(canonical(def, row));
            } catch (const db::Error &) {
            }
        }
        legacy.commitTrans();
    }
    for (auto &[t, rows] : expected)
        std::sort(rows.begin(), rows.end());
    const QByteArray before = fuzz::digest(legacyPath);

    SplitLegacyDatabase();

    FUZZ_CHECK(fuzz::digest(legacyPath) == before, QStringLiteral("zek.mdb changed"));
    FUZZ_CHECK(fx.report.lines.isEmpty(), fx.report.lines.join(QLatin1Char('\n')));
    const QStringList left = filesIn(fx);
    QStringList made{QStringLiteral("siteconfig.mdb"), QStringLiteral("Profile0.mdb"), templates::kSiteConfigProto,
                     QStringLiteral("Site1.mdb"), QStringLiteral("Trans.mdb"), kLegacy};
    std::sort(made.begin(), made.end());
    FUZZ_CHECK(left == made, left.join(QLatin1Char(' ')));

    std::map<QString, db::Database> working;
    std::map<QString, QStringList> workingTables;
    for (const QString &name : {QStringLiteral("Site1.mdb"), QStringLiteral("Profile0.mdb"), QStringLiteral("Trans.mdb")}) {
        working.emplace(name, db::Database::open(fx.folder.file(name), db::Database::OpenMode::ReadOnly));
        workingTables[name] = working.at(name).tableNames();
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        const LegacyTable &lt = tables[t];
        const bool inLegacy = std::find(present.begin(), present.end(), t) != present.end();
        int homes = 0;
        for (const auto &[name, names] : workingTables)
            if (holds(names, lt.def.name)) {
                ++homes;
                FUZZ_CHECK(name == lt.home, lt.def.name + QStringLiteral(" in ") + name);
            }
        FUZZ_CHECK(homes == (inLegacy && !lt.home.isEmpty() ? 1 : 0),
                   lt.def.name + QStringLiteral(" in %1 working files").arg(homes));
        if (homes == 1) {
            const std::vector<QStringList> rows = rowsOf(working.at(lt.home), lt.def, int(lt.def.fields.size()));
            FUZZ_CHECK(rows == expected[t], lt.def.name + QStringLiteral(": %1 rows of %2")
                                                              .arg(rows.size())
                                                              .arg(expected[t].size()));
        }
    }
    for (const auto &[name, names] : workingTables)
        for (const QString &table : names) {
            bool known = false;
            for (size_t t : present)
                known = known || db::compareText(table, tables[t].def.name) == 0;
            FUZZ_CHECK(known, table + QStringLiteral(" made up in ") + name);
        }
    working.clear();

    // The default site in place of the prototype's first row.
    db::Database config = db::Database::open(fx.folder.file(QStringLiteral("siteconfig.mdb")),
                                             db::Database::OpenMode::ReadOnly);
    std::vector<QStringList> sites = {{QStringLiteral("1"), QStringLiteral("Default"), QStringLiteral("Profile0.mdb"),
                                       QStringLiteral("Direct"), QStringLiteral("1"), QStringLiteral("ATZ"),
                                       QStringLiteral("1234567")}};
    if (!protoSites.empty())
        sites.insert(sites.end(), protoSites.begin() + 1, protoSites.end());
    std::vector<QStringList> madeSites;
    for (db::Recordset rs = config.openTable(QStringLiteral("Sites")); !rs.eof(); rs.moveNext())
        madeSites.push_back(canonical(fx.sitesDef, rs.values()));
    const QString firstSite = madeSites.empty() ? QString() : madeSites.front().join(u'|');
    FUZZ_CHECK(madeSites == sites,
               QStringLiteral("Sites: %1 and %2 more rows").arg(firstSite).arg(qsizetype(madeSites.size()) - 1));

    // The Update list: the prototype's rows, then the legacy ones for site 1.
    const size_t u = tables.size() - 1;
    const db::TableDef updateDef = config.tableDef(QStringLiteral("Update"));
    std::vector<QStringList> fromLegacy;
    int all = 0;
    for (db::Recordset rs = config.openTable(QStringLiteral("Update")); !rs.eof(); rs.moveNext(), ++all) {
        if (all < fx.protoUpdateRows)
            continue;
        QStringList row = canonical(updateDef, rs.values());
        FUZZ_CHECK(row.takeLast() == QStringLiteral("1"), QStringLiteral("Update row of another site"));
        fromLegacy.push_back(row);
    }
    std::sort(fromLegacy.begin(), fromLegacy.end());
    FUZZ_CHECK(fromLegacy == expected[u],
               QStringLiteral("Update: %1 rows of %2").arg(fromLegacy.size()).arg(expected[u].size()));
}
