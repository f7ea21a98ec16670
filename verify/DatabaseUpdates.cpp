#include "verify/DatabaseUpdates.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

namespace {

const QString kSiteConfig = QStringLiteral("siteconfig.mdb");
const QString kSiteConfigBackup = QStringLiteral("siteconfig.bak");
const QString kSoftwareVersion = QStringLiteral("Software Version");
const QString kTotalizer = QStringLiteral("Totalizer");

bool existsInFolder(const QString &name)
{
    return files::exists(files::programPath(name));
}

// Walks the table definitions comparing names exactly, letter case included.
bool hasTableExactly(const db::Database &database, const QString &name)
{
    for (const QString &table : database.tableNames())
        if (vb::Trim(table) == name)
            return true;
    return false;
}

// The two messages that ask the operator to put the backup back, and the flag.
void reportTableError(const QString &error, const QString &backup, const QString &database)
{
    ui::msgBox(QStringLiteral("Error Creating New Table: ") + error);
    ui::msgBox(QStringLiteral("PLease copy ") + files::programPath(backup) + QStringLiteral(" to ")
               + files::programPath(database));
    ErrorsEncountered = true;
}

db::TableDef totalizerTable()
{
    auto text = [](const char *name, bool required) {
        // No size: the layer's default width.
        return db::FieldDef{QString::fromLatin1(name), db::FieldType::Text, 0, required, !required};
    };
    return {kTotalizer,
            {text("Site Number", true), text("Unit Number", true),
             {QStringLiteral("DateTime"), db::FieldType::DateTime, 0, false, false}, text("Table Name", false),
             text("Table ID", false), text("Totalizer 1", false), text("Totalizer 2", false),
             text("Totalizer 3", false), text("Totalizer 4", false), text("Totalizer 5", false)},
            {}};
}

void createTotalizer(const QString &database, const QString &backup)
{
    try {
        CopyDatabaseFile(files::programPath(database), files::programPath(backup));
        db::Database target = db::Database::open(files::programPath(database));
        if (hasTableExactly(target, kTotalizer))
            return;
        db::Database proto =
            db::Database::open(files::programPath(QStringLiteral("trans-proto.mdb")), db::Database::OpenMode::ReadOnly);
        const db::TableDef protoTable = proto.tableDef(kTotalizer);
        proto.close();
        // The table and its indexes come together or not at all.
        target.beginTrans();
        target.createTable(totalizerTable());
        for (const db::IndexDef &ix : protoTable.indexes) {
            const QString name = vb::Trim(ix.name);
            db::IndexDef index;
            index.name = name;
            index.fields = {{name, false}};
            target.createIndex(kTotalizer, index);
        }
        target.commitTrans();
        target.close();
    } catch (const std::exception &e) {
        reportTableError(ErrorText(e), backup, database);
    }
}

} // namespace

void UpgradeJobQueueIndex()
{
    const QString table = QStringLiteral("jobqueue");
    try {
        db::Database config = db::Database::open(files::programPath(kSiteConfig));
        if (!config.hasTable(table))
            return;
        const db::TableDef def = config.tableDef(table);
        bool hasKey = false, hasJobName = false;
        for (const db::IndexDef &ix : def.indexes) {
            hasKey = hasKey || db::compareText(ix.name, QStringLiteral("PrimaryKey")) == 0;
            hasJobName = hasJobName || db::compareText(ix.name, QStringLiteral("jobName")) == 0;
        }
        if (!hasKey && hasJobName)
            return;
        config.beginTrans();
        if (hasKey)
            config.dropIndex(table, QStringLiteral("PrimaryKey"));
        if (!hasJobName)
            config.createIndex(table, {QStringLiteral("jobName"), {{QStringLiteral("Job Name"), false}}, false, false,
                                       false, true});
        config.commitTrans();
    } catch (const std::exception &e) {
        ReportLine(QStringLiteral("%1: the job queue keeps its old key, the index jobName cannot be made: %2")
                       .arg(kSiteConfig, ErrorText(e)));
        ErrorsEncountered = true;
    }
}

void CreateSoftwareVersionTable()
{
    try {
        CopyDatabaseFile(files::programPath(kSiteConfig), files::programPath(kSiteConfigBackup));
        db::Database siteconfig = db::Database::open(files::programPath(kSiteConfig));
        // A table that differs in letter case only is the same table to the
        // database, and the administration program reads it as such.
        if (!siteconfig.hasTable(kSoftwareVersion)) {
            // Ten characters, the width the administration program's version text takes.
            siteconfig.createTable(
                {kSoftwareVersion, {{kSoftwareVersion, db::FieldType::Text, 10, false, false}}, {}});
        }
        siteconfig.close();
    } catch (const std::exception &e) {
        reportTableError(ErrorText(e), kSiteConfigBackup, kSiteConfig);
    }
}

void CreateTotalizerTable()
{
    createTotalizer(QStringLiteral("trans.mdb"), QStringLiteral("trans.bak"));
}

void CreateArchiveTotalizerTable()
{
    if (!existsInFolder(QStringLiteral("archive.mdb")))
        return;
    createTotalizer(QStringLiteral("archive.mdb"), QStringLiteral("archive.bak"));
}
