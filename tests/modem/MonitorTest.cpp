// The network monitor: frames of every station shown and counted but never
// answered, the raw view with its capture into comm.log, and the way in from
// the main window.

#include "ModemFixture.h"

#include "link/frmDiagnostic.h"
#include "link/frmLog.h"
#include "shell/frmMain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using unitemu::badChecksumFrame;
using unitemu::frame;

class MonitorTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        ConnectionType = QStringLiteral("Direct");
        // The monitor listens to the site's line as its Sites row gives it.
        writeSiteRow(QStringLiteral("1"), QStringLiteral("ATZ"), QString(), CurrentSite, ConnectionType);
        ProfileDbName = QStringLiteral("Profile0.mdb");
        CaptureFilePath = dir.filePath(QStringLiteral("comm.log"));
        mainWindow.show();
    }

    qint64 now() { return site.clock().now(); }
    void at(qint64 when, std::function<void()> action) { site.clock().at(when, std::move(action)); }
    void sendAt(qint64 when, const QByteArray &bytes) { site.unit().sendAt(when, bytes); }
    QStringList commLog() const { return linesOf(dir.filePath(QStringLiteral("comm.log"))); }

    QWidget mainWindow;
};

TEST_F(MonitorTest, ShowsEveryStationsFramesAndCountsThemWithoutAnswering)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    ASSERT_TRUE(MSComm1().portOpen());
    EXPECT_EQ(monitor.Text_Terminal->palette().color(QPalette::Text), QColor(Qt::red));

    // A silence longer than the receive time-out comes first: that receive
    // is counted too.
    const qint64 t = now();
    sendAt(t + 5000, frame(0, 99, "Token"));
    sendAt(t + 5100, frame(16, 20, "JOURNAL LINE"));
    sendAt(t + 5200, badChecksumFrame(32, 20, "LOST"));
    sendAt(t + 5300, frame(32, 20, "RECEIPT"));
    sendAt(t + 5400, frame(48, 20, "PHONE"));
    sendAt(t + 5500, frame(64, 2, "SLAVE"));
    sendAt(t + 5600, frame(80, 2, "ELSEWHERE"));
    bool hiddenMeanwhile = false;
    at(t + 6000, [&] {
        hiddenMeanwhile = mainWindow.isHidden();
        monitor.Command2->click();
    });
    monitor.Form_Activate();

    EXPECT_EQ(monitor.Text_PC->text(), "Token");
    EXPECT_EQ(monitor.Text_JournalPrinter->text(), "JOURNAL LINE");
    EXPECT_EQ(monitor.Text_Receipt->text(), "RECEIPT");
    EXPECT_EQ(monitor.Text_PhoneAdapter->text(), "PHONE");
    EXPECT_EQ(monitor.Text_Slave1->text(), "SLAVE");
    // Address 80 belongs to no station: the terminal box only.
    EXPECT_EQ(monitor.Text_Terminal->text(), "ELSEWHERE");
    EXPECT_EQ(monitor.Text_Terminal->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(monitor.Text1->text(), "8");
    EXPECT_EQ(monitor.Text2->text(), "1");
    EXPECT_EQ(monitor.Text3->text(), "12%");
    // Listening only: not one ACK or NAK went out.
    EXPECT_TRUE(site.peer().written().isEmpty());

    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_FALSE(mainWindow.isHidden());
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_FALSE(monitor.monitorRunning());
}

TEST_F(MonitorTest, FinishedMonitorLeavesALineReopenedMeanwhileAlone)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    const qint64 t = now();
    // Another conversation opens the line before the loop looks again.
    at(t + 100, [&] {
        monitor.Command2->click();
        OpenLink();
    });
    at(t + 3'600'000, [] { CloseLink(); });
    sendAt(t + 6000, frame(0, 99, "Token"));
    monitor.Form_Activate();
    EXPECT_FALSE(monitor.monitorRunning());

    // Well after the frame came, and after the receive under way would have timed out.
    site.clock().waitYielding(t + 8000 - now());
    EXPECT_TRUE(MSComm1().portOpen());
    EXPECT_EQ(MSComm1().inBufferCount(), frame(0, 99, "Token").size());
}

