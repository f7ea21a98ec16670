// The logon window in its three modes, driven through its handlers and keys,
// against a temporary siteconfig.mdb.

#include "LogonTestSupport.h"

#include "state/SharedState.h"
#include "logon/Users.h"
#include "logon/frmLogon.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The message for any failed logon or delete; title and icon are checked separately.
const QString kWrongLogon = QStringLiteral("Incorrect UserId and Password Record Not Found!- Please Retry");
// Shown when a delete would leave the Users table empty.
const QString kLastUser = QStringLiteral("This Is The Last UserId/Password - May Not Be Deleted");

// alice's password "Secret7", hashed once for the suite.
const QString &aliceHash()
{
    // Slow to compute, so shared by every test that stores alice with a hashed password.
    static const QString hash = HashPassword(QStringLiteral("Secret7"));
    return hash;
}

// The window reads its mode from three global flags set before it loads; open maps one Mode onto
// them.
enum class Mode { Logon, SetUser, DeleteUser };

class LogonFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        ResetSharedState();
        folder.addSiteConfig();
        // The fake services report this as the signed-on user name, which the window puts in the
        // identifier box.
        fake().userNameValue = QStringLiteral("winuser");
    }

    ui::FakeServices &fake() { return services.fake; }

    // Sets the mode variables as the window's openers do, then loads the window.
    frmLogon &open(Mode mode)
    {
        // Exactly one of the three flags ends up true.
        LogonSetMode = mode == Mode::SetUser;
        LogonDeleteMode = mode == Mode::DeleteUser;
        LogonPending = mode == Mode::Logon;
        // Every lock and release of the menus is recorded in locks; the form is kept in the
        // fixture so closedWith can check it later.
        form = std::make_unique<frmLogon>(nullptr, [this](bool locked) { locks.push_back(locked); });
        // Shown, so visibility and focus checks work.
        form->show();
        return *form;
    }

    // Opens in the given mode and overwrites the default identifier; confirm goes into the
    // confirmation box, which only the set mode shows.
    frmLogon &enter(Mode mode, const QString &id, const QString &password, const QString &confirm = {})
    {
        frmLogon &f = open(mode);
        f.txtUserID->setText(id);
        f.txtPassword->setText(password);
        f.txtNewPassword->setText(confirm);
        return f;
    }

    // True only when the form closed and its result is the one given.
    bool closedWith(int result) const { return form->closed() && form->result() == result; }
    // False when no lock callback came at all.
    bool menusUnlocked() const { return !locks.empty() && !locks.back(); }

    ui::ScopedFakeServices services;
    LogonFolder folder;
    std::unique_ptr<frmLogon> form;
    std::vector<bool> locks;
};

// ---- loading

struct LoadCase {
    // Per mode: the expected caption, password label and whether the confirmation box and its
    // label are visible.
    const char *name;
    Mode mode;
    QString caption;
    QString passwordLabel;
    bool confirmShown;
};

class LogonLoadTest : public LogonFormTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(LogonLoadTest, ShowsTheModeAndTheUserNameAndLocksTheMenus)
{
    const LoadCase &c = GetParam();
    frmLogon &f = open(c.mode);

