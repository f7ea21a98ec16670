// The job editor's rules, the editor and the job list over a real jobqueue table.

#include "SchedulerFixture.h"

#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PendingEdit.h"
#include "scheduler/JobEditor.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace scheduler;

namespace {

// ---------------------------------------------------------------- pure rules

TEST(EditorRules, MinutesAfterTheHour)
{
    // A valid minute is exactly two digits from 00 to 59, so a single digit, the mask's prompt
    // character, three digits or 60 are all refused.
    for (const char *ok : {"00", "07", "59"})
        EXPECT_TRUE(IsValidMinute(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {"", "5", "5_", "__", "60", "99", "ab", "-1", "005"})
        EXPECT_FALSE(IsValidMinute(QString::fromLatin1(bad))) << bad;
    // A minute after the hour is stored as a time of day with hour and seconds 0, so 15 becomes
    // 00:15:00.
    EXPECT_EQ(ComposeHourlyTime(QStringLiteral("15")), QStringLiteral("00:15:00"));
}

TEST(EditorRules, TimesOfDayFromTheBox)
{
    // The box's HH:MM gets :00 seconds before it is checked, so text still holding prompt
    // characters fails the check of the composed time.
    EXPECT_EQ(ComposeDailyTime(QStringLiteral("07:30")), QStringLiteral("07:30:00"));
    for (const char *ok : {"00:00", "07:30", "23:59"})
        EXPECT_TRUE(IsValidComposedTime(ComposeDailyTime(QString::fromLatin1(ok)))) << ok;
    for (const char *bad : {"25:00", "12:60", "24:00", "__:__", "1_:30", "07:3_"})
        EXPECT_FALSE(IsValidComposedTime(ComposeDailyTime(QString::fromLatin1(bad)))) << bad;
}

// The candidate's time and frequency, the Time column of every other queued row, and whether a
// clash is expected.
struct SpacingCase {
    const char *name;
    const char *time;
    const char *frequency;
    std::vector<const char *> others;
    bool overlaps;
};

// Rows under six minutes apart clash, so 10:05 against 10:00 clashes and 10:06 does not; a Weekly
// time is compared as a Daily one; an Hourly candidate is compared by its minute after the hour
// alone, so 00:03 clashes with 14:00; a Daily candidate is compared by its whole time, so 10:03 is
// far from 00:00; there is no wrap at midnight or at the hour; and rows with no readable time are
// skipped.
const SpacingCase kSpacing[] = {
    {"DailyThreeMinutesAfter", "10:03:00", "Daily", {"10:00:00"}, true},
    {"DailyFiveMinutesAfter", "10:05:00", "Daily", {"10:00:00"}, true},
    {"DailySixMinutesAfter", "10:06:00", "Daily", {"10:00:00"}, false},
    {"DailyBeforeAnother", "09:55:00", "Weekly", {"10:00:00"}, true},
    {"DailyNextToAnHourlyJob", "10:03:00", "Daily", {"00:00:00"}, false},
    {"HourlyNextToADailyJob", "00:03:00", "Hourly", {"14:00:00"}, true},
    {"HourlyFarFromADailyJob", "00:06:00", "Hourly", {"14:00:00"}, false},
    {"SameTime", "07:30:00", "Daily", {"07:30:00"}, true},
    {"NoWrapAtMidnight", "23:58:00", "Daily", {"00:02:00"}, false},
    {"NoWrapAtTheHour", "00:58:00", "Hourly", {"00:02:00"}, false},
    {"AnyOfSeveralRows", "18:00:00", "Daily", {"07:00:00", "12:00:00", "17:57:00"}, true},
    {"RowWithNoTimeOfDay", "10:00:00", "Daily", {"", "10:0_:00"}, false},
    {"EmptyQueue", "10:00:00", "Daily", {}, false},
};

class SpacingTest : public testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingTest, SixMinutesApart)
{
    const SpacingCase &c = GetParam();
    std::vector<QString> others;
    for (const char *t : c.others)
        others.push_back(QString::fromLatin1(t));
    // This free form takes the other rows as a list; the editor's two-argument member used later
    // checks against the rows in the queue.
    EXPECT_EQ(Overlapp(QString::fromLatin1(c.time), QString::fromLatin1(c.frequency), others), c.overlaps);
}

INSTANTIATE_TEST_SUITE_P(Times, SpacingTest, testing::ValuesIn(kSpacing),
                         [](const testing::TestParamInfo<SpacingCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the windows

class EditorTest : public SchedulerTest {
protected:
    // Unloads the job list and puts JobEditMode back to add mode after each test, so no window or
    // mode carries into the next test.
    void TearDown() override
    {
        frmJobQueue::Unload();
        JobEditMode = 0;
        SchedulerTest::TearDown();
    }

    // A loaded editor in add or edit mode, not shown.
    std::unique_ptr<frmNewJob> editor(int mode = 0)
    {
        // The editor is built in the mode already set here, so JobEditMode must be assigned before
        // construction: 0 gives the add window, 1 the edit window filled from the EditedJob
        // globals.
        JobEditMode = mode;
        return std::make_unique<frmNewJob>(nullptr);
    }
    // Selects an entry by its exact text, which fires the change signals the editor reacts to. A
    // missing entry fails the ASSERT, which returns from this helper only, not from the calling
    // test.
    static void choose(QComboBox *combo, const QString &text)
    {
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
    }
    // Sets the EditedJob globals an editor built in edit mode loads from, so call it before
    // editor(1). EditedJobRow is always 1.
    void pick(const QueuedJob &job)
    {
        EditedJobName = job.name;
        EditedJobFrequency = job.frequency;
        EditedJobSite = job.site;
        EditedJobDay = job.day;
        EditedJobTime = job.time;
        EditedJobStatus = job.status;
        EditedJobRow = 1;
    }
    // The texts of the message boxes the fake services have recorded since they were last cleared.
    QStringList boxTexts() const { return m_services->fake.boxTexts(); }
};

TEST_F(EditorTest, NewEditorOffersTheFixedListsAndStartsHourly)
{
    auto e = editor();
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Job Queue - Add A New Job To Queue"));
    // The job names form a fixed list of 14 entries, the first preselected; the site list holds
    // two sites, with North Depot selected.
    EXPECT_EQ(e->JobnameCombo->count(), 14);
    EXPECT_EQ(e->JobnameCombo->currentText(), QStringLiteral("Transmit Updates"));
    EXPECT_EQ(e->FrequencyCombo->currentText(), kHourly);
    EXPECT_EQ(e->SiteCombo->count(), 2);
    EXPECT_EQ(e->SiteCombo->currentText(), QStringLiteral("North Depot"));
    // Day stays blank and disabled unless the frequency is Weekly; the Hourly layout shows the
    // minutes box and hides the time box.
    EXPECT_EQ(e->DayCombo->currentIndex(), -1);
    EXPECT_FALSE(e->DayCombo->isEnabled());
    EXPECT_EQ(e->StatusCombo->currentText(), kPending);
    EXPECT_EQ(e->Label5->text(), QStringLiteral("Minutes After Hour:"));
    EXPECT_TRUE(e->TxtMinutes->isVisibleTo(e.get()));
    EXPECT_FALSE(e->txtTime->isVisibleTo(e.get()));

    // Weekly enables the day, relabels the entry and swaps the time box in for the minutes box.
    choose(e->FrequencyCombo, kWeekly);
    EXPECT_TRUE(e->DayCombo->isEnabled());
    EXPECT_EQ(e->Label5->text(), QStringLiteral("Time:"));
    EXPECT_TRUE(e->txtTime->isVisibleTo(e.get()));

    // This job name forces Daily and locks both frequency and site; choosing another name unlocks
    // them again.
    choose(e->JobnameCombo, QStringLiteral("Export Yesterdays Transactions"));
    EXPECT_EQ(e->FrequencyCombo->currentText(), kDaily);
    EXPECT_FALSE(e->FrequencyCombo->isEnabled());
    EXPECT_FALSE(e->SiteCombo->isEnabled());
    choose(e->JobnameCombo, QStringLiteral("Download Transactions"));
    EXPECT_TRUE(e->FrequencyCombo->isEnabled());
    EXPECT_TRUE(e->SiteCombo->isEnabled());
    // None of these changes raised a message box.
    EXPECT_TRUE(boxTexts().isEmpty());
}

// Tab walks the editor row by row, left to right: the time, right of the
// site, before the day and the status of the row below.
TEST_F(EditorTest, TabFollowsTheRows)
{
    auto e = editor();
    // Weekly enables DayCombo and shows txtTime, so both take part in the walk; the hidden minutes
    // box does not.
    choose(e->FrequencyCombo, kWeekly);
    e->show();
    e->activateWindow();
    // QApplication::focusWidget is null until the window is active, so the walk waits for
    // activation and stops if it never comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(e.get()));
    e->JobnameCombo->setFocus();
    QStringList walked;
    // Eight Tabs from the job name should visit the seven other controls and wrap back to it.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        // Focus can land on an unnamed inner widget, such as a combo's line edit, so the walk
        // climbs to the nearest named ancestor; "?" marks focus that has none.
        while (w && w->objectName().isEmpty())
            w = w->parentWidget();
        walked << (w ? w->objectName() : QStringLiteral("?"));
    }
    EXPECT_EQ(walked.join(QLatin1Char(' ')).toStdString(),
              "FrequencyCombo SiteCombo txtTime DayCombo StatusCombo cmdOK cmdCancel JobnameCombo");
}

// Enter in a box saves the job; on a button that has the focus it presses
// that button, so Enter on Cancel saves nothing, and a box that has the focus
// again saves once more.
TEST_F(EditorTest, EnterPressesTheFocusedButtonElseSaves)
{
    const struct {
        const char *how;
        Qt::Key key;
        bool cancelFirst;
        bool toCancel;
        // How many rows the table should hold after the key is pressed.
        size_t saved;
    } cases[] = {
        {"enter in the minutes", Qt::Key_Return, false, false, 1},
        {"keypad enter in the minutes", Qt::Key_Enter, false, false, 1},
        {"enter on cancel", Qt::Key_Return, false, true, 0},
        {"keypad enter on cancel", Qt::Key_Enter, false, true, 0},
        {"enter in the minutes after cancel", Qt::Key_Return, true, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Each case starts with an empty table and no recorded boxes, so saved counts only this
        // case's row.
        clearJobs();
        m_services->fake.clear();
        auto e = editor();
        e->show();
        e->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(e.get()));
        // 20 is a valid minute, so the save succeeds whenever it is triggered.
        e->TxtMinutes->setText(QStringLiteral("20"));
        // Focus visits Cancel first, so the case checks that Enter still saves once focus has
        // moved from a button to a box.
        if (c.cancelFirst)
            e->cmdCancel->setFocus(Qt::TabFocusReason);
        // The minutes box is composite, so the key goes to its inner line edit, the widget that
        // actually holds focus.
        QWidget *to = c.toCancel ? static_cast<QWidget *>(e->cmdCancel) : e->TxtMinutes->lineEdit();
        to->setFocus(Qt::TabFocusReason);
        QTest::keyClick(to, c.key);
        EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(jobs().size(), c.saved);
        // Either path, saving or Cancel, closes the editor.
        EXPECT_FALSE(e->isVisible());
    }
}

TEST_F(EditorTest, MinuteAndTimeEntriesAreCheckedBeforeAnythingIsSaved)
{
    const struct {
        const char *frequency;
        const char *entry;
        const char *message;
        const char *title;
    } refusals[] = {
        {"Hourly", "", "Enter A Valid Minute (0 - 59)", "Job Queue Edit/Add"},
        {"Hourly", "5", "Enter A Valid Minute (0 - 59)", "Job Queue Edit/Add"},
        {"Hourly", "60", "Enter A Valid Minute (0 - 59)", "Job Queue Edit/Add"},
        {"Daily", "25:00", "Please Enter A Valid Time", "Add A New Job"},
        {"Daily", "12:60", "Please Enter A Valid Time", "Add A New Job"},
        {"Weekly", "7:3", "Please Enter A Valid Time", "Add A New Job"},
    };
    // Each refusal gets a fresh editor and a cleared fake, so exactly one box is expected per
    // refusal.
    for (const auto &r : refusals) {
        SCOPED_TRACE(std::string(r.frequency) + " " + r.entry);
        m_services->fake.clear();
        auto e = editor();
        choose(e->FrequencyCombo, QString::fromLatin1(r.frequency));
        (QString::fromLatin1(r.frequency) == kHourly ? e->TxtMinutes : e->txtTime)->setText(QString::fromLatin1(r.entry));
        e->cmdOK_Click();
        ASSERT_EQ(m_services->fake.boxes.size(), 1u);
        EXPECT_EQ(m_services->fake.boxes[0].text, QString::fromLatin1(r.message));
        EXPECT_EQ(m_services->fake.boxes[0].title, QString::fromLatin1(r.title));
        EXPECT_EQ(m_services->fake.boxes[0].icon, ui::Icon::Critical);
        // Only a refused time beeps; a refused minute shows its box with no beep, and the two use
        // different titles.
        EXPECT_EQ(m_services->fake.beeps, QString::fromLatin1(r.frequency) == kHourly ? 0 : 1);
        // The refusal comes before anything is written.
        EXPECT_TRUE(jobs().empty());
    }

    // 00 and 59 are minutes; a Daily time is stored with its seconds.
    const struct {
        const char *name;
        const char *frequency;
        const char *entry;
        const char *stored;
    } saves[] = {
        {"Download Table Card", "Hourly", "00", "00:00:00"},
        {"Download Table Driver", "Hourly", "59", "00:59:00"},
        {"Download Transactions", "Daily", "07:30", "07:30:00"},
    };
    // Cleared once, so the check after the loop covers all three saves together.
    m_services->fake.clear();
    for (const auto &s : saves) {
        auto e = editor();
        choose(e->JobnameCombo, QString::fromLatin1(s.name));
        choose(e->FrequencyCombo, QString::fromLatin1(s.frequency));
        (QString::fromLatin1(s.frequency) == kHourly ? e->TxtMinutes : e->txtTime)->setText(QString::fromLatin1(s.entry));
        e->cmdOK_Click();
    }
    // No box, so none of the three clashed: the two Hourly rows sit 59 minutes apart, and the
    // Daily 07:30:00 is far from both of their whole times.
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    const std::vector<JobRow> rows = jobs();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].jobName, QString::fromLatin1(saves[i].name));
        EXPECT_EQ(rows[i].time, QString::fromLatin1(saves[i].stored));
        EXPECT_EQ(rows[i].day, QString());
        EXPECT_EQ(rows[i].status, kPending);
        EXPECT_EQ(rows[i].siteDescription, QStringLiteral("North Depot"));
        // The expected 2024-02-04 07:30:20 is one calendar month before the clock the fixture
        // supplies.
        EXPECT_EQ(rows[i].lastRun, QDateTime(QDate(2024, 2, 4), QTime(7, 30, 20))) << "one calendar month back";
    }
}

