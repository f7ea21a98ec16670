/*
 * Builds a throwaway program folder for the table download tests and reads back what the code
 * under test wrote there. The constructor copies four database templates into a temporary
 * directory, names the single Sites row, points the program folder at the directory and selects
 * that site. The destructor resets shared state and the program folder. The other methods open a
 * database of the folder afresh on each call and return rows as field-name-to-value maps.
 */
#include "tests/tabledownload/TableFolder.h"

#include "platform/files/ProgramFolder.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/support/TemplateFolder.h"

#include <QFile>
#include <stdexcept>

TableFolder::TableFolder()
{
    // Setup fails at once if the temporary directory could not be made, before any file is copied.
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    const std::pair<QString, QString> files[] = {
        {templates::kSiteProto, kSiteDb},
        {templates::kProfileProto, kProfileDb},
        {templates::kTransProto, kTransDb},
        {templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb")},
    };
    for (const auto &[proto, working] : files)
        testsupport::copyTemplate(proto, m_dir.filePath(working));
    // The current site below is the one Sites row of the folder.
    db::Database::open(m_dir.filePath(QStringLiteral("siteconfig.mdb")))
        .execute(QStringLiteral("UPDATE Sites SET \"Site Description\" = 'Test Site'"));
    // This runs after the copies, so the folder already holds every database when the current site
    // is chosen.
    files::setProgramFolder(m_dir.path());
    ResetSharedState();
    SiteSelection site;
    site.description = QStringLiteral("Test Site");
    site.number = QStringLiteral("1");
    site.profile = kProfileDb;
    site.connectionType = QStringLiteral("Direct");
    site.commPort = 1;
    SetCurrentSite(site, true);
}

TableFolder::~TableFolder()
{
    // The temporary directory itself is removed later, when m_dir is destroyed after this body.
    ResetSharedState();
    files::resetProgramFolder();
}

bool TableFolder::exists(const QString &name) const
{
    return QFile::exists(file(name));
}

db::Database TableFolder::open(const QString &dbName) const
{
    return db::Database::open(file(dbName));
}

namespace {

QVariantMap current(const db::Recordset &rs)
{
    QVariantMap m;
    // Copies each field of the record the recordset stands on, keyed by field name.
    for (const QString &name : rs.fieldNames())
        m.insert(name, rs.value(name));
    return m;
}

} // namespace

QVariantMap TableFolder::row(const QString &dbName, const QString &table, const QString &keyField,
                             const QString &key) const
{
    db::Database d = open(dbName);
    // ORDER BY rowid makes the first match the earliest stored one; the key is bound as a
    // parameter, while table and field names are quoted.
    db::Recordset rs = d.openQuery(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY rowid")
                                       .arg(db::quoteIdentifier(table), db::quoteIdentifier(keyField)),
                                   {key});
    return rs.eof() ? QVariantMap() : current(rs);
}

QList<QVariantMap> TableFolder::rows(const QString &dbName, const QString &table) const
{
    db::Database d = open(dbName);
    db::Recordset rs = d.openTable(table);
    QList<QVariantMap> out;
    for (; !rs.eof(); rs.moveNext())
        out << current(rs);
    return out;
}

int TableFolder::count(const QString &dbName, const QString &table) const
{
    db::Database d = open(dbName);
    return d.queryValue(QStringLiteral("SELECT count(*) FROM %1").arg(db::quoteIdentifier(table))).toInt();
}

void TableFolder::setFirstRow(const QString &dbName, const QString &table, const QString &field,
                              const QVariant &value)
{
    db::Database d = open(dbName);
    db::Recordset rs = d.openTable(table);
    // The table needs at least one row for there to be a record to edit.
    rs.moveFirst();
    rs.edit();
    rs.setValue(field, value);
    rs.update();
}

QStringList TableFolder::lines(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Splitting "a\r\nb\r\n" gives a, b and an empty last element, which the next step drops.
    QStringList out = vb::fromWin1252(f.readAll()).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}
