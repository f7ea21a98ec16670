/*
 * Tests the ui services at two levels. The free functions (msgBox, openInTextViewer, saveFileName,
 * runProgram and the rest) go to whatever services() holds, which here is a FakeServices installed
 * by ScopedFakeServices; the fake records each call and answers from queues. QtServices is also
 * tested directly, with real Qt boxes and processes. The free functions also read hooks(), a
 * process-wide set of callbacks (isUnattended, jobLog), so fixtures clear it before and after each
 * test. Tests of modal boxes drive the box from a zero-delay QTimer, which fires inside the box's
 * own event loop.
 */
#include "platform/ui/FakeServices.h"
#include "platform/ui/QtServices.h"
#include "platform/ui/Ui.h"

#include <QCursor>
#include <QEventLoop>
#include <QProcess>
#include <QUrl>
#include <QFile>
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace ui;

namespace {

// Installs a fake for the test's lifetime and sets the application title that msgBox shows for
// NoTitle.
class MsgBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are global and the tests' lambdas capture locals by reference. Clearing them
        // on both sides keeps a finished test's lambdas from being called later.
        hooks() = {};
        setApplicationTitle(QStringLiteral("ZEK Administrator"));
    }
    void TearDown() override { hooks() = {}; }
    // Declared before fake, so it is constructed first and fake can bind to its member.
    ScopedFakeServices scoped;
    FakeServices &fake = scoped.fake;
};

TEST_F(MsgBoxTest, RecordsTheBoxAndReturnsTheQueuedAnswer)
{
    // The queued No differs from YesNo's default Yes, so getting No shows the answer came from the
    // queue; b.queued confirms it.
    fake.queueAnswer(Answer::No);
    const Answer a = msgBox(QStringLiteral("Delete?"), Buttons::YesNo, Icon::Question,
                            QStringLiteral("Delete Site Configuration"));
    EXPECT_EQ(a, Answer::No);
    ASSERT_EQ(fake.boxes.size(), 1u);
    const FakeServices::Box &b = fake.boxes[0];
    EXPECT_EQ(b.text, QStringLiteral("Delete?"));
    EXPECT_EQ(b.buttons, Buttons::YesNo);
    EXPECT_EQ(b.icon, Icon::Question);
    EXPECT_EQ(b.title, QStringLiteral("Delete Site Configuration"));
    EXPECT_TRUE(b.queued);
}

TEST_F(MsgBoxTest, TitleNoneShowsTheApplicationTitleButEmptyStaysEmpty)
{
    // Only NoTitle is replaced by the application title. An empty or null title shows empty, and a
    // single space is kept as it is, not trimmed.
    struct Case { Title title; QString shown; };
    const Case cases[] = {
        {NoTitle, QStringLiteral("ZEK Administrator")},
        {QStringLiteral(""), QString()},
        {QString(), QString()},
        {QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("ZEK_Administrator"), QStringLiteral("ZEK_Administrator")},
    };
    // The queue is empty, so every box takes its default answer; only the recorded titles are
    // checked.
    for (const Case &c : cases)
        msgBox(QStringLiteral("x"), Buttons::OK, Icon::None, c.title);
    ASSERT_EQ(fake.boxes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fake.boxes[i].title, cases[i].shown) << i;
}

