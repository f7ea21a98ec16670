#pragma once
// What the suites of the whole program share: the routes into the
// configuration editor, the data the editor's commands work on, and the
// frames the unit received.

#include "config/editor/frmConfig.h"
#include "link/MessageTypes.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "tests/support/Fork.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace programroutes {

// The configuration editor on a tab, opened as the operator opens it
// (Setup / Configuration > ZEK, then a click on the tab).
inline frmConfig *openEditor(testsupport::WholeProgram &program, int tab)
{
    if (!program.choose(QStringLiteral("mnuConfigZEK")))
        return nullptr;
    frmConfig *editor = frmConfig::instance();
    if (!editor || !program.clickTab(editor->tabConfig, tab))
        return nullptr;
    return editor;
}

// Picks the site whose description starts with `description` (Select Site).
inline bool pickSite(testsupport::WholeProgram &program, const QString &description)
{
    program.whenShown<frmSitePick>([&program, description](frmSitePick &w) {
        program.clickItem(w.List1, description);
        program.click(w.cmdFinished);
    });
    return program.choose(QStringLiteral("mnuSelectSite")) && program.main().panelText(3) == description;
}

// Site 2, "Depot", added in the Sites window (File > Add New Site) as the
// window leaves a new site; `then` does what else the operator does there
// before OK.
inline void addDepotSite2(testsupport::WholeProgram &program,
                     std::function<void(frmSiteConfiguration &)> then = [](frmSiteConfiguration &) {})
{
    program.whenShown<frmSiteConfiguration>([&program, then](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&program](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("Depot"));
            program.click(n.cmdFinished);
        });
        program.choose(w.mnuInsertSite);
        then(w);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
}

// The current site made a Modem site that dials 5550199, in the Sites window.
inline void makeCurrentSiteModem(testsupport::WholeProgram &program)
{
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.pick(w.cmbConnectionType, QStringLiteral("Modem"));
        program.type(w.mebPhoneNumber, QStringLiteral("5550199"));
        program.click(w.cmdSave);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
}

// The first column of a query on a file of the folder, as texts, in order.
inline QStringList columnTexts(testsupport::WholeProgram &program, const QString &file, const QString &sql)
{
    QStringList out;
    db::Database d = program.open(file);
    db::Recordset rs = d.openQuery(sql);
    for (int i = 0, n = rs.recordCount(); i < n; ++i) {
        rs.setAbsolutePosition(i);
        out << rs.value(0).toString();
    }
    return out;
}

// The payloads of the frames of one type the unit received, in order.
inline QStringList payloads(unitemu::UnitEmulator &unit, int type)
{
    QStringList out;
    for (const unitemu::OfficeFrame &f : unit.framesOfType(type))
        out << QString::fromLatin1(f.payload);
    return out;
}

// Department `number` of Profile0.mdb with its totalizer and allocation
// flagged to go to the unit.
inline void addDepartment(testsupport::WholeProgram &program, const QString &number)
{
    program.open(QStringLiteral("Profile0.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Totalizer\", "
                                "\"Dept Totalizer Transmit\", \"Department Discount\", \"Allocation On\", "
                                "\"Allocation\", \"Department Allocation Transmit\", \"Quantity/Price\", "
                                "\"Expiration Date\") VALUES (?, '0000012345.6', -1, '0.000', -1, '00100.00', "
                                "-1, '0, Gallons', '00/00/00')"),
                 {number});
}

// The editor on the Department tab with department 012, and a key.
inline std::function<void(testsupport::WholeProgram &)> departmentKey(int key)
{
    return [key](testsupport::WholeProgram &program) {
        addDepartment(program, QStringLiteral("012"));
        ASSERT_NE(openEditor(program, 5), nullptr);
        ASSERT_TRUE(program.key(key));
    };
}

