// The logon as the start-up and the main window's menus open it.

#include "LogonTestSupport.h"

#include "state/SharedState.h"
#include "shell/Startup.h"
#include "logon/Users.h"
#include "logon/frmLogon.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Acts on the logon window once it is up; any other modal window is a failure
// and is closed so that the test goes on.
void WhenLogon(std::function<void(frmLogon &)> action, QStringList *seen = nullptr)
{
    // Actions are matched by window type, so one handler can guard a whole start-up sequence.
    WhenModal(
        [action = std::move(action)](QWidget &w) {
            if (auto *form = qobject_cast<frmLogon *>(&w)) {
                action(*form);
            } else {
                ADD_FAILURE() << "modal window " << w.objectName().toStdString();
                w.close();
            }
        },
        seen);
}

void logOnWith(const QString &id, const QString &password, const QString &confirm = {})
{
    // An empty confirm leaves the new-password field blank, which is how an ordinary logon is
    // entered.
    WhenLogon([=](frmLogon &form) {
        form.txtUserID->setText(id);
        form.txtPassword->setText(password);
        form.txtNewPassword->setText(confirm);
        form.cmdOK->click();
    });
}

class LogonStartupTest : public ::testing::Test
{
protected:
    // Each test starts from reset shared state with templates and a site configuration, so whether
    // users exist depends only on the test.
    void SetUp() override
    {
        EnsureApplication();
        ResetSharedState();
        folder.addTemplates();
        folder.addSiteConfig();
    }
    void TearDown() override
    {
        DrainEvents();
        // The main window is deleted so that the next test builds its own.
        delete frmMain::loadedInstance();
    }

    // Runs the program's start-up against the temporary folder. services.fake.ended() then tells
    // whether the program ended.
    StartupResult start() { return Main(folder.path(), services.fake); }
    bool menusUnlocked() const
    {
        frmMain &w = frmMain::instance();
        // Unlocked means both menus and the toolbar are enabled.
        return w.mnuUtilities->menuAction()->isEnabled() && w.mnuConfig->menuAction()->isEnabled()
            && w.Toolbar1->isEnabled();
    }

    ui::ScopedFakeServices services;
    LogonFolder folder;
    QStringList seen;   // the modal windows that came up
};

TEST_F(LogonStartupTest, AFreshInstallAsksForAFirstUserAndTheNextStartForALogon)
{
    // With no users, the logon creates the first one. The confirmation differs from the password
    // only in case and is still accepted.
    logOnWith(QStringLiteral("dave"), QStringLiteral("First1"), QStringLiteral("first1"));
    ASSERT_EQ(start(), StartupResult::Running);
    DrainEvents();
    EXPECT_FALSE(services.fake.ended());
    EXPECT_TRUE(menusUnlocked());
    const std::vector<UserRow> rows = folder.users();
    ASSERT_EQ(rows.size(), 1u);
    // The first user's password is stored hashed, not as typed.
    EXPECT_TRUE(IsHashedPassword(rows[0].password));

    delete frmMain::loadedInstance();
    // Deleting the window and resetting state makes the next start() a second start over the same
    // folder.
    ResetSharedState();
    WhenLogon(
        [](frmLogon &form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Logon Information"));
            // The ID and password are typed in upper case, so both are matched without regard to
            // case.
            form.txtUserID->setText(QStringLiteral("DAVE"));
            form.txtPassword->setText(QStringLiteral("FIRST1"));
            form.cmdOK->click();
        },
        &seen);
    ASSERT_EQ(start(), StartupResult::Running);
    DrainEvents();
    EXPECT_EQ(seen, QStringList{QStringLiteral("frmLogon")});
    EXPECT_FALSE(LogonPending);
    EXPECT_FALSE(services.fake.ended());
    EXPECT_TRUE(menusUnlocked());
}

TEST_F(LogonStartupTest, CancelAtTheStartupLogonEndsTheProgram)
{
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")}});
    WhenLogon([](frmLogon &form) { form.cmdFinished->click(); }, &seen);

    start();
    DrainEvents();

    EXPECT_EQ(seen, QStringList{QStringLiteral("frmLogon")});
    // With users present, cancelling the start-up logon ends the program.
    EXPECT_TRUE(services.fake.ended());
}

TEST_F(LogonStartupTest, CancelOfTheFirstUserLeavesTheProgramRunningUnlocked)
{
    WhenLogon([](frmLogon &form) { form.cmdFinished->click(); }, &seen);

    ASSERT_EQ(start(), StartupResult::Running);
    DrainEvents();

    EXPECT_EQ(seen, QStringList{QStringLiteral("frmLogon")});
    EXPECT_FALSE(services.fake.ended());
    EXPECT_TRUE(menusUnlocked());
    // Cancelling the first-user prompt keeps the program running unlocked and creates no user.
    EXPECT_TRUE(folder.users().empty());
}