    EXPECT_EQ(f.windowTitle(), c.caption);
    EXPECT_EQ(f.lblPassword->text(), c.passwordLabel);
    EXPECT_EQ(f.txtNewPassword->isVisible(), c.confirmShown);
    EXPECT_EQ(f.lblConfirmPassword->isVisible(), c.confirmShown);
    EXPECT_EQ(f.txtUserID->text(), QStringLiteral("winuser"));
    EXPECT_EQ(f.cmdFinished->text(), QStringLiteral("Cancel"));
    // Loading locks the menus once and, with the window still open, does not release them.
    EXPECT_EQ(locks, std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LogonLoadTest,
    ::testing::Values(LoadCase{"Logon", Mode::Logon, QStringLiteral("Logon Information"), QStringLiteral("&Password:"), false},
                      LoadCase{"SetUser", Mode::SetUser, QStringLiteral("&Set New UserID/Password"),
                               QStringLiteral("New &Password:"), true},
                      LoadCase{"DeleteUser", Mode::DeleteUser, QStringLiteral("Delete UserID/Password"),
                               QStringLiteral("&Password:"), false}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

// ---- logon

struct LogonCase {
    const char *name;
    QString id;
    QString password;
    bool loggedOn;
};

class LogonCaseTest : public LogonFormTest, public ::testing::WithParamInterface<LogonCase>
{
};

TEST_P(LogonCaseTest, LogsOnOrAsksAgain)
{
    const LogonCase &c = GetParam();
    // Three kinds of row: hashed, plain as older rows were stored, and the no-logon marker row in
    // lower case.
    folder.setUsers({{QStringLiteral("alice"), aliceHash()},
                     {QStringLiteral("bob"), QStringLiteral("PlainPw")},
                     {QStringLiteral("klmvrthbxe"), QStringLiteral("klmvrthbxe")}});
    // "#hash" types alice's stored hash text as the password, which must not log on.
    const QString password = c.password == QLatin1String("#hash") ? aliceHash() : c.password;
    frmLogon &f = enter(Mode::Logon, c.id, password);

    f.cmdOK_Click();

    if (c.loggedOn) {
        EXPECT_TRUE(closedWith(QDialog::Accepted));
        EXPECT_FALSE(LogonPending);
        EXPECT_TRUE(menusUnlocked());
        EXPECT_TRUE(fake().boxes.empty());
        // A good logon does not end the program.
        EXPECT_FALSE(fake().ended());
    } else {
        EXPECT_FALSE(f.closed());
        EXPECT_TRUE(LogonPending);
        ASSERT_EQ(fake().boxes.size(), 1u);
        EXPECT_EQ(fake().boxes[0].text, kWrongLogon);
        EXPECT_EQ(fake().boxes[0].title, QStringLiteral("ZEK_ Logon"));
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
        // The fake records the box first, then two beeps, in that order.
        EXPECT_EQ(fake().calls, (QStringList{QStringLiteral("box ") + kWrongLogon, QStringLiteral("beep"),
                                             QStringLiteral("beep")}));
        // After a failure the identifier box has the focus for retyping.
        EXPECT_EQ(f.focusWidget(), f.txtUserID);
    }
}

// Identifier and password are both trimmed and case-blind, for hashed and plain rows alike; the
// marker row logs on with the marker in any case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogonCaseTest,
    ::testing::Values(
        LogonCase{"HashedRow", QStringLiteral("alice"), QStringLiteral("Secret7"), true},
        LogonCase{"HashedRowOtherCaseAndBlanks", QStringLiteral("  ALICE "), QStringLiteral(" sECRET7 "), true},
        LogonCase{"OldPlainRow", QStringLiteral("bob"), QStringLiteral("PlainPw"), true},
        LogonCase{"OldPlainRowOtherCaseAndBlanks", QStringLiteral(" BOB"), QStringLiteral("plainpw  "), true},
        LogonCase{"MarkerRowInLowerCase", QStringLiteral("KLMVRTHBXE"), QStringLiteral("Klmvrthbxe"), true},
        LogonCase{"WrongPasswordOfHashedRow", QStringLiteral("alice"), QStringLiteral("Secret8"), false},
        LogonCase{"WrongPasswordOfPlainRow", QStringLiteral("bob"), QStringLiteral("Plain"), false},
        LogonCase{"AnotherUsersPassword", QStringLiteral("bob"), QStringLiteral("Secret7"), false},
        LogonCase{"UnknownUser", QStringLiteral("zed"), QStringLiteral("Secret7"), false},
        LogonCase{"StoredHashTypedAsPassword", QStringLiteral("alice"), QStringLiteral("#hash"), false}),
    [](const ::testing::TestParamInfo<LogonCase> &info) { return std::string(info.param.name); });

TEST_F(LogonFormTest, AnOldPlainRowIsRewrittenHashedAtItsFirstGoodLogon)
{
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")},
                     {QStringLiteral("KLMVRTHBXE"), QStringLiteral("KLMVRTHBXE")}});

