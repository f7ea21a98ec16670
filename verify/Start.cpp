#include "verify/Start.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/InstanceLock.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "verify/DatabaseUpdates.h"
#include "verify/FieldValues.h"
#include "verify/LegacySplit.h"
#include "verify/TableChecks.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString &kCopy = files::kVerifyCopy;

ReportSink *g_sink = nullptr;

FaultHook &faultHook()
{
    static FaultHook hook;
    return hook;
}


// One row of the scan table.
struct ScanKind {
    QString pattern;
    QStringList skipped;
    QString prototype;
    const std::vector<DefinitionMember> &definitions;
    const std::vector<IndexMember> &indexes;
    bool pinResult;
};

const ScanKind &siteKind()
{
    static const ScanKind kind{QStringLiteral("site*.mdb"),
                              {QStringLiteral("Site-proto.mdb"), QStringLiteral("Site1-proto.mdb"),
                               QStringLiteral("Siteconfig-proto.mdb"), QStringLiteral("Siteconfig.mdb")},
                              QStringLiteral("site-proto.mdb"),
                              SiteDefinitionMembers(),
                              SiteIndexMembers(),
                              true};
    return kind;
}

const ScanKind &profileKind()
{
    static const ScanKind kind{QStringLiteral("profile*.mdb"),
                              {QStringLiteral("profile-proto.mdb")},
                              QStringLiteral("profile-proto.mdb"),
                              ProfileDefinitionMembers(),
                              ProfileIndexMembers(),
                              false};
    return kind;
}

const ScanKind &transactionKind()
{
    static const ScanKind kind{QString(), {}, QStringLiteral("Trans-proto.mdb"), TransactionDefinitionMembers(),
                              TransactionIndexMembers(), false};
    return kind;
}

// The matching names, taken once before any file is replaced.
QStringList listing(const ScanKind &kind)
{
    return WithoutNames(FolderListing(kind.pattern), kind.skipped);
}

void failFile(const QString &fileName, const QString &error)
{
    const QString line = QStringLiteral("%1 Not Updated: %2").arg(fileName, error);
    // A file that is not there holds nothing to bring up to date; the start-up of
    // zekadmin makes it from its template.
    if (files::exists(files::programPath(fileName)))
        ReportFileLeftShort(line);
    else
        ReportError(line);
}

// The backups this run made, by path: each holds its file as it was before the run.
QStringList &backupsOfThisRun()
{
    static QStringList paths;
    return paths;
}

void scanFile(const QString &fileName, const ScanKind &kind, const QString &backupName)
{
    DatabasePath = files::programPath(fileName);
    const QString copyPath = files::programPath(kCopy);
    QStringList removed;
    // Nobody may write the file from the moment it is copied until the copy has
    // taken its place: a change made in between would be lost with the old file.
    db::WriteLock hold;
    try {
        hold = db::WriteLock(DatabasePath);
        db::removeDatabaseFile(copyPath);
        hold.copyTo(copyPath);
        FaultPoint(fileName, QStringLiteral("copy"));

        CheckContext ctx;
        ctx.fileName = fileName;
        ctx.CheckedDatabase = db::Database::open(DatabasePath, db::Database::OpenMode::ReadOnly);
        ctx.ProtoDatabase = db::Database::open(files::shippedPath(kind.prototype), db::Database::OpenMode::ReadOnly);
        ctx.CopyDatabase = db::Database::open(copyPath);
        removed = DropStoredCode(ctx.CopyDatabase, fileName);
        for (const DefinitionMember &m : kind.definitions) {
            CheckTableDefinition(ctx, m);
            FaultPoint(fileName, QStringLiteral("definition ") + m.table);
        }
        for (const IndexMember &m : kind.indexes) {
            CheckTableIndexes(ctx, m);
            FaultPoint(fileName, QStringLiteral("index ") + m.table);
        }
        if (kind.pinResult) {
            UpgradePinResult(ctx);
            FaultPoint(fileName, QStringLiteral("pin"));
        }
        // Rows of an older file take the numbers that no later row is given.
        ctx.CopyDatabase.numberRows();
        ctx.CheckedDatabase.close();
        ctx.ProtoDatabase.close();
        ctx.CopyDatabase.close();
        FaultPoint(fileName, QStringLiteral("replace"));
        // A file that needed no change is left as it is, and so is its backup.
        if (db::committedChanges(copyPath) == db::committedChanges(DatabasePath)) {
            hold.release();
            DeleteWorkingCopy();
            return;
        }
    } catch (const std::exception &e) {
        failFile(fileName, ErrorText(e));
        DeleteWorkingCopy();
        return;
    }

#ifdef Q_OS_WIN
    // Windows renames no file that is open: the lock goes just before the swap.
    hold.release();
#endif
    QString checkError;
    const QString backupPath = files::programPath(backupName);
    const files::ReplaceResult r = db::replaceDatabase(
        DatabasePath, copyPath, backupPath, [&](const QString &path) { return OpensAsOurs(path, &checkError); }, &hold);
    if (r.ok() || r.failedStep == files::ReplaceStep::Install)
        NoteBackupOfThisRun(backupPath);
    hold.release();
    if (r.ok())
        for (const QString &line : removed)
            ReportError(line);
    if (!r.ok()) {
        failFile(fileName, checkError.isEmpty() ? r.error : checkError);
        // Only once the original is back under its name is the copy dropped.
        if (files::exists(DatabasePath))
            DeleteWorkingCopy();
    }
}

