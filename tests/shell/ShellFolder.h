#pragma once
// A temporary program folder for the shell's tests: the shipped templates,
// and helpers to shape siteconfig.mdb and the other working files.

#include "platform/db/Database.h"
#include "tests/support/PrintQString.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <vector>

// Not SiteRow: that name is the program's own (state/SitesTable.h), and two
// classes of one name in one program break the One Definition Rule.
struct FolderSite {
    QString number;
    QString description;
    QString profile = QStringLiteral("Profile0.mdb");
    QString connectionType = QStringLiteral("Direct");
    QString commPort = QStringLiteral("1");
};

struct UserRow {
    QString id;
    QString password;
};

class ShellFolder
{
public:
    ShellFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool exists(const QString &name) const;

    // The five shipped templates (four databases and export-proto.ini).
    void addTemplates();
    // siteconfig.mdb as a copy of its template, before any start.
    void addSiteConfig();
    void copyTemplate(const QString &proto, const QString &working);
    void writeFile(const QString &name, const QByteArray &bytes);
    QByteArray readFile(const QString &name) const;

    // The database whose name matches without regard to letter case.
    db::Database open(const QString &name) const;
    // The stored version: a value (null for a Null value) or an empty table.
    void setStoredVersion(const std::optional<QVariant> &value);
    void dropTable(const QString &db, const QString &table);
    void setSites(const std::vector<FolderSite> &rows);
    void setUsers(const std::vector<UserRow> &rows);
    // The value of the first row of "Software Version"; nullopt when there is none.
    std::optional<QString> storedVersion() const;
    int rowCount(const QString &db, const QString &table) const;

private:
    QTemporaryDir m_dir;
};
