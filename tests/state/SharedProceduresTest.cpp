/*
 * Tests the shared procedures in three groups. WriteJobLog appends a time-stamped, CR LF
 * terminated line to jobs.log in the program folder. The job-log hooks divert message boxes to
 * that log during an unattended run. The centring helpers place windows on the screen or over an
 * owner. The job-log fixture points the program folder at a fresh temporary folder and clears the
 * UI hooks around each test. The centring tests work in twips at 15 per pixel, halve the
 * difference with truncation toward zero, and expect the frame to be clamped to the available
 * screen area.
 */
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets an empty temporary folder as its program folder, so jobs.log does not exist until
// the first write.
class JobLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        ui::hooks() = {};
        ASSERT_TRUE(m_dir.isValid());
        files::setProgramFolder(m_dir.path());
    }
    void TearDown() override
    {
        ui::hooks() = {};
        files::resetProgramFolder();
    }
    QString logPath() const { return m_dir.filePath(QStringLiteral("jobs.log")); }
    // Empty when the log is missing or cannot be opened.
    QByteArray logBytes() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

// "<M/D/YYYY> <H:MM:SS AM>  <text>" and CR LF, stamped between before and after.
void expectLine(const QByteArray &line, const QString &text, const QDateTime &before,
                const QDateTime &after)
{
    // The two blanks between time and text are literal, so an empty text still leaves a line
    // ending in two blanks and CR LF.
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2} [AP]M)  (.*)\r\n$"));
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(line));
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_EQ(m.captured(2), text);
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("M/d/yyyy h:mm:ss AP"));
    ASSERT_TRUE(stamp.isValid()) << m.captured(1).toStdString();
    // The stamp has whole seconds only, so the lower bound drops the milliseconds of before: a
    // call at 10:15:07.640 may be stamped 10:15:07.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
}

TEST_F(JobLogTest, CreatesTheLogAndAppendsOneLinePerCall)
{
    ASSERT_FALSE(QFile::exists(logPath()));
    const QDateTime before = QDateTime::currentDateTime();
    WriteJobLog(QStringLiteral("Starting job Download 1"));
    WriteJobLog(QString());
    WriteJobLog(QStringLiteral("Job Download 1 Ended"));
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray bytes = logBytes();
    QList<QByteArray> lines;
    qsizetype from = 0;
    // Each slice keeps its CR LF; from ends at the log's size only when nothing follows the last
    // CR LF.
    for (qsizetype at; (at = bytes.indexOf("\r\n", from)) >= 0; from = at + 2)
        lines << bytes.mid(from, at + 2 - from);
    ASSERT_EQ(from, bytes.size()) << "text after the last CR LF";
    ASSERT_EQ(lines.size(), 3);
    expectLine(lines[0], QStringLiteral("Starting job Download 1"), before, after);
    expectLine(lines[1], QString(), before, after);  // date, time and the two blanks
    expectLine(lines[2], QStringLiteral("Job Download 1 Ended"), before, after);
}

TEST_F(JobLogTest, KeepsWhatTheLogAlreadyHeld)
{
    {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This content must survive at the start of the log, which shows that the write appends
        // rather than rewrites.
        f.write("earlier\r\n");
    }
    WriteJobLog(QStringLiteral("later"));
    const QByteArray bytes = logBytes();
    EXPECT_TRUE(bytes.startsWith("earlier\r\n"));
    EXPECT_TRUE(bytes.endsWith("  later\r\n"));
}

// Both writes must return without throwing or stopping the test; reaching the end is the pass.
TEST_F(JobLogTest, LogThatCannotBeWrittenDoesNotStopTheCaller)
{
    // A folder in the log's place refuses the write even to root.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("jobs.log")));
    WriteJobLog(QStringLiteral("lost"));
    EXPECT_TRUE(QFileInfo(logPath()).isDir());

    // A program folder that does not exist, so opening the log fails for a second reason.
    files::setProgramFolder(m_dir.filePath(QStringLiteral("missing/folder")));
    WriteJobLog(QStringLiteral("lost too"));
    SUCCEED();
}

TEST_F(JobLogTest, MessageBoxesOfAnUnattendedRunGoToTheLog)
{
    ui::ScopedFakeServices scoped;
    InstallJobLogHooks();

    // A box goes to the log when JobMode or JobRunning is set; only with both clear does the fake
    // record a shown box. The answer is OK in every case.
    struct Case { bool jobMode; bool jobRunning; bool logged; };
    const Case cases[] = {
        {true, false, true},
        {false, true, true},
        {true, true, true},
        {false, false, false},
    };
    // The log keeps growing across cases, so the expected count of the line is cumulative: 1, 2,
    // 3, then still 3.
    int logged = 0;
    for (const Case &c : cases) {
        JobMode = c.jobMode;
        JobRunning = c.jobRunning;
        scoped.fake.clear();
        const QString text = QStringLiteral("Connection not established.");
        EXPECT_EQ(ui::msgBox(text, ui::Buttons::OK, ui::Icon::Information), ui::Answer::OK);
        EXPECT_EQ(scoped.fake.boxes.empty(), c.logged);
        if (c.logged)
            ++logged;
        EXPECT_EQ(logBytes().count("  Connection not established.\r\n"), logged);
    }
}

