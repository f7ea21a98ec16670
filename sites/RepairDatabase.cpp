#include "sites/RepairDatabase.h"

#include "platform/db/Database.h"
#include "platform/db/RowReader.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/CommandSite.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"
#include "templates/Templates.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// What an older program's compaction, stopped between its steps, leaves
// behind: its copy of a file, or the only copy of one it had already deleted.
const QString &kLeftover = files::kOlderCompactCopy;
// The copy of this program's compaction until it takes the file's name. It is
// never anything else, so one that a kill left goes.
const QString &kCopy = files::kCompactCopy;
const QString &kTransDb = files::kTransDb;

RepairFaultHook &faultHook()
{
    static RepairFaultHook hook;
    return hook;
}

void step(const QString &fileName, RepairStep s)
{
    if (faultHook())
        faultHook()(fileName, s);
}

// Row count of every table.
std::map<QString, int> tableCounts(const QString &path)
{
    std::map<QString, int> counts;
    db::Database d = db::Database::open(path, db::Database::OpenMode::ReadOnly);
    for (const QString &table : d.tableNames())
        counts[table.toLower()] =
            d.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(table)).toInt();
    return counts;
}

// The compacted copy is sound and holds the same tables with as many rows as the original.
void checkCompacted(const QString &copy, const QString &original)
{
    db::repairDatabase(copy);
    if (tableCounts(copy) != tableCounts(original))
        throw std::runtime_error("the compacted copy does not hold the same tables and rows");
}

RepairResult failed(const QString &file, const QString &error)
{
    RepairResult r;
    r.ok = false;
    r.failedFile = file;
    r.error = error;
    return r;
}

// What a database holds, to tell a copy of it: per table (by name, letter case
// ignored) its fields, its rows and a sum of its rows' hashes, which does not
// depend on the order a compaction gave them. Read in short steps, so that a
// writer of the file is never kept waiting.
struct TableContents {
    QStringList fields;
    qint64 rows = 0;
    quint64 hashSum = 0;
    bool operator==(const TableContents &o) const
    {
        return fields == o.fields && rows == o.rows && hashSum == o.hashSum;
    }
};
using Contents = std::map<QString, TableContents>;

Contents contentsOf(db::Database &d)
{
    Contents contents;
    for (const db::TableDef &def : d.tableDefs()) {
        TableContents &t = contents[def.name.toLower()];
        for (const db::FieldDef &f : def.fields)
            t.fields << f.name.toLower();
        db::RowReader reader(d, def.name, t.fields);
        QByteArray row;
        const auto visit = [&](qint64, const db::TextCell *cells) {
            row.clear();
            for (int i = 0; i < int(t.fields.size()); ++i) {
                const qint32 size = cells[i].data ? cells[i].size : -1;
                row.append(reinterpret_cast<const char *>(&size), sizeof size);
                row.append(cells[i].data, cells[i].size);
            }
            t.hashSum += quint64(qHash(QByteArrayView(row), size_t(0x5a454b)));
            ++t.rows;
        };
        while (reader.read(2000, visit) > 0) {
        }
    }
    return contents;
}

// The name of a database of the program folder that holds the same tables and
// rows as `copy`, if there is one.
std::optional<QString> databaseCopied(const QString &copy)
{
    db::Database leftover = db::Database::open(copy, db::Database::OpenMode::ReadOnly);
    const QStringList tables = leftover.tableNames();
    std::optional<Contents> copied;
    const QDir folder(files::programFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.mdb")}, QDir::Files)) {
        // Only a file the programs keep holds the rows for good: their scratch
        // copies (copy.mdb, atrans.mdb, ...) go or are replaced by the programs
        // themselves, and with them would go the only copy.
        if (files::isScratchName(name))
            continue;
        try {
            db::Database d = db::Database::open(folder.filePath(name), db::Database::OpenMode::ReadOnly);
            if (d.tableNames().join(u'|').compare(tables.join(u'|'), Qt::CaseInsensitive) != 0)
                continue;
            if (!copied)
                copied = contentsOf(leftover);
            if (contentsOf(d) == *copied)
                return name;
        } catch (const std::exception &) {
            // Not a database of ours, or not readable now: no copy of it.
        }
    }
    return std::nullopt;
}

