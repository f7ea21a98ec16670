#include "verify/Start.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "verify/DatabaseUpdates.h"
#include "verify/TableChecks.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kCopy = QStringLiteral("copy.mdb");

ReportSink *g_sink = nullptr;

ScanFaultHook &faultHook()
{
    static ScanFaultHook hook;
    return hook;
}

void point(const QString &fileName, const QString &where)
{
    if (faultHook())
        faultHook()(fileName, where);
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

// The matching names, taken once before any file is replaced, in name order.
QStringList listing(const ScanKind &kind)
{
    QStringList names;
    const QStringList all = QDir(files::programFolder())
                                .entryList({kind.pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : all)
        if (!kind.skipped.contains(name, Qt::CaseInsensitive))
            names << name;
    return names;
}

QString backupName(const QString &fileName)
{
    return QFileInfo(fileName).completeBaseName() + QStringLiteral(".bak");
}

// The file is a database of ours that opens, which is all the copy must be before it
// takes the file's name.
bool opensAsOurs(const QString &path)
{
    db::Database::open(path, db::Database::OpenMode::ReadOnly).close();
    return true;
}

void failFile(const QString &fileName, const QString &error)
{
    ReportLine(QStringLiteral("%1 Not Updated: %2").arg(fileName, error));
    ErrorsEncountered = true;
}

void scanFile(const QString &fileName, const ScanKind &kind)
{
    DatabasePath = files::programPath(fileName);
    const QString copyPath = files::programPath(kCopy);
    try {
        // One open and close through the layer first: a journal left by a crash
        // is rolled back before the bytes are copied.
        db::Database::open(DatabasePath).close();
        files::copyFile(DatabasePath, copyPath);
        point(fileName, QStringLiteral("copy"));

        CheckContext ctx;
        ctx.fileName = fileName;
        ctx.CheckedDatabase = db::Database::open(DatabasePath, db::Database::OpenMode::ReadOnly);
        ctx.ProtoDatabase = db::Database::open(files::programPath(kind.prototype), db::Database::OpenMode::ReadOnly);
        ctx.CopyDatabase = db::Database::open(copyPath);
        for (const DefinitionMember &m : kind.definitions) {
            CheckTableDefinition(ctx, m);
            point(fileName, QStringLiteral("definition ") + m.table);
        }
        for (const IndexMember &m : kind.indexes) {
            CheckTableIndexes(ctx, m);
            point(fileName, QStringLiteral("index ") + m.table);
        }
        if (kind.pinResult) {
            UpgradePinResult(ctx);
            point(fileName, QStringLiteral("pin"));
        }
        ctx.CheckedDatabase.close();
        ctx.ProtoDatabase.close();
        ctx.CopyDatabase.close();
        point(fileName, QStringLiteral("replace"));
    } catch (const std::exception &e) {
        failFile(fileName, ErrorText(e));
        DeleteWorkingCopy();
        return;
    }

    QString checkError;
    const files::ReplaceResult r = files::safeReplace(
        DatabasePath, copyPath, files::programPath(backupName(fileName)), [&](const QString &path) {
            try {
                return opensAsOurs(path);
            } catch (const std::exception &e) {
                checkError = ErrorText(e);
                return false;
            }
        });
    if (!r.ok()) {
        failFile(fileName, checkError.isEmpty() ? r.error : checkError);
        // Only once the original is back under its name is the copy dropped.
        if (files::exists(DatabasePath))
            DeleteWorkingCopy();
    }
}

void scan(const ScanKind &kind, const QStringList &names)
{
    for (const QString &name : names)
        scanFile(name, kind);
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

void SetScanFaultHook(ScanFaultHook hook)
{
    faultHook() = std::move(hook);
}

void DeleteWorkingCopy()
{
    const QString copyPath = files::programPath(kCopy);
    if (!files::exists(copyPath))
        return;
    try {
        files::deleteFile(copyPath);
    } catch (const std::exception &e) {
        failFile(kCopy, ErrorText(e));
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
    scan(transactionKind(), {QFileInfo(files::programPath(QStringLiteral("Trans.mdb"))).fileName()});
}

void UpgradePinResult(CheckContext &ctx)
{
    db::Recordset records = ctx.CopyDatabase.openTable(QStringLiteral("System Configuration"));
    if (records.eof()) {
        ReportLine(QStringLiteral("%1: System Configuration holds no row, PIN Result not upgraded").arg(ctx.fileName));
        ErrorsEncountered = true;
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
    auto inFolder = [](const QString &name) { return files::exists(files::programPath(name)); };

    if (inFolder(QStringLiteral("zek.mdb")))
        SplitLegacyDatabase();
    DeleteWorkingCopy();
    ScanSiteDatabases();
    if (!inFolder(QStringLiteral("Profile-proto.mdb"))) {
        ui::msgBox(QStringLiteral("profile-Proto.mdb does not exist in application"), ui::Buttons::OK,
                   ui::Icon::Critical, QStringLiteral("Update DB"));
        setReportSink(nullptr);
        return false;
    }
    DeleteWorkingCopy();
    ScanProfileDatabases();
    if (inFolder(QStringLiteral("siteconfig.mdb"))) {
        UpgradeJobQueueIndex();
        CreateSoftwareVersionTable();
    }
    DeleteWorkingCopy();
    ScanTransactionDatabase();
    CreateTotalizerTable();
    CreateArchiveTotalizerTable();
    VerifyFieldValues();
    setReportSink(nullptr);
    return true;
}