TEST_F(EditorTest, WeeklyJobNeedsItsDayAndKeepsIt)
{
    auto e = editor();
    choose(e->JobnameCombo, QStringLiteral("Download All Tables"));
    choose(e->FrequencyCombo, kWeekly);
    e->txtTime->setText(QStringLiteral("07:30"));
    // Weekly with no day is refused with only this box, and the editor stays open for another try.
    e->cmdOK_Click();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Please Enter Day Field")});
    EXPECT_TRUE(jobs().empty());
    choose(e->DayCombo, QStringLiteral("Monday"));
    // The same editor saves once a day is chosen.
    e->cmdOK_Click();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].day, QStringLiteral("Monday"));
    EXPECT_EQ(jobs()[0].frequency, kWeekly);
}

TEST_F(EditorTest, SpacingCountsEveryOtherRowButNotTheJobBeingEdited)
{
    // This row is Inactive, yet the 10:03 attempt below is still refused, so status does not
    // exempt a row from spacing.
    const QueuedJob ten{QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kInactive,
                        yesterday(), {}, QStringLiteral("10:00:00")};
    addJob(ten);
    addJob({QStringLiteral("Download Table Card"), kHourly, QStringLiteral("South Yard"), kPending, yesterday(), {},
            QStringLiteral("00:30:00")});

    auto e = editor();
    choose(e->FrequencyCombo, kDaily);
    e->txtTime->setText(QStringLiteral("10:03"));
    e->cmdOK_Click();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Jobs Must Be spaced By At Least 6 Minutes")});
    EXPECT_EQ(m_services->fake.boxes[0].title, QStringLiteral("Overlapping Jobs"));
    // Exactly six minutes after 10:00 is allowed, giving three rows.
    e->txtTime->setText(QStringLiteral("10:06"));
    e->cmdOK_Click();
    EXPECT_EQ(jobs().size(), 3u);

    // Editing the 10:00 job and keeping its time: the job itself does not count.
    m_services->fake.clear();
    pick(ten);
    auto edit = editor(1);
    EXPECT_EQ(edit->windowTitle(), QStringLiteral("JobQueue - Edit A Job"));
    // The stored 10:00:00 is shown in the box as HH:MM.
    EXPECT_EQ(edit->txtTime->text(), QStringLiteral("10:00"));
    EXPECT_EQ(edit->StatusCombo->currentText(), kInactive);
    // The job being edited is left out of the check; 10:02 still clashes with the 10:06 row, being
    // four minutes from it.
    EXPECT_FALSE(edit->Overlapp(QStringLiteral("10:00:00"), kDaily)) << "the job itself does not count";
    EXPECT_TRUE(edit->Overlapp(QStringLiteral("10:02:00"), kDaily)) << "the 10:06 job does";
    choose(edit->StatusCombo, kPending);
    // 09:54 is twelve minutes from 10:06, and the job's own 10:00 does not count, so the save goes
    // through onto the first row.
    edit->txtTime->setText(QStringLiteral("09:54"));
    edit->cmdOK_Click();
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(jobs()[0].time, QStringLiteral("09:54:00"));
    EXPECT_EQ(jobs()[0].status, kPending);
    EXPECT_EQ(jobs()[0].lastRun, yesterday()) << "an edit keeps Last Run";
    // Saving unloads the editor, and the unload puts the mode back to add.
    EXPECT_EQ(JobEditMode, 0) << "the editor's unload goes back to add mode";
}

