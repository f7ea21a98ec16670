#include "verify/DatabaseUpdates.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "verify/Start.h"

#include <QFileInfo>

#include <functional>
#include <stdexcept>

namespace {

const QString &kSiteConfig = files::kSiteConfigDb;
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

// A change made in place after a whole-file backup, named as every backup of the
// programs is (files::backupName), so that a case twin of the database keeps its
// own. The backup of an earlier run is replaced only once this run's is whole
// (BackUpDatabaseFile); a backup named in a message is always this run's, as
// none is named unless this run's was made. One that an earlier step of this run
// made is kept as it is, as it holds the file from before the run. A failure shows
// "Error Creating New Table: " with its description; the message asking to copy
// the backup back follows only when this run's backup exists and the change may
// have reached the database (its commit was under way). The change is made in one
// transaction, so a failure before its commit leaves the database as it was.
void upgradeInPlace(const QString &database,
                    const std::function<void(db::Database &, const std::function<void()> &commit)> &change)
{
    const QString databasePath = files::programPath(database);
    QString backupPath;
    bool backedUp = false;
    bool committing = false;
    try {
        // Without the database a backup of that name may be the only copy left.
        if (!files::exists(databasePath))
            throw db::makeError(db::ErrFileNotFound, databasePath);
        const QString backup = files::backupName(files::programFolder(), QFileInfo(databasePath).fileName());
        if (backup.isEmpty())
            throw std::runtime_error(files::noFreeBackupNameText().toStdString());
        backupPath = files::programPath(backup);
        if (!IsBackupOfThisRun(backupPath)) {
            BackUpDatabaseFile(databasePath, backupPath);
            NoteBackupOfThisRun(backupPath);
        }
        backedUp = true;
        db::Database target = db::Database::open(databasePath);
        change(target, [&] {
            committing = true;
            target.commitTrans();
        });
        target.close();
    } catch (const std::exception &e) {
        ui::msgBox(QStringLiteral("Error Creating New Table: ") + ErrorText(e));
        if (backedUp && committing)
            ui::msgBox(QStringLiteral("PLease copy ") + backupPath + QStringLiteral(" to ") + databasePath);
        ErrorsEncountered = true;
        if (files::exists(databasePath))
            UpdateIncomplete = true;
    }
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

void createTotalizer(const QString &database)
{
    upgradeInPlace(database, [](db::Database &target, const std::function<void()> &commit) {
        if (hasTableExactly(target, kTotalizer))
            return;
        db::Database proto =
            db::Database::open(files::shippedPath(QStringLiteral("trans-proto.mdb")), db::Database::OpenMode::ReadOnly);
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
        commit();
    });
}

} // namespace

void UpgradeJobQueueIndex()
{
    const QString table = QStringLiteral("jobqueue");
    try {
        db::Database config = db::Database::open(files::programPath(kSiteConfig));
        // The transaction holds the write lock from its first read, so a file
        // another program is writing is waited for like in every other step.
        config.beginTrans();
        if (!config.hasTable(table)) {
            config.rollback();
            return;
        }
        const db::TableDef def = config.tableDef(table);
        bool hasKey = false, hasJobName = false;
        for (const db::IndexDef &ix : def.indexes) {
            hasKey = hasKey || db::compareText(ix.name, QStringLiteral("PrimaryKey")) == 0;
            hasJobName = hasJobName || db::compareText(ix.name, QStringLiteral("jobName")) == 0;
        }
        if (!hasKey && hasJobName) {
            config.rollback();
            return;
        }
        if (hasKey)
            config.dropIndex(table, QStringLiteral("PrimaryKey"));
        if (!hasJobName)
            config.createIndex(table, {QStringLiteral("jobName"), {{QStringLiteral("Job Name"), false}}, false, false,
                                       false, true});
        config.commitTrans();
    } catch (const std::exception &e) {
        const QString line = QStringLiteral("%1: the job queue keeps its old key, the index jobName cannot be made: %2")
                                 .arg(kSiteConfig, ErrorText(e));
        // What the stored jobs refuse (a job without a name) is refused at every
        // run; any other cause (another program holding the file, a full disk)
        // passes, so the run stays unfinished and the next start repeats it.
        const auto *refusal = dynamic_cast<const db::Error *>(&e);
        if (refusal && db::isContentError(refusal->number()))
            ReportError(line);
        else
            ReportFileLeftShort(line);
    }
}

void CreateSoftwareVersionTable()
{
    upgradeInPlace(kSiteConfig, [](db::Database &siteconfig, const std::function<void()> &commit) {
        // A table that differs in letter case only is the same table to the
        // database, and the administration program reads it as such.
        if (siteconfig.hasTable(kSoftwareVersion))
            return;
        siteconfig.beginTrans();
        // Ten characters, the width the administration program's version text takes.
        siteconfig.createTable({kSoftwareVersion, {{kSoftwareVersion, db::FieldType::Text, 10, false, false}}, {}});
        commit();
    });
}

void CreateTotalizerTable()
{
    createTotalizer(files::kTransDb);
}

void CreateArchiveTotalizerTable()
{
    if (!existsInFolder(files::kArchiveDb))
        return;
    createTotalizer(files::kArchiveDb);
}

namespace {

void numberRowsInPlace(const QString &database)
{
    // A file that does not open as ours was reported by the step before,
    // which could not open it either.
    if (!OpensAsOurs(files::programPath(database), nullptr))
        return;
    // The files no scan copies drop their stored code here, with the
    // numbering, in one transaction.
    QStringList removed;
    bool done = false;
    upgradeInPlace(database, [&](db::Database &target, const std::function<void()> &commit) {
        target.beginTrans();
        removed = DropStoredCode(target, database);
        target.numberRows();
        commit();
        done = true;
    });
    if (done)
        for (const QString &line : removed)
            ReportError(line);
}

} // namespace

void NumberSiteConfigRows()
{
    numberRowsInPlace(kSiteConfig);
}

void NumberArchiveRows()
{
    if (!existsInFolder(files::kArchiveDb))
        return;
    numberRowsInPlace(files::kArchiveDb);
}
