// The report runners: the transaction selection and date formulas as one
// table of settings, the runners' calls through the window with the recording
// engine, and every shipped template run on a small fixture.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportCatalogue.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRunners.h"
#include "reports/ReportState.h"
#include "reports/ShippedReports.h"
#include "reports/frmZekReports.h"
#include "state/SharedState.h"
#include "platform/ui/MaskedEdit.h"
#include "tests/support/FakePrintEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

using namespace reports;
using namespace reporttest;

namespace {

// Every transaction selection starts with this guard against rows without a numeric date, as each
// expected text below shows.
const QString kPrefix = QStringLiteral("NOT Isnull({Transactions.Numeric Date}) And ");

TEST(TransactionSettingsTest, SelectionsAndDateFormulas)
{
    // January 15 to 31, 2024, given as yyyymmdd numbers for the selections and as mm/dd/yyyy text
    // for the date formulas.
    TransactionInputs base;
    base.fromDate = 20240115;
    base.toDate = 20240131;
    base.fromText = QStringLiteral("01/15/2024");
    base.toText = QStringLiteral("01/31/2024");
    const QString range = QStringLiteral("{Transactions.Numeric Date} >=20240115 AND {Transactions.Numeric Date} <=20240131");
    // A named change to the base inputs and the expected selections for preview and print; an
    // empty print selection means it is expected to equal the preview one.
    struct Case {
        const char *name;
        std::function<void(TransactionInputs &)> set;
        QString preview, print;  // selections
    };
    // With times on one day, both bounds apply to that day. Over several days, the start time
    // limits the first day, the end time the last, and the days between need no time. A blank
    // value is left out of the preview selection but kept in the print one. Quotes in a value are
    // doubled. For option 11 only a trimmed upper-case TAXABLE maps to "1"; lower case and
    // NONTAXABLE give "0". Without One, a value is ignored.
    const std::vector<Case> cases = {
        {"dates only", [](TransactionInputs &) {}, kPrefix + range, kPrefix + range},
        {"one day with times",
         [](TransactionInputs &i) {
             i.toDate = 20240115;
             i.timeRange = true;
             i.startTime = 800;
             i.endTime = 1730;
         },
         kPrefix + QStringLiteral("(({Transactions.Numeric Date} =20240115 AND {Transactions.Numeric Time} >=800) AND "
                                  "({Transactions.Numeric Date} =20240115 AND {Transactions.Numeric Time} <=1730))"),
         {}},
        {"days with times",
         [](TransactionInputs &i) {
             i.timeRange = true;
             i.startTime = 830;
             i.endTime = 1700;
         },
         kPrefix + QStringLiteral("(({Transactions.Numeric Date} =20240115 AND {Transactions.Numeric Time} >=830) OR "
                                  "({Transactions.Numeric Date} =20240131 AND {Transactions.Numeric Time} <=1700) OR "
                                  "({Transactions.Numeric Date} >20240115 AND {Transactions.Numeric Date} <20240131))"),
         {}},
        {"one blank value",
         [](TransactionInputs &i) {
             i.one = true;
             i.value = QStringLiteral("  ");
         },
         kPrefix + range, kPrefix + range + QStringLiteral(" AND {Transactions.Vehicle} =\"  \"")},
        {"one with a quote",
         [](TransactionInputs &i) {
             i.one = true;
             i.value = QStringLiteral("1\" OR \"1\"=\"1");
         },
         kPrefix + range + QStringLiteral(" AND {Transactions.Vehicle} =\"1\"\" OR \"\"1\"\"=\"\"1\""), {}},
        {"TAXABLE",
         [](TransactionInputs &i) {
             i.one = true, i.option = 11, i.value = QStringLiteral(" TAXABLE ");
         },
         kPrefix + range + QStringLiteral(" AND {Transactions.Tax/No Tax} =\"1\""), {}},
        {"taxable",
         [](TransactionInputs &i) {
             i.one = true, i.option = 11, i.value = QStringLiteral("taxable");
         },
         kPrefix + range + QStringLiteral(" AND {Transactions.Tax/No Tax} =\"0\""), {}},
        {"NONTAXABLE",
         [](TransactionInputs &i) {
             i.one = true, i.option = 11, i.value = QStringLiteral("NONTAXABLE");
         },
         kPrefix + range + QStringLiteral(" AND {Transactions.Tax/No Tax} =\"0\""), {}},
        {"All with a value",
         [](TransactionInputs &i) { i.value = QStringLiteral("5"); }, kPrefix + range, {}},
    };
    for (const auto &c : cases) {
        TransactionInputs in = base;
        c.set(in);
        // Each case is built for preview (true) and for print (false), since the two can differ,
        // as in the blank-value case.
        EXPECT_EQ(TransactionSettings(in, true).selection, c.preview) << c.name;
        EXPECT_EQ(TransactionSettings(in, false).selection, c.print.isEmpty() ? c.preview : c.print) << c.name;
    }
    // Field named by each option index 0 through 12; options 7 and 8 both select on Site Number.
    const char *fields[] = {"Vehicle", "Driver", "Vehicle Department", "Driver Department", "Termination Code",
                            "Card/Key Number", "Card/Key Number 2", "Site Number", "Site Number", "Fueling Position",
                            "Miscellaneous", "Tax/No Tax", "FuelType"};
    for (int o = 0; o < 13; ++o) {
        TransactionInputs in = base;
        in.one = true;
        in.option = o;
        in.value = QStringLiteral("007");
        // For the tax option (11), the value 007 is not TAXABLE, so the selection compares with
        // "0"; other options use the value as typed.
        const QString v = o == 11 ? QStringLiteral("0") : QStringLiteral("007");
        EXPECT_EQ(*TransactionSettings(in, false).selection,
                  kPrefix + range + QStringLiteral(" AND {Transactions.%1} =\"%2\"").arg(QLatin1String(fields[o]), v))
            << o;
    }
    // With a time range, the time texts are joined to the date texts in the FromDate and ToDate
    // formulas.
    TransactionInputs timed = base;
    timed.timeRange = true;
    timed.timeFromText = QStringLiteral("08:30");
    timed.timeToText = QStringLiteral("17:00");
    const auto f = TransactionSettings(timed, false).formulas;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].text, QStringLiteral("\"01/15/2024 08:30\""));
    EXPECT_EQ(f[1].text, QStringLiteral("\"01/31/2024 17:00\""));
    EXPECT_TRUE(f[0].check);
    EXPECT_FALSE(f[1].check);  // print and export check only FromDate
    // The preview form checks ToDate as well.
    EXPECT_TRUE(TransactionSettings(timed, true).formulas[1].check);
    // Without a time range, the formula holds the date alone.
    EXPECT_EQ(TransactionSettings(base, true).formulas[0].text, QStringLiteral("\"01/15/2024\""));
}