// This program compacts through a copy of its own name, so a new.mdb found
// before the run was left by another run: a copy of a file, or the only copy
// of one. It goes only when a database of the folder holds the same tables
// and rows. Anything else is kept, and the run stops before it touches a file:
// every profile has the same tables, so its layout never tells whose copy it is.
RepairResult recoverLeftover(const std::vector<RepairFile> &repairFiles)
{
    const QString leftover = files::programPath(kLeftover);
    // A pipe or a device under the name holds no database: no compaction left it.
    if (!files::exists(leftover) || !files::isPlainFile(leftover))
        return {};
    QStringList missing;
    for (const RepairFile &f : repairFiles)
        if (!files::exists(files::programPath(f.name)))
            missing << f.name;
    std::optional<QString> copyOf;
    try {
        db::repairDatabase(leftover);
        copyOf = databaseCopied(leftover);
    } catch (const std::exception &e) {
        return failed(kLeftover, QStringLiteral("it was left by an interrupted compaction and cannot be read (%1); "
                                                "it was kept")
                                     .arg(ExceptionText(e)));
    }
    if (copyOf) {
        // Nothing is lost with it.
        try {
            db::removeDatabaseFile(leftover);
        } catch (const std::exception &e) {
            return failed(kLeftover, ExceptionText(e));
        }
        return {};
    }
    QString text = QStringLiteral("it was left by an interrupted compaction and no database of the program "
                                  "folder holds the same tables and rows; it was kept");
    if (!missing.isEmpty())
        text += QStringLiteral(" - ") + missing.join(QStringLiteral(", "))
              + (missing.size() == 1 ? QStringLiteral(" does not exist") : QStringLiteral(" do not exist"));
    return failed(kLeftover, text);
}

RepairResult repairOne(const QString &fileName)
{
    const QString path = files::programPath(fileName);
    const QString copy = files::programPath(kCopy);
    if (fileName.compare(kCopy, Qt::CaseInsensitive) == 0)
        return failed(fileName, QStringLiteral("the compaction's working file has that name"));
    if (!files::exists(path))
        return failed(fileName, QStringLiteral("the file does not exist"));
    // Another user's file keeps its owner: it is compacted in place where this
    // user may write it, and otherwise left as it is before anything is made.
    if (QString refusal; files::placementOf(path, &refusal) == files::Placement::Refused)
        return failed(fileName, refusal);
    // Nobody writes the file from its copy to the swap: a change made in
    // between would stay behind in the old file. Another writer waits for it
    // (or is refused), and one that waited meanwhile finds the file replaced.
    db::WriteLock hold;
    try {
        step(fileName, RepairStep::CheckOriginal);
        hold = db::WriteLock(path);
        db::repairDatabase(path);
    } catch (const std::exception &e) {
        return failed(fileName, ExceptionText(e));
    }
    try {
        step(fileName, RepairStep::Compact);
        db::removeDatabaseFile(copy);
        db::compactDatabase(path, copy);
    } catch (const std::exception &e) {
        // A partial copy, if any, is ours; the original was only read.
        try { db::removeDatabaseFile(copy); } catch (const std::exception &) {}
        return failed(fileName, ExceptionText(e));
    }
    const QFileInfo original(path);
    const QString backup = files::backupName(original.path(), original.fileName());
    if (backup.isEmpty()) {
        try { db::removeDatabaseFile(copy); } catch (const std::exception &) {}
        return failed(fileName, files::noFreeBackupNameText());
    }
    if (const std::optional<SiteRow> site = SiteWithProfileFile(original.dir().filePath(backup))) {
        try { db::removeDatabaseFile(copy); } catch (const std::exception &) {}
        return failed(fileName, QStringLiteral("its backup %1 is the profile of site %2 (%3); it was kept")
                                    .arg(backup, vb::Trim(site->number), vb::Trim(site->description)));
    }
    QString checkError;
    const files::ReplaceResult r = db::replaceDatabase(
        path, copy, original.dir().filePath(backup),
        [&](const QString &newFile) {
            try {
                step(fileName, RepairStep::CheckCompacted);
                checkCompacted(newFile, path);
                return true;
            } catch (const std::exception &e) {
                checkError = ExceptionText(e);
                return false;
            }
        },
        &hold);
    if (r.ok())
        return {};
    // The original is still in place under its name.
    try { db::removeDatabaseFile(copy); } catch (const std::exception &) {}
    return failed(fileName, checkError.isEmpty() ? r.error : checkError);
}