TEST_F(MsgBoxTest, EmptyQueueGivesTheDefaultButtonsAnswerAndSaysSo)
{
    // With nothing queued, the answer is defaultAnswer(buttons, default button): YesNo with the
    // First default gives Yes, and Second gives No.
    EXPECT_EQ(msgBox(QStringLiteral("a"), Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(msgBox(QStringLiteral("b"), Buttons::YesNo, Icon::None, NoTitle, DefaultButton::Second),
              Answer::No);
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_FALSE(fake.boxes[0].queued);
    EXPECT_EQ(fake.boxes[1].defaultButton, DefaultButton::Second);
}

TEST_F(MsgBoxTest, UnattendedRunLogsTheTextAndShowsNothing)
{
    // The hook reads this flag by reference, so changing it later switches mode without
    // reinstalling the hook.
    bool unattended = true;
    QStringList log;
    hooks().isUnattended = [&] { return unattended; };
    hooks().jobLog = [&](const QString &t) { log << t; };
    fake.queueAnswer(Answer::Cancel);

    // Unattended, the text goes to jobLog and the default is answered: OKCancel with First gives
    // OK, and RetryCancel with Second gives Cancel. The queued Cancel is left untouched.
    EXPECT_EQ(msgBox(QStringLiteral("Communications error"), Buttons::OKCancel, Icon::Critical),
              Answer::OK);
    EXPECT_EQ(msgBox(QStringLiteral("Retry?"), Buttons::RetryCancel, Icon::None, NoTitle,
                     DefaultButton::Second),
              Answer::Cancel);
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_EQ(fake.answers.size(), 1u); // nothing was taken from the queue
    EXPECT_EQ(log, QStringList({QStringLiteral("Communications error"), QStringLiteral("Retry?")}));

    unattended = false;
    // Attended again, the box is recorded and takes the queued Cancel, and the log stays at two
    // lines.
    EXPECT_EQ(msgBox(QStringLiteral("shown")), Answer::Cancel);
    EXPECT_EQ(fake.boxTexts(), QStringList{QStringLiteral("shown")});
    EXPECT_EQ(log.size(), 2);
}

// A file nothing could show is named to the operator with where it is; one
// that opened says nothing.
TEST_F(MsgBoxTest, AFileThatCannotBeShownIsSaid)
{
    const QString file = QStringLiteral("/srv/zek/Card Download.Log");
    // The fake's open succeeds by default, so the call returns true and no box is shown.
    EXPECT_TRUE(openInTextViewer(file));
    EXPECT_TRUE(fake.boxes.empty());

    fake.openSucceeds = false;
    EXPECT_FALSE(openInTextViewer(file));
    // Both attempts are recorded, so a failed open is still logged in openedFiles.
    EXPECT_EQ(fake.openedFiles, QStringList({file, file}));
    ASSERT_EQ(fake.boxes.size(), 1u);
    // The message names only the file's base name and gives its directory separately.
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("The file Card Download.Log could not be shown: no program to show it "
                                                 "could be started. It is in /srv/zek."));
    EXPECT_EQ(fake.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(fake.boxes[0].title, QStringLiteral("ZEK Administrator"));
}

// When the default position is beyond the set's button count, the first button is answered: OK
// with Third gives OK, and YesNo with Third gives Yes. With three buttons, Third is the last one,
// e.g. AbortRetryIgnore gives Ignore.
TEST(DefaultAnswer, IsTheAnswerOfTheDefaultButton)
{
    struct Case { Buttons buttons; DefaultButton def; Answer answer; };
    const Case cases[] = {
        {Buttons::OK, DefaultButton::First, Answer::OK},
        {Buttons::OK, DefaultButton::Third, Answer::OK},
        {Buttons::OKCancel, DefaultButton::Second, Answer::Cancel},
        {Buttons::YesNo, DefaultButton::First, Answer::Yes},
        {Buttons::YesNoCancel, DefaultButton::Third, Answer::Cancel},
        {Buttons::RetryCancel, DefaultButton::First, Answer::Retry},
        {Buttons::AbortRetryIgnore, DefaultButton::First, Answer::Abort},
        {Buttons::AbortRetryIgnore, DefaultButton::Third, Answer::Ignore},
        {Buttons::YesNo, DefaultButton::Third, Answer::Yes},
    };
    for (const Case &c : cases)
        EXPECT_EQ(defaultAnswer(c.buttons, c.def), c.answer)
            << int(c.buttons) << " " << int(c.def);
}

TEST(FakeServicesTest, RecordsCallsInOrderAndAnswersFromItsQueues)
{
    ScopedFakeServices scoped;
    FakeServices &fake = scoped.fake;
    // One name is queued, so the first save dialog gets it and the second gets an empty string.
    fake.queueSaveFileName(QStringLiteral("/tmp/out.dat"));
    // These flags make the fake report that the program did not start and that the instance lock
    // was refused.
    fake.startSucceeds = false;
    fake.otherInstanceRunning = true;

    beep();
    setBusyCursor(true);
    EXPECT_EQ(saveFileName({QStringLiteral("Export to ..."), QString(), QString(), QString(),
                            QStringLiteral("dat"), 1}),
              QStringLiteral("/tmp/out.dat"));
    EXPECT_EQ(saveFileName({}), QString());
    EXPECT_FALSE(runProgram(QStringLiteral("/x/Verify")).started);
    EXPECT_FALSE(acquireInstanceLock(QStringLiteral("/x")));
    setBusyCursor(false);
    // The fake only records the end, so the test keeps running and can check ended().
    endProgram(0);

    // Every call is logged by name in order, including both save dialogs and the start with its
    // program path.
    EXPECT_EQ(fake.calls, QStringList({"beep", "cursor busy", "save", "save", "start /x/Verify",
                                       "lock", "cursor normal", "end"}));
    EXPECT_EQ(fake.saveDialogs[0].title, QStringLiteral("Export to ..."));
    ASSERT_EQ(fake.programs.size(), 1u);
    // The free runProgram is recorded as waiting for the program.
    EXPECT_TRUE(fake.programs[0].wait);
    EXPECT_TRUE(fake.ended());
    EXPECT_FALSE(fake.busy);
}

// Each ScopedFakeServices restores on destruction what was installed before it, so nested scopes
// unwind like a stack.
TEST(ScopedFakeServicesTest, RestoresThePreviousServices)
{
    Services *before = &services();
    {
        ScopedFakeServices outer;
        {
            ScopedFakeServices inner;
            EXPECT_EQ(&services(), &inner.fake);
        }
        EXPECT_EQ(&services(), &outer.fake);
    }
    EXPECT_EQ(&services(), before);
}

TEST(QtServicesTest, BusyCursorIsNotCounted)
{
    QtServices qt;
    qt.setBusyCursor(true);
    // A second true does not push another cursor. If it did, the single false below would leave
    // one Wait cursor in place instead of nullptr.
    qt.setBusyCursor(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    qt.setBusyCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    qt.setBusyCursor(false); // clearing again takes nothing of anyone else's
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The platform puts the program's file name in place of an empty window title;
// a box asked for with an empty title must still show none.
TEST(QtServicesTest, EmptyTitleIsShownEmpty)
{
    QtServices qt;
    for (const QString &asked : {QString(), QStringLiteral("Download")}) {
        SCOPED_TRACE(asked.toStdString());
        QString shown;
        // The timer fires once messageBox's modal loop runs. It reads the box's native window
        // title and clicks OK so the call returns.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->windowHandle(), nullptr);
            shown = box->windowHandle()->title();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(qt.messageBox(QStringLiteral("text"), Buttons::OK, Icon::None, asked, DefaultButton::First),
                  Answer::OK);
        if (asked.isEmpty()) {
            // An empty request must reach the window as a non-empty title made only of whitespace,
            // which the platform leaves in place.
            EXPECT_FALSE(shown.isEmpty()) << "an empty title is replaced by the platform";
            EXPECT_TRUE(shown.trimmed().isEmpty()) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, asked);
        }
    }
}

// Escape and the close box answer a box only where it has a Cancel (or its
// OK alone); a question of Yes and No waits for one of them.
TEST(QtServicesTest, EscapeAndTheCloseBoxAnswerOnlyCancelOrALoneOK)
{
    struct Case {
        Buttons buttons;
        // Both Escape and close() are tried on every button set.
        std::optional<Answer> onEscape; // nullopt: the box stays open
    };
    const Case cases[] = {
        {Buttons::OK, Answer::OK},
        {Buttons::OKCancel, Answer::Cancel},
        {Buttons::YesNo, std::nullopt},
        {Buttons::YesNoCancel, Answer::Cancel},
        {Buttons::RetryCancel, Answer::Cancel},
        {Buttons::AbortRetryIgnore, std::nullopt},
    };
    QtServices qt;
    for (const Case &c : cases) {
        for (const bool byCloseBox : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.buttons) << (byCloseBox ? " close box" : " Escape"));
            bool stayedOpen = false;
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                if (byCloseBox) {
                    box->close();
                } else {
                    // From the focused button, as a key press arrives.
                    QWidget *target = box->focusWidget() ? box->focusWidget() : box;
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(target, &press);
                }
                // Visibility after the event tells whether the box answered. Clicking the last
                // button when it stayed open ends the modal loop, so the test cannot hang.
                stayedOpen = box->isVisible();
                if (stayedOpen)
                    box->buttons().constLast()->click();
            });
            // The title is null and the default is the first button. For the nullopt cases the
            // answer comes from that click and is only printed.
            const Answer got = qt.messageBox(QStringLiteral("Save Changes?"), c.buttons, Icon::None, QString(),
                                             DefaultButton::First);
            if (c.onEscape) {
                EXPECT_FALSE(stayedOpen);
                EXPECT_EQ(got, *c.onEscape);
            } else {
                EXPECT_TRUE(stayedOpen) << "answered " << int(got);
            }
        }
    }
}