// The runners through the window, with the recording engine.
class RunnerTest : public ReportFolder {
protected:
    // Fixes today's date and writes the shipped templates into the Reports folder. Two
    // transactions on January 15 and 31 give the date range the export test expects. The recording
    // engine is installed in place of the current one, kept for TearDown, and given FromDate and
    // ToDate formulas so the runners find them.
    void SetUp() override
    {
        ReportFolder::SetUp();
        ResetSharedState();
        CurrentSite = SiteDescription = QStringLiteral("Main");
        SiteDbName = QStringLiteral("Site1.mdb");
        ProfileDbName = QStringLiteral("Profile0.mdb");
        setReportToday(QDate(2024, 6, 30));
        QString error;
        ASSERT_TRUE(writeShippedReports(path(QStringLiteral("Reports")), &error)) << error.toStdString();
        addTransactions({{QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("010"), 20240115, 800, QStringLiteral("1"), QStringLiteral("1")},
                         {QStringLiteral("0002"), QStringLiteral("2"), QStringLiteral("020"), 20240131, 800, QStringLiteral("1"), QStringLiteral("1")}});
        m_previousEngine = setPrintEngine(&engine);
        printers.entries = {{QStringLiteral("Laser"), QStringLiteral("Desk"), true}};
        engine.formulas = {{QStringLiteral("FromDate"), QString()}, {QStringLiteral("ToDate"), QString()}};
    }
    // Puts back the engine that was installed before and clears the fixed date before the folder
    // is removed.
    void TearDown() override
    {
        setPrintEngine(m_previousEngine);
        setReportToday(QDate());
        ReportFolder::TearDown();
    }
    // Only the setting calls and the export, the part of a run whose order the export test
    // compares.
    QStringList setCalls() const
    {
        QStringList out;
        for (const QString &c : engine.calls)
            if (c.startsWith(QLatin1String("Set")) || c.startsWith(QLatin1String("ExportToDisk")))
                out << c;
        return out;
    }
    testsupport::FakePrintEngine engine;
    testsupport::ScopedFakePrinters printers;
    PrintEngine *m_previousEngine = nullptr;
};