// Each file is kept under a backup of its own (files::backupName: a case twin
// such as SITE1.MDB beside Site1.mdb, which a Linux folder allows, has
// another). A file left with none is reported and not changed.
void scan(const ScanKind &kind, const QStringList &names)
{
    for (const QString &name : names) {
        const QString backup = files::backupName(files::programFolder(), name);
        if (backup.isEmpty()) {
            failFile(name, files::noFreeBackupNameText());
            continue;
        }
        scanFile(name, kind, backup);
    }
}

} // namespace

void setReportSink(ReportSink *sink)
{
    g_sink = sink;
}

void ReportLine(const QString &line)
{
    if (g_sink)
        g_sink->addLine(line);
}

void ReportError(const QString &line)
{
    ReportLine(line);
    ErrorsEncountered = true;
}

void ReportFileLeftShort(const QString &line)
{
    ReportError(line);
    UpdateIncomplete = true;
}

int VerifyExitCode()
{
    if (!SequenceFinished)
        return ExitCutShort;
    return UpdateIncomplete ? ExitFileLeftShort : ExitDone;
}

QString AdministratorRunningText()
{
    return QStringLiteral("ZEK Administrator Is Running - No Database Was Updated");
}

QString FinalStatusText()
{
    return ErrorsEncountered ? QStringLiteral("*WARNING* Errors Encountered. Please press OK")
                             : QStringLiteral("Database Update Successful. Please press OK");
}

QString ErrorText(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->description();
    if (auto *v = dynamic_cast<const vb::Error *>(&e))
        return v->description();
    return QString::fromLocal8Bit(e.what());
}

void SetFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

