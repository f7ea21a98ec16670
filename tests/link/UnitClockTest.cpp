/*
 * Tests the Set Date and Time window and its entry check. CheckDateTimeEntry checks month, day,
 * hour and minutes in that order and returns the first failing message, or an empty string when
 * all pass. The form sends the entry as one DateTimeRecord to the site's unit under the token,
 * reports success and closes. Every way of closing it re-enables the configuration editor through
 * a hook that the fixture records. Its status panels show a clock read through a replaceable
 * source, so the tests can set the time.
 */
#include "LinkFixture.h"
#include "tests/support/TemplateFolder.h"
#include "templates/Templates.h"

#include "link/UnitClock.h"
#include "link/frmSetDateTime.h"
#include "platform/ui/MaskedEdit.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

using namespace unitemu;

TEST(DateTimeEntry, ChecksInOrder)
{
    const struct {
        const char *date;
        const char *time;
        const char *message;   // "" passes
    } cases[] = {
        {"12/31/99", "23:59", ""},
        {"02/31/99", "00:00", ""},
        {" 5/ 7/99", " 9: 5", ""},
        {"01/01/__", "12:00", ""},
        {"13/01/99", "12:00", "Please enter a month from 1 to 12"},
        {"00/01/99", "12:00", "Please enter a month from 1 to 12"},
        {"__/01/99", "12:00", "Please enter a month from 1 to 12"},
        {"1_/01/99", "12:00", "Please enter a month from 1 to 12"},
        {"12/00/99", "12:00", "Please enter a day from 1 to 31"},
        {"12/32/99", "12:00", "Please enter a day from 1 to 31"},
        {"12/31/99", "24:00", "Please enter an hour from 0 to 23"},
        {"12/31/99", "__:__", "Please enter an hour from 0 to 23"},
        {"12/31/99", "23:60", "Please enter minutes from 0 to 59"},
        {"12/31/99", "23:_5", "Please enter minutes from 0 to 59"},
        {"13/00/99", "24:60", "Please enter a month from 1 to 12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        EXPECT_EQ(CheckDateTimeEntry(QString::fromLatin1(c.date), QString::fromLatin1(c.time)),
                  QString::fromLatin1(c.message));
    }
}

class SetDateTimeTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // The clock goes to the current site's unit as its Sites row gives it.
        testsupport::copyTemplate(templates::kSiteConfigProto, dir.filePath(QStringLiteral("siteconfig.mdb")));
        ProfileDbName = QStringLiteral("Profile0.mdb");
        // Each enable or disable call is appended in order, so the tests can check both the count
        // and the sequence.
        linkHooks().enableConfig = [this](bool on) { configEnabled.append(on); };
        // A fixed PC time makes the panels predictable. TearDown clears it so later tests use the
        // real clock.
        frmSetDateTime::clockSource() = [this] { return pcTime; };
    }
    void TearDown() override
    {
        frmSetDateTime::clockSource() = nullptr;
        LinkTest::TearDown();
    }

    QDateTime pcTime{QDate(1999, 12, 31), QTime(23, 59, 58)};
    QList<bool> configEnabled;
};

TEST_F(SetDateTimeTest, TransmitSendsTheRecordAndCloses)
{
    frmSetDateTime form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Set Date and Time"));
    EXPECT_EQ(form.mebDate->text(), QStringLiteral("__/__/__"));
    form.mebDate->setText(QStringLiteral("12/31/99"));
    form.mebTime->setText(QStringLiteral("23:59"));
    form.cmdTransmit->click();

    const QList<OfficeFrame> records = sent(MessageType::DateTimeRecord);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].address, 64);
    EXPECT_EQ(records[0].payload, "12,31,99,23,59");
    // Five two-character fields joined by four commas give 14 characters.
    EXPECT_EQ(records[0].payload.size(), 14);
    EXPECT_EQ(sent(MessageType::TokenPass).size(), 1);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Data was transmitted successfully")});
    EXPECT_FALSE(form.isVisible());
    // A successful transmit re-enables the editor exactly once.
    EXPECT_EQ(configEnabled, QList<bool>{true});
}

TEST_F(SetDateTimeTest, BlankBeforeADigitIsSentAsTyped)
{
    frmSetDateTime form;
    form.mebDate->setText(QStringLiteral(" 5/ 7/ 1"));
    form.mebTime->setText(QStringLiteral(" 9: 5"));
    EXPECT_TRUE(form.Send_Date_Time());
    // Blanks are passed through unchanged rather than replaced by zeros.
    EXPECT_EQ(sent(MessageType::DateTimeRecord)[0].payload, " 5, 7, 1, 9, 5");
}

TEST_F(SetDateTimeTest, BadEntryKeepsTheWindowOpen)
{
    frmSetDateTime form;
    form.show();
    form.mebDate->setText(QStringLiteral("13/01/99"));
    form.mebTime->setText(QStringLiteral("12:00"));
    form.cmdTransmit->click();
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Please enter a month from 1 to 12"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes.fake.boxes[0].title, ui::applicationTitle());
    EXPECT_TRUE(form.isVisible());
    // A failed check sends no frame and leaves the editor state untouched.
    EXPECT_TRUE(unit().frames().isEmpty());
    EXPECT_TRUE(configEnabled.isEmpty());
}

TEST_F(SetDateTimeTest, EveryWayOutEnablesTheEditor)
{
    {
        frmSetDateTime form;
        form.show();
        form.cmdFinished->click();
        EXPECT_FALSE(form.isVisible());
    }
    {
        frmSetDateTime form;
        form.show();
        form.close();   // the close box
    }
    {
        frmSetDateTime form;
        form.show();
        form.reject();   // Escape
        EXPECT_FALSE(form.isVisible());
    }
    // Finished, the close box and Escape each re-enable the editor once.
    EXPECT_EQ(configEnabled, (QList<bool>{true, true, true}));
    EXPECT_TRUE(unit().frames().isEmpty());
}

TEST_F(SetDateTimeTest, MenuCommandDisablesTheEditorUntilTheWindowCloses)
{
    QPointer<frmSetDateTime> form = ShowSetDateTime();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->mebTime->text(), QStringLiteral("__:__"));
    EXPECT_EQ(configEnabled, QList<bool>{false});
    form->cmdFinished->click();
    // The window is deleted later, so posted deferred deletes must be run before the QPointer
    // reads as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(configEnabled, (QList<bool>{false, true}));
}

TEST_F(SetDateTimeTest, ClockShowsTheNewDateJustAfterMidnight)
{
    frmSetDateTime form;
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("12/31/99"));
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("11:59:58 PM"));
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);

    pcTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1));
    form.Timer1_Timer();
    // The first tick after midnight rewrites the date panel to the new day and shows 12-hour time
    // with AM.
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("01/01/00"));
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("12:00:01 AM"));

    // Later ticks leave the date alone.
    form.StatusPanel1->setText(QStringLiteral("kept"));
    pcTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0, 3));
    form.Timer1_Timer();
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("kept"));
}