TEST_F(RunnerTest, TransactionExportOnTheArchiveWithOneValue)
{
    // The archive option reads from a copy of the transaction file under the archive name.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("archive.mdb"))));
    frmZekReports w;
    w.select(w.optArchiveDB);
    // Option index 7 selects on Site Number and, as the working copy shows, uses Trans8.rpt.
    w.select(w.TransOpt[7]);
    w.select(w.optOne);
    w.VehicleCombo->setEditText(QStringLiteral("001"));
    w.chkNewPageAfter->setChecked(true);  // no effect on an export
    fake.queueSaveFileName(path(QStringLiteral("out")));
    w.cmdExport->click();
    // The runner opens a working copy of the template under this name, checked below by its
    // content.
    const QString working = files::programPath(QStringLiteral("Reports\\report.rpt"));
    EXPECT_EQ(engine.calls.first(), QStringLiteral("OpenEngine"));
    // Table location, selection, both date formulas, then the export, in that order; the dates
    // match the span of the two fixture transactions, and the One value narrows the selection to
    // site 001.
    EXPECT_EQ(setCalls(),
              QStringList({QStringLiteral("SetNthTableLocation 0 ") + files::programPath(QStringLiteral("archive.mdb")),
                           QStringLiteral("SetSelectionFormula ") + kPrefix
                               + QStringLiteral("{Transactions.Numeric Date} >=20240115 AND {Transactions.Numeric Date} "
                                                "<=20240131 AND {Transactions.Site Number} =\"001\""),
                           QStringLiteral("SetFormula FromDate \"01/15/2024\""),
                           QStringLiteral("SetFormula ToDate \"01/31/2024\""),
                           QStringLiteral("ExportToDisk ") + path(QStringLiteral("out"))}));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("OpenPrintJob ") + working));
    EXPECT_EQ(engine.calls.last(), QStringLiteral("CloseEngine"));
    // No section format is read, which is why the page option has no effect on an export.
    EXPECT_FALSE(engine.called(QStringLiteral("GetSectionFormat")));
    QFile copy(working);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("Grouped By Site Number"));  // Trans8.rpt
}

TEST_F(RunnerTest, TransactionExportCancelAndEngineFailure)
{
    frmZekReports w;
    // No save name is queued, so the save dialog counts as cancelled and the engine is not even
    // opened.
    w.cmdExport->click();  // the save dialog cancelled
    EXPECT_TRUE(engine.calls.isEmpty());
    engine.engineStarts = false;
    fake.queueSaveFileName(path(QStringLiteral("out")));
    // When the engine fails to start, the export stops right after OpenEngine.
    w.cmdExport->click();
    EXPECT_EQ(engine.callNames(), QStringList({"OpenEngine"}));
    EXPECT_FALSE(fake.ended());  // an export never ends the program
}

TEST_F(RunnerTest, TransactionPrintWithPageOptionsAndPrinterCancel)
{
    frmZekReports w;
    w.TimeFrom->setText(QStringLiteral("08:00"));
    w.TimeTo->setText(QStringLiteral("17:30"));
    w.chkResetPageAfter->setChecked(true);
    // The group footer section is reported as one flag on and one off before the reset option is
    // applied.
    engine.sections[kGroupFooterSection] = {true, false};
    // The options dialog is cancelled and then registers the handler for the printer dialog that
    // follows it, which is cancelled too.
    whenModal([](QWidget &o) {
        static_cast<frmOptions &>(o).cmdCancel->click();
        whenModal([](QWidget &p) { static_cast<frmSelectPrinter &>(p).cmdCancel->click(); });
    });
    w.cmdPrint->click();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SetFormula FromDate \"01/15/2024 08:00\"")));
    // The first flag stays on and the reset flag is set.
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SetSectionFormat 5000 1 1")));  // kept on, reset set
    EXPECT_FALSE(engine.called(QStringLiteral("StartPrintJob")));
    // A cancelled options dialog still lets the run go on to the printer choice; only the printer
    // cancel stops it.
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Cancel was pressed - no changes will be made to the print frmOptions"),
                                            QStringLiteral("Cancel was pressed on the Select Printer form. The report will not be printed.")}));
    EXPECT_EQ(engine.calls.last(), QStringLiteral("CloseEngine"));

    engine.calls.clear();
    w.chkResetPageAfter->setChecked(false);
    // Both dialogs accepted this time, with both page boxes clear.
    whenModal([](QWidget &o) {
        static_cast<frmOptions &>(o).cmdOk->click();
        whenModal([](QWidget &p) { static_cast<frmSelectPrinter &>(p).cmdPrint->click(); });
    });
    w.cmdPrint->click();
    EXPECT_FALSE(engine.called(QStringLiteral("GetSectionFormat")));  // both boxes clear: untouched
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SelectPrinter Laser 2")));
    // The printer choice reaches SelectPrinter with the one installed printer, and the job starts.
    EXPECT_TRUE(engine.called(QStringLiteral("StartPrintJob")));
}

