#pragma once
// Shared set-up of the report suites: a program folder in a temporary
// directory holding Trans.mdb (Transactions and Totalizer) and Profile0.mdb
// (Card and the other profile tables) made from the template layouts, rows
// put in by the test, and templates built in code.

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "templates/Templates.h"
#include "tests/support/TemplateFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace reporttest {

// One transaction of the fixture: the fields the reports read.
struct Trans {
    QString number;
    QString vehicle;
    QString department;
    int date;          // yyyymmdd
    int time;          // hhmm
    QString quantity;
    QString sale;
    QString tax = QStringLiteral("1");
    QString site = QStringLiteral("001");
};

class ReportFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        files::setProgramFolder(m_dir.path());
        testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
        testsupport::copyTemplate(templates::kProfileProto, path(QStringLiteral("Profile0.mdb")));
        m_previous = ui::setServices(&fake);
    }
    void TearDown() override
    {
        ui::setServices(m_previous);
        files::resetProgramFolder();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Each table at the fixture database that holds it (site tables in
    // Site1.mdb, which a suite that reads them makes).
    QString locationOf(const QString &table) const
    {
        if (table == QLatin1String("Transactions") || table == QLatin1String("Totalizer"))
            return path(QStringLiteral("Trans.mdb"));
        if (table == QLatin1String("System Configuration") || table == QLatin1String("Fueltype")
            || table == QLatin1String("FuelPos"))
            return path(QStringLiteral("Site1.mdb"));
        return path(QStringLiteral("Profile0.mdb"));
    }

    void addTransactions(const std::vector<Trans> &rows, const QString &file = QStringLiteral("Trans.mdb"))
    {
        db::Database d = db::Database::open(path(file));
        d.beginTrans();
        for (const Trans &t : rows) {
            const QString date = QStringLiteral("%1/%2/%3")
                                     .arg(t.date / 100 % 100, 2, 10, QLatin1Char('0'))
                                     .arg(t.date % 100, 2, 10, QLatin1Char('0'))
                                     .arg(t.date / 10000);
            const QString time = QStringLiteral("%1:%2").arg(t.time / 100, 2, 10, QLatin1Char('0')).arg(t.time % 100, 2, 10, QLatin1Char('0'));
            d.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                     "\"Unit Number\", \"Date\", \"Time\", \"Vehicle\", \"Vehicle Department\", "
                                     "\"Quantity\", \"Sale\", \"Tax/No Tax\", \"Numeric Date\", \"Numeric Time\") "
                                     "VALUES (?, ?, '01', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {t.number, t.site, date, time, t.vehicle, t.department, t.quantity, t.sale, t.tax, t.date, t.time});
        }
        d.commitTrans();
    }

    QTemporaryDir m_dir;
    ui::FakeServices fake;
    ui::Services *m_previous = nullptr;
};

// Items and sections built in code.
inline reports::ReportItem text(int x, const QString &t, int width = 1440) { return reports::textItem(x, t, width); }
inline reports::ReportItem item(reports::ReportItem::Kind kind, int x, const QString &t = {}, int width = 1440,
                                reports::ReportItem::Align align = reports::ReportItem::Align::Left)
{
    reports::ReportItem i = reports::textItem(x, t, width, align);
    i.kind = kind;
    return i;
}
inline reports::ReportSection section(std::vector<reports::ReportItem> items, int height = 240)
{
    reports::ReportSection s = reports::band(std::move(items));
    s.height = height;
    return s;
}

// Transactions by vehicle department: details with number and quantity, a
// footer with the count and the quantity total, report totals, and the page
// number in the page header. Columns: 1440 twips = 10 characters.
inline reports::ReportTemplate departmentReport(const QString &location)
{
    using K = reports::ReportItem::Kind;
    using A = reports::ReportItem::Align;
    reports::ReportTemplate t;
    t.title = QStringLiteral("By department");
    t.page.leftMargin = t.page.rightMargin = t.page.topMargin = t.page.bottomMargin = 0;
    t.tables.push_back({QStringLiteral("Transactions"), location});
    t.formulas.push_back({QStringLiteral("FromDate"), QStringLiteral("\"\"")});
    t.groups.push_back(QStringLiteral("Transactions.Vehicle Department"));
    t.sorts.push_back({QStringLiteral("Transactions.Transaction Number"), false});
    t.pageHeader = section({text(0, QStringLiteral("Page")), item(K::PageNumber, 1440, {}, 720),
                            item(K::Formula, 2880, QStringLiteral("FromDate"))});
    t.groupHeaders.push_back(section({text(0, QStringLiteral("Dept")),
                                      item(K::Field, 1440, QStringLiteral("Transactions.Vehicle Department"))}));
    t.details = section({item(K::Field, 1440, QStringLiteral("Transactions.Transaction Number")),
                         item(K::Field, 2880, QStringLiteral("Transactions.Quantity"), 1440, A::Right)});
    t.groupFooters.push_back(section({text(0, QStringLiteral("Total")), item(K::Count, 1440),
                                      item(K::Sum, 2880, QStringLiteral("Transactions.Quantity"), 1440, A::Right)}));
    t.groupFooters.back().items.back().decimals = 1;
    t.reportFooter = section({text(0, QStringLiteral("All")), item(K::Count, 1440),
                              item(K::Sum, 2880, QStringLiteral("Transactions.Quantity"), 1440, A::Right)});
    t.reportFooter.items.back().decimals = 1;
    return t;
}

// The department report on portrait paper ten lines high, so that a few
// rows fill a page.
inline reports::ReportTemplate shortPageReport(const QString &location)
{
    reports::ReportTemplate t = departmentReport(location);
    t.page.landscape = false;
    t.page.paperHeight = 10 * reports::kLineTwips;
    return t;
}

// `count` transactions numbered from 0001, the first half of Department 010
// and the rest of 020, one a day through January 2024 and round again.
inline std::vector<Trans> departmentTransactions(int count)
{
    std::vector<Trans> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i),
                        i <= count / 2 ? QStringLiteral("010") : QStringLiteral("020"), 20240100 + (i - 1) % 30 + 1,
                        800, QStringLiteral("1"), QStringLiteral("2")});
    return rows;
}