class CentringTest : public testing::Test {
protected:
    static QRect screenArea() { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(CentringTest, OffsetIsHalfTheDifferenceInWholeTwips)
{
    // The expected offset is (space - size) / 2 in integer division: 12000 and 3780 give 4110, and
    // 3000 and 4515 give -1515 / 2 = -757.
    struct Case { int space; int size; int offset; };
    const Case cases[] = {
        {12000, 3780, 4110},
        {9000, 3480, 2760},
        {3000, 3015, -7},     // -15 / 2: the division truncates
        {3000, 4515, -757},
        {3780, 3780, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CenteredOffsetTwips(c.space, c.size), c.offset) << c.space << " " << c.size;
}

// Both centrings place the frame, decoration included, and keep it on the
// screen; a window not yet shown is placed as it first shows, at its final size.
TEST_F(CentringTest, OnScreenAtTheFinalSizeAndKeptOnTheScreen)
{
    const QRect area = screenArea();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        int width;
        int height;
        bool growsAfterwards; // the size changes between the call and the show
    };
    const Case cases[] = {
        {"small", 200, 100, false},
        {"sized after the call", 200, 100, true},
        {"larger than the screen", area.width() + 200, area.height() + 101, false},
    };
    for (const Case &c : cases) {
        QWidget form;
        form.resize(c.width, c.height);
        CenterOnScreen(&form);
        // The resize after the call must still be centred when the window shows, so the placement
        // has to use the final size.
        if (c.growsAfterwards)
            form.resize(c.width + 300, c.height + 200);
        form.show();
        const QRect frame = form.frameGeometry();
        // A frame wider than the available area cannot be centred on it and is expected at the
        // available area's top-left.
        if (frame.width() <= avail.width()) {
            // The same sum in twips as the program uses: a 1920-pixel screen and a 216-pixel frame
            // give (28800 - 3240) / 2 / 15 = 852.
            const int left = (area.width() * 15 - frame.width() * 15) / 2 / 15;
            const int top = (area.height() * 15 - frame.height() * 15) / 2 / 15;
            EXPECT_EQ(frame.x(), area.x() + left) << c.name;
            EXPECT_EQ(frame.y(), area.y() + top) << c.name;
        } else {
            EXPECT_EQ(frame.topLeft(), avail.topLeft()) << c.name;
        }
    }
}

TEST_F(CentringTest, OverTheOwnerAndKeptOnItsScreen)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setGeometry(100, 50, 400, 300);
    owner.show();
    const QRect o = owner.frameGeometry();
    struct Case {
        const char *name;
        QPoint ownerAt;   // the owner's frame
        QSize size;
    };
    const Case cases[] = {
        {"inside", o.topLeft(), {200, 101}},
        {"wider than the owner", o.topLeft(), {600, 300}},
        {"owner at the right edge", {avail.right() - 150, 60}, {300, 100}},
        {"owner at the bottom", {120, avail.bottom() - 100}, {300, 200}},
    };
    for (const Case &c : cases) {
        owner.move(c.ownerAt);
        const QRect ownerFrame = owner.frameGeometry();
        QWidget form;
        form.resize(c.size);
        CenterOverForm(&owner, &form);
        form.show();
        const QRect frame = form.frameGeometry();
        // The owner's left in twips plus half the width difference, converted back to pixels: an
        // owner at x 100 and 400 wide with a 200-wide form gives (1500 + 1500) / 15 = 200.
        const int left = (ownerFrame.x() * 15 + (ownerFrame.width() * 15 - frame.width() * 15) / 2) / 15;
        const int top = (ownerFrame.y() * 15 + (ownerFrame.height() * 15 - frame.height() * 15) / 2) / 15;
        EXPECT_TRUE(avail.contains(frame)) << c.name;
        // Clamped into the available area; when the frame cannot fit, the left or top edge wins
        // over the right or bottom.
        EXPECT_EQ(frame.x(), std::max(avail.left(), std::min(left, avail.right() + 1 - frame.width()))) << c.name;
        EXPECT_EQ(frame.y(), std::max(avail.top(), std::min(top, avail.bottom() + 1 - frame.height()))) << c.name;
    }
}

// A window on the screen is placed at once, as an activation does.
TEST_F(CentringTest, AShownWindowMovesAtOnce)
{
    QWidget form;
    form.resize(200, 100);
    form.move(0, 0);
    form.show();
    CenterOnScreen(&form);
    const QRect frame = form.frameGeometry();
    // Integer halving of odd sizes can leave the centres one pixel apart.
    EXPECT_LE(std::abs(frame.center().x() - screenArea().center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screenArea().center().y()), 1);
}

} // namespace
