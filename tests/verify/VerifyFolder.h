#pragma once
// A temporary program folder for verify's tests: the shipped prototypes, and
// working databases written in older layouts (the templates' tables with trailing
// fields and indexes taken away) holding rows.

#include "platform/db/Database.h"
#include "platform/ui/FakeServices.h"
#include "templates/Templates.h"
#include "tests/support/PrintQString.h"
#include "verify/Start.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

// How one table of an older file differs from its template.
struct OldTable {
    QString table;
    int missingFields = 0;        // the template's last fields that the file lacks
    QStringList missingIndexes;   // besides those over a missing field
};

class VerifyFolder
{
public:
    VerifyFolder();   // also makes it the program folder
    ~VerifyFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool exists(const QString &name) const;

    // The four template databases under their shipped names.
    void addPrototypes();
    // A working database from the template `proto`, every table in its template layout
    // except as `old` says, each holding `rows` rows of made-up values.
    void writeDatabase(const QString &name, const QString &proto, const std::vector<OldTable> &old = {},
                       int rows = 3);
    // A database holding the tables given, each with the rows given (values by field order).
    void writeTables(const QString &name, const std::vector<db::TableDef> &tables,
                     const std::vector<std::vector<QVariantList>> &rows = {});

    void writeFile(const QString &name, const QByteArray &bytes);
    QByteArray readFile(const QString &name) const;
    db::Database open(const QString &name) const;
    int rowCount(const QString &db, const QString &table) const;

private:
    QTemporaryDir m_dir;
};

// A new database at `path` holding the tables given, each with the rows given
// (values by field order).
void writeTablesAt(const QString &path, const std::vector<db::TableDef> &tables,
                   const std::vector<std::vector<QVariantList>> &rows = {});
// A working database at `path` from the template `proto`, as VerifyFolder::writeDatabase.
void writeDatabaseAt(const QString &path, const QString &proto, const std::vector<OldTable> &old = {}, int rows = 3);

// The legacy single database's Update table.
db::TableDef legacyUpdateTable();
// zek.mdb in the old layout at `path`: the tables of the site and profile templates
// and the transactions without their last six fields (the descriptions), `rows`
// rows each, and the Update list with `updateRows` rows; the tables named in
// `leaveOut` are not there.
void writeLegacyAt(const QString &path, int rows, int updateRows, const QStringList &leaveOut = {});

// The template layout of a table with its last `missingFields` fields and the indexes
// named in `missingIndexes` (and any over a dropped field) taken away.
db::TableDef olderLayout(const db::TableDef &layout, int missingFields, const QStringList &missingIndexes = {});

// A value for `field` in row `row` that fits the field and differs per row.
QVariant madeUpValue(const db::FieldDef &field, int row);

// Values in the form the field-value validator wants for every field it checks in
// `table`, with the key made from `row` so that rows differ.
std::vector<std::pair<QString, QVariant>> valuesInForm(const QString &table, int row);
// Row `row` of a table: made-up values, in form where the validator checks them.
QVariantList rowInForm(const db::TableDef &def, int row);
// Rows 0 to rows - 1 of a table, as rowInForm makes them.
std::vector<QVariantList> rowsInForm(const db::TableDef &def, int rows);

// The scripted desktop, whose input box answers from the queue; an empty queue
// ends the test with an exception instead of asking forever.
class ScriptedOperator : public ui::FakeServices
{
public:
    ScriptedOperator() : m_previous(ui::setServices(this)) {}
    ~ScriptedOperator() override { ui::setServices(m_previous); }
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;

private:
    ui::Services *m_previous;
};

// A program folder holding the prototypes, a scripted operator and a report sink;
// the error flags start clear and no fault hook outlives its test.
class VerifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.addPrototypes();
        ErrorsEncountered = false;
        UpdateIncomplete = false;
        setReportSink(&report);
    }
    void TearDown() override
    {
        setReportSink(nullptr);
        SetFaultHook({});
    }

    VerifyFolder folder;
    ScriptedOperator ui;
    LineCollector report;
};