    // A wrong password leaves the plain row untouched; only a good logon rewrites it.
    enter(Mode::Logon, QStringLiteral("bob"), QStringLiteral("wrong")).cmdOK_Click();
    EXPECT_EQ(folder.users()[0].password, QStringLiteral("PlainPw"));

    enter(Mode::Logon, QStringLiteral("bob"), QStringLiteral("plainPW")).cmdOK_Click();
    ASSERT_TRUE(closedWith(QDialog::Accepted));
    // Rows come back in stored order, so row 0 is still bob after the rewrite.
    const QString stored = folder.users()[0].password;
    EXPECT_TRUE(IsHashedPassword(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("plainpw"), Qt::CaseInsensitive));

    // The same password keeps working, in any letter case.
    enter(Mode::Logon, QStringLiteral("BOB"), QStringLiteral("PLAINPW")).cmdOK_Click();
    EXPECT_TRUE(closedWith(QDialog::Accepted));

    // The no-logon row is no password: it keeps its marker.
    enter(Mode::Logon, QStringLiteral("KLMVRTHBXE"), QStringLiteral("KLMVRTHBXE")).cmdOK_Click();
    EXPECT_TRUE(closedWith(QDialog::Accepted));
    // Row 1 is the marker row; logging on with it leaves its password as the marker, not a hash.
    EXPECT_EQ(folder.users()[1].password, QStringLiteral("KLMVRTHBXE"));
}

// ---- set user and password

TEST_F(LogonFormTest, SetUserStoresTrimmedIdentifiersAndHashedPasswords)
{
    // alice starts with a known hash so the test can see setting her password replace it.
    folder.setUsers({{QStringLiteral("alice"), aliceHash()}});

    // A new identifier adds a user; the confirmation may differ in letter case.
    enter(Mode::SetUser, QStringLiteral(" dave "), QStringLiteral("Same9"), QStringLiteral("sAME9")).cmdOK_Click();
    // The first save closes the window accepted and clears the set mode.
    ASSERT_TRUE(closedWith(QDialog::Accepted));
    EXPECT_FALSE(LogonSetMode);
    // One lock on load, one release on close.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
    enter(Mode::SetUser, QStringLiteral("erin"), QStringLiteral("Same9"), QStringLiteral("Same9")).cmdOK_Click();
    // An existing identifier gets the new password without the old one.
    enter(Mode::SetUser, QStringLiteral("ALICE"), QStringLiteral("Fresh1"), QStringLiteral("fresh1")).cmdOK_Click();
    // None of the three saves showed a message.
    EXPECT_TRUE(fake().boxes.empty());

    const std::vector<UserRow> rows = folder.users();
    // alice was updated in place, not added again, giving three rows; dave was stored trimmed.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, QStringLiteral("alice"));
    EXPECT_EQ(rows[1].id, QStringLiteral("dave"));
    EXPECT_EQ(rows[2].id, QStringLiteral("erin"));
    for (const UserRow &row : rows) {
        EXPECT_LE(row.password.size(), 50);
        EXPECT_TRUE(IsHashedPassword(row.password)) << row.id.toStdString();
        EXPECT_FALSE(row.password.contains(QStringLiteral("same9"), Qt::CaseInsensitive));
        EXPECT_FALSE(row.password.contains(QStringLiteral("fresh1"), Qt::CaseInsensitive));
    }
    // A fresh salt per save, so the same password for two users gives two stored texts.
    EXPECT_NE(rows[1].password, rows[2].password);   // same password, two users
    // alice's row now holds a new hash, not the one set at the start.
    EXPECT_NE(rows[0].password, aliceHash());

    // The stored users log on, in any letter case; the old password no longer does.
    enter(Mode::Logon, QStringLiteral("Dave"), QStringLiteral("SAME9")).cmdOK_Click();
    EXPECT_TRUE(closedWith(QDialog::Accepted));
    enter(Mode::Logon, QStringLiteral("alice"), QStringLiteral("Secret7")).cmdOK_Click();
    // Her old password "Secret7" is refused after the change.
    EXPECT_FALSE(form->closed());
}