TEST_F(EditorTest, AnotherRowsNameAndSiteAreRefused)
{
    const QueuedJob north{QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending,
                          yesterday(), {}, QStringLiteral("06:00:00")};
    addJob(north);
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("South Yard"), kPending, yesterday(), {},
            QStringLiteral("08:00:00")});
    pick(north);
    auto e = editor(1);
    // Name and site together must be unique: moving this row to South Yard, where the same name
    // already exists, is refused and the row stays unchanged.
    choose(e->SiteCombo, QStringLiteral("South Yard"));
    e->cmdOK_Click();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("This Job Already Exists in Queue")});
    EXPECT_EQ(jobs()[0].siteDescription, QStringLiteral("North Depot"));

    // Another name at that site is free.
    m_services->fake.clear();
    // The refused editor stays open; changing the name makes the pair unique, and both changes are
    // saved.
    choose(e->JobnameCombo, QStringLiteral("Download All Tables"));
    e->cmdOK_Click();
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(jobs()[0].jobName, QStringLiteral("Download All Tables"));
    EXPECT_EQ(jobs()[0].siteDescription, QStringLiteral("South Yard"));
}

TEST_F(EditorTest, PickedJobThatIsGoneOrHoldsUnknownValues)
{
    // Monthly is a frequency the editor treats as invalid, and this job is never added to the
    // table.
    const QueuedJob job{QStringLiteral("Download Transactions"), QStringLiteral("Monthly"), QStringLiteral("North Depot"),
                        kPending, yesterday(), {}, QStringLiteral("06:00:00")};
    pick(job);
    auto e = editor(1);
    // The warning comes while the edit window is being built, with a beep.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("This Job Contains Invalid Entries - Please reconfigure the job.")});
    EXPECT_EQ(m_services->fake.boxes[0].title, QStringLiteral("Edit Jobs"));
    EXPECT_EQ(m_services->fake.beeps, 1);

    m_services->fake.clear();
    choose(e->FrequencyCombo, kDaily);
    e->txtTime->setText(QStringLiteral("06:00"));
    e->cmdOK_Click();
    // In edit mode a row that is not in the table is reported, not added, and the mode still goes
    // back to add.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Job Not Found")});
    EXPECT_EQ(m_services->fake.boxes[0].title, QStringLiteral("Edit A Job"));
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(JobEditMode, 0);
}