// A print the queue refuses shows as the failure it is, with the print
// system's reason, where a good print shows nothing.
TEST_F(RunnerTest, APrintTheQueueRefusesIsShownAsAFailure)
{
    // A real engine, so the fake printers' refusal reaches the print path.
    ReportEngine real;
    setPrintEngine(&real);
    // Output for Laser goes to this PDF file in the test folder.
    printers.pdfFiles[QStringLiteral("Laser")] = path(QStringLiteral("out.pdf"));
    frmZekReports w;
    // The same window prints twice: once taken by the queue and once refused with the reason set
    // below.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        fake.clear();
        printers.documents.clear();
        printers.refusal = refused ? QStringLiteral("Destination \"Laser\" is not accepting jobs.") : QString();
        whenModal([](QWidget &o) {
            static_cast<frmOptions &>(o).cmdOk->click();
            whenModal([](QWidget &p) { static_cast<frmSelectPrinter &>(p).cmdPrint->click(); });
        });
        w.cmdPrint->click();
        // The fake printers record each document's outcome; one document per pass is expected.
        EXPECT_EQ(printers.documents, QStringList(refused ? QStringLiteral("Refused") : QStringLiteral("Submitted")));
        if (!refused) {
            EXPECT_TRUE(fake.boxes.empty());
            continue;
        }
        ASSERT_EQ(fake.boxes.size(), 1u);
        EXPECT_EQ(fake.boxes[0].text,
                  QStringLiteral("The printer Laser did not take the document: Destination \"Laser\" is not accepting jobs.\n"));
        EXPECT_EQ(fake.boxes[0].title, QStringLiteral("An Error Has Occurred!"));
    }
}

TEST_F(RunnerTest, EngineThatDoesNotStartEndsThePrintRun)
{
    frmZekReports w;
    // Unlike an export, a print whose engine cannot start ends the program after its critical box.
    engine.engineStarts = false;
    w.cmdPrint->click();
    EXPECT_TRUE(fake.ended());
    EXPECT_EQ(fake.boxTexts(), QStringList({QStringLiteral("Could not start the print engine. Execution must halt.")}));
}

TEST_F(RunnerTest, CatalogueExportOfTheTotalizer)
{
    frmZekReports w;
    w.setTab(2);
    w.setTab(9);  // the heading of the Vehicle tab is not built until a report runs there
    // Totalizer date range typed into the tab's own date fields.
    w.TotalizerFromDate->setText(QStringLiteral("01/05/2024"));
    w.TotalizerToDate->setText(QStringLiteral("01/31/2024"));
    // The template's formula names as the engine reports them, including Todate in this case.
    engine.formulas = {{QStringLiteral("SiteName"), QString()}, {QStringLiteral("FromDate"), QString()},
                       {QStringLiteral("Todate"), QString()}};
    fake.queueSaveFileName(path(QStringLiteral("tot.txt")));
    w.cmdExport->click();
    // The totalizer reads from the transaction file.
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SetNthTableLocation 0 ") + files::programPath(QStringLiteral("trans.mdb"))));
    // The SiteName formula gets an empty literal, since the heading has not been built on this
    // tab.
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SetFormula SiteName \"\"")));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("SetFormula Todate \"01/31/2024\"")));
}

// A profile name that leads out of the program folder: the Card tab's refresh
// of the expiry dates writes nothing there, and its reports read nothing there.
TEST_F(RunnerTest, AProfileNameThatLeavesTheFolderIsNeitherWrittenNorRead)
{
    // A temporary folder outside the program folder holds a profile database with one card, and
    // its bytes are saved to compare after the tab and export run.
    QTemporaryDir outside;
    const QString outsideFile = QDir(outside.path()).filePath(QStringLiteral("o.mdb"));
    testsupport::copyTemplate(templates::kProfileProto, outsideFile);
    db::Database::open(outsideFile).execute(
        QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Expiration Date\", \"Numeric Date\") VALUES (?, ?, ?)"),
        {QStringLiteral("00001"), QStringLiteral("12/31/49"), 0});
    const auto bytes = [&] {
        QFile f(outsideFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    // A relative name that climbs out of the program folder into the temporary one.
    ProfileDbName = QStringLiteral("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/o.mdb");

    frmZekReports w;
    // The tab still switches, but with one box; the check looks only for 3024 in its text.
    w.setTab(CardTab);
    EXPECT_EQ(w.currentTab(), int(CardTab));
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_TRUE(fake.boxes[0].text.contains(QStringLiteral("3024"))) << fake.boxes[0].text.toStdString();

    fake.clear();
    engine.calls.clear();
    fake.queueSaveFileName(path(QStringLiteral("card.txt")));
    // The export shows one box and never points a table or exports; the print job is still closed.
    w.cmdExport->click();
    ASSERT_EQ(fake.boxes.size(), 1u) << fake.boxTexts().join('|').toStdString();
    EXPECT_TRUE(fake.boxes[0].text.contains(QStringLiteral("3024"))) << fake.boxes[0].text.toStdString();
    for (const QString &call : engine.calls) {
        EXPECT_FALSE(call.startsWith(QLatin1String("SetNthTableLocation"))) << call.toStdString();
        EXPECT_FALSE(call.startsWith(QLatin1String("ExportToDisk"))) << call.toStdString();
    }
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("ClosePrintJob")));
    // Neither the export file nor the outside database is changed.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("card.txt"))));
    EXPECT_EQ(bytes(), before);
}