TEST(QtServicesTest, StartedProgramGetsItsArgumentsWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtServices qt;
    // The name has spaces, a semicolon and $(...). Through a shell, the part after the semicolon
    // would run as its own command and create "injected"; as one argument, touch creates exactly
    // this name.
    const QString odd = dir.filePath(QStringLiteral("a b;touch injected $(echo x)"));
    // Waiting: the file exists as soon as the call returns.
    const ProgramEnd end = qt.runProgram(QStringLiteral("/usr/bin/touch"), {odd});
    // runProgram waits, and ok() needs a normal exit with code 0.
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("injected"))));
}

TEST(QtServicesTest, AProgramWaitedForTellsHowItEnded)
{
    struct Case {
        const char *script;
        bool crashed;
        int exitCode;
    };
    QtServices qt;
    // The last script kills its own shell ($$). That is reported as a crash with exit code 0, and
    // ok() is false.
    for (const Case &c : {Case{"exit 0", false, 0}, Case{"exit 3", false, 3}, Case{"kill -KILL $$", true, 0}}) {
        SCOPED_TRACE(c.script);
        const ProgramEnd end = qt.runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)});
        EXPECT_TRUE(end.started);
        EXPECT_EQ(end.crashed, c.crashed);
        EXPECT_EQ(end.exitCode, c.exitCode);
        EXPECT_EQ(end.ok(), !c.crashed && c.exitCode == 0);
    }
}