// Vehicle Class 002, a copy of the template's 001, beside it.
inline void addVehicleClass002(testsupport::WholeProgram &program)
{
    const QString columns = QStringLiteral(
        "\"Start Time\", \"End Time\", \"Expiration Date\", \"Maximum Fuel\", \"Odometer Low\", \"Odometer High\", "
        "\"Odometer Retries\", \"Odometer Pass/Fail\", \"Maintenance Warning\", \"Maintenance Pass/Fail\", "
        "\"Required Prompts\", \"Misc Digits\", \"Fueltype 1\", \"Fueltype 2\", \"Fueltype 3\", \"Tax Option\", "
        "\"Mileage Prompt\", \"Misc Prompt\", \"Class Description\"");
    program.open(QStringLiteral("Profile0.mdb")).execute(
        QStringLiteral("INSERT INTO \"Vehicle Class\" (\"Vehicle Class\", %1) SELECT '002', %1 FROM \"Vehicle Class\" "
                       "WHERE \"Vehicle Class\" = '001'")
            .arg(columns));
}

// A field of Vehicle Class `number` of Profile0.mdb.
inline QVariant vehicleClass(testsupport::WholeProgram &program, const char *number, const char *field)
{
    return program.open(QStringLiteral("Profile0.mdb"))
        .queryValue(QStringLiteral("SELECT \"%1\" FROM \"Vehicle Class\" WHERE \"Vehicle Class\" = ?")
                        .arg(QLatin1String(field)),
                    {QString::fromLatin1(number)});
}

// Vehicle Class 002 added and shown in the editor, Edit Record clicked and
// "Odometer Prompt On" ticked, nothing saved yet: the editor, or null (the
// failure added) where a step did not go as the operator's would.
inline frmConfig *vehicleClass002OdometerTicked(testsupport::WholeProgram &program)
{
    addVehicleClass002(program);
    frmConfig *editor = openEditor(program, 6);
    if (!editor) {
        ADD_FAILURE() << "the editor did not open on Vehicle Classes";
        return nullptr;
    }
    if (editor->text(QStringLiteral("mebVClassNumber")) != QStringLiteral("002")) {
        ADD_FAILURE() << "the editor shows Vehicle Class " << editor->text(QStringLiteral("mebVClassNumber")).toStdString();
        return nullptr;
    }
    QCheckBox *odometer = editor->check(QStringLiteral("chkVClassOdoPrompt"));
    if (odometer->checkState() != Qt::Unchecked || !program.click(editor->cmdEdit) || !program.click(odometer)
        || odometer->checkState() != Qt::Checked) {
        ADD_FAILURE() << "\"Odometer Prompt On\" was not ticked from clear";
        return nullptr;
    }
    return editor;
}

// Another program stores `value` in `field` of Vehicle Class 002.
inline bool changeVehicleClass002Elsewhere(testsupport::WholeProgram &program, const char *field, const char *value)
{
    return testsupport::inOtherProcess([&] {
        db::Database::open(program.path(QStringLiteral("Profile0.mdb")))
            .execute(QStringLiteral("UPDATE \"Vehicle Class\" SET \"%1\" = ? WHERE \"Vehicle Class\" = '002'")
                         .arg(QLatin1String(field)),
                     {QString::fromLatin1(value)});
    });
}

// A transaction as the unit sends it (number n).
inline QByteArray transaction(int n)
{
    return QStringLiteral("%1 001 002 03/15/2024 07:05 12345 54321 0000000100 010 003 0000000012 020 "
                          "0000123456 0000000000 001 004 000012.5 0000037.49 02.999 1 015.2 000.3 007")
        .arg(n, 4, 10, QLatin1Char('0'))
        .toLatin1();
}

// A transaction of the given day in Trans.mdb, as a download stores it.
inline void addTransaction(testsupport::WholeProgram &program, const QString &number, const QDate &day)
{
    program.open(QStringLiteral("Trans.mdb"))
        .execute(QStringLiteral("INSERT INTO Transactions (\"Transaction Number\", \"Site Number\", \"Unit Number\", "
                                "\"Date\", \"Time\", \"Numeric Date\", \"Numeric Time\") "
                                "VALUES (?, '001', '002', ?, '07:05', ?, 705)"),
                 {number, day.toString(QStringLiteral("MM/dd/yyyy")), day.toString(QStringLiteral("yyyyMMdd")).toInt()});
}