// An entry the set mode refuses, the message expected and which box gets the focus afterwards.
struct SetCheckCase {
    const char *name;
    QString password;
    QString confirm;
    QString message;
    bool focusOnConfirm;
};

class SetUserCheckTest : public LogonFormTest, public ::testing::WithParamInterface<SetCheckCase>
{
};

TEST_P(SetUserCheckTest, RefusesAndKeepsTheWindowOpen)
{
    const SetCheckCase &c = GetParam();
    frmLogon &f = enter(Mode::SetUser, QStringLiteral("dave"), c.password, c.confirm);

    f.cmdOK_Click();

    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text, c.message);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("Set New Password"));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
    // A missing password sends the focus to the password box, a mismatch to the confirmation box.
    EXPECT_EQ(f.focusWidget(), c.focusOnConfirm ? f.txtNewPassword : f.txtPassword);
    EXPECT_FALSE(f.closed());
    EXPECT_TRUE(LogonSetMode);
    // Nothing was written to Users.
    EXPECT_TRUE(folder.users().empty());
}

// Blanks only count as no password; "abc" against "abd" is a mismatch, while a difference in
// letter case alone is accepted, as the set-user test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetUserCheckTest,
    ::testing::Values(
        SetCheckCase{"NoPassword", QString(), QString(), QStringLiteral("New Password MUST be Entered"), false},
        SetCheckCase{"OnlyBlanks", QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("New Password MUST be Entered"), false},
        SetCheckCase{"Mismatch", QStringLiteral("abc"), QStringLiteral("abd"),
                     QStringLiteral("New Password and Retyped Password Do Not Match"), true}),
    [](const ::testing::TestParamInfo<SetCheckCase> &info) { return std::string(info.param.name); });

TEST_F(LogonFormTest, AFailedSaveKeepsTheSetModeSoCancelDoesNotEndTheProgram)
{
    // With no Users table the save fails, so the window shows a critical box and stays open in set
    // mode.
    folder.siteConfig().dropTable(QStringLiteral("Users"));
    frmLogon &f = enter(Mode::SetUser, QStringLiteral("dave"), QStringLiteral("pw"), QStringLiteral("pw"));

    f.cmdOK_Click();

    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
    EXPECT_FALSE(f.closed());
    EXPECT_TRUE(LogonSetMode);

    // Cancel after the failure closes rejected and, with no start-up logon pending, does not end
    // the program.
    f.cmdFinished->click();
    EXPECT_TRUE(closedWith(QDialog::Rejected));
    EXPECT_FALSE(fake().ended());
    EXPECT_TRUE(menusUnlocked());
}

// ---- delete user

TEST_F(LogonFormTest, DeletesTheMatchingUserWithoutAsking)
{
    // bob is deleted with his password typed in another letter case.
    folder.setUsers({{QStringLiteral("alice"), aliceHash()}, {QStringLiteral("bob"), QStringLiteral("PlainPw")}});

    enter(Mode::DeleteUser, QStringLiteral("Bob"), QStringLiteral("plainpw")).cmdOK_Click();

    EXPECT_TRUE(closedWith(QDialog::Accepted));
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_TRUE(menusUnlocked());
    const std::vector<UserRow> rows = folder.users();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, QStringLiteral("alice"));
}

