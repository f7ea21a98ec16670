/*
 * Drives the configuration editor form as a whole: opening and closing it, the buttons, menus and
 * captions each tab switch sets, and the save prompt on pending edits. It also covers the guards
 * on pick lists, dropped text and check boxes, the checked save inside Validate, and job-mode
 * unload. Each test opens the editor through the fixture and acts through handlers, simulated
 * keys, clicks and drops, and answers queued for the fake message box. It then checks widget
 * states, the fake's recorded boxes and beeps, and rows in the site, profile and siteconfig
 * databases. The link, table-download and record hooks are checked while the editor is open and
 * checked again as cleared after it closes.
 */
#include "tests/config/ConfigFixture.h"

#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigMenus.h"
#include "config/editor/ConfigState.h"
#include "config/transfer/ConfigRecordHooks.h"
#include "download/TableDownload.h"
#include "link/LinkHooks.h"
#include "platform/files/Files.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "state/SharedState.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWindow>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

// The prompt raised when an edited record is left; the answers queued with queueAnswer reply to
// it.
const QString kPending = QStringLiteral("The record has been changed, Save Changes?");

// Builds a Fueltype row with fixed price, tax and totalizer strings; only the key and the
// description vary.
QVariantMap fueltype(const char *key, const char *description)
{
    return {{"Fueltype", key}, {"Unit Price", "01.000"}, {"Unit Tax", "00.000"},
            {"Totalizer", "0000000000.0"}, {"Fueltype Description", description}};
}

TEST_F(ConfigTest, OpensOnTableRelationshipsWithEverythingLocked)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(m_main->isVisible());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->tabConfig->currentTab(), 0);
    EXPECT_EQ(CurrentTable, 0);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("ZEK Configuration - Table Relationships"));
    EXPECT_FALSE(f->Recordposition->isVisible());
    EXPECT_FALSE(f->cmdEdit->isVisible());
    EXPECT_FALSE(f->cmdSaveChanges->isVisible());
    EXPECT_TRUE(f->cmdFinished->isVisible());
    EXPECT_FALSE(f->mnuTransmit->isEnabled());
    EXPECT_FALSE(f->mnuEdit->isEnabled());
    EXPECT_TRUE(f->menuItem(QStringLiteral("mnuHangUp"))->isChecked());
    // The rows of hyphens between the groups of commands are separators, not items.
    for (const char *sep : {"mnuSep1", "mnuSep2", "mnuSep3"})
        EXPECT_TRUE(f->menuItem(QString::fromLatin1(sep))->isSeparator()) << sep;
    // Every control listed for tabs 1 to 8 starts disabled, before any Edit.
    for (int tab = 1; tab <= 8; ++tab)
        for (const config::ControlSpec *c : config::tabLockList(tab))
            EXPECT_FALSE(f->control(c->name)->isEnabled()) << c->name.toStdString();
    EXPECT_EQ(f->combo(QStringLiteral("cmbCardType"))->count(), 2);
    // The item text keeps its double space.
    EXPECT_EQ(f->combo(QStringLiteral("cmbCardType"))->itemText(1), QStringLiteral("2, Driver  Card/Key"));
    // While open the editor serves the link and the table download.
    ASSERT_TRUE(linkHooks().hangUpChecked);
    EXPECT_TRUE(linkHooks().hangUpChecked());
    // The hang-up menu command toggles the checked state the link hook reports.
    f->mnuHangUp_Click();
    EXPECT_FALSE(linkHooks().hangUpChecked());
    ASSERT_TRUE(tableDownloadHooks().refreshConfigData);
    EXPECT_EQ(tableDownloadHooks().refreshConfigData(QStringLiteral("datFueltype")), 1);
    ASSERT_TRUE(configRecordHooks().currentRecord);
    // The record hook hands out the Fueltype recordset, positioned on the template's row "001".
    db::Recordset *fuel = configRecordHooks().currentRecord(ConfigTable::Fueltype);
    ASSERT_NE(fuel, nullptr);
    EXPECT_EQ(fuel->value(QStringLiteral("Fueltype")).toString(), QStringLiteral("001"));
    // Clearing the level-transmit flag for key "001" leaves it false in the site database.
    configRecordHooks().clearFlags(ConfigTable::Fueltype, QStringLiteral("001"),
                                   {{QStringLiteral("Ftype Level Transmit"), QStringLiteral("0000005000")}});
    EXPECT_FALSE(value(kSite, "Fueltype", "Fueltype", "001", "Ftype Level Transmit").toBool());
}