// The editor of a grid's cell, opened as the operator opens it (a click, then
// a double click on the cell); nullptr when none opened.
inline QLineEdit *openCellEditor(QTableView *grid, const QModelIndex &cell)
{
    grid->scrollTo(cell);
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return editor && editor->parentWidget() == grid->viewport() ? editor : nullptr;
}

// Save Changes in the editor, in a copy of this process that is killed at
// the first write to Profile0.mdb after the save's first commit of it (if one
// comes; its journal's delete ends it). Success when the copy ended so, or
// ended its save with no such write.
inline ::testing::AssertionResult saveKilledAfterFirstCommit(testsupport::WholeProgram &program, frmConfig *editor)
{
    const pid_t child = testsupport::forkChild();
    if (child < 0)
        return ::testing::AssertionFailure() << "no fork";
    if (child == 0) {
        auto committed = std::make_shared<bool>(false);
        testsupport::killAtFileOperation(1, [committed](testsupport::FileOperation op, const QString &path) {
            if (!path.endsWith(QStringLiteral("/Profile0.mdb-journal")) && !path.endsWith(QStringLiteral("/Profile0.mdb")))
                return false;
            if (op == testsupport::FileOperation::Delete && !*committed) {
                *committed = true;
                return false;
            }
            return *committed && op == testsupport::FileOperation::Write;
        });
        program.click(editor->cmdSaveChanges);
        ::_exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "the copy was lost";
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the save ended otherwise: " << status;
}

// The lines of jobs.log without their time stamps.
inline QStringList jobLog(testsupport::WholeProgram &program)
{
    QFile f(program.path(QStringLiteral("jobs.log")));
    QStringList lines;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromLatin1(line.trimmed()).section(QStringLiteral("  "), 1);
    return lines;
}

// One record of each table as the unit sends it, by request type (its
// System Configuration holds Reset Transaction 0 and Driver Keypad 1).
inline const std::pair<int, const char *> kTableRecords[] = {
    {MessageType::SConfigRequest, "35,12,5,42,45,143,0,36,72,108,0,0,1,0,0,3,7,1234,3,2,Welcome,Insert Card,,,5,1,1,0,1"},
    {MessageType::CardDownloadRequest, "21,1,5,0,0,0, 3"},
    {MessageType::VehicleDownloadRequest, "31,1,0,0,1,1,1"},
    {MessageType::DriverDownloadRequest, "41,1,1234,1,1"},
    {MessageType::DepartmentDownloadRequest, "51,100,0,0,0,0, 3"},
    {MessageType::VehicleClassDownloadRequest, "61,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,a,b"},
    {MessageType::FueltypeDownloadRequest, "71,1,1000,0,5,0,0,0,0,0,0,0"},
    {MessageType::FuelPosDownloadRequest, "81,1,1,5,0,0,0,0,0,0"},
};

// What the record shown holds when a command runs: nothing typed, typing,
// or typing whose save was refused (a bad field, another program's change,
// a file another program holds).
enum class RecordState { Clean, Edited, BadField, ChangedElsewhere, FileHeld };
inline const char *recordStateName(RecordState s)
{
    switch (s) {
    case RecordState::Clean: return "Clean";
    case RecordState::Edited: return "Edited";
    case RecordState::BadField: return "BadField";
    case RecordState::ChangedElsewhere: return "ChangedElsewhere";
    case RecordState::FileHeld: return "FileHeld";
    }
    return "";
}

// Another program's write transaction on the file while it lives; this
// program does not wait for it meanwhile.
class FileHolder
{
public:
    explicit FileHolder(const QString &path) : m_timeout(db::setBusyTimeout(0))
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~FileHolder()
    {
        sqlite3_close(m_db);
        db::setBusyTimeout(m_timeout);
    }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

private:
    sqlite3 *m_db = nullptr;
    int m_timeout = 0;
};

} // namespace programroutes
