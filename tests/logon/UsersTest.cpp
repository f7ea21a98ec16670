// Users and passwords without a window: the stored form, matching, the no-logon
// marker and its setting, and the rows set-user writes.

#include "LogonTestSupport.h"

#include "platform/db/Recordset.h"
#include "logon/Users.h"

#include <gtest/gtest.h>

namespace {

// The default no-logon marker, expected whenever ZEK.ini does not set one.
const QString kMarker = QStringLiteral("KLMVRTHBXE");

// One hash for the whole suite: each costs a deliberate fraction of a second.
const QString &secretHash()
{
    // The blanks are part of the input on purpose: the match cases below expect this hash to
    // accept "Secret7" typed without them.
    static const QString hash = HashPassword(QStringLiteral(" Secret7 "));
    return hash;
}

TEST(StoredPassword, IsASaltedHashThatFitsTheFieldAndNeverHoldsThePassword)
{
    const QString &first = secretHash();
    const QString second = HashPassword(QStringLiteral("Secret7"));

    // 50 is the Password field width; the failed-save test overflows a field of Users with 51
    // characters.
    EXPECT_LE(first.size(), 50);
    EXPECT_TRUE(IsHashedPassword(first));
    EXPECT_FALSE(first.contains(QStringLiteral("secret7"), Qt::CaseInsensitive)) << first.toStdString();
    // A fresh salt each time: the same password never gives the same text.
    EXPECT_NE(first, second);
    // It holds a blank between other characters, which no password box lets
    // through, so it can never be mistaken for a password stored as typed.
    EXPECT_TRUE(first.trimmed().contains(QLatin1Char(' ')));
    // A plain password is never taken for a hash.
    EXPECT_FALSE(IsHashedPassword(QStringLiteral("Secret7")));
}

// One row of the match table; name becomes the test's suffix through the lambda that ends the
// instantiation.
struct MatchCase {
    const char *name;
    QString stored;   // "#hash" stands for the hash of " Secret7 "
    QString typed;
    bool matches;
};

class PasswordMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(PasswordMatchTest, MatchesTrimmedWithoutRegardToCase)
{
    const MatchCase &c = GetParam();
    // Either side may stand for the hash, so a case can type the stored hash text itself as the
    // password.
    const QString stored = c.stored == QLatin1String("#hash") ? secretHash() : c.stored;
    const QString typed = c.typed == QLatin1String("#hash") ? secretHash() : c.typed;
    EXPECT_EQ(PasswordMatches(stored, typed), c.matches);
}

// Plain rows match trimmed and case-blind too, so rows stored as typed keep working; a stored text
// shaped like a hash that cannot be read matches nothing, not even the same text typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordMatchTest,
    ::testing::Values(
        MatchCase{"HashedSame", QStringLiteral("#hash"), QStringLiteral("Secret7"), true},
        MatchCase{"HashedOtherCaseAndBlanks", QStringLiteral("#hash"), QStringLiteral("  sECRET7 "), true},
        MatchCase{"HashedWrong", QStringLiteral("#hash"), QStringLiteral("Secret8"), false},
        MatchCase{"HashedEmpty", QStringLiteral("#hash"), QString(), false},
        // Knowing the stored text is worth nothing.
        MatchCase{"HashTextTypedAsPassword", QStringLiteral("#hash"), QStringLiteral("#hash"), false},
        MatchCase{"PlainOtherCase", QStringLiteral("Secret7"), QStringLiteral("SECRET7"), true},
        MatchCase{"PlainStoredWithBlanks", QStringLiteral(" Secret7  "), QStringLiteral("secret7"), true},
        MatchCase{"PlainWrong", QStringLiteral("Secret7"), QStringLiteral("Secret"), false},
        MatchCase{"TaggedButUnreadable", QStringLiteral("H1 not-a-hash"), QStringLiteral("H1 not-a-hash"), false}),
    [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

// One row for IsNoLogonRow: identifier, stored password, the configured marker (empty turns it
// off) and the expected answer.
struct MarkerRowCase {
    const char *name;
    QString userId;
    QString password;   // "#marker-hash": the hash of the marker
    QString marker;
    bool noLogon;
};

class NoLogonRowTest : public ::testing::TestWithParam<MarkerRowCase>
{
};

TEST_P(NoLogonRowTest, RecognisesTheMarkerOrItsHash)
{
    const MarkerRowCase &c = GetParam();
    // The marker is hashed in lower case, so this also checks that the hash comparison ignores
    // letter case.
    const QString password =
        c.password == QLatin1String("#marker-hash") ? HashPassword(QStringLiteral("klmvrthbxe")) : c.password;
    EXPECT_EQ(IsNoLogonRow(c.userId, password, c.marker), c.noLogon);
}

// Both identifier and password must match the marker, trimmed and case-blind, the password either
// as the marker itself or its hash; an empty marker matches no row.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoLogonRowTest,
    ::testing::Values(
        MarkerRowCase{"LowerCaseWithBlanks", QStringLiteral(" klmvrthbxe "), QStringLiteral("klmvrthbxe "), kMarker, true},
        MarkerRowCase{"HashOfTheMarker", QStringLiteral("KLMVRTHBXE"), QStringLiteral("#marker-hash"), kMarker, true},
        MarkerRowCase{"MarkerOnlyAsUserId", QStringLiteral("KLMVRTHBXE"), QStringLiteral("secret"), kMarker, false},
        MarkerRowCase{"MarkerOnlyAsPassword", QStringLiteral("someone"), QStringLiteral("KLMVRTHBXE"), kMarker, false},
        MarkerRowCase{"SwitchedOff", QStringLiteral("KLMVRTHBXE"), QStringLiteral("KLMVRTHBXE"), QString(), false},
        MarkerRowCase{"ConfiguredMarker", QStringLiteral("Open"), QStringLiteral("OPEN"), QStringLiteral("OPEN"), true}),
    [](const ::testing::TestParamInfo<MarkerRowCase> &info) { return std::string(info.param.name); });

// Raw file bytes with CR LF line ends.
struct SettingCase {
    const char *name;
    QByteArray zekIni;   // empty: no ZEK.ini at all
    QString marker;
};

class MarkerSettingTest : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(MarkerSettingTest, ComesFromZekIni)
{
    const SettingCase &c = GetParam();
    LogonFolder folder;
    // An empty array writes no file at all, which gives the NoFile case.
    if (!c.zekIni.isEmpty())
        folder.writeFile(QStringLiteral("ZEK.ini"), c.zekIni);
    // NoLogonMarker reads ZEK.ini from the folder this LogonFolder just set as program folder.
    EXPECT_EQ(NoLogonMarker(), c.marker);
}

// A missing file or key gives the default; an empty value switches the marker off; a set value
// comes back trimmed and upper-cased, so " open sesame" gives "OPEN SESAME".
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSettingTest,
    ::testing::Values(SettingCase{"NoFile", {}, kMarker},
                      SettingCase{"KeyMissing", "[Configuration]\r\nCommPort=1\r\n", kMarker},
                      SettingCase{"EmptySwitchesItOff", "[Configuration]\r\nNoLogonMarker=\r\n", QString()},
                      SettingCase{"OwnValue", "[Configuration]\r\nNoLogonMarker= open sesame\r\n",
                                  QStringLiteral("OPEN SESAME")}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

class UsersTableTest : public ::testing::Test
{
protected:
    // Every test here starts from the template siteconfig.mdb, whose Users table is empty.
    void SetUp() override { folder.addSiteConfig(); }

    LogonFolder folder;
};

TEST_F(UsersTableTest, FindsTheRowWhosePasswordMatchesAmongRowsOfOneUser)
{
    // Two rows share an identifier up to letter case; only the password decides which one
    // FindLogonRow stops on.
    folder.setUsers({{QStringLiteral("carol"), QStringLiteral("first")}, {QStringLiteral("Carol"), QStringLiteral("second")}});
    db::Database db = folder.siteConfig();
    db::Recordset users = db.openTable(QStringLiteral("Users"));

    ASSERT_TRUE(FindLogonRow(users, QStringLiteral("CAROL"), QStringLiteral("second")));
    // A successful find leaves the recordset on the matched row, so value reads that row.
    EXPECT_EQ(users.value(QStringLiteral("UserID")).toString(), QStringLiteral("Carol"));
    // Right identifier, but a password no row has: not found.
    EXPECT_FALSE(FindLogonRow(users, QStringLiteral("carol"), QStringLiteral("third")));
    // Identifiers are not trimmed by the lookup: the window trims what is typed.
    EXPECT_FALSE(FindLogonRow(users, QStringLiteral(" carol"), QStringLiteral("first")));
}

TEST_F(UsersTableTest, AFailedSaveLeavesTheTableAsItWas)
{
    folder.setUsers({{QStringLiteral("alice"), QStringLiteral("old")}});
    db::Database db = folder.siteConfig();
    db::Recordset users = db.openTable(QStringLiteral("Users"));

    // One character more than the field holds.
    EXPECT_THROW(SetUserPassword(users, QString(51, QLatin1Char('x')), QStringLiteral("pw"), kMarker), db::Error);
    // Both are closed before folder.users opens the file again, so the check reads what was
    // actually stored.
    users.close();
    db.close();

    const std::vector<UserRow> rows = folder.users();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].password, QStringLiteral("old"));
}

TEST_F(UsersTableTest, TheMarkerRowIsStoredWithTheMarkerItself)
{
    db::Database db = folder.siteConfig();
    db::Recordset users = db.openTable(QStringLiteral("Users"));
    // " klmvrthbxe " matches the marker trimmed and case-blind, so SetUserPassword treats it as
    // the no-logon row.
    SetUserPassword(users, QStringLiteral(" klmvrthbxe "), QStringLiteral("Klmvrthbxe"), kMarker);
    users.close();
    db.close();

    // Read back after closing: the identifier is stored trimmed but in its typed case, the
    // password as the configured marker, not hashed.
    const std::vector<UserRow> rows = folder.users();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, QStringLiteral("klmvrthbxe"));
    EXPECT_EQ(rows[0].password, kMarker);
}

} // namespace
