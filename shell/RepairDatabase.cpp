/*
 * Repairs and compacts a set of the program folder's databases one at a time. Each file goes
 * through a compacted copy named new.mdb, which takes the original's place only after a check.
 * RepairAndCompactFiles drops duplicate names and first settles any new.mdb left by an earlier
 * run. It then skips files that still have open connections, stops at the first failure, and
 * returns what was repaired, skipped or failed. A settable hook is called before each step inside
 * that step's try block. RepairSiteDatabases checks the current site's names, runs its three files
 * and reports the outcome.
 */
#include "shell/RepairDatabase.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SiteFiles.h"
#include "shell/SitesTable.h"
#include "templates/Templates.h"

#include <QFileInfo>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

const QString kNewDb = QStringLiteral("new.mdb");
const QString kTransDb = QStringLiteral("Trans.mdb");

// Function-local static, so the hook exists on first use; it stays empty until SetRepairFaultHook
// sets it.
RepairFaultHook &faultHook()
{
    static RepairFaultHook hook;
    return hook;
}

// Every call sits inside its step's try block, so a hook that throws makes that step fail just as
// a database error would.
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
    // Keys are lower-cased, so a table is matched across the two files whatever its letter case; a
    // table on one side only makes the maps unequal.
    for (const QString &table : d.tableNames())
        counts[table.toLower()] =
            d.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(table)).toInt();
    return counts;
}

// The compacted copy is sound and holds the same tables with as many rows as the original.
void checkCompacted(const QString &copy, const QString &original)
{
    // The copy is repaired first, so a copy that cannot be read fails by exception before
    // counting. Then any count that differs fails, e.g. original jobs 12 and copy jobs 11.
    db::repairDatabase(copy);
    if (tableCounts(copy) != tableCounts(original))
        throw std::runtime_error("the compacted copy does not hold the same tables and rows");
}

QString backupName(const QString &fileName)
{
    // completeBaseName drops only the last suffix: "Trans.mdb" gives "Trans.bak", "a.b.mdb" gives
    // "a.b.bak".
    return QFileInfo(fileName).completeBaseName() + QStringLiteral(".bak");
}

RepairResult failed(const QString &file, const QString &error)
{
    // A default RepairResult counts as success (callers return {} for it), so ok is cleared here
    // explicitly.
    RepairResult r;
    r.ok = false;
    r.failedFile = file;
    r.error = error;
    return r;
}

// Whether a database holds every table of the template a working file is made from.
bool hasLayoutOf(db::Database &d, const QString &templateName)
{
    // An unknown template name counts as no match, so that file cannot claim the leftover copy.
    const templates::TemplateFile *layout = templates::templateFile(templateName);
    if (!layout)
        return false;
    for (const templates::TableTemplate &t : layout->tables)
        if (!d.hasTable(t.def.name))
            return false;
    return true;
}

// new.mdb exists only between a compaction and the rename that follows it; one
// found before the run belongs to a run that stopped there (or to an older
// program that moved the original away first).
RepairResult recoverLeftover(const std::vector<RepairFile> &repairFiles)
{
    // No leftover means nothing to settle; the run goes on as if this step were not there.
    const QString leftover = files::programPath(kNewDb);
    if (!files::exists(leftover))
        return {};
    // Only originals absent from the folder can be the leftover's owner.
    std::vector<const RepairFile *> missing;
    for (const RepairFile &f : repairFiles)
        if (!files::exists(files::programPath(f.name)))
            missing.push_back(&f);
    if (missing.empty()) {
        // Every original is in place: the leftover is an unfinished copy.
        try {
            files::deleteFile(leftover);
        } catch (const std::exception &e) {
            return failed(kNewDb, ExceptionText(e));
        }
        return {};
    }
    // It takes a name only when its tables say whose copy it is.
    QStringList names;
    const RepairFile *owner = nullptr;
    int owners = 0;
    try {
        // Repaired before it is opened; if either fails, new.mdb stays where it is and the whole
        // run stops.
        db::repairDatabase(leftover);
        db::Database d = db::Database::open(leftover, db::Database::OpenMode::ReadOnly);
        for (const RepairFile *f : missing) {
            // Every missing name is collected for the message, matching or not.
            names << f->name;
            if (hasLayoutOf(d, f->templateName)) {
                owner = f;
                ++owners;
            }
        }
    } catch (const std::exception &e) {
        return failed(kNewDb, QStringLiteral("it was left by an interrupted run and cannot be read (%1); "
                                             "it was kept")
                                  .arg(ExceptionText(e)));
    }
    // Zero matches, or two or more (e.g. a missing site file and a missing profile whose template
    // tables are all in the copy), leave the owner unknown.
    if (owners != 1)
        return failed(kNewDb, QStringLiteral("it was left by an interrupted run and it cannot be told which "
                                             "missing database it is a copy of (%1); it was kept")
                                  .arg(names.join(QStringLiteral(", "))));
    // The only copy of the missing database: give it its name back.
    try {
        // Restoring the sole match's name makes the original present again before any file is
        // repaired.
        files::renameFile(leftover, files::programPath(owner->name));
    } catch (const std::exception &e) {
        return failed(owner->name, QStringLiteral("its only copy, new.mdb, could not be restored: ")
                                       + ExceptionText(e));
    }
    return {};
}

