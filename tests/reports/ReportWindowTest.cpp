// The report window and its plain modules: the catalogue and working copy,
// the date checks, the expiry index, the catalogue selections and formulas,
// the catalogue export, the print options, and the window's tabs and lists.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportCatalogue.h"
#include "reports/ReportDates.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportJob.h"
#include "reports/ReportState.h"
#include "reports/ShippedReports.h"
#include "reports/frmZekReports.h"
#include "state/SharedState.h"
#include "platform/files/OutputFile.h"
#include "platform/ui/MaskedEdit.h"
#include "tests/support/FakePrintEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace reports;
using namespace reporttest;

namespace {

// Checks TemplateFileName against a table of cases, then checks that the distinct names it yields
// are exactly CatalogueTemplateNames. The total of 54 is 26 names in the eight catalogue rows,
// plus 26 transaction names, plus Totalizer.rpt and driver5.rpt, which appear only among the
// hand-picked cases.
TEST(ReportCatalogueTest, ChoosersNameEveryTemplate)
{
    // Each case holds the four arguments of TemplateFileName and the file name it is expected to
    // return.
    struct Case {
        int tab, option;
        bool include, full;
        const char *name;
    };
    // These are hand-picked cases. On tab 3, option 0 with include set names driver5.rpt, not
    // driver1.rpt, while option 1 names driver2.rpt either way. Tab 2 with option 9, past the six
    // vehicle names, is expected to give vehicle1.rpt.
    std::vector<Case> cases = {{0, 0, false, true, "System1.rpt"}, {3, 0, true, true, "driver5.rpt"},
                               {3, 0, false, true, "driver1.rpt"}, {3, 1, true, true, "driver2.rpt"},
                               {9, 0, false, true, "Totalizer.rpt"}, {2, 9, false, true, "vehicle1.rpt"}};
    // The row index is the tab. Rows with fewer than six names are padded with null pointers by
    // aggregate initialization, and the inner loop below stops at the first null.
    const char *names[][6] = {{"System1.rpt"},
                              {"cardkey1.rpt", "cardkey2.rpt", "cardkey3.rpt", "cardkey4.rpt", "cardkey5.rpt"},
                              {"vehicle1.rpt", "vehicle2.rpt", "vehicle3.rpt", "vehicle4.rpt", "vehicle5.rpt", "vehicle6.rpt"},
                              {"driver1.rpt", "driver2.rpt", "driver3.rpt", "driver4.rpt"},
                              {"vehicleclass1.rpt", "vehicleclass2.rpt"},
                              {"department1.rpt", "department2.rpt", "department3.rpt", "department4.rpt"},
                              {"FuelType1.rpt", "FuelType2.rpt"},
                              {"fuelpos1.rpt", "fuelpos2.rpt"}};
    // Only tabs 0 to 7 come from the table, all with include off and full on.
    for (int tab = 0; tab < 8; ++tab)
        for (int o = 0; o < 6 && names[tab][o]; ++o)
            cases.push_back({tab, o, false, true, names[tab][o]});
    // The vector is sized once and never grown, so the c_str pointers stored in cases stay valid
    // while the checks run.
    std::vector<std::string> trans(26);
    // On tab 8 a full report for option o is Trans(o+1) and a summary is Trans(o+14). For example,
    // option 6 in summary gives Trans20, which the path check at the end relies on.
    for (int o = 0; o < 13; ++o) {
        trans[size_t(o)] = "Trans" + std::to_string(o + 1) + ".rpt";
        trans[size_t(o + 13)] = "Trans" + std::to_string(o + 14) + ".rpt";
        cases.push_back({8, o, false, true, trans[size_t(o)].c_str()});
        cases.push_back({8, o, false, false, trans[size_t(o + 13)].c_str()});
    }
    QStringList seen;
    for (const auto &c : cases) {
        EXPECT_EQ(TemplateFileName(c.tab, c.option, c.include, c.full), QString::fromLatin1(c.name))
            << c.tab << " " << c.option;
        seen << QString::fromLatin1(c.name);
    }
    // Duplicates are removed because the hand-picked cases repeat names that the table loops add
    // again.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 54);
    QStringList all = CatalogueTemplateNames();
    EXPECT_EQ(all.size(), 54);
    all.sort();
    seen.sort();
    EXPECT_EQ(all, seen);
    // Catalogue templates are expected under a lower-case "\reports\" folder, while transaction
    // templates sit under "\Reports\". Both spellings are checked as they stand.
    EXPECT_TRUE(TemplatePath(1, 4, false, true).endsWith(QStringLiteral("\\reports\\cardkey5.rpt")));
    EXPECT_TRUE(TemplatePath(8, 6, false, false).endsWith(QStringLiteral("\\Reports\\Trans20.rpt")));
}

// The fixture supplies a scratch folder (m_dir) and path() for names inside it.
class WorkingCopyTest : public ReportFolder {};

// PrepareWorkingCopy either copies a template to a working file or returns an error text that
// names the template and says why it failed.
TEST_F(WorkingCopyTest, CopyIsMadeReplacedOrRefusedWithTheCause)
{
    // ASSERT_TRUE inside the lambda returns only from the lambda. A failed open marks the test
    // failed, but the caller keeps going.
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // No Reports folder exists yet, so the result is not ok and the error names both the file and
    // the missing folder.
    WorkingCopy w = PrepareWorkingCopy(TemplatePath(0, 0, false, true));
    EXPECT_FALSE(w.ok());
    EXPECT_TRUE(w.error.contains(QStringLiteral("System1.rpt")));
    EXPECT_TRUE(w.error.contains(QStringLiteral("folder Reports is missing")));

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Reports")));
    write(QStringLiteral("Reports/System1.rpt"), "first");
    write(QStringLiteral("Reports/cardkey5.rpt"), "second");
    w = PrepareWorkingCopy(TemplatePath(0, 0, false, true));  // first run: nothing to replace
    ASSERT_TRUE(w.ok()) << w.error.toStdString();
    // The working copy must hold the template's bytes exactly.
    QFile copy(w.path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("first"));
    copy.close();
    // This QFile still names the first run's path. Reading "second" from it shows that the
    // cardkey5 run wrote over the same working file.
    w = PrepareWorkingCopy(TemplatePath(1, 4, false, true));  // "\reports\" finds Reports
    ASSERT_TRUE(w.ok()) << w.error.toStdString();
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("second"));
    copy.close();

