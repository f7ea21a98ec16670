#include "ShellFolder.h"

#include "templates/TemplateWriter.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The templates are written once and copied into every folder.
const QString &templateCache()
{
    static QTemporaryDir dir;
    static bool written = [] {
        QString error;
        const bool ok = templates::writeAllTemplates(dir.path(), &error);
        if (!ok)
            ADD_FAILURE() << "templates: " << error.toStdString();
        return ok;
    }();
    (void)written;
    static const QString path = dir.path();
    return path;
}

const QStringList kTemplateNames = {
    QStringLiteral("site-proto.mdb"), QStringLiteral("profile-proto.mdb"), QStringLiteral("Trans-proto.mdb"),
    QStringLiteral("siteconfig-proto.mdb"), QStringLiteral("export-proto.ini"),
};

} // namespace

ShellFolder::ShellFolder() = default;

bool ShellFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

void ShellFolder::addTemplates()
{
    for (const QString &name : kTemplateNames)
        ASSERT_TRUE(QFile::copy(templateCache() + QLatin1Char('/') + name, file(name))) << name.toStdString();
}

void ShellFolder::copyTemplate(const QString &proto, const QString &working)
{
    QFile::remove(file(working));
    ASSERT_TRUE(QFile::copy(templateCache() + QLatin1Char('/') + proto, file(working)));
    QFile::setPermissions(file(working), QFile::ReadOwner | QFile::WriteOwner);
}

void ShellFolder::addSiteConfig()
{
    copyTemplate(QStringLiteral("siteconfig-proto.mdb"), QStringLiteral("siteconfig.mdb"));
}

void ShellFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ShellFolder::readFile(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

db::Database ShellFolder::open(const QString &name) const
{
    return db::Database::open(file(name));
}

void ShellFolder::setStoredVersion(const std::optional<QVariant> &value)
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    db.execute(QStringLiteral("DELETE FROM \"Software Version\""));
    if (!value)
        return;
    db::Recordset rs = db.openTable(QStringLiteral("Software Version"));
    rs.addNew();
    rs.setValue(QStringLiteral("Software Version"), *value);
    rs.update();
}

void ShellFolder::dropTable(const QString &dbName, const QString &table)
{
    open(dbName).dropTable(table);
}

void ShellFolder::setSites(const std::vector<SiteRow> &rows)
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    db.execute(QStringLiteral("DELETE FROM \"Sites\""));
    db::Recordset rs = db.openTable(QStringLiteral("Sites"));
    for (const SiteRow &row : rows) {
        rs.addNew();
        rs.setValue(QStringLiteral("Site Number"), row.number);
        rs.setValue(QStringLiteral("Site Description"), row.description);
        rs.setValue(QStringLiteral("Profile"), row.profile);
        rs.setValue(QStringLiteral("Connection Type"), row.connectionType);
        rs.setValue(QStringLiteral("Comm Port"), row.commPort);
        rs.update();
    }
}

void ShellFolder::setUsers(const std::vector<UserRow> &rows)
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    db.execute(QStringLiteral("DELETE FROM \"Users\""));
    db::Recordset rs = db.openTable(QStringLiteral("Users"));
    for (const UserRow &row : rows) {
        rs.addNew();
        rs.setValue(QStringLiteral("UserID"), row.id);
        rs.setValue(QStringLiteral("Password"), row.password);
        rs.update();
    }
}

std::optional<QString> ShellFolder::storedVersion() const
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    db::Recordset rs = db.openTable(QStringLiteral("Software Version"));
    if (rs.recordCount() == 0)
        return std::nullopt;
    rs.moveFirst();
    return rs.value(QStringLiteral("Software Version")).toString();
}

int ShellFolder::rowCount(const QString &dbName, const QString &table) const
{
    return open(dbName).openTable(table).recordCount();
}