TEST_F(RunnerTest, PreviewShowsTheSameWindowAgainWhenClosed)
{
    QWidget owner;
    owner.show();
    // A real engine, so the preview shows real pages of the shipped template.
    ReportEngine real;
    setPrintEngine(&real);
    QStringList firstPage;
    bool sameWindowBack = false;
    // Fires inside the report window's modal loop; it queues the next step before clicking
    // Preview, so that step runs inside the preview's own loop.
    QTimer::singleShot(0, [&] {
        frmZekReports *w = frmZekReports::current();
        ASSERT_NE(w, nullptr);
        QTimer::singleShot(0, [&, w] {
            // In the preview: the windows are hidden, page 1 is shown.
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("ReportPreview") && t->isVisible()) {
                    // Page 1 as the real engine laid it out, read while its preview window is
                    // visible.
                    if (const Page *p = real.shownPage(1))
                        firstPage = pageTextLines(*p);
                }
            EXPECT_FALSE(w->isVisible());
            EXPECT_FALSE(owner.isVisible());
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *panel = qobject_cast<frmPreviewButtons *>(t); panel && panel->isVisible())
                    panel->cmdPreviewButton[9]->click();
            // Queued after Close, so by the time it runs the test expects the same report window
            // and its owner to be shown again; Finished then ends ShowModal.
            QTimer::singleShot(0, [&, w] {
                sameWindowBack = frmZekReports::current() == w && w->isVisible() && owner.isVisible();
                w->cmdFinished->click();
            });
        });
        w->cmdPreview->click();
    });
    frmZekReports::ShowModal(&owner);
    // The first page heads with the vehicle grouping and holds the first transaction number.
    ASSERT_GE(firstPage.size(), 3);
    EXPECT_TRUE(firstPage[0].startsWith(QStringLiteral("Grouped By Vehicle Number")));
    EXPECT_TRUE(firstPage.join(QLatin1Char('\n')).contains(QStringLiteral("0001")));
    EXPECT_TRUE(sameWindowBack);
}