    // vehicle1.rpt was never written into Reports, so this run fails and names it.
    w = PrepareWorkingCopy(TemplatePath(2, 0, false, true));
    EXPECT_FALSE(w.ok());
    EXPECT_TRUE(w.error.contains(QStringLiteral("vehicle1.rpt")));
    EXPECT_TRUE(w.error.contains(QStringLiteral("missing")));
}

// checkTransactionDates turns mm/dd/yyyy text into yyyymmdd numbers and hh:mm text into hhmm
// numbers. It refuses bad input with a message and the box to focus.
TEST(ReportDatesTest, TransactionChecks)
{
    // When a case carries a message, its trailing members are left zero by aggregate
    // initialization and are never compared.
    struct Case {
        const char *name, *from, *to, *t1, *t2;
        const char *message;
        DateBox focus;
        int32_t fromDate, toDate, start, end;
        bool range;
    } cases[] = {
        {"untouched start", "__/__/____", "03/05/2024", "", "", "Invalid Start Date Format (mm/dd/yyyy)", DateBox::From},
        {"untouched end", "03/05/2024", "__/__/____", "", "", "Invalid End Date Format (mm/dd/yyyy)", DateBox::To},
        {"no date", "13/45/2024", "03/05/2024", "", "", "Invalid Start Date Format (mm/dd/yyyy)", DateBox::From},
        {"from after to", "03/06/2024", "03/05/2024", "", "", "Invalid Dates Entered: Fromdate Greater Than Todate",
         DateBox::From},
        {"same day", "03/05/2024", "03/05/2024", "", "", nullptr, DateBox::None, 20240305, 20240305, 0, 0, false},
        {"one time", "03/05/2024", "03/06/2024", "08:30", "", "Invalid Report Start Or End Time Specified",
         DateBox::TimeFrom},
        {"hour 24", "03/05/2024", "03/06/2024", "24:10", "17:05", "Invalid Report Start Or End Time Specified",
         DateBox::TimeFrom},
        {"times", "03/05/2024", "03/06/2024", "08:30", "17:05", nullptr, DateBox::None, 20240305, 20240306, 830, 1705, true},
        {"start after end", "03/05/2024", "03/05/2024", "17:05", "08:30", nullptr, DateBox::None, 20240305, 20240305, 1705,
         830, true},
    };
    // An untouched mask, an impossible date, a from date after the to date, a single time or hour
    // 24 are each refused. "03/05/2024" gives 20240305 and "08:30" gives 830. "start after end" is
    // accepted with timeRange set, so times are not compared with each other.
    for (const auto &c : cases) {
        const DateCheck r = checkTransactionDates(QString::fromLatin1(c.from), QString::fromLatin1(c.to),
                                                  QString::fromLatin1(c.t1), QString::fromLatin1(c.t2));
        EXPECT_EQ(r.ok, c.message == nullptr) << c.name;
        if (c.message) {
            EXPECT_EQ(r.message, QString::fromLatin1(c.message)) << c.name;
            EXPECT_EQ(r.focus, c.focus) << c.name;
        } else {
            EXPECT_EQ(r.fromDate, c.fromDate) << c.name;
            EXPECT_EQ(r.toDate, c.toDate) << c.name;
            EXPECT_EQ(r.timeRange, c.range) << c.name;
            EXPECT_EQ(r.startTime, c.start) << c.name;
            EXPECT_EQ(r.endTime, c.end) << c.name;
        }
    }
    // The totalizer check refuses a blank end date with focus on To. A from date after the to date
    // also puts focus on To, under the title "Report Dates", and equal dates pass.
    DateCheck t = checkTotalizerDates(QStringLiteral("01/05/2024"), QStringLiteral("__/__/____"));
    EXPECT_EQ(t.message, QStringLiteral("Invalid End Date Format (mm/dd/yyyy)"));
    EXPECT_EQ(t.focus, DateBox::To);
    t = checkTotalizerDates(QStringLiteral("02/05/2024"), QStringLiteral("01/05/2024"));
    EXPECT_EQ(t.title, QStringLiteral("Report Dates"));
    EXPECT_EQ(t.focus, DateBox::To);
    EXPECT_TRUE(checkTotalizerDates(QStringLiteral("01/05/2024"), QStringLiteral("01/05/2024")).ok);
}

// A two-digit year of 49 or below falls in the 2000s and 50 or above in the 1900s, so "12/31/49"
// gives 20491231 and "01/15/50" gives 19500115. All-zero and empty text give 0.
TEST(ReportDatesTest, ExpiryDates)
{
    EXPECT_EQ(expiryNumericDate(QStringLiteral("12/31/49")), 20491231);
    EXPECT_EQ(expiryNumericDate(QStringLiteral("01/15/50")), 19500115);
    EXPECT_EQ(expiryNumericDate(QStringLiteral("00/00/00")), 0);
    EXPECT_EQ(expiryNumericDate(QString()), 0);
}