TEST(QtServicesTest, ProgramThatCannotStartGivesFalse)
{
    QtServices qt;
    // A missing executable gives started false from runProgram and false from startProgram.
    EXPECT_FALSE(qt.runProgram(QStringLiteral("/nonexistent/Verify"), {}).started);
    EXPECT_FALSE(qt.startProgram(QStringLiteral("/nonexistent/Verify"), {}));
}

// The desktop's opener (a stand-in put first in PATH) is started and its end
// watched without waiting for it: one that fails or is killed has the file
// named to the operator, in a job's log line when unattended; one that ends
// well says nothing.
class OpenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        hooks() = {};
        // Both temporary directories must exist before any case writes into them.
        ASSERT_TRUE(bin.isValid());
        ASSERT_TRUE(files.isValid());
        // The name has a space, which the opener must receive URL-encoded. Whether the file exists
        // is decided by each script's exit code, not by the file.
        file = files.filePath(QStringLiteral("Card Download.Log"));
    }
    void TearDown() override
    {
        // useOpener changes the process-wide PATH, so it is put back from the value saved when the
        // fixture was built.
        qputenv("PATH", savedPath);
        hooks() = {};
    }
    // Writes the script as xdg-open in bin, makes it executable by its owner and puts bin first in
    // PATH, so looking up the opener finds this script.
    void useOpener(const char *script)
    {
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QByteArray("#!/bin/sh\n") + script + '\n');
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    }

    ScopedFakeServices scoped;
    FakeServices &fake = scoped.fake;
    // A member initializer runs before SetUp or any useOpener call, so this is the PATH as the
    // test found it.
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir bin;
    QTemporaryDir files;
    QString file;
};