TEST_F(ConfigTest, ClosingShowsTheMainWindowAndRestoresTheHooks)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    JobMode = true;
    // Finished closes the editor: the main window returns, JobMode is cleared, every hook is
    // emptied and nothing is logged.
    f->cmdFinished->click();
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(linkHooks().hangUpChecked);
    EXPECT_FALSE(tableDownloadHooks().refreshConfigData);
    EXPECT_FALSE(configRecordHooks().currentRecord);
    EXPECT_TRUE(jobLog().isEmpty());
}

TEST_F(ConfigTest, DatabaseThatCannotBeOpenedLeavesTheMainWindow)
{
    ProfileDbName = QStringLiteral("Missing.mdb");
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_TRUE(m_main->isVisible());
    ASSERT_EQ(fake().boxes.size(), 1u);
    // Exactly one message box is shown, and its text contains "3024".
    EXPECT_TRUE(fake().boxes[0].text.contains(QStringLiteral("3024")));
    // A name that is not a bare file name of the program folder never opens.
    fake().clear();
    // A relative path is refused the same way, with one box after the fake is cleared.
    ProfileDbName = QStringLiteral("../Profile0.mdb");
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_EQ(fake().boxes.size(), 1u);
}

TEST_F(ConfigTest, NotConnectedKeepsTheLinkCommandsOff)
{
    ConnectionType = QStringLiteral("Not Connected");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // The link items stay off on every tab visited, while Hang Up and Transmit stay on. Setting
    // NoConnection then turns Transmit off at the next switch.
    for (int tab : {2, 7, 1})
        ASSERT_TRUE(switchTo(tab));
    for (const QString &name : config::linkMenuItems())
        EXPECT_FALSE(f->menuItem(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(f->menuItem(QStringLiteral("mnuHangUp"))->isEnabled());
    EXPECT_TRUE(f->mnuTransmit->isEnabled());
    NoConnection = true;
    ASSERT_TRUE(switchTo(7));
    EXPECT_FALSE(f->mnuTransmit->isEnabled());
}

TEST_F(ConfigTest, CommPortZeroDisablesTransferOnEveryActivation)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(7));
    EXPECT_TRUE(f->mnuTransmit->isEnabled());
    // The port is read again on each Form_Activate, not only on a tab switch: "0" disables
    // Transmit and "2" enables it.
    setIniPort(QStringLiteral("0"));
    f->Form_Activate(); // a dialog of the editor returned
    EXPECT_FALSE(f->mnuTransmit->isEnabled());
    setIniPort(QStringLiteral("2"));
    f->Form_Activate();
    EXPECT_TRUE(f->mnuTransmit->isEnabled());
}

// Expected state for one tab. Caption picks which of the three window titles applies, and frame is
// the navigation frame's title, checked only where navigation is shown.
struct TabRow {
    int tab;
    bool navigation, editButtons, findDelete, grid, currentTransmit, allTransmit, download;
    const char *caption;
    const char *frame;
};