class ExpiryTest : public ReportFolder {};

// Each row stores a Numeric Date that may or may not match its expiry. Row 1 holds 0 but should
// become 20491231, row 2 already matches, row 3 holds 5 against "00/00/00", and row 4 has an empty
// expiry and a null number.
TEST_F(ExpiryTest, RefreshWritesOnlyChangedRows)
{
    db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
    const std::tuple<const char *, const char *, QVariant> rows[] = {
        {"00001", "12/31/49", 0}, {"00002", "01/15/50", 19500115}, {"00003", "00/00/00", 5}, {"00004", "", QVariant()}};
    for (const auto &[key, exp, n] : rows)
        p.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Expiration Date\", \"Numeric Date\") VALUES (?, ?, ?)"),
                  {QString::fromLatin1(key), QString::fromLatin1(exp), n});
    // The seeding handle is closed before updateExpiryNumericDates opens the same file.
    p.close();
    updateExpiryNumericDates(path(QStringLiteral("Profile0.mdb")), QStringLiteral("Card"));
    db::Database d = db::Database::open(path(QStringLiteral("Profile0.mdb")));
    QList<qint64> got;
    // Rows come back in card-number order, so the list lines up with the seeded rows. The callback
    // returns true after each row it collects.
    d.readForward(QStringLiteral("SELECT \"Numeric Date\" FROM \"Card\" ORDER BY \"Card Number\""), {},
                  [&](const QVariantList &r) {
                      got << r[0].toLongLong();
                      return true;
                  });
    EXPECT_EQ(got, (QList<qint64>{20491231, 19500115, 0, 0}));
    // A table name that the database does not have raises db::Error.
    EXPECT_THROW(updateExpiryNumericDates(path(QStringLiteral("Profile0.mdb")), QStringLiteral("Nope")), db::Error);
}

// CatalogueSettings builds a selection formula for each tab and option from CatalogueInputs. Today
// is fixed so that every date comparison reads 20261213.
TEST(CatalogueSettingsTest, SelectionsAndFormulasOnAFixedDay)
{
    CatalogueInputs in;
    in.today = QDate(2026, 12, 13);
    in.heading = QStringLiteral("Site Used = Site1 - \"Main\"");
    in.totalizerFrom = QStringLiteral("01/05/2024");
    in.totalizerTo = QStringLiteral("01/31/2024");
    // A selection of nullopt means no selection formula is set for that tab and option.
    struct Case {
        int tab, option;
        bool one;
        QString value;
        std::optional<QString> selection;
    } cases[] = {
        {4, 1, false, {}, QStringLiteral("{Vehicle Class.Numeric Date} <=20261213 And {Vehicle Class.Numeric Date} <> 0")},
        {4, 0, false, {}, std::nullopt},
        {1, 3, false, {}, QStringLiteral("{Card.Numeric Date} >=20261213 Or {Card.Numeric Date} =0")},
        {1, 4, false, {}, QStringLiteral("{Card.Numeric Date} <20261213 And {Card.Numeric Date} <> 0")},
        {5, 3, false, {}, QStringLiteral("{Department.Numeric Date} <20261213 And {Department.Numeric Date} <> 0")},
        {2, 5, true, QStringLiteral("004"), QStringLiteral("{Vehicle.Department Number} =\"004\"")},
        {2, 5, false, QStringLiteral("004"), std::nullopt},
        {2, 4, true, QStringLiteral("0\" OR \"1\"=\"1"), QStringLiteral("{Vehicle.Vehicle Class} =\"0\"\" OR \"\"1\"\"=\"\"1\"")},
        {2, 3, true, QStringLiteral("004"), std::nullopt},
        {3, 0, false, {}, std::nullopt},
    };
    // The same inputs are reused, and each case overwrites only tab, option, vehicleOne and
    // vehicleValue.
    for (const auto &c : cases) {
        in.tab = c.tab;
        in.option = c.option;
        in.vehicleOne = c.one;
        in.vehicleValue = c.value;
        EXPECT_EQ(CatalogueSettings(in).selection, c.selection) << c.tab << " " << c.option;
    }
    // On the totalizer tab each checked type is OR'd into a table-name test. E rebuilds a date
    // from characters 1 to 4, 6 to 7 and 9 to 10 of the DateTime string. From "01/05/2024" the
    // bound is Date(2024,1,5), with no leading zeros.
    in.tab = 9;
    in.department = true;
    in.fuelType = true;
    const QString E = QStringLiteral("Date (Val ({Totalizer.DateTime}[1 to 4]),Val ({Totalizer.DateTime}[6 to 7]),Val "
                                     "({Totalizer.DateTime}[9 to 10])) ");
    EXPECT_EQ(CatalogueSettings(in).selection,
              QStringLiteral("({Totalizer.Table Name} =\"Department\" OR {Totalizer.Table Name} =\"FuelType\") AND ") + E
                  + QStringLiteral(" >= Date(2024,1,5) AND ") + E + QStringLiteral(" <= Date(2024,1,31)"));
    // Three formulas are built. The site heading is wrapped in quotes with its inner quotes
    // doubled, the from date is quoted as text, and the third is named Todate.
    const auto f = CatalogueSettings(in).formulas;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].name, QStringLiteral("SiteName"));
    EXPECT_EQ(f[0].text, QStringLiteral("\"Site Used = Site1 - \"\"Main\"\"\""));
    EXPECT_EQ(f[1].name, QStringLiteral("FromDate"));
    EXPECT_EQ(f[1].text, QStringLiteral("\"01/05/2024\""));
    EXPECT_EQ(f[2].name, QStringLiteral("Todate"));
}