TEST_F(MonitorTest, ClearAllWindowsLeavesTheTerminalWhichClearsOnAClick)
{
    frmDiagnostic monitor(&mainWindow);
    for (QLineEdit *box : {monitor.Text_PC, monitor.Text_JournalPrinter, monitor.Text_Receipt,
                           monitor.Text_PhoneAdapter, monitor.Text_Slave1, monitor.Text_Terminal})
        box->setText(QStringLiteral("data"));

    monitor.Command1->click();
    for (QLineEdit *box : {monitor.Text_PC, monitor.Text_JournalPrinter, monitor.Text_Receipt,
                           monitor.Text_PhoneAdapter, monitor.Text_Slave1})
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    EXPECT_EQ(monitor.Text_Terminal->text(), "data");

    monitor.Text_Terminal_Click();
    EXPECT_TRUE(monitor.Text_Terminal->text().isEmpty());
}

TEST_F(MonitorTest, RawViewCapturesEveryLineItShowsUntilStopped)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    const qint64 t = now();

    QPointer<frmLog> log;
    at(t + 50, [&] {
        monitor.Command3->click();
        log = monitor.logWindow();
    });
    // The frame receive under way when the view switches runs out first.
    sendAt(t + 4500, "abc\r");
    at(t + 5000, [&] { log->cmdCapture->click(); });
    sendAt(t + 5100, "de\nf\r");
    sendAt(t + 5200, "gh");
    // More than a second of silence in the middle of a line.
    sendAt(t + 7500, "ij\r");
    at(t + 8000, [&] { log->cmdStop->click(); });
    sendAt(t + 8100, "kl\r");

    QString shown;
    bool disabledMeanwhile = false;
    at(t + 9000, [&] {
        shown = log->text();
        disabledMeanwhile = !monitor.isEnabled();
        log->cmdFinished->click();
    });
    bool rawAfterFinished = true;
    at(t + 9100, [&] {
        rawAfterFinished = LogViewActive;
        monitor.Command2->click();
    });
    monitor.Form_Activate();

    EXPECT_EQ(shown, "CommBuffer\r\nabc\r\n* Data Capture Started *\r\nde f\r\nghij\r\n"
                     "* Data Capture Finished *\r\n* Data written to: Comm.log *\r\nkl\r\n");
    EXPECT_EQ(commLog(), (QStringList{"de f", "ghij"}));
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_FALSE(rawAfterFinished);
    EXPECT_TRUE(monitor.isEnabled());
    EXPECT_FALSE(CaptureOn);
}

TEST_F(MonitorTest, ViewCommBufferWithALogWindowOpenReplacesItAndStaysRaw)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    monitor.Command3_Click();
    QPointer<frmLog> first = monitor.logWindow();
    monitor.Command3_Click();

    EXPECT_TRUE(LogViewActive);
    EXPECT_FALSE(first && first->isVisible());
    ASSERT_NE(monitor.logWindow(), nullptr);
    EXPECT_TRUE(monitor.logWindow()->isVisible());
    EXPECT_FALSE(monitor.isEnabled());
}

TEST_F(MonitorTest, StartingTheCaptureAgainEmptiesCommLog)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    monitor.Command3_Click();
    frmLog *log = monitor.logWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->cmdStop->isEnabled());

    log->cmdCapture->click();
    EXPECT_TRUE(CaptureOn);
    EXPECT_FALSE(log->cmdCapture->isEnabled());
    EXPECT_TRUE(log->cmdStop->isEnabled());
    site.peer().send("first\r");
    EXPECT_EQ(monitor.PutLog(), 0);
    log->cmdStop->click();
    EXPECT_FALSE(CaptureOn);
    EXPECT_EQ(commLog(), QStringList{"first"});

    log->cmdCapture->click();
    EXPECT_TRUE(commLog().isEmpty() || commLog() == QStringList{""});
    site.peer().send("second\r");
    EXPECT_EQ(monitor.PutLog(), 0);
    // Silence: nothing more to read.
    EXPECT_EQ(monitor.PutLog(), -1);
    log->cmdStop->click();
    EXPECT_EQ(commLog(), QStringList{"second"});
}

