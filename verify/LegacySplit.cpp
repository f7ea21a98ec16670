#include "verify/LegacySplit.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "verify/Start.h"


namespace {

const QString kLegacy = QStringLiteral("zek.mdb");
// The compaction's target has a name of its own: a new.mdb in the folder may be
// the only copy of a database another program was compacting.
const QString &kCompacted = files::kSplitCompacted;
const QString &kScratchCopy = files::kSplitCopy;
// Site1.mdb waits here until the other files are made.
const QString &kSite1Pending = files::kSplitSite1;
const QString &kSiteConfig = files::kSiteConfigDb;
const QString &kSiteConfigScratch = files::kSplitSiteConfig;

QString path(const QString &name) { return files::programPath(name); }

bool inFolder(const QString &name) { return files::exists(path(name)); }

// A scratch database goes with its journal: a later file of its name must not
// take that journal for its own.
void deleteIfThere(const QString &name)
{
    db::removeDatabaseFile(path(name));
}

void quietlyDelete(const QString &name)
{
    try {
        deleteIfThere(name);
    } catch (const std::exception &) {
        // A scratch file left behind is replaced by the next run.
    }
}

// The legacy rows of a file that is not made reach no working file.
void reportFailure(const QString &file, const QString &error)
{
    ReportFileLeftShort(QStringLiteral("%1 Not Created: %2").arg(file, error));
}

// Puts a complete scratch file under `name`; false (and the line) when it cannot.
bool install(const QString &reported, const QString &scratch, const QString &name)
{
    QString checkError;
    // A journal whose file is gone would be rolled into the file that takes its name.
    if (!inFolder(name)) {
        try {
            deleteIfThere(name);
        } catch (const std::exception &e) {
            reportFailure(reported, ErrorText(e));
            quietlyDelete(scratch);
            return false;
        }
    }
    const files::ReplaceResult r =
        db::replaceDatabase(path(name), path(scratch), path(files::backupName(files::programFolder(), name)),
                            [&](const QString &p) { return OpensAsOurs(p, &checkError); });
    if (r.ok())
        return true;
    reportFailure(reported, checkError.isEmpty() ? r.error : checkError);
    quietlyDelete(scratch);
    return false;
}

// Copy of zek.mdb, the member's drops, and the compaction into split.tmp, which then
// takes the name `target`.
bool buildMember(const LegacyMember &m, const QString &target)
{
    // What the legacy file's triggers and views were: never carried over.
    QStringList removed;
    try {
        deleteIfThere(kScratchCopy);
        CopyDatabaseFile(path(kLegacy), path(kScratchCopy));
        FaultPoint(m.finished, QStringLiteral("copy"));
        {
            db::Database copy = db::Database::open(path(kScratchCopy));
            for (const QString &table : m.drops)
                if (copy.hasTable(table))
                    copy.dropTable(table);
            removed = DropStoredCode(copy, m.finished);
        }
        FaultPoint(m.finished, QStringLiteral("drop"));
        deleteIfThere(kCompacted);
        db::compactDatabase(path(kScratchCopy), path(kCompacted));
        FaultPoint(m.finished, QStringLiteral("compact"));
        deleteIfThere(kScratchCopy);
        FaultPoint(m.finished, QStringLiteral("replace"));
    } catch (const std::exception &e) {
        reportFailure(m.finished, ErrorText(e));
        quietlyDelete(kScratchCopy);
        quietlyDelete(kCompacted);
        return false;
    }
    if (!install(m.finished, kCompacted, target))
        return false;
    for (const QString &line : removed)
        ReportError(line);
    return true;
}

} // namespace

const LegacyMember &Site1Member()
{
    static const LegacyMember m{files::kFirstSiteDb,
                                {QStringLiteral("Transactions"), QStringLiteral("Card"), QStringLiteral("Department"),
                                 QStringLiteral("Driver"), QStringLiteral("Vehicle"), QStringLiteral("Vehicle Class"),
                                 QStringLiteral("Update")}};
    return m;
}

const LegacyMember &Profile0Member()
{
    static const LegacyMember m{files::kFirstProfileDb,
                                {QStringLiteral("Events"), QStringLiteral("FuelPos"), QStringLiteral("FuelType"),
                                 QStringLiteral("System Configuration"), QStringLiteral("Update"),
                                 QStringLiteral("Transactions")}};
    return m;
}

const LegacyMember &TransMember()
{
    static const LegacyMember m{files::kTransDb,
                                {QStringLiteral("Events"), QStringLiteral("FuelPos"), QStringLiteral("FuelType"),
                                 QStringLiteral("System Configuration"), QStringLiteral("Update"),
                                 QStringLiteral("Card"), QStringLiteral("Department"), QStringLiteral("Driver"),
                                 QStringLiteral("Vehicle"), QStringLiteral("Vehicle Class")}};
    return m;
}