class ExportRunTest : public ReportFolder {
protected:
    // Shared state is reset first so the site and profile names set next are the only ones
    // present. The fake engine reports two formulas, SiteName and ToDate.
    void SetUp() override
    {
        ReportFolder::SetUp();
        ResetSharedState();
        SiteDbName = QStringLiteral("Site1.mdb");
        ProfileDbName = QStringLiteral("Profile0.mdb");
        SiteDescription = QStringLiteral("Main");
        engine.formulas = {{QStringLiteral("SiteName"), QStringLiteral("\"\"")}, {QStringLiteral("ToDate"), QString()}};
    }
    testsupport::FakePrintEngine engine;
};

// PrintExport drives a job from start to finish. It opens the engine and the job, relocates the
// tables, replaces the selection, walks the formulas, then exports and starts the job, and closes
// the job before the engine.
TEST_F(ExportRunTest, ExportRunsItsStepsAndClosesTheJob)
{
    CatalogueInputs in;
    in.tab = 1;
    in.option = 4;
    in.today = QDate(2026, 12, 13);
    QString heading;
    // The callback supplies the export file name. Here it returns "/out/x", which reaches
    // ExportToDisk.
    PrintExport(engine, QStringLiteral("/p/Reports/report.rpt"), in, heading, [] { return QStringLiteral("/out/x"); });
    // The heading is rebuilt from the profile database name without ".mdb" and the site
    // description.
    EXPECT_EQ(heading, QStringLiteral("Profile Used = Profile0 - Main"));
    // Between the two GetNthFormula reads there is exactly one SetFormula and its CheckFormula.
    EXPECT_EQ(engine.callNames(),
              QStringList({"OpenEngine", "OpenPrintJob", "GetNTables", "GetNthTableLocation", "SetNthTableLocation",
                           "GetSelectionFormula", "SetSelectionFormula", "GetNFormulas", "GetNthFormula", "SetFormula",
                           "CheckFormula", "GetNthFormula", "ExportToDisk", "StartPrintJob", "ClosePrintJob",
                           "CloseEngine"}));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("ExportToDisk /out/x")));
    EXPECT_TRUE(fake.boxes.empty());
}

// An empty name from the callback cancels the run before the engine is touched, with no message.
TEST_F(ExportRunTest, CancelOpensNoEngineAndAFailedExportIsShown)
{
    CatalogueInputs in;
    QString heading;
    PrintExport(engine, QStringLiteral("r.rpt"), in, heading, [] { return QString(); });
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_TRUE(fake.boxes.empty());

    // The fake fails after StartPrintJob with code 509. The engine's error text is shown with a
    // trailing newline, and the engine is still closed last.
    engine.errorAfter[QStringLiteral("StartPrintJob")] = 509;
    engine.errorTexts[509] = QStringLiteral("Cannot write the export file.");
    PrintExport(engine, QStringLiteral("r.rpt"), in, heading, [] { return QStringLiteral("x.txt"); });
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Cannot write the export file.\n")}));
    EXPECT_EQ(engine.calls.last(), QStringLiteral("CloseEngine"));

    fake.clear();
    engine.calls.clear();
    // If the engine cannot start, nothing else is called and a halting message is shown.
    engine.engineStarts = false;
    PrintExport(engine, QStringLiteral("r.rpt"), in, heading, [] { return QStringLiteral("x.txt"); });
    EXPECT_EQ(engine.callNames(), QStringList({"OpenEngine"}));
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Could not start the print engine. Execution must halt.")}));
}

class FormatOptionsTest : public ExportRunTest {
protected:
    // Runs the dialog; script fills it and answers.
    void run(std::function<void(frmOptions &)> script)
    {
        // whenModal hands over the dialog once it runs modally. The script casts it to frmOptions,
        // fills it and presses a button, and only then does FormatOptions return.
        whenModal([script](QWidget &w) { script(static_cast<frmOptions &>(w)); });
        FormatOptions(engine, 7, &form);
    }
    // Only engine calls whose names start with "Set" are the dialog's write-backs.
    QStringList writes() const
    {
        QStringList out;
        for (const QString &c : engine.calls)
            if (c.startsWith(QLatin1String("Set")))
                out << c;
        return out;
    }
    QWidget form;
};

// The dialog shows the engine's current values. "All" disables the page boxes, and a margin of 720
// in the five-place mask reads "720__". OK writes the date, options and margins back in that
// order.
TEST_F(FormatOptionsTest, AllPagesShowAndWriteBack)
{
    run([](frmOptions &f) {
        EXPECT_EQ(f.txtDate->text(), QStringLiteral("3/7/2024"));
        EXPECT_TRUE(f.chkPageAll->isChecked());
        EXPECT_FALSE(f.txtPageFrom->isEnabled());
        EXPECT_EQ(f.cmbCollation->currentText(), QStringLiteral("Default"));
        EXPECT_EQ(f.txtLeft->text(), QStringLiteral("720__"));
        f.cmdOk->click();
    });
    EXPECT_EQ(writes(), QStringList({QStringLiteral("SetPrintDate 2024 3 7"), QStringLiteral("SetPrintOptions 1 65535 1 2"),
                                     QStringLiteral("SetMargins 720 720 720 720")}));
}