// Every shipped template over a fixture, as the runners set it up.
class ShippedTemplatesTest : public ReportFolder {
protected:
    // Fills the profile and site databases with rows whose dates fall before, on or after the
    // fixed today of June 30, 2024. A flag given as "-1" becomes true. The Vehicle Class table is
    // emptied first so only the three classes below exist. Two totalizer rows fall in January and
    // one in February, outside the range used in run.
    void SetUp() override
    {
        ReportFolder::SetUp();
        testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site1.mdb")));
        db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
        // Card number, type, expiry text and its yyyymmdd number; 00003 has no real date and
        // number 0.
        const char *cards[][4] = {{"00001", "1, Vehicle", "12/31/49", "20491231"}, {"00002", "2, Driver", "01/01/20", "20200101"},
                                  {"00003", "3, Vehicle", "00/00/00", "0"}, {"00004", "4, Driver", "06/30/24", "20240630"}};
        for (const auto &c : cards)
            p.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", \"Expiration Date\", \"Numeric Date\") VALUES (?, ?, ?, ?)"),
                      {QString::fromLatin1(c[0]), QString::fromLatin1(c[1]), QString::fromLatin1(c[2]), QString::fromLatin1(c[3]).toInt()});
        const char *vehicles[][6] = {{"V1", "C1", "120", "100", "D1", "-1"}, {"V2", "C2", "50", "100", "D2", "0"},
                                     {"V3", "C1", "500", "0", "D1", "0"}};
        for (const auto &v : vehicles)
            p.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Class\", \"Previous Odometer\", "
                                     "\"Maintenance Odometer\", \"Department Number\", \"Global\") VALUES (?, ?, ?, ?, ?, ?)"),
                      {QString::fromLatin1(v[0]), QString::fromLatin1(v[1]), QString::fromLatin1(v[2]), QString::fromLatin1(v[3]),
                       QString::fromLatin1(v[4]), QString::fromLatin1(v[5]) == QLatin1String("-1")});
        const char *drivers[][4] = {{"R1", "D1", "1111", "-1"}, {"R2", "D2", "2222", "0"}};
        for (const auto &d : drivers)
            p.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\", \"Security Number\", \"Global\") VALUES (?, ?, ?, ?)"),
                      {QString::fromLatin1(d[0]), QString::fromLatin1(d[1]), QString::fromLatin1(d[2]), QString::fromLatin1(d[3]) == QLatin1String("-1")});
        const char *depts[][5] = {{"D1", "Roads", "-1", "0", "20200101"}, {"D2", "Parks", "-1", "50", "0"}, {"D3", "Water", "0", "0", "20300101"}};
        for (const auto &d : depts)
            p.execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\", \"Allocation On\", "
                                     "\"Allocation\", \"Numeric Date\") VALUES (?, ?, ?, ?, ?)"),
                      {QString::fromLatin1(d[0]), QString::fromLatin1(d[1]), QString::fromLatin1(d[2]) == QLatin1String("-1"),
                       QString::fromLatin1(d[3]), QString::fromLatin1(d[4]).toInt()});
        p.execute(QStringLiteral("DELETE FROM \"Vehicle Class\""));
        // C1 expires on the fixed today, C2 has no date, and C3 expires later.
        const std::pair<const char *, int> classes[] = {{"C1", 20240630}, {"C2", 0}, {"C3", 20300101}};
        for (const auto &[c, n] : classes)
            p.execute(QStringLiteral("INSERT INTO \"Vehicle Class\" (\"Vehicle Class\", \"Numeric Date\") VALUES (?, ?)"),
                      {QString::fromLatin1(c), n});
        db::Database s = db::Database::open(path(QStringLiteral("Site1.mdb")));
        // All existing fuel types are made active before fuel type 002 is added as inactive.
        s.execute(QStringLiteral("UPDATE \"Fueltype\" SET \"Active\" = -1"));
        s.execute(QStringLiteral("INSERT INTO \"Fueltype\" (\"Fueltype\", \"Active\") VALUES ('002', 0)"));
        s.execute(QStringLiteral("INSERT INTO \"FuelPos\" (\"Fueling Position\", \"Active\") VALUES ('01', -1)"));
        s.execute(QStringLiteral("INSERT INTO \"FuelPos\" (\"Fueling Position\", \"Active\") VALUES ('02', 0)"));
        // Three transactions whose quantities add to 16.00 and sales to 46.75, the totals the
        // transaction tests expect.
        addTransactions({{QStringLiteral("0001"), QStringLiteral("V1"), QStringLiteral("D1"), 20240115, 800, QStringLiteral("10.5"), QStringLiteral("30.25")},
                         {QStringLiteral("0002"), QStringLiteral("V2"), QStringLiteral("D2"), 20240116, 900, QStringLiteral("4"), QStringLiteral("12"), QStringLiteral("0")},
                         {QStringLiteral("0003"), QStringLiteral("V1"), QStringLiteral("D1"), 20240117, 1000, QStringLiteral("1.5"), QStringLiteral("4.5")}});
        db::Database t = db::Database::open(path(QStringLiteral("Trans.mdb")));
        const char *totals[][3] = {{"2024-01-10 08:00:00", "FuelType", "001"}, {"2024-01-11 08:00:00", "Department", "D1"},
                                   {"2024-02-10 08:00:00", "FuelType", "001"}};
        for (const auto &r : totals)
            t.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", \"Table Name\", "
                                     "\"Table ID\", \"Totalizer 1\") VALUES ('001', '01', ?, ?, ?, '123')"),
                      {QString::fromLatin1(r[0]), QString::fromLatin1(r[1]), QString::fromLatin1(r[2])});
    }
    // The export text of a template as the runners set it up.
    QString run(const ShippedReport &r, int tab, int option)
    {
        // Copy of the template, so the shared shipped list is not changed.
        ReportTemplate t = r.report;
        // Database picked by tab: 8 and 9 use the transaction file, 0, 6 and 7 the site file, all
        // others the profile file.
        const QString db = tab == 8 || tab == 9 ? QStringLiteral("Trans.mdb")
                           : (tab == 0 || tab == 6 || tab == 7) ? QStringLiteral("Site1.mdb") : QStringLiteral("Profile0.mdb");
        for (auto &tb : t.tables)
            tb.location = path(db);
        // Tab 8 takes its selection from the transaction settings in print form over January 2024;
        // other tabs take it from the catalogue settings, and only when those return one.
        if (tab == 8) {
            TransactionInputs in;
            in.fromDate = 20240101;
            in.toDate = 20240131;
            in.option = option;
            t.selection = *TransactionSettings(in, false).selection;
        } else {
            CatalogueInputs in;
            in.tab = tab;
            in.option = option;
            in.today = QDate(2024, 6, 30);
            in.totalizerFrom = QStringLiteral("01/01/2024");
            in.totalizerTo = QStringLiteral("01/31/2024");
            in.fuelType = true;
            in.department = true;
            if (auto s = CatalogueSettings(in).selection)
                t.selection = *s;
        }
        // Laid out with the same fixed date, and the lambda returns true for every page, so the
        // text of all pages is joined.
        ReportLayout layout(t, QDate(2024, 6, 30));
        QStringList lines;
        layout.forEachPage([&](const Page &p) {
            lines << pageTextLines(p);
            return true;
        });
        return lines.join(QLatin1Char('\n'));
    }
};