// Escape and the close box leave a job unchanged in the window without a
// word; one changed in the window they ask about: Yes saves it, No drops it.
TEST_F(EditorTest, LeavingByEscapeOrTheCloseBoxAsksOnlyAboutAChange)
{
    const struct {
        const char *how;
        bool closeBox;
        // An empty string leaves the loaded time unchanged, so the window counts as not edited.
        const char *typed;  // empty: nothing changed
        ui::Answer answer;
        const char *stored;
    } cases[] = {
        {"escape, unchanged", false, "", ui::Answer::Yes, "06:00:00"},
        {"close box, unchanged", true, "", ui::Answer::Yes, "06:00:00"},
        {"escape, changed, no", false, "08:00", ui::Answer::No, "06:00:00"},
        {"close box, changed, no", true, "08:00", ui::Answer::No, "06:00:00"},
        {"escape, changed, yes", false, "08:00", ui::Answer::Yes, "08:00:00"},
        {"close box, changed, yes", true, "08:00", ui::Answer::Yes, "08:00:00"},
    };
    const QueuedJob job{QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending,
                        yesterday(), {}, QStringLiteral("06:00:00")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        clearJobs();
        addJob(job);
        pick(job);
        m_services->fake.clear();
        auto e = editor(1);
        e->show();
        if (*c.typed)
            e->txtTime->setText(QString::fromLatin1(c.typed));
        // Queued before leaving, so the question, when it is asked, takes this answer.
        m_services->fake.queueAnswer(c.answer);
        // close() goes through the close box path; reject() is the path Escape takes in a dialog.
        if (c.closeBox)
            e->close();
        else
            e->reject();
        // The question is asked only when the time was changed.
        EXPECT_EQ(boxTexts(), *c.typed ? QStringList{ui::kPendingEditQuestion} : QStringList());
        EXPECT_FALSE(e->isVisible());
        ASSERT_EQ(jobs().size(), 1u);
        // Yes saves 08:00:00; No and an unchanged window keep 06:00:00.
        EXPECT_EQ(jobs()[0].time, QString::fromLatin1(c.stored));
    }
}