// A stop page of 65535 is shown as -1 and unticks "All". A collation value of 1 shows as Collated.
TEST_F(FormatOptionsTest, StopPageMinusOneCollationAndMargins)
{
    engine.printOptions = {2, 65535, 2, 1};
    run([](frmOptions &f) {
        EXPECT_FALSE(f.chkPageAll->isChecked());
        EXPECT_TRUE(f.txtPageFrom->isEnabled());
        EXPECT_EQ(f.txtPageFrom->text(), QStringLiteral("2"));
        EXPECT_EQ(f.txtPageTo->text(), QStringLiteral("-1"));
        EXPECT_EQ(f.cmbCollation->currentText(), QStringLiteral("Collated"));
        f.txtDate->setText(QStringLiteral("1/2/2024"));
        // Index 0, Default, writes back as 2, the value the previous test reads as Default. The
        // cleared top margin writes as 0 in the third place of SetMargins, and copies of 2.5 is
        // not refused.
        f.cmbCollation->setCurrentIndex(0);
        f.txtTop->setText(QStringLiteral("_____"));
        f.txtCopies->setText(QStringLiteral("2.5"));
        f.cmdOk->click();
    });
    EXPECT_EQ(writes(), QStringList({QStringLiteral("SetPrintDate 2024 1 2"), QStringLiteral("SetPrintOptions 2 65535 2 2"),
                                     QStringLiteral("SetMargins 720 720 0 720")}));
}

// Each refusal shows a box and leaves the dialog open for another try. Cancel adds its own box,
// and nothing is written back.
TEST_F(FormatOptionsTest, BadValuesAreRefusedAndTheDialogStaysOpen)
{
    run([this](frmOptions &f) {
        f.txtDate->setText(QStringLiteral("13/45/2024"));
        f.cmdOk->click();
        EXPECT_TRUE(f.isVisible());
        f.txtDate->setText(QStringLiteral("1/2/2024"));
        f.txtCopies->setText(QStringLiteral("99999"));
        f.cmdOk->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(fake.boxes.size(), 2u);
        f.cmdCancel->click();
    });
    ASSERT_EQ(fake.boxes.size(), 3u);
    EXPECT_TRUE(fake.boxes[0].text.contains(QStringLiteral("Print Date")));
    EXPECT_TRUE(fake.boxes[1].text.contains(QStringLiteral("Copies")));
    EXPECT_EQ(fake.boxes[2].text, QStringLiteral("Cancel was pressed - no changes will be made to the print frmOptions"));
    EXPECT_EQ(fake.boxes[2].title, QStringLiteral("Cancel Pressed"));
    EXPECT_TRUE(writes().isEmpty());
}

// The boxes keep to the ranges of the template's numbers (the one table the
// template reader keeps to too): a number outside its key's range, or a first
// page after the last, is refused naming the box, and the dialog stays open.
TEST_F(FormatOptionsTest, BoxesKeepToTheRangesOfTheTemplatesNumbers)
{
    // Each case names a box, the text typed into it, and the expected refusal.
    const struct {
        const char *box;
        const char *text;
        const char *refusal;  // nullptr: taken
    } cases[] = {
        {"txtCopies", "0", "Copies: \"0\" is not a number from 1 to 9999."},
        {"txtCopies", "10000", "Copies: \"10000\" is not a number from 1 to 9999."},
        {"txtCopies", "9999", nullptr},
        {"txtLeft", "40000", "Left: \"40000\" is not a number from 0 to 32767."},
        {"txtPageFrom", "0", "Pages: \"0\" is not a number from 1 to 32767, or -1 for the last page."},
        {"txtPageFrom", "6", "Pages: \"6\" is after the last page, 5."},
        {"txtPageTo", "70000", "to: \"70000\" is not a number from 1 to 32767, or -1 for the last page."},
        {"txtPageTo", "-1", nullptr},
    };
    // State is reset for each case. The options give a last page of 5, so a first page of 6 is
    // refused as after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.text);
        fake.clear();
        engine.calls.clear();
        engine.printOptions = {2, 5, 1, 2};
        bool open = false;
        run([&](frmOptions &f) {
            // Boxes are found by object name. Plain line edits and masked edits are both filled
            // through setText.
            auto *box = f.findChild<QWidget *>(QLatin1String(c.box));
            ASSERT_NE(box, nullptr);
            if (auto *line = qobject_cast<QLineEdit *>(box))
                line->setText(QLatin1String(c.text));
            else
                static_cast<ui::MaskedEdit *>(box)->setText(QLatin1String(c.text));
            f.cmdOk->click();
            // If a refusal keeps the dialog open, Cancel closes it so the modal run returns. Its
            // box comes after the refusal at index 0.
            open = f.isVisible();
            if (open)
                f.cmdCancel->click();
        });
        EXPECT_EQ(open, c.refusal != nullptr);
        if (c.refusal) {
            ASSERT_FALSE(fake.boxes.empty());
            EXPECT_EQ(fake.boxes[0].text, QLatin1String(c.refusal));
            EXPECT_TRUE(writes().isEmpty());
        } else {
            EXPECT_TRUE(fake.boxes.empty());
            // An accepted value writes the date, options and margins, three Set calls.
            EXPECT_EQ(writes().size(), 3);
        }
    }
}

// The window itself over the fixture folder.
class WindowTest : public ReportFolder {
protected:
    // No site is selected, today is pinned to 30 June 2024 for the window's defaults, and the fake
    // engine replaces the process-wide one.
    void SetUp() override
    {
        ReportFolder::SetUp();
        ResetSharedState();
        CurrentSite = kNotSelected;
        setReportToday(QDate(2024, 6, 30));
        m_previousEngine = setPrintEngine(&engine);
    }
    // The previous engine is restored, and a null QDate clears the pinned day.
    void TearDown() override
    {
        setPrintEngine(m_previousEngine);
        setReportToday(QDate());
        ReportFolder::TearDown();
    }
    // After this, the tabs that need a site will open.
    void selectSite()
    {
        CurrentSite = QStringLiteral("Main");
        SiteDescription = QStringLiteral("Main");
        SiteDbName = QStringLiteral("Site1.mdb");
        ProfileDbName = QStringLiteral("Profile0.mdb");
    }
    testsupport::FakePrintEngine engine;
    PrintEngine *m_previousEngine = nullptr;
};

