/*
 * Sets up a test program folder by copying prototype databases and the export ini into it, and
 * reads and rewrites rows in siteconfig.mdb. setSites, setUsers and setStoredVersion each delete
 * every row of their table before adding the given ones, so each call replaces the table's
 * contents rather than adding to them. storedVersion reads back what setStoredVersion wrote, and
 * returns no value when the table is empty.
 */
#include "ShellFolder.h"

#include "platform/files/Files.h"
#include "tests/support/TemplateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// addTemplates copies these five prototypes, each keeping its prototype name in the folder.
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
        testsupport::copyTemplate(name, file(name));
}

void ShellFolder::copyTemplate(const QString &proto, const QString &working)
{
    // Only the working name goes through file(); the prototype name is passed to
    // testsupport::copyTemplate unchanged.
    testsupport::copyTemplate(proto, file(working));
}

void ShellFolder::addSiteConfig()
{
    // The setters and storedVersion below open this working siteconfig.mdb, so this runs before
    // them.
    copyTemplate(QStringLiteral("siteconfig-proto.mdb"), QStringLiteral("siteconfig.mdb"));
}

void ShellFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(file(name));
    // A failed open fails the test and returns before writing; Truncate drops any earlier
    // contents.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ShellFolder::readFile(const QString &name) const
{
    QFile f(file(name));
    // A missing or unreadable file gives an empty array, the same result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

db::Database ShellFolder::open(const QString &name) const
{
    // Letter case ignored, as the program finds its files.
    return db::Database::open(files::resolvePath(file(name)));
}

void ShellFolder::setStoredVersion(const std::optional<QVariant> &value)
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    // Clearing first leaves at most one version row; with no value the table stays empty, which
    // storedVersion reports as std::nullopt.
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

void ShellFolder::setSites(const std::vector<FolderSite> &rows)
{
    db::Database db = open(QStringLiteral("siteconfig.mdb"));
    db.execute(QStringLiteral("DELETE FROM \"Sites\""));
    db::Recordset rs = db.openTable(QStringLiteral("Sites"));
    for (const FolderSite &row : rows) {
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
    // An empty table means no stored version; otherwise the first row's value is returned.
    if (rs.recordCount() == 0)
        return std::nullopt;
    rs.moveFirst();
    return rs.value(QStringLiteral("Software Version")).toString();
}

int ShellFolder::rowCount(const QString &dbName, const QString &table) const
{
    return open(dbName).openTable(table).recordCount();
}
