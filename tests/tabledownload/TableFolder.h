#pragma once
// A temporary program folder for the table download tests: Site1.mdb,
// Profile0.mdb, Trans.mdb and siteconfig.mdb made from the shipped layouts,
// the current site its one Sites row, pointing at them, and the scripted
// desktop in place of message boxes.

#include "platform/db/Database.h"
#include "platform/ui/FakeServices.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

class TableFolder
{
public:
    TableFolder();
    ~TableFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool exists(const QString &name) const;
    db::Database open(const QString &dbName) const;

    // The first row whose key field holds the key, field names as the layout
    // spells them; empty when there is none.
    QVariantMap row(const QString &dbName, const QString &table, const QString &keyField,
                    const QString &key) const;
    // Every row of a table in stored order.
    QList<QVariantMap> rows(const QString &dbName, const QString &table) const;
    int count(const QString &dbName, const QString &table) const;
    // Sets one field of the first row of a table.
    void setFirstRow(const QString &dbName, const QString &table, const QString &field, const QVariant &value);

    // The lines of a text file of the folder (Windows-1252, CR LF); empty
    // when the file is missing.
    QStringList lines(const QString &name) const;

    ui::FakeServices &fake() { return m_services.fake; }

private:
    QTemporaryDir m_dir;
    ui::ScopedFakeServices m_services;
};

inline const QString kSiteDb = QStringLiteral("Site1.mdb");
inline const QString kProfileDb = QStringLiteral("Profile0.mdb");
inline const QString kTransDb = QStringLiteral("Trans.mdb");