// The window opens on the transactions tab. Its dates come from the earliest and latest
// transaction days, so 20240301 and 20240315 give 03/01/2024 and 03/15/2024.
TEST_F(WindowTest, OpensOnTransactionsWithTheStoredRange)
{
    addTransactions({{QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("010"), 20240301, 800, QStringLiteral("1"), QStringLiteral("1")},
                     {QStringLiteral("0002"), QStringLiteral("2"), QStringLiteral(""), 20240315, 800, QStringLiteral("1"), QStringLiteral("1")}});
    frmZekReports w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZEK - Reports Selection"));
    EXPECT_EQ(w.currentTab(), 8);
    EXPECT_EQ(w.txtfromDate->text(), QStringLiteral("03/01/2024"));
    EXPECT_EQ(w.txtToDate->text(), QStringLiteral("03/15/2024"));
    EXPECT_TRUE(w.optProductionDB->isChecked());
    EXPECT_FALSE(w.optArchiveDB->isEnabled());  // no archive.mdb
    EXPECT_TRUE(w.FormReady);
    // timeText of an empty time box gives an empty string.
    EXPECT_EQ(frmZekReports::timeText(w.TimeFrom), QString());
}

// Without a site, tab 2 is refused with a message and one beep, and the window stays on tab 8. Tab
// 9 opens anyway with only fuel type ticked. Picking the third driver option hides the security
// panel and sets ReportOption to 2.
TEST_F(WindowTest, TabsNeedASiteExceptTransactionsAndTotalizer)
{
    frmZekReports w;
    w.setTab(2);
    EXPECT_EQ(w.currentTab(), 8);
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Please select a site first.")}));
    EXPECT_EQ(fake.beeps, 1);
    w.setTab(9);
    EXPECT_EQ(w.currentTab(), 9);
    EXPECT_TRUE(w.chkFuelType->isChecked());
    EXPECT_FALSE(w.chkDepartment->isChecked());
    selectSite();
    w.setTab(3);
    EXPECT_EQ(w.currentTab(), 3);
    EXPECT_TRUE(w.DriverOpt[0]->isChecked());
    EXPECT_TRUE(w.optDontinclude->isChecked());
    EXPECT_FALSE(w.pnlIncludeSecurity->isHidden());
    w.select(w.DriverOpt[2]);
    EXPECT_TRUE(w.pnlIncludeSecurity->isHidden());
    EXPECT_EQ(ReportOption, 2);
}