TEST_F(ConfigTest, SwitchSetsButtonsMenusAndCaptions)
{
    const QString profile = QStringLiteral("ZEK Configuration - Profile Selected: Profile0");
    const QString site = QStringLiteral("ZEK Configuration - Site Selected: Test Site");
    // The rows end on tab 0, so switching back to the relationships tab is covered as well.
    const TabRow rows[] = {
        {1, false, true, false, false, false, true, false, "site", ""},
        {2, true, true, true, true, false, true, true, "profile", "Change Card/Key Record"},
        {3, true, true, true, true, true, true, true, "profile", "Change Vehicle Record"},
        {4, true, true, true, true, true, true, true, "profile", "Change Driver Record"},
        {5, true, true, true, true, true, true, true, "profile", "Change Department Record"},
        {6, true, true, true, true, false, true, true, "profile", "Change Vehicle Class Record"},
        {7, true, true, true, true, true, true, true, "site", "Change Fuel Type Record"},
        {8, true, true, true, true, true, true, true, "site", "Change Fuel Pos. Record"},
        {0, false, false, false, false, false, false, true, "tab0", ""},
    };
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    for (const TabRow &r : rows) {
        SCOPED_TRACE(r.tab);
        ASSERT_TRUE(switchTo(r.tab));
        EXPECT_EQ(CurrentTable, r.tab);
        EXPECT_EQ(f->Recordposition->isVisible(), r.navigation);
        if (r.navigation) {
            EXPECT_EQ(f->Recordposition->title(), QString::fromLatin1(r.frame));
        }
        EXPECT_EQ(f->cmdEdit->isVisible(), r.editButtons);
        EXPECT_EQ(f->cmdSaveChanges->isVisible(), r.editButtons);
        EXPECT_EQ(f->mnuEdit->isEnabled(), r.editButtons);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuFileFind"))->isEnabled(), r.findDelete);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuFileDelete"))->isEnabled(), r.findDelete);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuFileInsert"))->isEnabled(), r.findDelete);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuShow_Grid"))->isEnabled(), r.grid);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuCheckTable"))->isVisible(), r.currentTransmit);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuClearTable"))->isVisible(), r.currentTransmit);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuCheckTransmitAll"))->isEnabled(), r.allTransmit);
        EXPECT_EQ(f->menuItem(QStringLiteral("mnuDownloadCurrentTable"))->isEnabled(), r.download);
        // Transmit is on for every tab except 0.
        EXPECT_EQ(f->mnuTransmit->isEnabled(), r.tab != 0);
        const QString caption = QString::fromLatin1(r.caption);
        EXPECT_EQ(f->windowTitle(), caption == QLatin1String("site")      ? site
                                    : caption == QLatin1String("profile") ? profile
                                                                          : QStringLiteral("ZEK Configuration - Table Relationships"));
    }
}

TEST_F(ConfigTest, RefusedCheckKeepsTheTabAndEditedNoStoresNothing)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(7));
    f->cmdEdit_Click();
    EXPECT_TRUE(f->control(QStringLiteral("mebFtypeUnitPrice"))->isEnabled());
    f->setText(QStringLiteral("mebFtypeUnitPrice"), QStringLiteral("99.999"));
    // Yes: the save is refused, and the switch with it; the typing stays, pending.
    fake().queueAnswer(ui::Answer::Yes);
    EXPECT_FALSE(switchTo(8));
    EXPECT_EQ(f->tabConfig->currentTab(), 7);
    EXPECT_EQ(CurrentTable, 7);
    // EditMode stays -1, the edit state, after the refused save.
    EXPECT_EQ(f->EditMode, -1);
    // Two boxes: the prompt, then the range message, since "99.999" exceeds 65.535.
    EXPECT_EQ(fake().boxTexts(), QStringList({kPending, QStringLiteral("Please enter a Price from 0 to 65.535")}));
    EXPECT_EQ(f->text(QStringLiteral("mebFtypeUnitPrice")), QStringLiteral("99.999"));
    EXPECT_TRUE(f->control(QStringLiteral("mebFtypeUnitPrice"))->isEnabled());
    // No: the tab shows the record as stored, and the switch goes on.
    fake().clear();
    fake().queueAnswer(ui::Answer::No);
    ASSERT_TRUE(switchTo(8));
    // EditMode 0 is the locked state after No.
    EXPECT_EQ(f->EditMode, 0);
    EXPECT_EQ(fake().boxTexts(), QStringList({kPending}));
    ASSERT_TRUE(switchTo(7));
    EXPECT_EQ(f->text(QStringLiteral("mebFtypeUnitPrice")), QStringLiteral("01.000"));
    EXPECT_FALSE(f->control(QStringLiteral("mebFtypeUnitPrice"))->isEnabled());

    // A valid edit answered No: nothing stored, and the stored values come back.
    fake().clear();
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebFtypeUnitPrice"), QStringLiteral("02.500"));
    f->setText(QStringLiteral("txtFueltypeDescription"), QStringLiteral("Changed"));
    fake().queueAnswer(ui::Answer::No);
    ASSERT_TRUE(switchTo(8));
    ASSERT_TRUE(switchTo(7));
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Unit Price").toString(), QStringLiteral("01.000"));
    EXPECT_EQ(f->text(QStringLiteral("mebFtypeUnitPrice")), QStringLiteral("01.000"));
    // The template's description is a single space, and it comes back in place of "Changed".
    EXPECT_EQ(f->text(QStringLiteral("txtFueltypeDescription")), QStringLiteral(" "));
}