// Editing a job shows the site it was set up for, not another whose description
// differs only by letter case.
TEST_F(EditorTest, EditingAJobPicksItsOwnSiteAmongCaseTwins)
{
    // Two sites whose descriptions differ only in letter case.
    setSites({directSite(QStringLiteral("7"), QStringLiteral("Site 7")),
              directSite(QStringLiteral("8"), QStringLiteral("site 7"), QStringLiteral("2"))});
    for (const QString &site : {QStringLiteral("site 7"), QStringLiteral("Site 7")}) {
        SCOPED_TRACE(site.toStdString());
        pick({QStringLiteral("Download Transactions"), kDaily, site, kPending, yesterday(), {},
              QStringLiteral("06:00:00")});
        auto e = editor(1);
        EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
        // An exact-case match is selected, and no box shows that the picked site was found.
        EXPECT_EQ(e->SiteCombo->currentText(), site);
    }
}

TEST_F(EditorTest, AQuoteInASiteDescriptionIsPlainText)
{
    setSites({directSite(QStringLiteral("1"), QStringLiteral("O'Brien's \"Depot\"")),
              directSite(QStringLiteral("2"), QStringLiteral("South Yard"), QStringLiteral("2"))});
    auto e = editor();
    choose(e->JobnameCombo, QStringLiteral("Download Transactions"));
    choose(e->FrequencyCombo, kDaily);
    e->txtTime->setText(QStringLiteral("05:00"));
    // The description with its quotes is stored as it stands.
    e->cmdOK_Click();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].siteDescription, QStringLiteral("O'Brien's \"Depot\""));

    // The list finds it to edit and to delete.
    frmJobQueue &list = frmJobQueue::instance();
    list.Form_Activate();
    // Rows counts the heading row too, so 2 means the heading plus the one job.
    ASSERT_EQ(list.Rows(), 2);
    list.setRow(1);
    // Registers what to do once the list's edit button shows the editor.
    whenEditorShown([](frmNewJob &editor) {
        editor.txtTime->setText(QStringLiteral("05:30"));
        editor.cmdOK_Click();
    });
    list.cmdEditJob_Click();
    // No box appeared: the list found the row even with quotes in its site.
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(jobs()[0].time, QStringLiteral("05:30:00"));

    m_services->fake.queueAnswer(ui::Answer::Yes);
    // Yes confirms the delete, which finds the same row and removes it.
    list.cmdDeleteJob_Click();
    EXPECT_TRUE(jobs().empty());
}