// With no transactions the date masks stay empty.
TEST_F(WindowTest, TransactionsDefaultsWithTheArchive)
{
    frmZekReports w;
    EXPECT_EQ(w.txtfromDate->text(), QStringLiteral("__/__/____"));  // no transactions
    // An empty archive: the message, the boxes as they were.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("archive.mdb"))));
    // Leaving and returning to tab 8 sets the to date to the pinned today.
    w.setTab(9);
    w.setTab(8);
    EXPECT_EQ(w.txtToDate->text(), QStringLiteral("06/30/2024"));
    EXPECT_TRUE(w.optArchiveDB->isEnabled() == false);  // disabled at load, never enabled again
    // A window built after archive.mdb exists enables the archive choice.
    frmZekReports w2;
    ASSERT_TRUE(w2.optArchiveDB->isEnabled());
    w2.select(w2.optArchiveDB);
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("The Archive Database Is Empty")}));
    // Once the archive holds one row, choosing it sets both dates to that row's day.
    addTransactions({{QStringLiteral("0009"), QStringLiteral("1"), QStringLiteral("010"), 20230102, 800, QStringLiteral("1"), QStringLiteral("1")}},
                    QStringLiteral("archive.mdb"));
    w2.select(w2.optArchiveDB);
    EXPECT_EQ(w2.txtfromDate->text(), QStringLiteral("01/02/2023"));
    EXPECT_EQ(w2.txtToDate->text(), QStringLiteral("01/02/2023"));
    // A damaged archive: one message with the cause, the window goes on.
    {
        QFile f(path(QStringLiteral("archive.mdb")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    fake.clear();
    // A damaged archive gives exactly one box, whose text ends with a number. The window is not
    // closed.
    w2.select(w2.optArchiveDB);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_TRUE(fake.boxes[0].text.endsWith(QStringLiteral(" 3343")));
}

// The new-page and reset-page boxes are enabled only for a full report over all values.
TEST_F(WindowTest, PageBoxesFollowFullAndAll)
{
    addTransactions({{QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("010"), 20240301, 800, QStringLiteral("1"), QStringLiteral("1")}});
    frmZekReports w;
    struct Case {
        bool summary, one, enabled;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const auto &c : cases) {
        w.select(c.summary ? w.optSummary : w.optFull);
        w.select(c.one ? w.optOne : w.optAll);
        EXPECT_EQ(w.chkNewPageAfter->isEnabled(), c.enabled) << c.summary << c.one;
        EXPECT_EQ(w.chkResetPageAfter->isEnabled(), c.enabled) << c.summary << c.one;
    }
}

// Each option's caption must equal the title of its full template with include set, and must start
// the title of its summary template. Nine tabs give 26 catalogue buttons plus 13 transaction
// buttons.
TEST_F(WindowTest, EachOptionRunsTheTemplateOfItsCaption)
{
    frmZekReports w;
    std::map<QString, QString> titles;
    for (const ShippedReport &r : shippedReports())
        titles[r.fileName] = r.report.title;
    const std::pair<int, const std::vector<QRadioButton *> *> tabs[] = {
        {SystemTab, &w.SysOpt},     {CardTab, &w.cardopt},      {VehicleTab, &w.VehicleOption},
        {DriverTab, &w.DriverOpt},  {VehicleClassTab, &w.VCOPt}, {DepartmentTab, &w.Dopt},
        {FuelTypeTab, &w.FtOpt},    {FuelPositionTab, &w.fposOpt}, {TransactionsTab, &w.TransOpt}};
    int options = 0;
    for (const auto &[tab, buttons] : tabs)
        for (size_t i = 0; i < buttons->size(); ++i, ++options) {
            const QString file = TemplateFileName(tab, int(i), true, true);
            EXPECT_EQ((*buttons)[i]->text(), titles[file]) << tab << " " << i;
            EXPECT_TRUE(titles[TemplateFileName(tab, int(i), false, false)].startsWith((*buttons)[i]->text())) << tab << " " << i;
        }
    EXPECT_EQ(options, 26 + 13);
    // Captions keep their trailing and doubled spaces exactly.
    EXPECT_EQ(w.cardopt[0]->text(), QStringLiteral("Card/Movitags Listed Sequentially "));
    EXPECT_EQ(w.fposOpt[1]->text(), QStringLiteral("Inactive Fueling Position  Report"));
    EXPECT_EQ(w.TransOpt[11]->text(), QStringLiteral("Grouped by Tax/No Tax Status"));
}

// Choosing One fills VehicleCombo from transactions inside the date boxes. The blank vehicle is
// dropped, and 88 on 03/10 falls after the 03/05 end.
TEST_F(WindowTest, ValueLists)
{
    addTransactions({{QStringLiteral("0001"), QStringLiteral("77"), QStringLiteral("010"), 20240301, 800, QStringLiteral("1"), QStringLiteral("1")},
                     {QStringLiteral("0002"), QStringLiteral("  "), QStringLiteral("010"), 20240302, 800, QStringLiteral("1"), QStringLiteral("1")},
                     {QStringLiteral("0003"), QStringLiteral("88"), QStringLiteral("010"), 20240310, 800, QStringLiteral("1"), QStringLiteral("1")}});
    frmZekReports w;
    w.txtToDate->setText(QStringLiteral("03/05/2024"));
    w.select(w.optOne);
    ASSERT_EQ(w.VehicleCombo->count(), 1);  // the blank vehicle is left out, 88 is out of range
    EXPECT_EQ(w.VehicleCombo->itemText(0), QStringLiteral("77"));
    EXPECT_EQ(w.VehicleCombo->currentText(), QStringLiteral("77"));
    EXPECT_TRUE(w.VehicleCombo->isEnabled());

    // Transaction option 11 switches to a taxable selection and adds NONTAXABLE as a second entry.
    w.select(w.TransOpt[11]);
    EXPECT_EQ(w.Selection->title(), QStringLiteral("Taxable Selection"));
    w.select(w.optOne);
    EXPECT_EQ(w.VehicleCombo->count(), 2);
    EXPECT_EQ(w.VehicleCombo->itemText(1), QStringLiteral("NONTAXABLE"));

    // Option 8 lists site numbers instead. An empty range leaves the list empty and disabled, but
    // One stays chosen.
    w.select(w.TransOpt[8]);
    EXPECT_EQ(w.lblVehicle->text(), QStringLiteral("Site Number"));
    w.txtfromDate->setText(QStringLiteral("01/01/2020"));
    w.txtToDate->setText(QStringLiteral("01/02/2020"));
    w.select(w.optOne);
    EXPECT_EQ(w.VehicleCombo->count(), 0);  // nothing in that range
    EXPECT_FALSE(w.VehicleCombo->isEnabled());
    EXPECT_TRUE(w.optOne->isChecked());

    // An invalid date sends the choice back to All, re-enables the page boxes and shows the date
    // message.
    w.txtfromDate->setText(QStringLiteral("13/45/2024"));
    w.select(w.optOne);
    EXPECT_TRUE(w.optAll->isChecked());  // a bad range goes back to All
    EXPECT_TRUE(w.chkNewPageAfter->isEnabled());
    EXPECT_EQ(fake.boxTexts().last(), QStringLiteral("Invalid Start Date Format (mm/dd/yyyy)"));
}

// A totalizer export with no type ticked is refused before the engine is used.
TEST_F(WindowTest, ExportFromTheCatalogueTabsReachesTheEngine)
{
    selectSite();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Reports")));
    QFile::copy(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("Reports/Totalizer.rpt")));
    frmZekReports w;
    w.setTab(9);
    w.chkFuelType->setChecked(false);
    w.TotalizerFromDate->setText(QStringLiteral("01/05/2024"));
    w.TotalizerToDate->setText(QStringLiteral("01/31/2024"));
    w.cmdExport->click();
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Please Select A Totalizer Type")}));
    EXPECT_TRUE(engine.calls.isEmpty());
    // The job opens the working copy, report.rpt under the program's Reports folder, and the
    // window shows that path. The save dialog opens on filter 2.
    w.chkFuelPos->setChecked(true);
    fake.queueSaveFileName(path(QStringLiteral("t.txt")));
    w.cmdExport->click();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("OpenPrintJob ") + files::programPath(QStringLiteral("Reports\\report.rpt"))));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("ExportToDisk ") + path(QStringLiteral("t.txt"))));
    EXPECT_EQ(w.lblReportName->text(), files::programPath(QStringLiteral("Reports\\report.rpt")));
    ASSERT_EQ(fake.saveDialogs.size(), 1u);
    EXPECT_EQ(fake.saveDialogs[0].filterIndex, 2);

    fake.clear();
    engine.calls.clear();
    // System1.rpt is absent, so the copy fails with one box naming it and the engine is never
    // called.
    w.setTab(0);
    w.cmdExport->click();  // System1.rpt is missing: no runner
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_TRUE(fake.boxes[0].text.contains(QStringLiteral("System1.rpt")));
    EXPECT_TRUE(engine.calls.isEmpty());
}

