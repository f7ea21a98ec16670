/*
 * A throwaway program folder for each test. SetUp clears the shared state, points the program
 * folder at a fresh temporary directory and copies the Trans.mdb template into it; TearDown clears
 * the state again and resets the folder. Rows are written positionally through a recordset, and
 * columns are read back in primary-key order. The boxes member captures message boxes, so tests
 * can count and read them instead of blocking.
 */
#pragma once
// A program folder in a temporary directory with Trans.mdb copied from its
// template, rows added to Transactions by number, and scripted
// message boxes.

#include "download/TransactionRecord.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/support/TemplateFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>

// gtest picks these up so that failing expectations print QString values quoted and QStringList
// values as one bar-joined bracketed line.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join("|").toStdString() << ']'; }

// One stored transaction; the other columns get plausible values.
struct TransRow {
    QString number = QStringLiteral("0001");
    QString site = QStringLiteral("001");
    QString unit = QStringLiteral("002");
    // Date, Time and the numeric pair are QVariant so a test can store an empty, malformed or
    // non-string value and check how the rules treat it.
    QVariant date = QStringLiteral("03/15/2024");
    QVariant time = QStringLiteral("07:05");
    QVariant numericDate = 20240315;
    QVariant numericTime = 705;
};

class TransTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        // The temporary directory is created with the fixture, before SetUp, so a failure to
        // create it stops the test before any file is copied.
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    }

    // Resetting both here keeps a folder path or shared value from one test out of the next.
    void TearDown() override
    {
        ResetSharedState();
        files::resetProgramFolder();
    }

    // A row by its number, Date and Numeric Date (and Time).
    static TransRow row(const char *number, const char *date, int numericDate, int numericTime = 705)
    {
        TransRow r;
        r.number = QString::fromLatin1(number);
        r.date = QString::fromLatin1(date);
        r.numericDate = numericDate;
        r.numericTime = numericTime;
        return r;
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    db::Database trans() { return db::Database::open(path(QStringLiteral("Trans.mdb"))); }

    // One value per field, in the table's field order: index 12 is Odometer ("0000123456"), 13
    // Miscellaneous, and 23 and 24 are Numeric Date and Numeric Time.
    static QVariantList values(const TransRow &r)
    {
        return {r.number, r.site, r.unit, r.date, r.time,
                QStringLiteral("12345"), QStringLiteral("54321"), QStringLiteral("0000000100"),
                QStringLiteral("010"), QStringLiteral("003"), QStringLiteral("0000000012"),
                QStringLiteral("020"), QStringLiteral("0000123456"), QStringLiteral("0000000000"),
                QStringLiteral("001"), QStringLiteral("004"), QStringLiteral("000012.5"),
                QStringLiteral("0000037.49"), QStringLiteral("02.999"), QStringLiteral("1"),
                QStringLiteral("015.2"), QStringLiteral("000.3"), QStringLiteral("007"),
                r.numericDate, r.numericTime,
                QStringLiteral("Tanker 7"), QStringLiteral("Workshop"), QStringLiteral("Heavy"),
                QStringLiteral("Pat Driver"), QStringLiteral("Yard"), QStringLiteral("Diesel")};
    }

    // Into Transactions of Trans.mdb, or of another file of the folder.
    void addRow(const TransRow &r, const QString &file = QStringLiteral("Trans.mdb"))
    {
        db::Database d = db::Database::open(path(file));
        db::Recordset rs = d.openTable(QStringLiteral("Transactions"));
        rs.addNew();
        const QVariantList v = values(r);
        // setValue(i, ...) assumes the table's fields stand in exactly the order of values(), so a
        // table laid out differently gets the values in the wrong fields.
        for (int i = 0; i < v.size(); ++i)
            rs.setValue(i, v[i]);
        rs.update();
    }
    void addRows(std::initializer_list<const char *> numbers)
    {
        for (const char *n : numbers) {
            TransRow r;
            r.number = QString::fromLatin1(n);
            addRow(r);
        }
    }

    // A column of every row in key order.
    QStringList column(const QString &name)
    {
        db::Database d = trans();
        db::Recordset rs = d.openTable(QStringLiteral("Transactions"));
        // The PrimaryKey index gives key order, so index 0 is the lowest transaction number; an
        // empty table gives an empty list.
        rs.setIndex(QStringLiteral("PrimaryKey"));
        QStringList out;
        for (; !rs.eof(); rs.moveNext())
            out << rs.value(name).toString();
        return out;
    }
    int rowCount()
    {
        return trans().queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toInt();
    }

    QTemporaryDir dir;
    // Every message box, beep and cursor change during the test is recorded here;
    // boxes.fake.clear() empties the record between steps.
    ui::ScopedFakeServices boxes;
};