TEST_F(OpenerTest, AnOpenerThatFailsAfterItStartedIsSaid)
{
    const QString noViewer = QStringLiteral("The file Card Download.Log could not be shown: no program to show it "
                                            "could be started. It is in %1.").arg(files.path());
    const QString noFile =
        QStringLiteral("The file Card Download.Log could not be shown: there is no such file in %1.").arg(files.path());
    const QString viewerFailed = QStringLiteral("The file Card Download.Log could not be shown: the program chosen to "
                                                "show it reported a failure. It is in %1.").arg(files.path());
    struct Case {
        const char *name;
        const char *script;
        bool unattended;
        QString said;
    };
    // Exit codes 3, 2 and 4 pick the three messages, and a kill gives the same message as 4.
    // EndsWell writes its argument count and first argument to xdg-open.args beside itself.
    const Case cases[] = {
        {"EndsWell", R"(printf '%s|%s' "$#" "$1" > "$0.args"; exit 0)", false, {}},
        {"FindsNoViewer", "exit 3", false, noViewer},
        {"FindsNoFile", "exit 2", false, noFile},
        {"ViewerFailedInAJob", "exit 4", true, viewerFailed},
        {"Killed", "kill -KILL $$", false, viewerFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One fake serves all cases, so boxes from the previous case are cleared.
        fake.boxes.clear();
        QStringList logged;
        hooks().isUnattended = [&] { return c.unattended; };
        hooks().jobLog = [&](const QString &line) { logged << line; };
        useOpener(c.script);
        // A fresh QtServices per case leaves only this case's opener under openers().
        QtServices qt;

        ASSERT_TRUE(qt.openInTextViewer(file));
        // Nothing is said before the opener has ended.
        EXPECT_TRUE(fake.boxes.empty());
        // Each running opener is a QProcess child of openers(), so exactly one is expected here.
        const QList<QProcess *> running = qt.openers()->findChildren<QProcess *>();
        ASSERT_EQ(running.size(), 1);
        // The outcome is reported when the opener finishes, so the loop runs until then before
        // anything is checked.
        QEventLoop untilItEnds;
        QObject::connect(running[0], &QProcess::finished, &untilItEnds, &QEventLoop::quit);
        untilItEnds.exec();

        const QStringList expected = c.said.isEmpty() ? QStringList{} : QStringList{c.said};
        // Unattended, the message goes only to the job log; attended, it goes only to a box.
        EXPECT_EQ(fake.boxTexts(), c.unattended ? QStringList{} : expected);
        EXPECT_EQ(logged, c.unattended ? expected : QStringList{});
        if (c.said.isEmpty()) {
            QFile args(bin.filePath(QStringLiteral("xdg-open.args")));
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            // "1|" means exactly one argument, and that argument is the file's encoded URL (with
            // the space percent-encoded), not a plain path.
            EXPECT_EQ(args.readAll(), "1|" + QUrl::fromLocalFile(file).toEncoded());
        }
    }
}

TEST_F(OpenerTest, NoOpenerGivesFalse)
{
    // PATH holds only bin, where no opener was written, so starting fails, false is returned and
    // no process is left under openers().
    qputenv("PATH", QFile::encodeName(bin.path()));
    QtServices qt;
    EXPECT_FALSE(qt.openInTextViewer(file));
    EXPECT_TRUE(qt.openers()->findChildren<QProcess *>().isEmpty());
}

// The input alternates description and pattern separated by '|'. Descriptions are trimmed, so
// "Exported Data (*.dat) " loses its trailing space.
TEST(QtServicesTest, DialogFiltersFromDescriptionPatternPairs)
{
    // A description that names its patterns is shown once, as it stands.
    EXPECT_EQ(QtServices::dialogFilters(
                  QStringLiteral("Exported Data (*.dat) |*.dat|All Files (*.*)|*.*|Text Files(*.txt)|*.txt")),
              QStringList({QStringLiteral("Exported Data (*.dat)"), QStringLiteral("All Files (*.*)"),
                           QStringLiteral("Text Files(*.txt)")}));
    // A description with no patterns of its own gets " (patterns)", with ';' turned into spaces.
    EXPECT_EQ(QtServices::dialogFilters(QStringLiteral("Pictures|*.bmp;*.ico")),
              QStringList{QStringLiteral("Pictures (*.bmp *.ico)")});
    // A null string gives no filters at all.
    EXPECT_TRUE(QtServices::dialogFilters(QString()).isEmpty());
}

} // namespace