TEST_F(EditorTest, ListShowsEveryJobAndDeletesTheOnePicked)
{
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending,
            QDateTime(QDate(2024, 3, 3), QTime(13, 5, 9)), {}, QStringLiteral("06:00:00")});
    addJob({QStringLiteral("Download Transactions"), kWeekly, QStringLiteral("North Depot"), kInactive, yesterday(),
            QStringLiteral("Friday"), QStringLiteral("18:00:00")});

    frmJobQueue &list = frmJobQueue::instance();
    list.Form_Activate();
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Job Queue Setup"));
    // The heading plus the two added jobs.
    ASSERT_EQ(list.Rows(), 3);
    // Headings are padded with spaces to set the width of their columns.
    EXPECT_EQ(list.TextMatrix(0, 0), QStringLiteral("                Job Name                 "));
    EXPECT_EQ(list.TextMatrix(0, 6), QStringLiteral("             Last Run             "));
    // Columns run name, frequency, site, day, time, status and last run; a Daily row's day is
    // empty, and Last Run shows as month/day/year with a 12-hour clock and no leading zeros, so
    // 13:05:09 appears as 1:05:09 PM.
    const QStringList first{QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), QString(),
                            QStringLiteral("06:00:00"), kPending, QStringLiteral("3/3/2024 1:05:09 PM")};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(list.TextMatrix(1, c), first[c]) << c;
    EXPECT_EQ(list.TextMatrix(2, 3), QStringLiteral("Friday"));

    // No: nothing changes.
    list.setRow(2);
    m_services->fake.queueAnswer(ui::Answer::No);
    list.cmdDeleteJob_Click();
    EXPECT_EQ(jobs().size(), 2u);
    EXPECT_EQ(list.Rows(), 3);

    // Yes on the second of two alike: the second goes.
    m_services->fake.queueAnswer(ui::Answer::Yes);
    // The two rows share name and site; the first, at 06:00:00, is the one that must remain.
    list.cmdDeleteJob_Click();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].time, QStringLiteral("06:00:00"));
    EXPECT_EQ(list.Rows(), 2);

    // A row gone from the table meanwhile.
    clearJobs();
    list.setRow(1);
    m_services->fake.clear();
    m_services->fake.queueAnswer(ui::Answer::Yes);
    list.cmdDeleteJob_Click();
    // last() is used because the delete question comes before the error box.
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Record not found in Database"));
    EXPECT_EQ(m_services->fake.boxes.back().icon, ui::Icon::Exclamation);
    EXPECT_EQ(m_services->fake.boxes.back().title, QStringLiteral("Error"));
}