TEST_F(LogonFormTest, TheLastUserIsNeverDeleted)
{
    folder.setUsers({{QStringLiteral("alice"), aliceHash()}});

    // Deleting the only user is refused, yet the window still closes accepted and the row stays.
    enter(Mode::DeleteUser, QStringLiteral("alice"), QStringLiteral("secret7")).cmdOK_Click();

    // Here the beep comes before the box, the reverse of a failed logon.
    EXPECT_EQ(fake().calls, (QStringList{QStringLiteral("beep"), QStringLiteral("box ") + kLastUser}));
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("Delete UserID/PassWord"));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(closedWith(QDialog::Accepted));
    EXPECT_TRUE(menusUnlocked());
    EXPECT_EQ(folder.users().size(), 1u);
}

TEST_F(LogonFormTest, DeletingNeedsTheUsersPassword)
{
    folder.setUsers({{QStringLiteral("alice"), aliceHash()}, {QStringLiteral("bob"), QStringLiteral("PlainPw")}});

    // alice's password typed for bob is refused as a wrong logon and nothing is deleted.
    enter(Mode::DeleteUser, QStringLiteral("bob"), QStringLiteral("Secret7")).cmdOK_Click();

    EXPECT_EQ(fake().boxTexts(), QStringList{kWrongLogon});
    EXPECT_FALSE(form->closed());
    EXPECT_EQ(folder.users().size(), 2u);
}

// ---- Cancel and the close box

enum class CloseBy { Cancel, CloseBox, Escape };

// How the window is closed and whether the program must end.
struct CloseCase {
    const char *name;
    Mode mode;
    bool pending;   // the start-up logon is outstanding
    CloseBy by;
    bool ends;
};

class LogonCloseTest : public LogonFormTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(LogonCloseTest, EndsTheProgramOnlyWhileTheStartupLogonIsPending)
{
    const CloseCase &c = GetParam();
    folder.setUsers({{QStringLiteral("alice"), aliceHash()}});
    // Set after loading, overriding the value open derived from the mode.
    frmLogon &f = open(c.mode);
    LogonPending = c.pending;

    switch (c.by) {
    // The Cancel button, the close box and Escape in the identifier box each end in a rejected
    // close.
    case CloseBy::Cancel: f.cmdFinished->click(); break;
    case CloseBy::CloseBox: f.close(); break;
    case CloseBy::Escape: QTest::keyClick(f.txtUserID, Qt::Key_Escape); break;
    }

    EXPECT_TRUE(closedWith(QDialog::Rejected));
    // The program ends only when LogonPending was true at close; otherwise the menus are released.
    EXPECT_EQ(fake().endCalls.size(), c.ends ? 1u : 0u);
    if (!c.ends) {
        EXPECT_TRUE(menusUnlocked());
    }
    // No way of closing changes the Users table.
    EXPECT_EQ(folder.users().size(), 1u);
}

