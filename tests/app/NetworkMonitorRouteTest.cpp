// The network monitor as the operator meets it (Utilities > Network
// Diagnostics, the unit polling the network all the while): the raw view
// ends with its log window and the capture holds what it says, a line that
// goes away is told and picked up again, and the log window's buttons do
// what they say whenever they are pressed.

#include "link/NetworkMonitor.h"
#include "link/frmDiagnostic.h"
#include "link/frmLog.h"
#include "platform/files/Files.h"
#include "platform/serial/MemoryLine.h"
#include "shell/frmMain.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PrintQString.h"
#include "tests/support/UnitEmulator.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;

const QString kOffer = QStringLiteral("^00,99,Token,087~");

int packets(const frmDiagnostic &w)
{
    return w.Text1->text().toInt();
}

// Opens the monitor and lets the program run until the steps queued are
// done and the main window is back.
void monitor(WholeProgram &program)
{
    ASSERT_TRUE(program.choose(QStringLiteral("mnuUtilDiag")));
    ASSERT_TRUE(program.runUntil([&] { return program.stepsQueued() == 0 && program.main().isVisible(); },
                                 QStringLiteral("the monitor closed")));
}

// View Comm Buffer, Start and Stop Data Capture, Finished on the log window,
// while the unit offers the token again and again (no line end ever comes):
// the monitor counts packets again at once, comm.log holds exactly what the
// log window showed between Start and Stop, and the monitor's Finished ends
// it without a word.
TEST(NetworkMonitorRouteTest, RawViewEndsWithItsWindowAndTheCaptureHoldsWhatItShowed)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());

    QPointer<frmDiagnostic> shown;
    int packetsBack = -1;   // when the log window's Finished was pressed
    QString logText;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning() && packets(w) >= 2; },
                                     [&](frmDiagnostic &w) {
                                         shown = &w;
                                         program.click(w.Command3);
                                     });
    program.whenShown<frmLog>([](frmLog &l) { return l.text().count(kOffer) >= 2; },
                              [&](frmLog &l) { program.click(l.cmdCapture); });
    program.whenShown<frmLog>(
        [](frmLog &l) { return l.text().section(QStringLiteral("* Data Capture Started *"), 1).count(kOffer) >= 3; },
        [&](frmLog &l) {
            program.click(l.cmdStop);
            logText = l.text();
            packetsBack = packets(*shown);
            program.click(l.cmdFinished);
        });
    program.whenShown<frmDiagnostic>(
        [&](frmDiagnostic &w) { return packetsBack >= 0 && w.isEnabled() && packets(w) >= packetsBack + 3; },
        [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    EXPECT_FALSE(LogViewActive);
    const QString started = QStringLiteral("* Data Capture Started *\r\n");
    const QString finished = QStringLiteral("* Data Capture Finished *\r\n* Data written to: Comm.log *\r\n");
    ASSERT_TRUE(logText.contains(started) && logText.endsWith(finished)) << logText.toStdString();
    const QString captured = logText.section(started, 1).chopped(finished.size());
    QFile commLog(program.path(QStringLiteral("comm.log")));
    ASSERT_TRUE(commLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(commLog.readAll()), captured);
    EXPECT_GE(captured.count(kOffer), 3);
}

// The line goes away while the monitor listens (the adapter unplugged): the
// operator is told, and once it is back the monitor counts again by itself.
TEST(NetworkMonitorRouteTest, LostLineIsToldAndPickedUpWhenItIsBack)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    const QString lost = QStringLiteral("The line to the ZEK on COM1 was lost");

    int atLoss = -1;
    bool back = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning() && packets(w) >= 2; },
                                     [&](frmDiagnostic &w) {
                                         atLoss = packets(w);
                                         program.memoryLine()->peer().unplug();
                                     });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &) { return atLoss >= 0 && program.boxes().contains(lost); },
                                     [&](frmDiagnostic &) {
                                         program.memoryLine()->peer().plugIn();
                                         back = true;
                                     });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return back && packets(w) >= atLoss + 2; },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_EQ(program.boxes(), QStringList{lost});
    EXPECT_EQ(program.main().panelText(5), QStringLiteral("Off Line"));
}

// Start Data Capture when comm.log cannot be written (a folder of that
// name): the operator is told, and the capture stays off.
TEST(NetworkMonitorRouteTest, CaptureThatCannotStartIsTold)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QDir(program.folder()).mkdir(QStringLiteral("comm.log")));

    bool captureOff = false;
    bool logDone = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command3); });
    program.whenShown<frmLog>([&](frmLog &l) {
        program.click(l.cmdCapture);
        captureOff = !CaptureOn && l.cmdCapture->isEnabled() && !l.cmdStop->isEnabled()
            && !l.text().contains(QStringLiteral("Data Capture Started"));
        program.click(l.cmdFinished);
        logDone = true;
    });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return logDone && w.isEnabled(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("Unable to open Comm.log for the data capture")});
    EXPECT_TRUE(captureOff);
}