TEST_F(EditorTest, DeletingTheOnlyJobLeavesTheHeadingsAndTheNextActivationAsks)
{
    // Day and time are left at their defaults.
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    frmJobQueue &list = frmJobQueue::instance();
    list.Form_Activate();
    m_services->fake.queueAnswer(ui::Answer::Yes);
    list.cmdDeleteJob_Click();
    // The heading row stays once the last job is gone.
    EXPECT_EQ(list.Rows(), 1);
    EXPECT_EQ(list.TextMatrix(0, 1), QStringLiteral("Frequency"));
    // Only the delete question appears: closing it must not bring up the empty-table prompt.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Are you sure you want to delete this record?")})
        << "the closing of the question is no activation";

    // Shown again: the empty table asks once for a first job; saving it lists it.
    whenEditorShown([](frmNewJob &editor) {
        editor.TxtMinutes->setText(QStringLiteral("20"));
        editor.cmdOK_Click();
    });
    list.Form_Activate();
    // mid(1) skips the earlier delete question.
    EXPECT_EQ(boxTexts().mid(1), QStringList{QStringLiteral("No Jobs Currently exist, Press OK to add a new job.")});
    EXPECT_EQ(list.Rows(), 2);
    // Column 4 holds the stored time, 00:20:00.
    EXPECT_EQ(list.TextMatrix(1, 4), QStringLiteral("00:20:00"));
}

