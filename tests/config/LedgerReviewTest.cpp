// Review of the ledger of what each unit holds: cases that set a unit back or
// starve it of a value through the operator's route (the editor, the Sites
// window, the unit emulator on the line). Each case fails while the fault
// stands.

#include "tests/config/EditorLinkFixture.h"

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigState.h"
#include "link/MessageTypes.h"
#include "sites/frmSiteConfiguration.h"
#include "state/SitesTable.h"
#include "tests/support/PrintQString.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>

namespace {

using Table = unitemu::ConfigStore::Table;

const QString kSentV = QStringLiteral("0000012345.6 00100.00");
const QString kCountedV = QStringLiteral("0000099999.9 00040.00");

// Site 1 alone on Profile0.mdb; Department 012 with both one-shot values
// flagged.
class LedgerReviewTest : public EditorLinkTest
{
public:
    void SetUp() override
    {
        EditorLinkTest::SetUp();
        InstallSiteNotesCarry();
        insert(kProfile, "Department",
               {{"Department", "012"}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
                {"Department Discount", "0.000"}, {"Allocation On", true}, {"Allocation", "00100.00"},
                {"Department Allocation Transmit", true}, {"Quantity/Price", "0, Gallons"},
                {"Expiration Date", "00/00/00"}});
    }
    void TearDown() override
    {
        siteMoveHooks() = {};
        EditorLinkTest::TearDown();
    }
    // The operator gives site 1 the profile in the Sites window: picks the
    // site, picks the profile, "Save Changes", closes the window.
    void giveSite1(const QString &profile)
    {
        closeEditor();
        CloseLink();
        frmSiteConfiguration w(m_main.get());
        for (int i = 0; i < w.List1->count(); ++i)
            if (w.List1->item(i)->text().startsWith(QStringLiteral("1,")))
                w.List1->setCurrentRow(i);
        w.cmbProfile->setEditText(profile);
        w.cmbProfile_Click();
        w.cmdSave_Click();
    }
    // ... then chooses site 1 again.
    void moveSite1(const QString &profile)
    {
        closeEditor();
        CloseLink();
        selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
        giveSite1(profile);
        db::Database siteconfig = OpenSiteConfig();
        SetCurrentSite(SelectionFromRow(*FindSiteByNumber(siteconfig, QStringLiteral("1"))), true);
        ASSERT_EQ(ProfileDbName, profile);
    }
    // F5 of Department 012 at the current site: the payload sent.
    QString sendDepartment()
    {
        frmConfig *f = editorOn(5);
        if (!f)
            return QStringLiteral("no editor");
        f->cmdFirst_Click();
        f->mnuTransmit_Record_Click();
        const QStringList sent = payloads(MessageType::DepartmentRecord);
        return sent.isEmpty() ? QString() : sent.last();
    }
    static QString held(const unitemu::ConfigStore &unit)
    {
        return unit.wire(Table::Department, "12", QStringLiteral("Department Totalizer")).value_or(QString())
            + u' ' + unit.wire(Table::Department, "12", QStringLiteral("Allocation")).value_or(QString());
    }
    QString flags()
    {
        QString out;
        for (const char *flag : {"Dept Totalizer Transmit", "Department Allocation Transmit"})
            out += value(kProfile, "Department", "Department", "012", flag).toBool() ? u'1' : u'0';
        return out;
    }
};

// The only site of a profile took the values (its flags are done); its unit
// then lost the record and F9 says so. The values must go at the next F5:
// the unit holds nothing of them.
TEST_F(LedgerReviewTest, SoleSiteOfAProfile_RecordTheUnitLost_GetsItsValuesAgain)
{
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuTransmit_Record_Click();
    ASSERT_EQ(held(store), kSentV);
    ASSERT_EQ(flags(), QStringLiteral("00")) << "every site of the profile had them";
    closeEditor();
    CloseLink();

    unitemu::MemoryUnit emptied;
    unitemu::ConfigStore emptiedStore(emptied.unit());
    f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuRead_Record_Click();
    ASSERT_EQ(boxes().last(), QStringLiteral("This record does not exist in the ZEK"));
    f->mnuTransmit_Record_Click();
    QStringList sent;
    for (const auto &fr : emptied.unit().framesOfType(MessageType::DepartmentRecord))
        sent << QString::fromLatin1(fr.payload);
    EXPECT_EQ(held(emptiedStore), kSentV) << "F5 sent " << sent.join(u'|').toStdString();
    closeEditor();
    CloseLink();
}

// Site 1, alone on Profile0.mdb, took its values; given Profile1.mdb it took
// that profile's; given Profile0.mdb again, its unit holds Profile1's values,
// so Profile0's are values it does not hold and must go.
TEST_F(LedgerReviewTest, SoleSiteMovedAwayAndBack_GetsTheValuesItNoLongerHolds)
{
    const QString other = QStringLiteral("Profile1.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(other)));
    open(other).execute(QStringLiteral("UPDATE Department SET [Department Totalizer] = '0000099999.9', "
                                       "Allocation = '00050.00'"));

    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    ASSERT_NO_FATAL_FAILURE(moveSite1(other));
    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000099999.9,0000,1,00050.00,0, 3"));
    ASSERT_NO_FATAL_FAILURE(moveSite1(kProfile));
    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    EXPECT_EQ(held(store), kSentV);
}

// Site 1 (current) took Profile0's values while site 2 is still to get
// them; the unit counts on. The operator gives site 1 Profile1.mdb in the
// Sites window and, before picking a site again, sends the department from
// the editor, which still works on Profile0.mdb as the current site's
// profile: the unit holds those values, so they must go as "-".
TEST_F(LedgerReviewTest, CurrentSiteGivenAnotherProfile_NextSendBeforeAPickKeepsTheUnitsCounts)
{
    insert(kSiteConfig, "Sites",
           {{"Site Number", "2"}, {"Site Description", "Depot"}, {"Profile", "Profile0.mdb"},
            {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    const QString other = QStringLiteral("Profile1.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(other)));

    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    ASSERT_EQ(flags(), QStringLiteral("11")) << "site 2 is still to get them";
    ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));

    ASSERT_NO_FATAL_FAILURE(giveSite1(other));
    ASSERT_EQ(value(kSiteConfig, "Sites", "Site Number", "1", "Profile").toString(), other);
    ASSERT_EQ(ProfileDbName, kProfile) << "the current site's profile changes only with a pick";
    EXPECT_EQ(sendDepartment(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCountedV);
}

} // namespace