struct DecisionCase {
    const char *name;
    std::vector<UserRow> users;   // "#marker-hash" as a password: the marker's hash
    QString markerSetting;        // "-": no key in ZEK.ini
    // Also whether the program ends, since every case cancels the logon.
    bool asksLogon;
};

class LogonDecisionTest : public LogonStartupTest, public ::testing::WithParamInterface<DecisionCase>
{
};

TEST_P(LogonDecisionTest, SkipsTheLogonForTheNoLogonRow)
{
    const DecisionCase &c = GetParam();
    std::vector<UserRow> rows = c.users;
    for (UserRow &row : rows) {
        if (row.password == QLatin1String("#marker-hash"))
            row.password = HashPassword(QStringLiteral("KLMVRTHBXE"));
    }
    folder.setUsers(rows);
    // With "-" the key is never written. An empty value is written, and as the MarkerSwitchedOff
    // case expects, it switches the marker off.
    if (c.markerSetting != QLatin1String("-"))
        folder.setZekIni(QStringLiteral("NoLogonMarker"), c.markerSetting);
    WhenLogon([](frmLogon &form) { form.cmdFinished->click(); }, &seen);

    start();
    DrainEvents();

    EXPECT_EQ(seen, QStringList{c.asksLogon ? QStringLiteral("frmLogon") : QString()});
    // Cancelling ends the program only when the logon was actually shown.
    EXPECT_EQ(services.fake.ended(), c.asksLogon);
}

const UserRow kSomeone{QStringLiteral("someone"), QStringLiteral("secret")};

INSTANTIATE_TEST_SUITE_P(
    Cases, LogonDecisionTest,
    ::testing::Values(
        DecisionCase{"MarkerRowInLowerCase", {kSomeone, {QStringLiteral(" klmvrthbxe "), QStringLiteral("klmvrthbxe")}}, QStringLiteral("-"), false},
        DecisionCase{"MarkerRowHashed", {kSomeone, {QStringLiteral("KLMVRTHBXE"), QStringLiteral("#marker-hash")}}, QStringLiteral("-"), false},
        DecisionCase{"MarkerSwitchedOff", {{QStringLiteral("KLMVRTHBXE"), QStringLiteral("KLMVRTHBXE")}}, QString(), true},
        DecisionCase{"OwnMarker", {{QStringLiteral("Open"), QStringLiteral("open")}}, QStringLiteral("OPEN"), false},
        DecisionCase{"OldMarkerNoLongerSet", {{QStringLiteral("KLMVRTHBXE"), QStringLiteral("KLMVRTHBXE")}}, QStringLiteral("OPEN"), true},
        DecisionCase{"OrdinaryUser", {kSomeone}, QStringLiteral("-"), true}),
    [](const ::testing::TestParamInfo<DecisionCase> &info) { return std::string(info.param.name); });

// ---- from the main window's menus

struct MenuCase {
    const char *name;
    // The main-window handler under test, called through a member pointer.
    void (frmMain::*click)();
    // Whether the new-password field must be visible, which is true for setting a user ID.
    bool setMode;
};

class LogonMenuTest : public LogonStartupTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(LogonMenuTest, CancelUnlocksTheMenus)
{
    const MenuCase &c = GetParam();
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")}});
    frmMain &main = frmMain::instance();
    bool lockedWhileOpen = false;
    WhenLogon(
        [&](frmLogon &form) {
            // Checked while the logon is open: the Utilities menu and the toolbar must both be
            // disabled.
            lockedWhileOpen = !main.mnuUtilities->menuAction()->isEnabled() && !main.Toolbar1->isEnabled();
            EXPECT_EQ(form.txtNewPassword->isVisibleTo(&form), c.setMode);
            form.cmdFinished->click();
        },
        &seen);

    (main.*c.click)();
    DrainEvents();

    EXPECT_EQ(seen, QStringList{QStringLiteral("frmLogon")});
    EXPECT_TRUE(lockedWhileOpen);
    EXPECT_TRUE(menusUnlocked());
    EXPECT_FALSE(services.fake.ended());
    // Cancelling from a menu leaves the single user row unchanged and does not end the program.
    EXPECT_EQ(folder.users().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Items, LogonMenuTest,
                         ::testing::Values(MenuCase{"SetUserId", &frmMain::mnuSetUserId_Click, true},
                                           MenuCase{"DeleteUser", &frmMain::mnuDeleteUser_Click, false}),
                         [](const ::testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

} // namespace