RepairResult repairOne(const QString &fileName)
{
    const QString path = files::programPath(fileName);
    // Every file uses the same copy name, so one file's copy must be gone before the next file is
    // compacted.
    const QString copy = files::programPath(kNewDb);
    if (!files::exists(path))
        return failed(fileName, QStringLiteral("the file does not exist"));
    try {
        step(fileName, RepairStep::CheckOriginal);
        // Checking the original first means a failure here leaves no copy to clean up.
        db::repairDatabase(path);
    } catch (const std::exception &e) {
        return failed(fileName, ExceptionText(e));
    }
    try {
        step(fileName, RepairStep::Compact);
        db::compactDatabase(path, copy);
    } catch (const std::exception &e) {
        // A partial copy, if any, is ours; the original was only read.
        if (files::exists(copy))
            try { files::deleteFile(copy); } catch (const std::exception &) {}
        return failed(fileName, ExceptionText(e));
    }
    QString checkError;
    // The callback can return only a bool, so the check's own error text is carried out through
    // checkError.
    const files::ReplaceResult r = files::safeReplace(
        path, copy, files::programPath(backupName(QFileInfo(path).fileName())),
        [&](const QString &newFile) {
            try {
                step(fileName, RepairStep::CheckCompacted);
                checkCompacted(newFile, path);
                return true;
            } catch (const std::exception &e) {
                checkError = ExceptionText(e);
                return false;
            }
        });
    if (r.ok())
        return {};
    // The original is back under its name; only then is the copy dropped. Should
    // it not be, new.mdb stays as the next run's copy to restore.
    if (files::exists(path) && files::exists(copy))
        try { files::deleteFile(copy); } catch (const std::exception &) {}
    // When the check failed, its text is reported in preference to safeReplace's own error.
    return failed(fileName, checkError.isEmpty() ? r.error : checkError);
}

void report(const QString &text, ui::Icon icon)
{
    // Unattended work writes to the job log instead of opening a box that would wait for a click.
    if (Unattended())
        WriteJobLog(text);
    else
        ui::msgBox(text, ui::Buttons::OK, icon, QStringLiteral("ZEK"));
}

} // namespace

void SetRepairFaultHook(RepairFaultHook hook)
{
    // An empty hook turns the calls off, since step tests it before calling.
    faultHook() = std::move(hook);
}

RepairResult RepairAndCompactFiles(const std::vector<RepairFile> &repairFiles)
{
    // Names are compared without letter case and the first spelling is kept; "Trans.mdb" and
    // "TRANS.MDB" give one entry, so no file is compacted twice.
    std::vector<RepairFile> unique;
    for (const RepairFile &f : repairFiles) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const RepairFile &u) {
            return u.name.compare(f.name, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            unique.push_back(f);
    }

    // Settled before any compaction reuses the name new.mdb.
    RepairResult result = recoverLeftover(unique);
    if (!result.ok)
        return result;
    for (const RepairFile &f : unique) {
        // A file with open connections is skipped, not failed, and the loop goes on to the next
        // file.
        if (db::openConnections(files::programPath(f.name)) > 0) {
            result.skipped << f.name;
            continue;
        }
        const RepairResult one = repairOne(f.name);
        // Stops at the first failure; the repaired and skipped lists gathered so far go back with
        // it.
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
    // The profile is checked first. Any site problem, including a database name that differs,
    // letter case aside, from the one derived from the site number, gets the site-number message.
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

    ui::setBusyCursor(true);
    const RepairResult result = RepairAndCompactFiles({{ProfileDbName, templates::kProfileProto},
                                                         {SiteDbName, templates::kSiteProto},
                                                         {kTransDb, templates::kTransProto}});
    ui::setBusyCursor(false);
    // Any skip makes the result false. For example, a site database open in another window gives
    // "Repaired And Compacted Except" followed by that name, unless nothing was repaired.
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