// The disk fills while the capture runs: Stop says that not all of it could
// be written, rather than that it was.
TEST(NetworkMonitorRouteTest, CaptureTheDiskCannotTakeIsNotCalledWritten)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());

    QString logText;
    bool logDone = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command3); });
    program.whenShown<frmLog>([](frmLog &) { return true; },
                              [&](frmLog &l) {
                                  program.click(l.cmdCapture);
                                  files::setFullDisk([](const QString &path) {
                                      return QFileInfo(path).fileName() == QLatin1String("comm.log");
                                  });
                              });
    program.whenShown<frmLog>(
        [](frmLog &l) { return l.text().section(QStringLiteral("* Data Capture Started *"), 1).count(kOffer) >= 2; },
        [&](frmLog &l) {
            program.click(l.cmdStop);
            files::setFullDisk({});
            logText = l.text();
            program.click(l.cmdFinished);
            logDone = true;
        });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return logDone && w.isEnabled(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_TRUE(logText.endsWith(
        QStringLiteral("* Data Capture Finished *\r\n* Data could not all be written to: Comm.log *\r\n")))
        << logText.toStdString();
}

// View Comm Buffer clicked while another window is active: the click
// activates the monitor first, and the log window it opens stays open.
TEST(NetworkMonitorRouteTest, ViewCommBufferOnAnInactiveMonitorOpensTheLogWindow)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    QWidget elsewhere;   // another program's window

    bool open = false;
    bool logDone = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                     [&](frmDiagnostic &w) {
                                         elsewhere.show();
                                         QT_WARNING_PUSH
                                         QT_WARNING_DISABLE_DEPRECATED
                                         QApplication::setActiveWindow(&elsewhere);
                                         QT_WARNING_POP
                                         ASSERT_FALSE(w.isActiveWindow());
                                         program.click(w.Command3);
                                         open = w.logWindow() && w.logWindow()->isVisible() && LogViewActive;
                                         if (w.logWindow())
                                             program.click(w.logWindow()->cmdFinished);
                                         logDone = true;
                                     });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return logDone && w.isEnabled(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_TRUE(open);
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
}

// View Comm Buffer while the receiver reads characters that are no frame (a
// printer's text): the log window shows what comes from the click on, at
// once, not once the receiver has given up on a frame.
TEST(NetworkMonitorRouteTest, ViewCommBufferShowsTheStreamFromTheClickOn)
{
    WholeProgram program(WholeProgram::Line::Memory);
    program.unit().setOffering(false);
    ASSERT_TRUE(program.start());
    serial::VirtualClock &clock = program.memoryLine()->clock();

    qint64 start = -1;
    QString shown;
    bool logDone = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                     [&](frmDiagnostic &) {
                                         // Six seconds of a character every 20 ms, with a line in the middle.
                                         start = clock.now();
                                         for (int i = 0; i < 300; ++i)
                                             program.unit().sendAt(start + 20 * i, "x");
                                         program.unit().sendAt(start + 1100, "HELLO\r");
                                     });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &) { return start >= 0 && clock.now() >= start + 1000; },
                                     [&](frmDiagnostic &w) { program.click(w.Command3); });
    program.whenShown<frmLog>([&](frmLog &) { return clock.now() >= start + 1500; },
                              [&](frmLog &l) {
                                  shown = l.text();
                                  program.click(l.cmdFinished);
                                  logDone = true;
                              });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return logDone && w.isEnabled(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_TRUE(shown.contains(QStringLiteral("HELLO\r\n"))) << shown.toStdString();
}

// The line goes away while the log window shows the raw stream (the adapter
// unplugged): the operator is told the line was lost, in the words every
// other window uses, and not the port's own error.
TEST(NetworkMonitorRouteTest, LineLostWhileViewingTheCommBufferIsToldAsLost)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    const QString lost = QStringLiteral("The line to the ZEK on COM1 was lost");

    bool unplugged = false;
    bool logDone = false;
    program.whenShown<frmDiagnostic>([](frmDiagnostic &w) { return w.monitorRunning(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command3); });
    program.whenShown<frmLog>([](frmLog &l) { return l.text().count(kOffer) >= 2; },
                              [&](frmLog &) {
                                  program.memoryLine()->peer().unplug();
                                  unplugged = true;
                              });
    program.whenShown<frmLog>([&](frmLog &) { return unplugged && !program.boxes().isEmpty(); },
                              [&](frmLog &l) {
                                  program.click(l.cmdFinished);
                                  logDone = true;
                              });
    program.whenShown<frmDiagnostic>([&](frmDiagnostic &w) { return logDone && w.isEnabled(); },
                                     [&](frmDiagnostic &w) { program.click(w.Command2); });
    monitor(program);

    EXPECT_EQ(program.boxes(), QStringList{lost});
    EXPECT_EQ(program.main().panelText(5), QStringLiteral("Off Line"));
}

} // namespace