TEST_F(ShippedTemplatesTest, EveryTemplateRunsAndShowsItsRows)
{
    struct Case {
        const char *file;
        int tab, option;
        // Texts each template's output must contain and must not contain for the fixture rows.
        QStringList in, out;
    } cases[] = {
        {"System1.rpt", 0, 0, {"Total Records  1"}, {}},
        {"cardkey1.rpt", 1, 0, {"00001", "00002", "00003", "00004"}, {}},
        {"cardkey2.rpt", 1, 1, {"00001", "00003"}, {"00002", "00004"}},
        {"cardkey3.rpt", 1, 2, {"00002", "00004", "Card Type:"}, {"00001", "00003"}},
        {"cardkey4.rpt", 1, 3, {"00001", "00003", "00004"}, {"00002"}},
        {"cardkey5.rpt", 1, 4, {"00002"}, {"00001", "00003", "00004"}},
        {"vehicle1.rpt", 2, 0, {"V1", "V2", "V3"}, {}},
        {"vehicle2.rpt", 2, 1, {"V1", "Roads", "Parks"}, {}},
        {"vehicle3.rpt", 2, 2, {"V1"}, {"V2", "V3"}},
        {"vehicle4.rpt", 2, 3, {"V1"}, {"V2", "V3"}},
        {"vehicle5.rpt", 2, 4, {"Vehicle Class:", "C1", "V3"}, {}},
        {"vehicle6.rpt", 2, 5, {"Department Number:", "V2"}, {}},
        {"driver1.rpt", 3, 0, {"R1", "R2"}, {"1111"}},
        {"driver2.rpt", 3, 1, {"R1"}, {"R2"}},
        {"driver3.rpt", 3, 2, {"R1", "Roads", "Parks"}, {}},
        {"driver4.rpt", 3, 3, {"Department:", "R2"}, {}},
        {"driver5.rpt", 3, 0, {"R1", "1111", "2222"}, {}},
        {"vehicleclass1.rpt", 4, 0, {"C1", "C2", "C3"}, {}},
        {"vehicleclass2.rpt", 4, 1, {"C1"}, {"C2", "C3"}},  // expiring today counts as expired
        {"department1.rpt", 5, 0, {"Roads", "Parks", "Water"}, {}},
        {"department2.rpt", 5, 1, {"Roads", "Parks"}, {"Water"}},
        {"department3.rpt", 5, 2, {"Roads"}, {"Parks", "Water"}},
        {"department4.rpt", 5, 3, {"Roads"}, {"Parks", "Water"}},
        {"FuelType1.rpt", 6, 0, {"001", "002"}, {}},
        {"FuelType2.rpt", 6, 1, {"002"}, {"001  "}},
        {"fuelpos1.rpt", 7, 0, {"01", "02"}, {}},
        {"fuelpos2.rpt", 7, 1, {"02   False"}, {"01   True"}},
        {"Totalizer.rpt", 9, 0, {"Table Name:", "Department", "01/11/2024", "Total Records  2"}, {"02/10/2024"}},
    };
    // Shipped templates by file name; a duplicate name would shrink the map below the 54 expected.
    std::map<QString, const ShippedReport *> byName;
    for (const auto &r : shippedReports())
        byName[r.fileName] = &r;
    EXPECT_EQ(byName.size(), 54u);
    for (const auto &c : cases) {
        const QString file = QString::fromLatin1(c.file);
        ASSERT_TRUE(byName.count(file)) << c.file;
        const QString text = run(*byName[file], c.tab, c.option);
        // The first line of each output is the template's own title.
        EXPECT_TRUE(text.startsWith(byName[file]->report.title)) << c.file;
        for (const QString &s : c.in)
            EXPECT_TRUE(text.contains(s)) << c.file << " lacks " << s.toStdString() << "\n" << text.toStdString();
        for (const QString &s : c.out)
            EXPECT_FALSE(text.contains(s)) << c.file << " has " << s.toStdString() << "\n" << text.toStdString();
    }
    // driver5 is driver1 with the Security Number.
    ReportTemplate d1 = byName[QStringLiteral("driver1.rpt")]->report;
    ReportTemplate d5 = byName[QStringLiteral("driver5.rpt")]->report;
    ASSERT_EQ(d5.details.items.size(), d1.details.items.size() + 1);
    EXPECT_EQ(d5.details.items.back().text, QStringLiteral("Driver.Security Number"));
}

TEST_F(ShippedTemplatesTest, TransactionReportsTotalTheirGroups)
{
    std::map<QString, const ShippedReport *> byName;
    for (const auto &r : shippedReports())
        byName[r.fileName] = &r;
    // Templates 1 to 13 are the full forms of options 0 to 12 and 14 to 26 the summaries.
    for (int o = 0; o < 13; ++o) {
        const QString full = run(*byName[QStringLiteral("Trans%1.rpt").arg(o + 1)], 8, o);
        const QString summary = run(*byName[QStringLiteral("Trans%1.rpt").arg(o + 14)], 8, o);
        EXPECT_TRUE(full.contains(QStringLiteral("0003"))) << o;            // details
        // 01/17/2024 is the third transaction's date, which shows only in detail lines.
        EXPECT_FALSE(summary.contains(QStringLiteral("01/17/2024"))) << o;  // no details
        for (const QString &t : {full, summary}) {
            // The last line is the report total: 3 transactions, 10.5 + 4 + 1.5 = 16.00, and 30.25
            // + 12 + 4.5 = 46.75.
            const QString last = t.section(QLatin1Char('\n'), -1);
            EXPECT_TRUE(last.startsWith(QStringLiteral("Report Total"))) << o;
            EXPECT_TRUE(last.contains(QStringLiteral(" 3 "))) << o << last.toStdString();
            EXPECT_TRUE(last.contains(QStringLiteral("16.00"))) << o << last.toStdString();
            EXPECT_TRUE(last.contains(QStringLiteral("46.75"))) << o << last.toStdString();
        }
    }
    const QString byVehicle = run(*byName[QStringLiteral("Trans1.rpt")], 8, 0);
    // The group total line must put its label at column 0 and the vehicle at column 26.
    EXPECT_TRUE(byVehicle.contains(line({{0, "Total Vehicle Number"}, {26, "V1"}})));
    const QString bySite = run(*byName[QStringLiteral("Trans9.rpt")], 8, 8);
    EXPECT_TRUE(bySite.contains(QStringLiteral("Total Fueling Position")));
    EXPECT_TRUE(bySite.contains(QStringLiteral("Total Unit Number")));
}