void report(const QString &text, ui::Icon icon)
{
    if (Unattended())
        WriteJobLog(text);
    else
        ui::msgBox(text, ui::Buttons::OK, icon, QStringLiteral("ZEK"));
}

} // namespace

void SetRepairFaultHook(RepairFaultHook hook)
{
    faultHook() = std::move(hook);
}

RepairResult RepairAndCompactFiles(const std::vector<RepairFile> &repairFiles)
{
    std::vector<RepairFile> unique;
    for (const RepairFile &f : repairFiles) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const RepairFile &u) {
            return u.name.compare(f.name, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            unique.push_back(f);
    }

    RepairResult result = recoverLeftover(unique);
    if (!result.ok)
        return result;
    for (const RepairFile &f : unique) {
        if (db::openConnections(files::programPath(f.name)) > 0) {
            result.skipped << f.name;
            continue;
        }
        const RepairResult one = repairOne(f.name);
        if (!one.ok) {
            result.ok = false;
            result.failedFile = one.failedFile;
            result.error = one.error;
            return result;
        }
        result.repaired << f.name;
    }
    return result;
}

bool RepairSiteDatabases()
{
    // Names from the Sites row must lead to the site's own files and nowhere else.
    QString problem;
    if (!IsValidProfileName(ProfileDbName))
        problem = InvalidProfileMessage(ProfileDbName);
    else if (!IsValidSiteNumber(SiteNumber) || !IsValidSiteDbName(SiteDbName)
             || SiteDbName.compare(SiteDbFileName(SiteNumber), Qt::CaseInsensitive) != 0)
        problem = InvalidSiteNumberMessage(SiteNumber);
    if (!problem.isEmpty()) {
        ui::beep();
        report(problem, ui::Icon::Critical);
        return false;
    }

    // The files are the site's only while its row stands as the command took it.
    if (!CommandSiteStands())
        return false;
    ui::setBusyCursor(true);
    const RepairResult result = RepairAndCompactFiles({{ProfileDbName, templates::kProfileProto},
                                                         {SiteDbName, templates::kSiteProto},
                                                         {kTransDb, templates::kTransProto}});
    ui::setBusyCursor(false);
    const bool allDone = result.ok && result.skipped.isEmpty();
    if (allDone)
        report(QStringLiteral("Databases Repaired And Compacted"), ui::Icon::Information);
    else if (result.ok)
        report((result.repaired.isEmpty() ? QStringLiteral("Databases Not Repaired Or Compacted - ")
                                           : QStringLiteral("Databases Repaired And Compacted Except "))
                   + result.skipped.join(QStringLiteral(", "))
                   + QStringLiteral(" - Open In Another Window; Close It And Repair Again"),
               ui::Icon::Exclamation);
    else
        report(QStringLiteral("Error Repairing ") + result.failedFile + QStringLiteral(" - ")
                   + result.error + QStringLiteral(" - Function Cancelled"),
               ui::Icon::Critical);
    return allDone;
}