// The save dialog offers every file of the program folder: the database, the
// templates and a site's profile (under a name of any kind) are refused,
// naming them, before any engine starts; they stay as they were.
TEST_F(WindowTest, ExportNeverReplacesAFileTheProgramKeeps)
{
    // The site's profile is pointed at Fleet.dat, so a profile under a name of any kind is
    // covered. The three files' bytes are saved to be compared afterwards.
    selectSite();
    testsupport::copyTemplate(templates::kSiteConfigProto, path(QStringLiteral("siteconfig.mdb")));
    db::Database::open(path(QStringLiteral("siteconfig.mdb")))
        .execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'Fleet.dat'"));
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("Profile0.mdb")), path(QStringLiteral("Fleet.dat"))));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Reports")));
    QFile::copy(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("Reports/Totalizer.rpt")));
    QFile::copy(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("Reports/Trans1.rpt")));
    const auto contents = [this](const QString &name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray database = contents(QStringLiteral("Trans.mdb"));
    const QByteArray trans1 = contents(QStringLiteral("Reports/Trans1.rpt"));
    const QByteArray profile = contents(QStringLiteral("Fleet.dat"));
    frmZekReports w;
    w.setTab(9);
    w.chkFuelPos->setChecked(true);
    w.TotalizerFromDate->setText(QStringLiteral("01/05/2024"));
    w.TotalizerToDate->setText(QStringLiteral("01/31/2024"));
    // Each name, including the case variant trans.MDB, must be refused with the working-file text,
    // an exclamation icon and the window's title. The engine is never called.
    for (const QString &name : {QStringLiteral("Trans.mdb"), QStringLiteral("trans.MDB"), QStringLiteral("Reports/Trans1.rpt"),
                                QStringLiteral("Fleet.dat")}) {
        fake.clear();
        engine.calls.clear();
        fake.queueSaveFileName(path(name));
        w.cmdExport->click();
        EXPECT_TRUE(engine.calls.isEmpty()) << name.toStdString();
        ASSERT_EQ(fake.boxes.size(), 1u) << name.toStdString();
        EXPECT_EQ(fake.boxes[0].text, files::refusalText(path(name), files::Refusal::WorkingFile));
        EXPECT_EQ(fake.boxes[0].icon, ui::Icon::Exclamation);
        EXPECT_EQ(fake.boxes[0].title, QStringLiteral("ZEK Reports"));
    }
    // The preview's export asks the same dialog.
    fake.clear();
    // GetExportFileName refuses the same file and returns an empty name.
    fake.queueSaveFileName(path(QStringLiteral("Trans.mdb")));
    EXPECT_EQ(w.GetExportFileName(), QString());
    EXPECT_EQ(fake.boxTexts(), QStringList{files::refusalText(path(QStringLiteral("Trans.mdb")), files::Refusal::WorkingFile)});
    EXPECT_EQ(contents(QStringLiteral("Trans.mdb")), database);
    EXPECT_EQ(contents(QStringLiteral("Reports/Trans1.rpt")), trans1);
    EXPECT_EQ(contents(QStringLiteral("Fleet.dat")), profile);
}

// ShowModal returns only after Finished. The timer fires inside its loop. Hiding for preview hides
// the owner too, and showing again brings both back. After the run, current() is null.
TEST_F(WindowTest, ModalRunSurvivesHidingAndEndsWithFinished)
{
    QWidget owner;
    owner.show();
    bool hiddenAndBack = false;
    QTimer::singleShot(0, [&] {
        frmZekReports *w = frmZekReports::current();
        ASSERT_NE(w, nullptr);
        w->hideForPreview();
        EXPECT_FALSE(owner.isVisible());
        QTimer::singleShot(0, [&, w] {
            w->showAfterPreview();
            hiddenAndBack = w->isVisible() && owner.isVisible();
            w->cmdFinished->click();
        });
    });
    frmZekReports::ShowModal(&owner);
    EXPECT_TRUE(hiddenAndBack);
    EXPECT_EQ(frmZekReports::current(), nullptr);
}

// Enter in a date box presses no button; Escape ends the run as the close box does.
TEST_F(WindowTest, EscapeEndsTheModalRunAndEnterPressesNoButton)
{
    // Return sent to the date box's line edit must open no box, no save dialog and no engine call.
    // Escape sent to the window then ends the run.
    QWidget owner;
    owner.show();
    bool openAfterEnter = false;
    QTimer::singleShot(0, [&] {
        frmZekReports *w = frmZekReports::current();
        ASSERT_NE(w, nullptr);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w->txtfromDate->lineEdit(), &enter);
        openAfterEnter = w->isVisible() && fake.boxes.empty() && fake.saveDialogs.empty() && engine.calls.isEmpty();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &escape);
    });
    frmZekReports::ShowModal(&owner);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(frmZekReports::current(), nullptr);
}

} // namespace