// Writes `bytes` as the file, over what it held.
inline bool writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The folder with the program's report engine open over it.
class EngineFolder : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        ASSERT_TRUE(engine.openEngine());
    }
    void TearDown() override
    {
        engine.closeEngine();
        ReportFolder::TearDown();
    }

    // `rows` transactions (departmentTransactions) in Trans.mdb and the
    // short-page department report over `location` as fixture.rpt.
    void writeDepartmentFixture(int rows, const QString &location)
    {
        addTransactions(departmentTransactions(rows));
        ASSERT_TRUE(writeFile(path(QStringLiteral("fixture.rpt")), reports::templateJson(shortPageReport(location))));
    }

    reports::ReportEngine engine;
};

// The Cancel button of the print's progress dialog while both show, else null.
inline QPushButton *printCancelShown()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QProgressDialog *>(w);
        if (!dialog || dialog->objectName() != QLatin1String("PrintProgress") || !dialog->isVisible())
            continue;
        auto *button = dialog->findChild<QPushButton *>();
        if (button && button->isVisible())
            return button;
    }
    return nullptr;
}

// A line of the text export from (column, text) pieces.
inline QString line(std::initializer_list<std::pair<int, const char *>> pieces)
{
    QString out;
    for (const auto &[col, text] : pieces) {
        out += QString(col - out.size(), QLatin1Char(' '));
        out += QString::fromUtf8(text);
    }
    return out;
}

// Runs action on the modal window once it shows.
inline void whenModal(std::function<void(QWidget &)> action)
{
    QTimer::singleShot(0, [action = std::move(action)] {
        if (QWidget *modal = QApplication::activeModalWidget())
            action(*modal);
    });
}

} // namespace reporttest