TEST_F(ConfigTest, ListsAreRefilledNotDoubledAndEmptyTablesLoad)
{
    insert(kSite, "Fueltype", fueltype("002", "Unleaded Regular Gasoline With A Long Name Here"));
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(6));
    // Moving 6 to 8 to 6 refills the fuel lists rather than appending, so the count stays 4.
    ASSERT_TRUE(switchTo(8));
    ASSERT_TRUE(switchTo(6));
    QComboBox *fuel = f->combo(QStringLiteral("cmbFuelType2"));
    ASSERT_EQ(fuel->count(), 4);
    EXPECT_EQ(fuel->itemText(0), QStringLiteral("255-All Fueltypes"));
    // The description is cut to its first 36 characters, which with "002-" makes a 40-character
    // item.
    EXPECT_EQ(fuel->itemText(3), QStringLiteral("002-Unleaded Regular Gasoline With A Lon"));
    EXPECT_EQ(f->combo(QStringLiteral("cmbFPFueltype"))->count(), 2);
    // The Vehicle table is empty; the class list has the template's class, the
    // department list nothing (no departments, no extra item).
    ASSERT_TRUE(switchTo(3));
    EXPECT_EQ(VehicleCount, 0);
    EXPECT_EQ(f->combo(QStringLiteral("mebVclass"))->count(), 1);
    // The department list gets no items at all.
    EXPECT_EQ(f->combo(QStringLiteral("mebV_Department"))->count(), 0);
    // Navigation on the empty table only beeps.
    const int beeps = fake().beeps;
    f->cmdNext_Click();
    EXPECT_EQ(fake().beeps, beeps + 1);
}

TEST_F(ConfigTest, PickListGuardsReloadTheRecord)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(1));
    f->cmdEdit_Click();
    QComboBox *entry = f->combo(QStringLiteral("cmbEntryResult"));
    f->setText(QStringLiteral("mebPromptTimeout"), QStringLiteral("45"));
    entry->setFocus();
    // Shift alone raises no box on this list, but Down shows the information box and reloads the
    // record.
    QTest::keyClick(entry->lineEdit(), Qt::Key_Shift);
    EXPECT_TRUE(fake().boxes.empty());
    QTest::keyClick(entry->lineEdit(), Qt::Key_Down);
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text,
              QStringLiteral("Please make changes to this field by choosing from the pulldown menu."));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral(" "));
    // Every bound field of the tab shows the stored record again.
    EXPECT_EQ(f->text(QStringLiteral("mebPromptTimeout")), QStringLiteral("30"));
    EXPECT_EQ(entry->currentText(), QStringLiteral("2, Fail Transaction"));
    // Shift+Insert pastes nothing into a guarded list.
    QTest::keyClick(entry->lineEdit(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(entry->currentText(), QStringLiteral("2, Fail Transaction"));

    ASSERT_TRUE(switchTo(2));
    fake().clear();
    f->cmdEdit_Click();
    QComboBox *type = f->combo(QStringLiteral("cmbCardType"));
    type->setFocus();
    // Unlike the entry-result list, the card-type list answers even a bare Shift with the box.
    QTest::keyClick(type->lineEdit(), Qt::Key_Shift);
    EXPECT_EQ(fake().boxes.size(), 1u);
}

TEST_F(ConfigTest, DroppedTextPassesTheGuardsOfTypedText)
{
    addCard("00001");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    const struct {
        int tab;
        const char *control;
        const char *dropped;
        // A null shown means the drop is refused with a beep and the list keeps its earlier text.
        const char *shown; // null: what the list showed before
    } cases[] = {
        {1, "cmbDVAllocate", "7, dropped", nullptr},
        {2, "mebPrimary", "XYZ", nullptr},
        {2, "mebPrimary", "45", "000000000145"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dropped);
        // The queued No answers the save prompt, which can be raised when the previous case left
        // an edit pending.
        fake().queueAnswer(ui::Answer::No);
        ASSERT_TRUE(switchTo(c.tab));
        f->cmdEdit_Click();
        QComboBox *list = f->combo(QString::fromLatin1(c.control));
        const QString before = list->currentText();
        const int beeps = fake().beeps;
        // Dragged over the list and let go, as the window system delivers it
        // (to the widget under the pointer that takes drops).
        QWindow *window = list->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = list->mapTo(list->window(), list->rect().center());
        QMimeData mime;
        mime.setText(QString::fromLatin1(c.dropped));
        // Sent to the window, the enter event lets it find the widget under the point that takes
        // drops, and the drop event then goes to that widget.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        // Letters are refused on the primary number, but digits pass, giving "000000000145".
        EXPECT_EQ(list->currentText(), c.shown ? QString::fromLatin1(c.shown) : before);
        if (c.shown)
            EXPECT_EQ(fake().beeps, beeps);
        else
            EXPECT_GT(fake().beeps, beeps); // refused with a beep
    }
}

TEST_F(ConfigTest, PressOnTheTabShownKeepsTheTyping)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(1));
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebPromptTimeout"), QStringLiteral("45"));
    QTabBar *bar = f->tabConfig->tabBar();
    // A click on the tab already shown raises no prompt and keeps the typed "45" and the edit
    // state.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_EQ(f->tabConfig->currentTab(), 1);
    EXPECT_EQ(f->EditMode, -1);
    EXPECT_EQ(f->text(QStringLiteral("mebPromptTimeout")), QStringLiteral("45"));
    // Another tab asks first, as ever.
    fake().queueAnswer(ui::Answer::No);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(fake().boxTexts(), QStringList({kPending}));
    EXPECT_EQ(f->tabConfig->currentTab(), 2);
}