QStringList FolderListing(const QString &pattern)
{
    QStringList names = QDir(files::programFolder()).entryList({pattern}, QDir::Files, QDir::NoSort);
    // Names that differ in letter case only come in one order, run after run,
    // so that each keeps the backup name it had.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QStringList WithoutNames(const QStringList &names, const QStringList &skipped)
{
    QStringList kept;
    for (const QString &name : names)
        if (!skipped.contains(name, Qt::CaseInsensitive))
            kept << name;
    return kept;
}

QStringList DropStoredCode(db::Database &database, const QString &fileName)
{
    QStringList lines;
    for (const db::Database::StoredCode &code : database.storedCode())
        lines << (code.kind == QLatin1String("View")
                      ? QStringLiteral("%1: View %2 Was Removed, Stored Code Is Not Part Of This Program")
                            .arg(fileName, code.name)
                      : QStringLiteral("%1: %2 %3 On Table %4 Was Removed, Stored Code Is Not Part Of This Program")
                            .arg(fileName, code.kind, code.name, code.table));
    database.dropStoredCode();
    return lines;
}

void FaultPoint(const QString &fileName, const QString &point)
{
    if (faultHook())
        faultHook()(fileName, point);
}

void CopyDatabaseFile(const QString &from, const QString &to)
{
    db::WriteLock(from).copyTo(to);
}

void BackUpDatabaseFile(const QString &from, const QString &backup)
{
    files::writeBackup(backup, [&](const QString &to) { db::WriteLock(from).copyInto(to); });
}

void NoteBackupOfThisRun(const QString &path)
{
    backupsOfThisRun() << files::resolvePath(path);
}

bool IsBackupOfThisRun(const QString &path)
{
    const QString resolved = files::resolvePath(path);
    for (const QString &backup : backupsOfThisRun())
        if (backup.compare(resolved, Qt::CaseInsensitive) == 0 || files::sameFile(backup, resolved))
            return true;
    return false;
}

bool OpensAsOurs(const QString &path, QString *error)
{
    try {
        db::Database::open(path, db::Database::OpenMode::ReadOnly).close();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = ErrorText(e);
        return false;
    }
}

void DeleteWorkingCopy()
{
    const QString copyPath = files::programPath(kCopy);
    try {
        db::removeDatabaseFile(copyPath);
    } catch (const std::exception &e) {
        ReportError(QStringLiteral("%1 Not Updated: %2").arg(kCopy, ErrorText(e)));
    }
}

void ScanSiteDatabases()
{
    scan(siteKind(), listing(siteKind()));
}

void ScanProfileDatabases()
{
    scan(profileKind(), listing(profileKind()));
}

void ScanTransactionDatabase()
{
    scan(transactionKind(), {QFileInfo(files::programPath(files::kTransDb)).fileName()});
}

void UpgradePinResult(CheckContext &ctx)
{
    db::Recordset records = ctx.CopyDatabase.openTable(QStringLiteral("System Configuration"));
    if (records.eof()) {
        ReportError(QStringLiteral("%1: System Configuration holds no row, PIN Result not upgraded").arg(ctx.fileName));
        return;
    }
    const QVariant v = records.value(QStringLiteral("PIN Result"));
    const QString stored = v.isNull() ? QString() : v.toString();
    const QString t = vb::Trim(stored);
    if (t.size() > 1)
        return;
    QString suffix = QStringLiteral(", Deactivate Card");
    if (t == u"1")
        suffix = QStringLiteral(", Pass Transaction");
    else if (t == u"2")
        suffix = QStringLiteral(", Fail Transaction");
    records.edit();
    records.setValue(QStringLiteral("PIN Result"), stored + suffix);
    records.update();
}

bool RunMainSequence(ReportSink &sink)
{
    setReportSink(&sink);
    ErrorsEncountered = false;
    UpdateIncomplete = false;
    SequenceFinished = false;
    backupsOfThisRun().clear();
    auto inFolder = [](const QString &name) { return files::exists(files::programPath(name)); };

    // verify holds zekadmin's instance lock until it ends, so that no zekadmin
    // works on the files under it: taken, or handed down by the zekadmin that
    // runs it and waits for it (which a kill of that zekadmin leaves with
    // verify). Started otherwise while zekadmin runs, it changes nothing.
    const QString folder = files::programFolder();
    // Without its own folder verify has no files to bring up to date: it never
    // takes the current folder, or the root, for it.
    if (folder.isEmpty()) {
        ui::msgBox(files::programFolderProblem(), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Update DB"));
        setReportSink(nullptr);
        return false;
    }
#ifdef Q_OS_WIN
    // The lock file is not handed down here: the starter's word must do.
    const bool locked = ui::acquireInstanceLock(folder) || ui::InstanceLock::heldByParent(folder);
#else
    const bool locked = ui::acquireInstanceLock(folder);
#endif
    if (!locked) {
        const QString problem = ui::instanceLockProblem();
        ui::msgBox(problem.isEmpty() ? AdministratorRunningText() : problem, ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Update DB"));
        setReportSink(nullptr);
        return false;
    }
    // Which of two files whose names differ in letter case alone is meant
    // cannot be known; zekadmin does not start beside them either.
    if (const std::vector<QStringList> twins = files::programFileTwins(folder); !twins.empty()) {
        ui::msgBox(files::twinsText(twins), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Update DB"));
        setReportSink(nullptr);
        return false;
    }
    // Copies a kill cut short are of no use to anyone, and fill the disk: the
    // partial files the programs' writers marked and no writer holds any more.
    // Anything else of that shape of name (an operator's) stays.
    files::removeAbandonedOutput(folder, [](const QString &) { return true; });
    ClearSplitLeftovers();
    if (inFolder(QStringLiteral("zek.mdb")))
        SplitLegacyDatabase();
    DeleteWorkingCopy();
    ScanSiteDatabases();
    if (!files::exists(files::shippedPath(QStringLiteral("Profile-proto.mdb")))) {
        ui::msgBox(QStringLiteral("profile-Proto.mdb does not exist in application"), ui::Buttons::OK,
                   ui::Icon::Critical, QStringLiteral("Update DB"));
        setReportSink(nullptr);
        return false;
    }
    DeleteWorkingCopy();
    ScanProfileDatabases();
    if (inFolder(files::kSiteConfigDb)) {
        UpgradeJobQueueIndex();
        CreateSoftwareVersionTable();
        NumberSiteConfigRows();
    }
    DeleteWorkingCopy();
    ScanTransactionDatabase();
    CreateTotalizerTable();
    CreateArchiveTotalizerTable();
    NumberArchiveRows();
    VerifyFieldValues();
    setReportSink(nullptr);
    SequenceFinished = true;
    return true;
}
