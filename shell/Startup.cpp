#include "shell/Startup.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/Objects.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"
#include "logon/Users.h"
#include "shell/frmMain.h"

#include <cmath>
#include <utility>

namespace {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;
constexpr int kVersionRevision = 0;

const QString &kSiteConfig = files::kSiteConfigDb;
// There from the moment verify is started until a clean end of it has been followed
// by the template copies and the version stamp: while it is there, every start runs
// verify again, whatever the stored version says.
const QString kVerifyPending = QStringLiteral("verify.pending");
const QString kSoftwareVersion = QStringLiteral("Software Version");
const QString kZekIni = QStringLiteral("ZEK.ini");
const QString kConfiguration = QStringLiteral("Configuration");
const QString kCommPort = QStringLiteral("CommPort");

// Working files and the templates they are made from, in the order they are made.
const std::pair<QString, QString> kTemplateCopies[] = {
    {files::kFirstSiteDb, QStringLiteral("site-proto.mdb")},
    {files::kFirstProfileDb, QStringLiteral("profile-proto.mdb")},
    {files::kTransDb, QStringLiteral("Trans-proto.mdb")},
    {files::kSiteConfigDb, QStringLiteral("siteconfig-proto.mdb")},
    {QStringLiteral("export.ini"), QStringLiteral("export-proto.ini")},
};

// A database the start-up needs and cannot use. Ends the start-up with one
// message naming the file; nothing after the failing step runs.
struct StartupFailure {
    QString fileName;
    int number;
    QString description;
};

QString path(const QString &name)
{
    return files::programPath(name);
}

bool existsInFolder(const QString &name)
{
    return files::exists(path(name));
}

db::Database openDatabase(const QString &name)
{
    try {
        return db::Database::open(path(name));
    } catch (const db::Error &e) {
        throw StartupFailure{name, e.number(), e.description()};
    }
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// ---- the version gate

enum class Gate { UpToDate, RunVerify };

Gate CheckStoredVersion()
{
    db::Database siteconfig = openDatabase(kSiteConfig);
    try {
        bool found = false;
        for (const QString &table : siteconfig.tableNames()) {
            if (vb::Trim(table).compare(kSoftwareVersion, Qt::CaseInsensitive) != 0)
                continue;
            found = true;
            db::Recordset rs = siteconfig.openTable(table);
            if (rs.recordCount() == 0)
                continue;
            rs.moveFirst();
            const QString stored = textOf(rs.value(kSoftwareVersion));
            if (stored.isEmpty())
                continue;
            return vb::Trim(stored) == ProgramVersionText() ? Gate::UpToDate : Gate::RunVerify;
        }
        // Without the table the databases predate the version stamp: verify adds it.
        return found ? Gate::UpToDate : Gate::RunVerify;
    } catch (const db::Error &e) {
        throw StartupFailure{kSiteConfig, e.number(), e.description()};
    }
}

// Whether verify is to run before anything is made or stamped.
bool VerifyDue()
{
    if (existsInFolder(kVerifyPending))
        return true;
    const bool legacy = existsInFolder(QStringLiteral("zek.mdb"));
    const bool siteconfig = existsInFolder(kSiteConfig);
    if (legacy && !siteconfig)
        return true;
    // The database is closed again before verify runs.
    return siteconfig && CheckStoredVersion() == Gate::RunVerify;
}

// Written before verify starts, so that a run cut short by anything, a power cut
// included, is run again at the next start.
void MarkVerifyPending()
{
    const QString marker = path(kVerifyPending);
    // The operator learns of a name the gate refuses there: should this run
    // not finish, nothing has the next start run it again.
    if (const QString notice = files::refusalNotice(
            marker, files::Access::Write,
            QStringLiteral("Verify runs without its mark, which has an update that did not finish run again at the "
                           "next start."));
        !notice.isEmpty()) {
        ui::msgBox(notice, ui::Buttons::OK, ui::Icon::Exclamation, ui::applicationTitle());
        return;
    }
    try {
        files::writeWholeFile(marker, "verify has not finished\n");
    } catch (const vb::Error &) {
        // Without the mark this run still counts only when verify ends cleanly.
    }
}

void ClearVerifyPending()
{
    const QString marker = path(kVerifyPending);
    if (!files::exists(marker))
        return;
    try {
        files::deleteFile(marker);
    } catch (const vb::Error &) {
        // verify runs once more at the next start, and finds its work done.
    }
}

void CopyMissingWorkingFiles()
{
    for (const auto &[working, proto] : kTemplateCopies) {
        if (existsInFolder(working) || !files::exists(files::shippedPath(proto)))
            continue;
        try {
            files::copyFile(files::shippedPath(proto), path(working));
        } catch (const vb::Error &) {
            // A file that cannot be made shows up where it is first opened.
        }
    }
}

void StampVersion()
{
    db::Database siteconfig = openDatabase(kSiteConfig);
    try {
        db::Recordset rs = siteconfig.openTable(kSoftwareVersion);
        if (rs.recordCount() > 0) {
            rs.moveFirst();
            rs.edit();
        } else {
            rs.addNew();
        }
        rs.setValue(kSoftwareVersion, ProgramVersionText());
        rs.update();
    } catch (const db::Error &e) {
        throw StartupFailure{kSiteConfig, e.number(), e.description()};
    }
}

// Whether a site's profile is stored under `name`.
bool IsAProfileName(const QString &name)
{
    try {
        db::Database siteconfig = db::Database::open(path(kSiteConfig), db::Database::OpenMode::ReadOnly);
        for (const SiteRow &row : ReadSites(siteconfig))
            if (vb::Trim(row.profile).compare(name, Qt::CaseInsensitive) == 0)
                return true;
    } catch (const db::Error &) {
    }
    return false;
}

void EmptyCommLog()
{
    const QString name = QStringLiteral("comlog.log");
    const QString log = path(name);
    files::Planted what = files::Planted::None;
    if (const QString notice = files::refusalNotice(log, files::Access::Write,
                                                    QStringLiteral("The communications log is not written."), &what);
        !notice.isEmpty()) {
        // A site's profile under the name is told with the sites
        // (TellProfilesUnderProgramNames), once.
        if (what != files::Planted::Database || !IsAProfileName(name))
            ui::msgBox(notice, ui::Buttons::OK, ui::Icon::Exclamation, ui::applicationTitle());
        CommLogPath.clear();
        return;
    }
    if (files::exists(log)) {
        try {
            files::deleteFile(log);
        } catch (const vb::Error &) {
            // The link appends to whatever is left.
        }
    }
    CommLogPath = log;
}

// One message naming every site whose profile is stored under the name of a
// file the programs keep for themselves; whether there was one.
bool TellProfilesUnderProgramNames(const std::vector<SiteRow> &rows)
{
    QStringList lines;
    for (const SiteRow &row : rows) {
        const QString profile = vb::Trim(row.profile);
        if (files::isBareFileName(profile) && files::isOwnFileName(profile))
            lines << QStringLiteral("Site %1 (%2): Profile \"%3\"")
                         .arg(vb::Trim(row.number), vb::Trim(row.description), profile);
    }
    if (lines.isEmpty())
        return false;
    ui::beep();
    ui::msgBox(lines.join(QStringLiteral("\n"))
                   + QStringLiteral("\n\nEach of these profiles has the name of a file the program keeps for "
                                    "itself. The file is kept as it is, and the site cannot be selected until "
                                    "it is given another profile (Setup / Configuration > Sites)."),
               ui::Buttons::OK, ui::Icon::Exclamation, ui::applicationTitle());
    return true;
}

// The one-site case. False when that site's database is missing: the program ends.
bool SelectOnlySite()
{
    std::vector<SiteRow> rows;
    {
        db::Database siteconfig = openDatabase(kSiteConfig);
        try {
            rows = ReadSites(siteconfig);
        } catch (const db::Error &e) {
            throw StartupFailure{kSiteConfig, e.number(), e.description()};
        }
    }
    // A profile an older program stored under a name the programs keep a file
    // of their own under: the operator learns of it, the file stays as it is
    // (OwnFile.h), and the site is never made current with it.
    const bool told = TellProfilesUnderProgramNames(rows);
    if (rows.size() != 1)
        return true;
    const SiteRow &row = rows.front();

    // The same row that Select Site refuses is not made current here either: its
    // profile is opened, and written, by every command that uses the site.
    if (!IsValidProfileName(row.profile)) {
        if (told)
            return true;
        ui::beep();
        ui::msgBox(InvalidProfileMessage(row.profile), ui::Buttons::OK, ui::Icon::Critical, ui::applicationTitle());
        return true;
    }
    SetCurrentSite(SelectionFromRow(row), false);

    // The site number comes from data: it must make a plain name in the program folder.
    if (!IsValidSiteNumber(SiteNumber) || !existsInFolder(SiteDbName)) {
        ui::beep();
        ui::beep();
        ui::msgBox(SiteDbName + QStringLiteral(" Does Not Exist In Application Directory - Application Terminating"),
                   ui::Buttons::OK, ui::Icon::Critical, ui::applicationTitle());
        return false;
    }
    Objects::instance().MSComm1.setCommPort(CommPortNumber);
    ini::writeKey(path(kZekIni), kConfiguration, kCommPort, QString::number(CommPortNumber));
    return true;
}

void SetUpSerialPort()
{
    auto &objects = Objects::instance();
    objects.MSComm1.setSettings(QStringLiteral("9600,N,8,1"));
    objects.MSComm1.setInputLen(1);
    AckTimeout = 2;
}

// Reads "CommPort" of ZEK.ini through the INI control, which keeps pointing
// there for the rest of the run. Returns the number at the start of the text.
double ReadPortSetting()
{
    auto &init = Objects::instance().Init1;
    init.setFile(path(kZekIni));
    init.setSection(kConfiguration);
    init.setKey(kCommPort);
    try {
        return vb::Val(init.value());
    } catch (const vb::Error &) {
        return -1;   // too large for a number: no port we know
    }
}

// The logon decision. Users empty: the logon window asks for a first user.
// A row holding the no-logon marker (NoLogonMarker in ZEK.ini) in both fields,
// or the marker and its hash: no logon at all.
void DecideLogon()
{
    bool askLogon = true;
    const QString marker = NoLogonMarker();
    {
        db::Database siteconfig = openDatabase(kSiteConfig);
        try {
            db::Recordset users = siteconfig.openTable(QStringLiteral("Users"));
            if (users.recordCount() == 0) {
                LogonSetMode = true;
            } else {
                LogonPending = true;
                for (users.moveFirst(); !users.eof(); users.moveNext()) {
                    if (IsNoLogonRow(textOf(users.value(QStringLiteral("UserID"))),
                                     textOf(users.value(QStringLiteral("Password"))), marker)) {
                        LogonPending = false;
                        askLogon = false;
                        break;
                    }
                }
            }
        } catch (const db::Error &e) {
            throw StartupFailure{kSiteConfig, e.number(), e.description()};
        }
    }
    if (askLogon)
        frmMain::instance().openLogon();
}

void ReportFailure(const StartupFailure &failure)
{
    ui::msgBox(QStringLiteral("Cannot open ") + path(failure.fileName) + QStringLiteral(":\n")
                   + failure.description + QStringLiteral(" (") + QString::number(failure.number)
                   + QStringLiteral(")\n\nApplication Terminating"),
               ui::Buttons::OK, ui::Icon::Critical, ui::applicationTitle());
}

StartupResult End()
{
    ui::endProgram(0);
    return StartupResult::Ended;
}

} // namespace

QString ProgramVersionText()
{
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

QString VerifyUnfinishedText()
{
    return QStringLiteral("Database Update Did Not Finish - The Databases Were Not Recorded As Updated And "
                          "Verify Runs Again At The Next Start - Application Terminating");
}

QString VerifyProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Verify.exe");
#else
    return QStringLiteral("verify");
#endif
}

bool RunVerify()
{
    MarkVerifyPending();
    // Blocks without running the event loop; no window of ours is up yet.
    const ui::ProgramEnd end = ui::runProgram(files::shippedPath(VerifyProgramName()), {});
    if (!end.started) {
        ui::msgBox(QStringLiteral("Verify Program Could Not Be Started"), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("ZEK Administrator"));
        return false;
    }
    if (!end.ok()) {
        ui::msgBox(VerifyUnfinishedText(),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Administrator"));
        return false;
    }
    return true;
}

StartupResult Main(const QString &programFolder, ui::Services &services)
{
    ui::setServices(&services);
    // Without its own folder the program has no files to work on: it never
    // takes the current folder for it.
    if (programFolder.isEmpty()) {
        const QString problem = files::programFolderProblem();
        ui::msgBox(problem.isEmpty() ? QStringLiteral("The program's folder cannot be found") : problem,
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Administrator"));
        return End();
    }
    // The folder the programs found for themselves keeps the install folder
    // they found with it (where the shared folder is named beside them).
    if (programFolder != files::programFolder())
        files::setProgramFolder(programFolder);
    InstallJobLogHooks();
    startup::InstallDialogues();
    startup::ConnectSubsystems();
    Objects::installPortsLookup();

    LogonSetMode = false;
    LogonDeleteMode = false;

    if (!ui::acquireInstanceLock(files::programFolder())) {
        // A name that cannot hold a lock is no running program: say what it is.
        const QString problem = ui::instanceLockProblem();
        ui::beep();
        ui::msgBox(problem.isEmpty() ? QStringLiteral("Program Is Currently Running") : problem, ui::Buttons::OK,
                   ui::Icon::Critical, QStringLiteral("ZEK_Administrator"));
        return End();
    }

    // Which of two files whose names differ in letter case alone is meant
    // cannot be known: every window would have to guess, and not all alike.
    if (const std::vector<QStringList> twins = files::programFileTwins(files::programFolder()); !twins.empty()) {
        ui::beep();
        ui::msgBox(files::twinsText(twins), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Administrator"));
        return End();
    }

    // ZEK.ini is read and written from here on: a name the gate of the
    // programs' files refuses there (a pipe would hold the start for ever)
    // ends the start, named.
    try {
        files::passName(path(kZekIni), files::Access::Write);
    } catch (const files::PlantedName &e) {
        ui::beep();
        ui::msgBox(e.description() + QStringLiteral("\n\nApplication Terminating"), ui::Buttons::OK,
                   ui::Icon::Critical, QStringLiteral("ZEK Administrator"));
        return End();
    }

    ConfigSiteNumber.clear();
    ConfigUnitNumber.clear();

    try {
        // An update that did not finish is never recorded as done: nothing is made
        // from a template and nothing stamped, so that the next start runs verify
        // again on the files as it left them.
        if (VerifyDue() && !RunVerify())
            return End();
        FirmwareVersion.clear();
        CopyMissingWorkingFiles();
        StampVersion();
        ClearVerifyPending();
        EmptyCommLog();
        // Transactions the unit was told to forget and that could not be
        // stored before are stored first, with their own site's descriptions.
        startup::StoreKeptTransactions();
        if (!SelectOnlySite())
            return End();
        SetUpSerialPort();

        const double port = ReadPortSetting();
        if (port >= 0 && port <= 4) {
            NoConnection = port == 0;
            if (port != 0)
                Objects::instance().MSComm1.setCommPort(vb::CInt(port));
        } else {
            ui::msgBox(QStringLiteral("Please select a Serial Port"), ui::Buttons::OK, ui::Icon::None,
                       QStringLiteral("Config"));
            // Go on without a port, so the operator can choose one for the site.
            NoConnection = true;
        }
        frmMain &main = frmMain::instance();
        main.show();
        main.activateWindow();
        // Showing the window activates it at once, before the logon window
        // can take the activation for itself.
        main.Form_Activate();

        DecideLogon();
    } catch (const StartupFailure &failure) {
        ReportFailure(failure);
        return End();
    }
    return StartupResult::Running;
}