TEST_F(ConfigTest, NullYesNoShowsUncheckedAndClicksOnlyToggle)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // A download leaves the flags Null.
    const struct {
        int clicks;
        bool stored;
    } cases[] = {{1, true}, {2, false}, {3, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clicks);
        // The flag is reset to Null each round, and the switch away and back reloads it into the
        // box.
        open(kSite).execute(QStringLiteral("UPDATE [Fueltype] SET [Ftype Totalizer Transmit] = NULL"));
        ASSERT_TRUE(switchTo(8));
        ASSERT_TRUE(switchTo(7));
        QCheckBox *box = f->check(QStringLiteral("chkFtypeTotalizer"));
        EXPECT_EQ(ui::checkValue(box), 0);
        EXPECT_FALSE(box->isTristate());
        f->cmdEdit_Click();
        QStyleOptionButton option;
        option.initFrom(box);
        // The click targets the centre of the indicator rectangle so that it lands on the box
        // itself.
        const QPoint onBox = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, onBox);
        f->cmdSaveChanges_Click();
        const QVariant stored = value(kSite, "Fueltype", "Fueltype", "001", "Ftype Totalizer Transmit");
        EXPECT_FALSE(stored.isNull());
        EXPECT_EQ(stored.toBool(), c.stored);
    }
}

TEST_F(ConfigTest, ValidateStoresOnlyUnderCheckedSave)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(7));
    f->cmdEdit_Click();
    f->setText(QStringLiteral("txtFueltypeDescription"), QStringLiteral("Diesel"));
    // Without CheckedSave, update leaves the stored " " and shows no box.
    f->datFueltype.update();
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Fueltype Description").toString(), QStringLiteral(" "));
    EXPECT_TRUE(fake().boxes.empty());

    f->setText(QStringLiteral("txtFueltypeDescription"), QStringLiteral("Diesel"));
    CheckedSave = true;
    f->datFueltype.update();
    CheckedSave = false;
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Fueltype Description").toString(),
              QStringLiteral("Diesel"));

    // A refusing check inside Validate: its message, nothing stored.
    f->setText(QStringLiteral("mebFtypeUnitTax"), QStringLiteral("99.999"));
    // With CheckedSave set, the same update stores the text; the flag is reset right after each
    // call.
    CheckedSave = true;
    f->datFueltype.update();
    CheckedSave = false;
    EXPECT_EQ(fake().boxTexts(), QStringList({QStringLiteral("Please enter a Tax from 0 to 65.535")}));
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Unit Tax").toString(), QStringLiteral("00.000"));
}

