#include "verify/DatabaseUpdates.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

#include <utility>

namespace {

const QString kSiteConfig = QStringLiteral("siteconfig.mdb");
const QString kSiteConfigBackup = QStringLiteral("siteconfig.bak");
const QString kSoftwareVersion = QStringLiteral("Software Version");

bool existsInFolder(const QString &name)
{
    return files::exists(files::programPath(name));
}

} // namespace

QString FinalStatusText()
{
    return ErrorsEncountered ? QStringLiteral("*WARNING* Errors Encountered. Please press OK")
                             : QStringLiteral("Database Update Successful. Please press OK");
}

void RunDatabaseUpdates()
{
    ErrorsEncountered = false;
    if (existsInFolder(QStringLiteral("zek.mdb")))
        SplitLegacyDatabase();
    if (existsInFolder(kSiteConfig))
        CreateSoftwareVersionTable();
}

void SplitLegacyDatabase()
{
    static const std::pair<QString, QString> kWorkingFiles[] = {
        {QStringLiteral("Site1.mdb"), QStringLiteral("site-proto.mdb")},
        {QStringLiteral("Profile0.mdb"), QStringLiteral("profile-proto.mdb")},
        {QStringLiteral("Trans.mdb"), QStringLiteral("Trans-proto.mdb")},
        {QStringLiteral("siteconfig.mdb"), QStringLiteral("siteconfig-proto.mdb")},
    };
    for (const auto &[working, proto] : kWorkingFiles) {
        if (existsInFolder(working))
            continue;
        try {
            files::copyFile(files::programPath(proto), files::programPath(working));
        } catch (const vb::Error &e) {
            ui::msgBox(QStringLiteral("Error Creating ") + working + QStringLiteral(": ") + e.description());
            ErrorsEncountered = true;
        }
    }
}

void CreateSoftwareVersionTable()
{
    const QString siteconfigPath = files::programPath(kSiteConfig);
    const QString backupPath = files::programPath(kSiteConfigBackup);
    QString error;
    try {
        // The copy replaces an older backup in one step.
        files::copyFile(siteconfigPath, backupPath);
        db::Database siteconfig = db::Database::open(siteconfigPath);
        bool exists = false;
        for (const QString &table : siteconfig.tableNames()) {
            if (vb::Trim(table).compare(kSoftwareVersion, Qt::CaseInsensitive) == 0) {
                exists = true;
                break;
            }
        }
        if (!exists) {
            db::TableDef def;
            def.name = kSoftwareVersion;
            db::FieldDef field;
            field.name = kSoftwareVersion;
            field.type = db::FieldType::Text;
            field.size = 10;
            def.fields.push_back(field);
            siteconfig.createTable(def);
        }
        siteconfig.close();
        return;
    } catch (const db::Error &e) {
        error = e.description();
    } catch (const vb::Error &e) {
        error = e.description();
    }
    ui::msgBox(QStringLiteral("Error Creating New Table: ") + error);
    ui::msgBox(QStringLiteral("PLease copy ") + backupPath + QStringLiteral(" to ") + siteconfigPath);
    ErrorsEncountered = true;
}