// The port's own error never reaches the operator: the raw read ends with
// what it showed, and the lost line is told by the monitor as every window
// tells it (the whole route: NetworkMonitorRouteTest).
TEST_F(MonitorTest, PortFailureInTheRawViewEndsTheLineWithoutThePortsError)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    monitor.Command3_Click();
    site.peer().send("ab");
    at(now() + 200, [] { MSComm1().setPortOpen(false); });

    EXPECT_EQ(monitor.PutLog(), -1);
    EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxes.front().text.toStdString();
    EXPECT_EQ(monitor.logWindow()->text(), "CommBuffer\r\nab");
}

// The close box and Escape end the monitor as Finished does.
TEST_F(MonitorTest, ClosingTheMonitorEndsEverythingAsFinishedDoes)
{
    for (const bool escape : {false, true}) {
        frmDiagnostic monitor(&mainWindow);
        monitor.Form_Load();
        monitor.show();
        mainWindow.hide();
        monitor.Command3_Click();
        QPointer<frmLog> log = monitor.logWindow();
        log->cmdCapture->click();
        ASSERT_TRUE(CaptureOn);

        if (escape)
            monitor.reject();   // Escape
        else
            monitor.close();
        EXPECT_FALSE(monitor.isVisible()) << escape;
        EXPECT_FALSE(MSComm1().portOpen()) << escape;
        EXPECT_FALSE(CaptureOn) << escape;
        EXPECT_FALSE(LogViewActive) << escape;
        EXPECT_FALSE(log && log->isVisible()) << escape;
        EXPECT_FALSE(mainWindow.isHidden()) << escape;
    }
}

// Escape in the log window is its close box: raw mode ends, the monitor is usable again.
TEST_F(MonitorTest, EscapeInTheLogWindowClosesIt)
{
    frmDiagnostic monitor(&mainWindow);
    monitor.Form_Load();
    monitor.Command3_Click();
    QPointer<frmLog> log = monitor.logWindow();
    ASSERT_TRUE(log);
    EXPECT_FALSE(monitor.isEnabled());
    log->reject();   // Escape
    EXPECT_FALSE(log && log->isVisible());
    EXPECT_FALSE(LogViewActive);
    EXPECT_TRUE(monitor.isEnabled());
}

TEST_F(MonitorTest, LogTextKeepsItsTailAndTheNewestLineInView)
{
    QWidget owner;
    frmLog log(&owner);
    log.resize(log.size());
    QString many;
    for (int i = 0; i < 500; ++i)
        many += QStringLiteral("line %1\r\n").arg(i, 3, 10, QLatin1Char('0'));
    const QString all = log.text() + many;
    for (const QString &line : many.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        log.appendText(line + QStringLiteral("\r\n"));

    EXPECT_LE(log.text().size(), 4096);
    EXPECT_TRUE(all.endsWith(log.text()));
    EXPECT_TRUE(log.text().endsWith(QStringLiteral("line 499\r\n")));
    QScrollBar *bar = log.diagnostics->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ---- The way in from the main window.

class MonitorFromMainWindow : public MonitorTest, public testing::WithParamInterface<const char *> {
};

TEST_P(MonitorFromMainWindow, OpensTheMonitorOnTheOpenLink)
{
    // Should the monitor loop start, the line closes far in the future.
    at(now() + 3'600'000, [] { CloseLink(); });
    frmMain main;
    if (QString::fromLatin1(GetParam()) == QLatin1String("menu"))
        main.mnuUtilDiag_Click();
    else
        main.Toolbar1_ButtonClick(QStringLiteral("DIAG"));

    frmDiagnostic *monitor = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<frmDiagnostic *>(w))
            monitor = d;
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(MSComm1().portOpen());

    QPointer<frmDiagnostic> closed(monitor);
    monitor->Command2_Click();
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_FALSE(main.isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}

INSTANTIATE_TEST_SUITE_P(Entries, MonitorFromMainWindow, testing::Values("menu", "toolbar"));