TEST_F(ConfigTest, RefusingCheckWithDisabledFieldsShowsItsMessage)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(1));
    f->setText(QStringLiteral("mebShift1Start"), QStringLiteral("24:00"));
    // The check runs and shows its message even though the fields are locked: "24:00" lies outside
    // 1 to 23.
    EXPECT_EQ(f->CheckSConfigRecord(), 0);
    EXPECT_EQ(fake().boxTexts(), QStringList({QStringLiteral("Please enter an hour from 1 to 23")}));
}

TEST_F(ConfigTest, CloseAfterNoWritesNothing)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(7));
    f->cmdEdit_Click();
    f->setText(QStringLiteral("txtFueltypeDescription"), QStringLiteral("Kerosene"));
    fake().queueAnswer(ui::Answer::No);
    // Closing with a pending edit asks once; No writes nothing and the main window is shown.
    f->close();
    EXPECT_EQ(fake().boxTexts(), QStringList({kPending}));
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Fueltype Description").toString(), QStringLiteral(" "));
    EXPECT_TRUE(m_main->isVisible());
}

TEST_F(ConfigTest, JobModeUnloadReportsTheSitesPendingRows)
{
    // The site database is copied to Site12.mdb so that site "12" opens with the same tables.
    files::copyFile(path(kSite), path(QStringLiteral("Site12.mdb")));
    SiteDbName = QStringLiteral("Site12.mdb");
    SiteNumber = QStringLiteral("12");
    auto addRow = [this](const char *site) {
        insert(QStringLiteral("siteconfig.mdb"), "Update",
               {{"Table", "Card"}, {"Key Field", "00001"}, {"Action", "Add"}, {"Site Number", site}});
    };
    // A pending row for site "1" is not reported while site "12" is current, so the log stays
    // empty.
    addRow("1");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    JobMode = true;
    f->close();
    EXPECT_TRUE(jobLog().isEmpty());
    EXPECT_FALSE(JobMode);

    // A row for the current site produces exactly one log line at unload.
    addRow("12");
    f = openEditor();
    ASSERT_NE(f, nullptr);
    JobMode = true;
    f->close();
    // On failure, the message printed is the box texts joined by newlines.
    ASSERT_EQ(jobLog().size(), 1) << fake().boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(jobLog()[0].endsWith(QStringLiteral("Updates have not been transmitted. Exiting....")));
    EXPECT_FALSE(JobMode);
    EXPECT_TRUE(m_main->isVisible());
}

TEST_F(ConfigTest, SmallCommands)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    f->mnuUndoChanges_Click();
    f->mnuShow_Grid_Click();
    EXPECT_EQ(fake().boxTexts(), QStringList({QStringLiteral("There is nothing to Undo."),
                                              QStringLiteral("There is no grid data for this tab.")}));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(fake().boxes[1].icon, ui::Icon::Exclamation);
    f->mnuFileFind_Click();
    f->mnuFileInsert_Click();
    // Find and Insert on tab 0 only beep.
    EXPECT_EQ(fake().beeps, 2);
    ASSERT_TRUE(switchTo(3));
    // The add dialog opens modally; closed at once, the record shown is in edit mode.
    bool dialogShown = false;
    // The zero timer fires inside the modal dialog's event loop, records whether the dialog is
    // frmFindCfg and closes it so that mnuFileInsert_Click returns.
    QTimer::singleShot(0, [&dialogShown] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            dialogShown = w->objectName() == QLatin1String("frmFindCfg");
            w->close();
        }
    });
    f->mnuFileInsert_Click();
    EXPECT_TRUE(dialogShown);
    // After the add dialog closes, FindCfgMode is 1 and the record is in edit mode. The
    // description is enabled while the vehicle number stays locked.
    EXPECT_EQ(FindCfgMode, 1);
    EXPECT_EQ(f->EditMode, -1);
    EXPECT_TRUE(f->control(QStringLiteral("txtDescription"))->isEnabled());
    EXPECT_FALSE(f->control(QStringLiteral("mebVehicleNumber"))->isEnabled());
}

} // namespace