// Only a pending start-up logon ends the program; set and delete windows with nothing pending just
// close.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogonCloseTest,
    ::testing::Values(CloseCase{"StartupLogonCancel", Mode::Logon, true, CloseBy::Cancel, true},
                      CloseCase{"StartupLogonCloseBox", Mode::Logon, true, CloseBy::CloseBox, true},
                      CloseCase{"StartupLogonEscape", Mode::Logon, true, CloseBy::Escape, true},
                      CloseCase{"StartupFirstUserCancel", Mode::SetUser, false, CloseBy::Cancel, false},
                      CloseCase{"MenuSetUserCloseBox", Mode::SetUser, false, CloseBy::CloseBox, false},
                      CloseCase{"MenuDeleteEscape", Mode::DeleteUser, false, CloseBy::Escape, false}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// ---- keys

TEST_F(LogonFormTest, EnterInThePasswordSubmitsThenMovesOnFromWhereTheFocusWent)
{
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")}});
    frmLogon &f = enter(Mode::Logon, QStringLiteral("bob"), QStringLiteral("nope"));
    f.txtPassword->setFocus();

    // Return in the password box submits the wrong password.
    QTest::keyClick(f.txtPassword, Qt::Key_Return);

    // The wrong entry put the focus on the identifier; the Tab after it moves on.
    EXPECT_EQ(fake().boxTexts(), QStringList{kWrongLogon});
    // So the focus ends on the password box, ready for the next try.
    EXPECT_EQ(f.focusWidget(), f.txtPassword);

    f.txtPassword->setText(QStringLiteral("plainpw"));
    // Keypad Enter submits too, and the right password closes the window accepted.
    QTest::keyClick(f.txtPassword, Qt::Key_Enter);
    EXPECT_TRUE(closedWith(QDialog::Accepted));
}

TEST_F(LogonFormTest, EachBoxSelectsItsWholeTextWhenItGetsTheFocus)
{
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")}});
    frmLogon &f = enter(Mode::Logon, QStringLiteral("bob"), QStringLiteral("nope"));
    // The window must be active for focus changes to take effect, and with them the select-all on
    // focus.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.txtPassword->setFocus();
    // Giving the password box the focus selects all of its text.
    EXPECT_EQ(f.txtPassword->selectedText(), QStringLiteral("nope"));

    // A wrong entry puts the focus back on the identifier, ready to be typed over.
    f.txtUserID->deselect();
    // The selection was removed first, so a selection seen now comes from the focus change the
    // failure caused.
    f.cmdOK_Click();
    EXPECT_EQ(f.focusWidget(), f.txtUserID);
    EXPECT_EQ(f.txtUserID->selectedText(), QStringLiteral("bob"));
}

TEST_F(LogonFormTest, EnterInTheIdentifierOnlyMovesOn)
{
    folder.setUsers({{QStringLiteral("bob"), QStringLiteral("PlainPw")}});
    frmLogon &f = enter(Mode::Logon, QStringLiteral("bob"), QStringLiteral("PlainPw"));
    f.txtUserID->setFocus();

    // Return in the identifier box moves to the password box without submitting.
    QTest::keyClick(f.txtUserID, Qt::Key_Return);

    EXPECT_FALSE(f.closed());
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_EQ(f.focusWidget(), f.txtPassword);
}

TEST_F(LogonFormTest, InTheSetModeEnterSubmitsFromTheConfirmationBoxOnly)
{
    frmLogon &f = enter(Mode::SetUser, QStringLiteral("dave"), QStringLiteral("pw1"), QStringLiteral("pw1"));
    f.txtPassword->setFocus();

    // In set mode Return in the password box only moves on to the confirmation box.
    QTest::keyClick(f.txtPassword, Qt::Key_Return);
    EXPECT_FALSE(f.closed());
    EXPECT_EQ(f.focusWidget(), f.txtNewPassword);

    QTest::keyClick(f.txtNewPassword, Qt::Key_Return);
    EXPECT_TRUE(closedWith(QDialog::Accepted));
    // The Return in the confirmation box saved dave as the only row.
    EXPECT_EQ(folder.users().size(), 1u);
}

TEST_F(LogonFormTest, BlanksCannotBeTypedIntoThePasswordBoxes)
{
    frmLogon &f = open(Mode::SetUser);
    // Cleared so the identifier holds exactly what the keys type.
    f.txtUserID->clear();

    QTest::keyClicks(f.txtPassword, QStringLiteral("a b"));
    QTest::keyClicks(f.txtNewPassword, QStringLiteral(" c"));
    QTest::keyClicks(f.txtUserID, QStringLiteral("d e"));

    EXPECT_EQ(f.txtPassword->text(), QStringLiteral("ab"));
    EXPECT_EQ(f.txtNewPassword->text(), QStringLiteral("c"));
    EXPECT_EQ(f.txtUserID->text(), QStringLiteral("d e"));
    // Blanks are dropped from both password boxes with a beep each, but kept in the identifier:
    // two blanks, two beeps.
    EXPECT_EQ(fake().beeps, 2);
}

} // namespace