void SplitLegacyDatabase()
{
    ui::msgBox(QStringLiteral("Zek.mdb does exist in application Directory - Four Databases Site1.mdb, "
                              "Profile0.mdb, Trans.mdb and SiteConfig.mdb Will be created ONLY IF they do not Exist."),
               ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Update DB"));
    ErrorsEncountered = true;
    if (inFolder(files::kFirstSiteDb))
        return;
    // A file of the old engine, or anything else that is not one of ours, is left
    // as it is and nothing is made from it.
    QString notOurs;
    if (!OpensAsOurs(path(kLegacy), &notOurs)) {
        ReportFileLeftShort(QStringLiteral("%1 Not Split: %2").arg(kLegacy, notOurs));
        return;
    }
    bool allMade = CreateSite1FromLegacy();
    if (!inFolder(files::kFirstProfileDb))
        allMade = CreateProfile0FromLegacy() && allMade;
    if (!inFolder(files::kTransDb))
        allMade = CreateTransFromLegacy() && allMade;
    allMade = CreateSiteConfigFromLegacy() && allMade;
    // Site1.mdb last, and only when every file that was due is made: once it is
    // there, later runs take the split as done. Otherwise the next run makes the
    // missing files and Site1.mdb again.
    FaultPoint(Site1Member().finished, QStringLiteral("install"));
    if (allMade)
        install(Site1Member().finished, kSite1Pending, Site1Member().finished);
    else
        quietlyDelete(kSite1Pending);
}

void ClearSplitLeftovers()
{
    for (const QString &name : {kScratchCopy, kCompacted, kSite1Pending, kSiteConfigScratch})
        quietlyDelete(name);
}

bool CreateSite1FromLegacy()
{
    try {
        deleteIfThere(kSite1Pending);
    } catch (const std::exception &e) {
        reportFailure(Site1Member().finished, ErrorText(e));
        return false;
    }
    return buildMember(Site1Member(), kSite1Pending);
}

bool CreateProfile0FromLegacy()
{
    return buildMember(Profile0Member(), Profile0Member().finished);
}

bool CreateTransFromLegacy()
{
    return buildMember(TransMember(), TransMember().finished);
}

bool CreateSiteConfigFromLegacy()
{
    if (inFolder(kSiteConfig))
        return true;
    try {
        deleteIfThere(kSiteConfigScratch);
        CopyDatabaseFile(files::shippedPath(QStringLiteral("siteconfig-proto.mdb")), path(kSiteConfigScratch));
        FaultPoint(kSiteConfig, QStringLiteral("copy"));
        db::Database config = db::Database::open(path(kSiteConfigScratch));
        config.beginTrans();
        {
            db::Recordset sites = config.openTable(QStringLiteral("Sites"));
            // A prototype without a row gets the default site as its first.
            if (sites.eof())
                sites.addNew();
            else
                sites.edit();
            sites.setValue(QStringLiteral("Site Number"), QStringLiteral("1"));
            sites.setValue(QStringLiteral("Site Description"), QStringLiteral("Default"));
            sites.setValue(QStringLiteral("Profile"), QStringLiteral("Profile0.mdb"));
            sites.setValue(QStringLiteral("Connection Type"), QStringLiteral("Direct"));
            sites.setValue(QStringLiteral("Comm Port"), QStringLiteral("1"));
            sites.setValue(QStringLiteral("Init String"), QStringLiteral("ATZ"));
            sites.setValue(QStringLiteral("Phone Number"), QStringLiteral("1234567"));
            sites.update();
        }
        db::Database legacy = db::Database::open(path(kLegacy), db::Database::OpenMode::ReadOnly);
        if (legacy.hasTable(QStringLiteral("Update"))) {
            db::Recordset from = legacy.openTable(QStringLiteral("Update"));
            db::Recordset to = config.openTable(QStringLiteral("Update"));
            for (; !from.eof(); from.moveNext()) {
                to.addNew();
                for (const char *field : {"Update Number", "Table", "Key Field", "Action"})
                    to.setValue(QString::fromLatin1(field), from.value(QString::fromLatin1(field)));
                to.setValue(QStringLiteral("Site Number"), QStringLiteral("1"));
                to.update();
            }
        }
        legacy.close();
        config.commitTrans();
        config.close();
        FaultPoint(kSiteConfig, QStringLiteral("replace"));
    } catch (const std::exception &e) {
        reportFailure(kSiteConfig, ErrorText(e));
        quietlyDelete(kSiteConfigScratch);
        return false;
    }
    return install(kSiteConfig, kSiteConfigScratch, kSiteConfig);
}