TEST_F(EditorTest, CancellingTheFirstJobEditorClosesTheListToo)
{
    bool cancelled = false;
    whenEditorShown([&cancelled](frmNewJob &editor) {
        cancelled = true;
        editor.cmdCancel_Click();
    });
    // With an empty table the prompt opens the editor at once; cancelling it also closes and
    // unloads the list.
    frmJobQueue::ShowModal();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(frmJobQueue::loadedInstance(), nullptr);
    EXPECT_EQ(frmNewJob::loadedInstance(), nullptr);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("No Jobs Currently exist, Press OK to add a new job.")});
    EXPECT_TRUE(jobs().empty());

    // With jobs, Cancel closes only the editor, and the list is hidden by Finished.
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    m_services->fake.clear();
    // A zero-delay timer runs these steps from inside the event loop that ShowModal runs; an
    // ASSERT here returns from the lambda only.
    QTimer::singleShot(0, [] {
        frmJobQueue *list = frmJobQueue::loadedInstance();
        ASSERT_NE(list, nullptr);
        whenEditorShown([](frmNewJob &editor) { editor.cmdCancel_Click(); });
        // With a job in the table, Cancel closes only the editor.
        list->cmdAddJob_Click();
        EXPECT_NE(frmJobQueue::loadedInstance(), nullptr);
        // Finished ends the modal call below.
        list->cmdFinished_Click();
    });
    frmJobQueue::ShowModal();
    ASSERT_NE(frmJobQueue::loadedInstance(), nullptr) << "Finished hides the window; it stays loaded";
    EXPECT_FALSE(frmJobQueue::loadedInstance()->isVisible());
    // No prompt, since the table was not empty.
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(jobs().size(), 1u);
}

} // namespace