TEST(ShippedTemplateLayoutTest, EveryLineEndsInsideTheRightMargin)
{
    // The templates' own margins are the defaults an operator starts from.
    const PageSetup defaults;
    ASSERT_EQ(shippedReports().size(), 54u);
    for (const ShippedReport &r : shippedReports()) {
        const PageSetup &p = r.report.page;
        EXPECT_EQ(p.leftMargin, defaults.leftMargin) << r.fileName.toStdString();
        EXPECT_EQ(p.rightMargin, defaults.rightMargin) << r.fileName.toStdString();
        // Printable width of the line: the page width less both margins.
        const int line = p.pageWidth() - p.leftMargin - p.rightMargin;
        std::vector<const ReportSection *> sections = {&r.report.reportHeader, &r.report.pageHeader, &r.report.details,
                                                       &r.report.reportFooter, &r.report.pageFooter};
        for (const auto &s : r.report.groupHeaders)
            sections.push_back(&s);
        for (const auto &s : r.report.groupFooters)
            sections.push_back(&s);
        int widest = 0;
        // The widest right edge, x plus width, over all items of every section including each
        // group header and footer.
        for (const ReportSection *s : sections)
            for (const ReportItem &i : s->items)
                widest = std::max(widest, i.x + i.width);
        EXPECT_LE(widest, line) << r.fileName.toStdString();
    }
}

TEST_F(ShippedTemplatesTest, SummariesHeadTheirTotalsAndNameTheOuterGroups)
{
    std::map<QString, const ShippedReport *> byName;
    for (const auto &r : shippedReports())
        byName[r.fileName] = &r;
    for (int o = 0; o < 13; ++o) {
        // The summary's third line holds the column headings and its last the report total.
        const QStringList lines = run(*byName[QStringLiteral("Trans%1.rpt").arg(o + 14)], 8, o).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 4) << o;
        // Each heading ends where the numbers under it end.
        const QString &headings = lines[2];
        const QString &total = lines.last();
        for (const char *h : {"Transactions", "Quantity", "Sale"}) {
            // One past the heading's last character. If the heading is missing, indexOf gives -1
            // and end falls below the heading length, so the next assertion fails; a heading at
            // column 0 fails it too.
            const qsizetype end = headings.indexOf(QLatin1String(h)) + qsizetype(qstrlen(h));
            ASSERT_GT(end, qsizetype(qstrlen(h))) << o << " " << h << "\n" << headings.toStdString();
            ASSERT_LE(end, total.size()) << o;
            // The total's last digit sits right under the heading's last letter, with a space or
            // the line end after it.
            EXPECT_NE(total[end - 1], QLatin1Char(' ')) << o << " " << h << "\n" << headings.toStdString() << "\n" << total.toStdString();
            EXPECT_TRUE(end == total.size() || total[end] == QLatin1Char(' ')) << o << " " << h;
        }
    }
    // Site, unit and position: each total stands under the headers of its
    // site and unit.
    const QStringList nested = run(*byName[QStringLiteral("Trans22.rpt")], 8, 8).split(QLatin1Char('\n')).mid(4);
    ASSERT_GE(nested.size(), 6);
    EXPECT_TRUE(nested[0].startsWith(QStringLiteral("Site Number:"))) << nested.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(nested[0].endsWith(QStringLiteral("001")));
    EXPECT_TRUE(nested[1].startsWith(QStringLiteral("Unit Number:")));
    EXPECT_TRUE(nested[1].endsWith(QStringLiteral("01")));
    EXPECT_TRUE(nested[2].startsWith(QStringLiteral("Total Fueling Position")));
    EXPECT_TRUE(nested[3].startsWith(QStringLiteral("Total Unit Number")));
    EXPECT_TRUE(nested[4].startsWith(QStringLiteral("Total Site Number")));
    EXPECT_TRUE(nested[5].startsWith(QStringLiteral("Report Total")));
}

} // namespace
