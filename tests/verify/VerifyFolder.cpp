#include "VerifyFolder.h"

#include "platform/files/ProgramFolder.h"
#include "templates/TemplateWriter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The templates are written once and copied into every folder.
const QString &templateCache()
{
    static QTemporaryDir dir;
    static const bool written = [] {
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

void addRows(db::Database &d, const db::TableDef &def, const std::vector<QVariantList> &rows)
{
    if (rows.empty())
        return;
    db::Recordset r = d.openTable(def.name);
    for (const QVariantList &row : rows) {
        r.addNew();
        for (int i = 0; i < row.size(); ++i)
            r.setValue(i, row[i]);
        r.update();
    }
}

} // namespace

VerifyFolder::VerifyFolder()
{
    files::setProgramFolder(m_dir.path());
}

VerifyFolder::~VerifyFolder()
{
    files::resetProgramFolder();
}

bool VerifyFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

void VerifyFolder::addPrototypes()
{
    for (const templates::TemplateFile &f : templates::templateFiles())
        ASSERT_TRUE(QFile::copy(templateCache() + QLatin1Char('/') + f.fileName, file(f.fileName)))
            << f.fileName.toStdString();
}

db::TableDef olderLayout(const db::TableDef &layout, int missingFields, const QStringList &missingIndexes)
{
    db::TableDef def = layout;
    def.fields.resize(def.fields.size() - size_t(missingFields));
    std::vector<db::IndexDef> kept;
    for (const db::IndexDef &ix : def.indexes) {
        bool keep = !missingIndexes.contains(ix.name);
        for (const db::IndexField &f : ix.fields) {
            bool present = false;
            for (const db::FieldDef &fd : def.fields)
                present = present || fd.name == f.name;
            keep = keep && present;
        }
        if (keep)
            kept.push_back(ix);
    }
    def.indexes = kept;
    return def;
}

QVariant madeUpValue(const db::FieldDef &field, int row)
{
    switch (field.type) {
    case db::FieldType::Boolean:
        return row % 2 == 0;
    case db::FieldType::DateTime:
        return QDateTime(QDate(2020, 1, 1 + row), QTime(8, 30));
    case db::FieldType::Text:
        return QString::number(row + 1).rightJustified(qMin(field.size, 3), QLatin1Char('0')).right(field.size);
    default:
        return row + 1;
    }
}

void VerifyFolder::writeDatabase(const QString &name, const QString &proto, const std::vector<OldTable> &old, int rows)
{
    const templates::TemplateFile *layout = templates::templateFile(proto);
    ASSERT_NE(layout, nullptr) << proto.toStdString();
    std::vector<db::TableDef> tables;
    std::vector<std::vector<QVariantList>> values;
    for (const templates::TableTemplate &t : layout->tables) {
        db::TableDef def = t.def;
        for (const OldTable &o : old)
            if (o.table.compare(def.name, Qt::CaseInsensitive) == 0)
                def = olderLayout(def, o.missingFields, o.missingIndexes);
        std::vector<QVariantList> tableRows;
        for (int r = 0; r < rows; ++r) {
            QVariantList row;
            for (const db::FieldDef &f : def.fields)
                row << madeUpValue(f, r);
            tableRows.push_back(row);
        }
        tables.push_back(def);
        values.push_back(tableRows);
    }
    writeTables(name, tables, values);
}

void VerifyFolder::writeTables(const QString &name, const std::vector<db::TableDef> &tables,
                               const std::vector<std::vector<QVariantList>> &rows)
{
    QFile::remove(file(name));
    db::Database d = db::Database::create(file(name));
    d.beginTrans();
    for (size_t i = 0; i < tables.size(); ++i) {
        d.createTable(tables[i]);
        if (i < rows.size())
            addRows(d, tables[i], rows[i]);
    }
    d.commitTrans();
}

void VerifyFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray VerifyFolder::readFile(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

db::Database VerifyFolder::open(const QString &name) const
{
    return db::Database::open(file(name));
}

int VerifyFolder::rowCount(const QString &dbName, const QString &table) const
{
    db::Database d = db::Database::open(file(dbName), db::Database::OpenMode::ReadOnly);
    return d.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(table)).toInt();
}
