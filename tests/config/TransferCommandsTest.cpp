// The editor's transfer commands end to end: the editor offscreen over the
// fixture databases, the unit emulator with its configuration store on an
// in-memory line and the virtual clock, scripted message boxes.

#include "tests/config/EditorLinkFixture.h"

#include "download/frmDownloadTable.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "link/frmModemConnect.h"
#include "platform/db/Recordset.h"
#include "platform/serial/CommControl.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "state/frmProgress.h"
#include "tests/support/ConfigStore.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/ModemEmulator.h"

#include <algorithm>
#include <functional>
#include <optional>


namespace {

using Table = unitemu::ConfigStore::Table;

// Drives the editor's transmit and download menu commands end to end and checks what the unit
// emulator's configuration store holds afterwards, which Events rows land in the site database,
// which Update rows stay queued in the site configuration, which message boxes appeared and
// whether the serial line is left open. The helpers seed records straight into the profile and
// site databases, read the Events table back in order and script the unit to refuse chosen frames.
// Each test opens the editor on a tab with editorOn or openEditor, optionally types into its
// boxes, then calls one menu handler directly. As the record cases show, tab 0 is table
// relationships, 1 system configuration, 2 card, 3 vehicle, 4 driver, 5 department, 6 vehicle
// class, 7 fuel type and 8 fueling position.
class TransferCommandsTest : public EditorLinkTest
{
protected:
    void addDepartment(const QString &number)
    {
        // Writes the row straight to the profile database, so no Update row is queued; a totalizer
        // of "0" lies inside the range the department check accepts.
        insert(kProfile, "Department", {{"Department", number}, {"Department Totalizer", "0"}});
    }
    void addVehicle(const QString &number)
    {
        // Class "001" is the vehicle class key that the record test also sends from tab 6.
        insert(kProfile, "Vehicle", {{"Vehicle Number", number}, {"Vehicle Class", "001"}});
    }
    void addDriver(const QString &number)
    {
        // Inserted without an Update row, like the other helpers, so updateRows only counts what
        // the editor's own saves queue.
        insert(kProfile, "Driver", {{"Driver Number", number}, {"Department", "001"}});
    }
    void addFuelPos(const QString &number)
    {
        // Fueling positions live in the site database rather than the profile one, with fuel type
        // "001" as the reference.
        insert(kSite, "FuelPos", {{"Fueling Position", number}, {"Fueltype", "001"}, {"Pulses per unit", "10"}});
    }
    QStringList events()
    {
        // Opens a fresh handle on each call so that rows written by the command under test are
        // seen.
        db::Database d = open(kSite);
        db::Recordset rs = d.openTable(QStringLiteral("Events"));
        QStringList out;
        // Walks the rows in stored order by absolute position, so tests can compare the whole
        // sequence; an empty table yields an empty list, which tests read as "nothing logged".
        for (int i = 0, n = rs.recordCount(); i < n; ++i) {
            rs.setAbsolutePosition(i);
            out << rs.value(QStringLiteral("Event")).toString();
        }
        return out;
    }
    void addCards(int n)
    {
        // Pads to five digits, so for example i = 2 gives "00002", the same form refuseCard parses
        // back to 2.
        for (int i = 1; i <= n; ++i)
            addCard(QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    // The unit refuses every frame of that card.
    void refuseCard(int number)
    {
        site.unit()
            .on([number](const unitemu::OfficeFrame &fr) {
                // Matches on the first comma-separated field of the payload read as an integer, so
                // "00002" and 2 compare equal.
                return fr.type == MessageType::CardRecord && fr.payload.split(',').first().toInt() == number;
            })
            .nak()
            .always();
    }
    // Counts the queue that "Transmit Updates" later sends; a save adds rows here and a
    // single-record or table send leaves them.
    int updateRows() { return count(kSiteConfig, "Update"); }
    QList<unitemu::OfficeFrame> frames(int type) { return site.unit().framesOfType(type); }
    // Reads the same comm control the editor drives, so it reflects whether the command closed its
    // line.
    bool lineOpen() { return MSComm1().portOpen(); }
};

// ---- the firmware gate

TEST_F(TransferCommandsTest, GateAsksOnlyWhileTheVersionIsUnknown)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // With a version already known, the check must stay silent: no frame reaches the unit and the
    // value is untouched.
    FirmwareVersion = QStringLiteral("40");
    f->Check_Version();
    EXPECT_TRUE(site.unit().frames().isEmpty());
    EXPECT_EQ(FirmwareVersion, QStringLiteral("40"));

    // Clearing the version forces a StatusRequest; the second check finds "36" already stored and
    // asks nothing, so exactly one request goes out.
    FirmwareVersion.clear();
    store.setFirmwareVersion("36");
    f->Check_Version();
    f->Check_Version();
    EXPECT_EQ(frames(MessageType::StatusRequest).size(), 1);
    EXPECT_EQ(FirmwareVersion, QStringLiteral("36"));
}

TEST_F(TransferCommandsTest, OldFirmwareEndsTheRecordCommandWithNothingSavedOrSent)
{
    // The false passed to editorOn leaves the version unknown, so the record command has to ask
    // the unit first.
    addCard(QStringLiteral("00001"));
    frmConfig *f = editorOn(2, false);
    ASSERT_NE(f, nullptr);
    // The unit reports "34", which the gate refuses: the version is cleared again and the command
    // stops before its save, since no Update row appears.
    store.setFirmwareVersion("34");
    f->mnuTransmit_Record_Click();
    EXPECT_TRUE(FirmwareVersion.isEmpty());
    EXPECT_TRUE(frames(MessageType::CardRecord).isEmpty());
    EXPECT_EQ(updateRows(), 0);
    EXPECT_TRUE(events().isEmpty());
}

// ---- transmit current record

TEST_F(TransferCommandsTest, RecordGoesToTheUnitWithItsEventsRow)
{
    // Seeds one record for each tab, with keys matching the cases table below, so every tab has
    // something to send.
    addCard(QStringLiteral("00125"));
    addVehicle(QStringLiteral("0000000005"));
    addDriver(QStringLiteral("0000000003"));
    addDepartment(QStringLiteral("007"));
    addFuelPos(QStringLiteral("002"));
    struct Case {
        int tab;
        Table table;
        QString key;
        QString event;
    };
    const Case cases[] = {
        {1, Table::SConfig, "0", "General 1 Configuration Transmitted"},
        {2, Table::Card, "00125", "Card 00125 Configuration Transmitted"},
        {3, Table::Vehicle, "0000000005", "Vehicle 0000000005 Configuration Transmitted"},
        {4, Table::Driver, "0000000003", "Driver 0000000003 Configuration Transmitted"},
        {5, Table::Department, "007", "Department 007 Configuration Transmitted"},
        {6, Table::VehicleClass, "001", "Vehicle Class 001 Configuration Transmitted"},
        {7, Table::Fueltype, "001", "Fueltype 001 Configuration Transmitted"},
        {8, Table::FuelPos, "002", "Fueling Position 002 Configuration Transmitted"},
    };
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // Presetting the version skips the status request, so the unit only sees record frames.
    FirmwareVersion = QStringLiteral("40");
    QStringList expected;
    // Events accumulate across the loop, so each pass checks that exactly one new row was appended
    // in order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(switchTo(c.tab));
        f->mnuTransmit_Record_Click();
        EXPECT_TRUE(store.has(c.table, c.key));
        expected << c.event;
        EXPECT_EQ(events(), expected);
        // Checks that the editor comes back enabled after the send.
        EXPECT_EQ(boxes().last(), QStringLiteral("Data was transmitted successfully"));
        EXPECT_TRUE(f->isEnabled());
    }
    // The save's Update rows stay for the next "Transmit Updates".
    EXPECT_EQ(updateRows(), 8);
    // A single-record send closes its line when it finishes.
    EXPECT_FALSE(lineOpen());
}

TEST_F(TransferCommandsTest, TableRelationshipsCannotBeTransmitted)
{
    frmConfig *f = editorOn(0);
    ASSERT_NE(f, nullptr);
    // Tab 0 is table relationships; both the record and the table command refuse it with the same
    // box, with an empty title.
    f->mnuTransmit_Record_Click();
    f->mnuTransmit_Table_Click();
    EXPECT_EQ(boxes(), QStringList({"Cannot transmit this form", "Cannot transmit this form"}));
    EXPECT_EQ(m_services->fake.boxes.front().title, QString());
    EXPECT_TRUE(site.unit().frames().isEmpty());
    EXPECT_TRUE(events().isEmpty());
    // The progress window must not be showing, whether or not it was ever loaded.
    EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());
}

TEST_F(TransferCommandsTest, RecordItsCheckRefusesIsNeitherStoredNorSent)
{
    addCard(QStringLiteral("00001"));
    addDepartment(QStringLiteral("001"));
    struct Case {
        int tab;
        QString box;
        QString bad;
        QString table;
        QString keyField;
        QString key;
        QString field;
        QString message;
    };
    // Month 13 is outside 1 to 12, and 9999999999 exceeds 4294967295, the largest totalizer the
    // check accepts.
    const Case cases[] = {
        {2, "mebExpirationDate", "13/01/26", "Card", "Card Number", "00001", "Expiration Date",
         "Please enter a month from 1 to 12"},
        {5, "mebDeptTotalizer", "9999999999", "Department", "Department", "001", "Department Totalizer",
         "Please enter a Department Totalizer value from 0 to 4294967295"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        frmConfig *f = editorOn(c.tab);
        ASSERT_NE(f, nullptr);
        // Captures the stored value so that the refused save can be shown to have left the
        // database unchanged.
        const QVariant before = value(kProfile, c.table, c.keyField, c.key, c.field);
        f->cmdEdit_Click();
        f->setText(c.box, c.bad);
        // Drops boxes raised while opening the editor, so exactly one box, the check's message, is
        // expected.
        m_services->fake.boxes.clear();
        f->mnuTransmit_Record_Click();
        ASSERT_EQ(boxes().size(), 1);
        // Only a 20-character prefix is compared, so the message may go on past it.
        EXPECT_TRUE(boxes().first().startsWith(c.message.left(20))) << boxes().first().toStdString();
        EXPECT_EQ(value(kProfile, c.table, c.keyField, c.key, c.field), before);
        // Clears the pending edit before closing, so each case starts on a fresh editor.
        f->EditMode = 0;
        closeEditor();
    }
    EXPECT_TRUE(site.unit().frames().isEmpty());
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(updateRows(), 0);
}

TEST_F(TransferCommandsTest, RefusedRecordWritesNoEventsRow)
{
    addCard(QStringLiteral("00001"));
    frmConfig *f = editorOn(2);
    ASSERT_NE(f, nullptr);
    // The unit refuses every card frame, so the save succeeds but the send fails.
    site.unit().on(MessageType::CardRecord).nak().always();
    f->mnuTransmit_Record_Click();
    EXPECT_FALSE(store.has(Table::Card, "00001"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Communication Error, ZEK not acknowledging"));
    EXPECT_TRUE(events().isEmpty());
    // The save ran before the send, so its Update row stays queued even though the unit never took
    // the card.
    EXPECT_EQ(updateRows(), 1);
    EXPECT_TRUE(f->isEnabled());
}

// ---- transmit current table

TEST_F(TransferCommandsTest, TableStopsAtTheFirstRecordTheUnitRefuses)
{
    // Cards 00001 to 00003 go out in order; card 2 is refused, so card 1 is stored and card 3 is
    // never sent at all.
    addCards(3);
    frmConfig *f = editorOn(2);
    ASSERT_NE(f, nullptr);
    refuseCard(2);
    f->mnuTransmit_Table_Click();
    EXPECT_TRUE(store.has(Table::Card, "00001"));
    EXPECT_FALSE(store.has(Table::Card, "00003"));
    for (const auto &fr : frames(MessageType::CardRecord))
        EXPECT_NE(fr.payload.split(',').first().toInt(), 3);
    EXPECT_EQ(boxes().last(), QStringLiteral("Data Transmission Error!"));
    // The error box carries a single-space title.
    EXPECT_EQ(m_services->fake.boxes.back().title, QStringLiteral(" "));
    // The form is left showing the record the unit refused.
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")).trimmed(), QStringLiteral("00002"));
    ASSERT_FALSE(frames(MessageType::TokenPass).isEmpty());
    // After the refusal, the last frame on the line hands the token back to the unit.
    EXPECT_EQ(site.unit().frames().last().type, MessageType::TokenPass);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_FALSE(lineOpen());
}

TEST_F(TransferCommandsTest, WholeTableGoesWithItsEventsRow)
{
    // Departments 001 and 002 are both expected in the store after one table send.
    for (const char *n : {"001", "002"})
        addDepartment(QString::fromLatin1(n));
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuTransmit_Table_Click();
    EXPECT_EQ(store.count(Table::Department), 2);
    EXPECT_EQ(store.refused(), QStringList());
    EXPECT_EQ(boxes(), QStringList({"All records Transmitted Successfully"}));
    // The Events text keeps two spaces between the table name and "Records"; the test pins it
    // exactly.
    EXPECT_EQ(events(), QStringList({"All Department  Records Transmitted"}));
    // Rows seeded directly queue no Update rows, and a table send adds none.
    EXPECT_EQ(updateRows(), 0);
    EXPECT_FALSE(lineOpen());
    EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());
}

TEST_F(TransferCommandsTest, EmptyTableSendsNothing)
{
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuTransmit_Table_Click();
    // With no records, the command reports that and sends no department frame.
    EXPECT_EQ(boxes(), QStringList({"There are no records to transmit."}));
    EXPECT_EQ(m_services->fake.boxes.back().title, QStringLiteral(" "));
    EXPECT_TRUE(frames(MessageType::DepartmentRecord).isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(TransferCommandsTest, TableWhoseShownRecordFailsItsCheckSendsNothing)
{
    frmConfig *f = editorOn(7);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    // 99.000 is above the price limit of 65.535, so the save the table command runs first is
    // refused.
    f->setText(QStringLiteral("mebFtypeUnitPrice"), QStringLiteral("99.000"));
    f->mnuTransmit_Table_Click();
    EXPECT_EQ(boxes(), QStringList({"Please enter a Price from 0 to 65.535"}));
    EXPECT_TRUE(frames(MessageType::FueltypeRecord).isEmpty());
    // The stored price keeps its fixture value, showing the refused save wrote nothing.
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Unit Price").toString(), QStringLiteral("01.000"));
    EXPECT_TRUE(events().isEmpty());
}

// ---- transmit all tables

TEST_F(TransferCommandsTest, AllTablesLeaveTheUnitHoldingTheDatabases)
{
    for (const char *n : {"00001", "00002"})
        addCard(QString::fromLatin1(n));
    addDepartment(QStringLiteral("001"));
    // Started from the card tab, the run still covers every table.
    frmConfig *f = editorOn(2);
    ASSERT_NE(f, nullptr);
    f->mnuTransmit_All_Tables_Click();
    // TransmitAllActive is cleared when the run ends.
    EXPECT_FALSE(TransmitAllActive);
    EXPECT_EQ(store.refused(), QStringList());
    EXPECT_EQ(boxes(), QStringList({"All Tables Transmitted Successfully"}));
    EXPECT_EQ(m_services->fake.boxes.back().title, QStringLiteral("Transmit All Tables"));
    // A full run logs only one Events row, the fueling-position one.
    EXPECT_EQ(events(), QStringList({"All Fueling Position  Records Transmitted"}));
    EXPECT_TRUE(store.has(Table::SConfig, unitemu::ConfigStore::sconfigKey()));
    const std::pair<Table, QString> tables[] = {
        {Table::Card, "Card"}, {Table::Department, "Department"}, {Table::Vehicle, "Vehicle"},
        {Table::Driver, "Driver"}, {Table::VehicleClass, "Vehicle Class"}};
    // Each table's count in the unit matches its row count in the databases, so every record was
    // sent once.
    for (const auto &[table, name] : tables)
        EXPECT_EQ(store.count(table), count(kProfile, name)) << name.toStdString();
    EXPECT_EQ(store.count(Table::Fueltype), count(kSite, "Fueltype"));
    EXPECT_EQ(store.count(Table::FuelPos), count(kSite, "FuelPos"));
    // A direct line stays open after the run.
    EXPECT_TRUE(lineOpen());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());
}

TEST_F(TransferCommandsTest, AllTablesStopAtTheFirstRefusal)
{
    addCards(3);
    addDepartment(QStringLiteral("001"));
    // Started from the department tab, yet cards still go out and the refusal of card 2 stops the
    // run before any department is sent.
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    refuseCard(2);
    f->mnuTransmit_All_Tables_Click();
    EXPECT_FALSE(TransmitAllActive);
    EXPECT_TRUE(store.has(Table::Card, "00001"));
    EXPECT_FALSE(store.has(Table::Card, "00003"));
    EXPECT_TRUE(frames(MessageType::DepartmentRecord).isEmpty());
    EXPECT_EQ(boxes().last(), QStringLiteral("Data Transmission Error!"));
    // As with a single table, the token is handed back after the refusal.
    EXPECT_EQ(site.unit().frames().last().type, MessageType::TokenPass);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(f->isEnabled());
}

TEST_F(TransferCommandsTest, RefusedSystemConfigurationStillSendsTheTablesButReportsAnError)
{
    addCard(QStringLiteral("00001"));
    frmConfig *f = editorOn(2);
    ASSERT_NE(f, nullptr);
    // Refusing the system configuration does not stop the run: the card still reaches the unit,
    // but the final box reports an error and nothing is logged.
    site.unit().on(MessageType::SConfigRecord).nak().always();
    f->mnuTransmit_All_Tables_Click();
    EXPECT_FALSE(TransmitAllActive);
    EXPECT_TRUE(store.has(Table::Card, "00001"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Data Transmission Error!"));
    EXPECT_TRUE(events().isEmpty());
}

// ---- the line after a table or all tables

TEST_F(TransferCommandsTest, LineAfterARunFollowsTheConnectionAndTheHangUpItem)
{
    addCards(2);
    // The modem dialogue reads the number to dial from the current site's row.
    {
        db::Database siteconfig = OpenSiteConfig();
        // Gives the site a modem connection and a number to dial, then points CurrentSiteRow at
        // that row.
        siteconfig.execute(QStringLiteral("UPDATE Sites SET [Connection Type] = 'Modem', [Init String] = 'ATZ', "
                                          "[Phone Number] = '5551234' WHERE [Site Number] = '1'"));
        CurrentSiteRow = FindSiteByNumber(siteconfig, QStringLiteral("1"))->row;
    }
    struct Case {
        bool allTables;
        bool modem;
        bool hangUp;
        bool openAfter;
    };
    // A table run closes the line unless a modem stays up; a run of all tables
    // leaves it open unless a modem is to hang up.
    const Case cases[] = {
        {false, false, true, false}, {false, false, false, false}, {false, true, false, true},
        {false, true, true, false},  {true, false, true, true},     {true, true, false, true},
        {true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "all tables " << c.allTables << ", modem " << c.modem << ", hang up "
                                        << c.hangUp);
        std::optional<unitemu::ModemEmulator> modem;
        // The modem emulator exists only for modem cases and sits between the office and the unit
        // while it lives.
        if (c.modem)
            modem.emplace(site);
        // A command takes the line the site's row gives.
        OpenSiteConfig().execute(QStringLiteral("UPDATE Sites SET [Connection Type] = ? WHERE [Site Number] = '1'"),
                                 {c.modem ? QStringLiteral("Modem") : QStringLiteral("Direct")});
        frmConfig *f = editorOn(2);
        ASSERT_NE(f, nullptr);
        // Installs the scripted dialogue that dials for modem connections.
        InstallModemDialogue();
        // The hang-up item's checked state is the third input to the rule in the cases table.
        f->menuItem(QStringLiteral("mnuHangUp"))->setChecked(c.hangUp);
        m_services->fake.boxes.clear();
        if (c.allTables)
            f->mnuTransmit_All_Tables_Click();
        else
            f->mnuTransmit_Table_Click();
        EXPECT_EQ(boxes().last(), c.allTables ? QStringLiteral("All Tables Transmitted Successfully")
                                              : QStringLiteral("All records Transmitted Successfully"));
        EXPECT_EQ(lineOpen(), c.openAfter);
        if (modem) {
            // Long enough for the modem to see DTR drop.
            site.clock().waitBlocking(100);
            // The modem stays connected exactly when the line stayed open.
            EXPECT_EQ(modem->connected(), c.openAfter);
        }
        // Closes any line the case left open, so the next case starts from a closed line.
        CloseLink();
        closeEditor();
        if (modem) {
            // The unit is on the line itself again.
            modem.reset();
            site.unit().setOffering(true);
        }
    }
    EXPECT_EQ(store.count(Table::Card), 2);
}

// ---- a send saves the typing first; a refused save stops it

TEST_F(TransferCommandsTest, RefusedSaveStopsTheSendAndKeepsTheTyping)
{
    // Member pointers let the same body run against both commands that save before sending.
    const std::pair<void (frmConfig::*)(), const char *> commands[] = {
        {&frmConfig::mnuTransmit_All_Tables_Click, "all tables"},
        {&frmConfig::mnuTransmitUpdates_Click, "updates"},
    };
    const std::pair<const char *, const char *> typed[] = {
        {"mebSiteNumber", "000"}, {"mebPromptTimeout", "99"}, {"mebIdlePrompt1", "HELLO,WORLD"}};
    for (const auto &[command, name] : commands) {
        SCOPED_TRACE(name);
        // Sets the transaction-number flag and the number "0042", so the test can show that the
        // refusal neither cleared the flag nor sent the number.
        open(kSite).execute(QStringLiteral("UPDATE [System Configuration] SET [Tnum Transmit] = ?, "
                                           "[Transaction Number] = '0042'"),
                            {true});
        const QVariant site = value(kSite, "System Configuration", "Unit Number", "01", "Site Number");
        // Queues an Update row up front so that the queue can be shown unchanged afterwards.
        insert(kSiteConfig, "Update",
               {{"Table", "SConfig"}, {"Key Field", "01"}, {"Action", "Add"}, {"Site Number", "1"}});
        const QStringList queued = updateList();
        frmConfig *f = editorOn(1);
        ASSERT_NE(f, nullptr);
        f->cmdEdit_Click();
        for (const auto &[box, text] : typed)
            f->setText(QString::fromLatin1(box), QString::fromLatin1(text));

        (f->*command)();

        // The check refused the save: nothing stored, nothing sent.
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_TRUE(boxes().last().startsWith(QStringLiteral("Please enter a Site Number"))) << boxes().last().toStdString();
        EXPECT_EQ(value(kSite, "System Configuration", "Unit Number", "01", "Site Number"), site);
        EXPECT_TRUE(value(kSite, "System Configuration", "Unit Number", "01", "Tnum Transmit").toBool());
        EXPECT_NE(store.wire(Table::SConfig, "0", QStringLiteral("Transaction Number")), QStringLiteral("0042"));
        EXPECT_EQ(updateList(), queued);
        // The typing stays on screen, pending.
        for (const auto &[box, text] : typed)
            EXPECT_TRUE(f->text(QString::fromLatin1(box)).startsWith(QString::fromLatin1(text))) << box;
        // EditMode stays -1, the edit still pending, after the refused save.
        EXPECT_EQ(f->EditMode, -1);
        f->mnuUndoChanges_Click();
        // Undo brings the stored site number back onto the form.
        EXPECT_EQ(f->text(QStringLiteral("mebSiteNumber")), site.toString());
        f->EditMode = 0;
        closeEditor();
        CloseLink();
        m_services->fake.boxes.clear();
    }
}

TEST_F(TransferCommandsTest, DeclinedUnitNumberChangeIsNotStoredByAFlagReset)
{
    // Sets the flag that the all-tables run clears after sending.
    open(kSite).execute(QStringLiteral("UPDATE [System Configuration] SET [Tnum Transmit] = ?"), {true});
    frmConfig *f = editorOn(1);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebUnitNumber"), QStringLiteral("09"));
    // Answers No to the question the unit-number change raises, so the step to the next record
    // drops the change and leaves edit mode.
    m_services->fake.answers.push_back(ui::Answer::No);
    f->cmdNext_Click();
    EXPECT_EQ(f->EditMode, 0);
    // The run clears the flag on the one existing row but neither stores the declined "09" nor
    // adds a second row.
    f->mnuTransmit_All_Tables_Click();
    EXPECT_EQ(count(kSite, "System Configuration"), 1);
    EXPECT_EQ(open(kSite).queryValue(QStringLiteral("SELECT [Unit Number] FROM [System Configuration]")).toString(),
              QStringLiteral("01"));
    EXPECT_FALSE(open(kSite).queryValue(QStringLiteral("SELECT [Tnum Transmit] FROM [System Configuration]")).toBool());
}

TEST_F(TransferCommandsTest, TableTransmitOfAnEditedRecordSavesItWithItsUpdateRows)
{
    addDepartment(QStringLiteral("001"));
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    // The edit is pending when the table command starts, so it must be saved first.
    f->setText(QStringLiteral("mebAllocation"), QStringLiteral("00123.00"));
    f->mnuTransmit_Table_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("All records Transmitted Successfully"));
    EXPECT_EQ(value(kProfile, "Department", "Department", "001", "Allocation").toString(),
              QStringLiteral("00123.00"));
    // Each Update entry reads table|key|action|site, here one Add for department 001 on site 1.
    EXPECT_EQ(updateList(), QStringList({"Department|001|Add|1"}));
    // The save ends edit mode before the table goes out.
    EXPECT_EQ(f->EditMode, 0);
}

// ---- errors and failed sends end the command, never the program

TEST_F(TransferCommandsTest, LockedSiteFileEndsTheCommandWithAMessage)
{
    struct Case {
        const char *name;
        int tab;
        void (frmConfig::*command)();
        const char *lastBox;
        bool lineOpenAfter;
    };
    const Case cases[] = {
        {"record", 7, &frmConfig::mnuTransmit_Record_Click, nullptr, false},
        {"table", 7, &frmConfig::mnuTransmit_Table_Click, "Data Transmission Error!", false},
        {"all tables", 2, &frmConfig::mnuTransmit_All_Tables_Click, "Data Transmission Error!", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the fuel type's level flag so that the command has to clear it after the unit takes
        // the record.
        open(kSite).execute(QStringLiteral("UPDATE [Fueltype] SET [Ftype Level Transmit] = ?"), {true});
        frmConfig *f = editorOn(c.tab);
        ASSERT_NE(f, nullptr);
        m_services->fake.boxes.clear();
        {
            // The unit takes the fuel type, then its flag cannot be cleared.
            const auto held = hold(kSite, QStringLiteral("Fueltype"));
            (f->*c.command)();
        }
        const QStringList texts = boxes();
        // The lock error's box, starting "3218 ", must appear exactly once; the job is logged
        // below for diagnosis.
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith("3218 "); }),
                  1)
            << texts.join('\n').toStdString();
        // The record case checks no final box, while the table and all-tables cases end with the
        // transmission error.
        if (c.lastBox) {
            EXPECT_EQ(texts.last(), QString::fromLatin1(c.lastBox));
        }
        EXPECT_TRUE(store.has(Table::Fueltype, "001"));
        // The unit took the record, yet the flag stays set because the write failed.
        EXPECT_TRUE(value(kSite, "Fueltype", "Fueltype", "001", "Ftype Level Transmit").toBool());
        // The office must not keep the token after the failure.
        EXPECT_FALSE(site.unit().officeHoldsToken());
        // As on success, only an all-tables run leaves its line open.
        EXPECT_EQ(lineOpen(), c.lineOpenAfter);
        EXPECT_TRUE(f->isEnabled());
        EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());
        EXPECT_TRUE(events().isEmpty());
        f->EditMode = 0;
        closeEditor();
        CloseLink();
    }
}

TEST_F(TransferCommandsTest, RecordSendThatCannotStartClosesItsWindowAndSaysWhy)
{
    addCard(QStringLiteral("00001"));
    struct Case {
        const char *name;
        std::function<void(TransferCommandsTest &)> arrange;
        QString box;
    };
    // The unit's version is known; another port would ask its unit again.
    const Case cases[] = {
        {"unit busy",
         [](TransferCommandsTest &t) { t.site.unit().setDefaultOffer(unitemu::UnitEmulator::Offer::Busy); },
         QStringLiteral("ZEK Is Busy!")},
        // A command takes the port the site's row gives.
        {"port not opened",
         [](TransferCommandsTest &) {
             // Points the site at port 7, which the emulator does not provide.
             OpenSiteConfig().execute(QStringLiteral("UPDATE Sites SET [Comm Port] = '7' WHERE [Site Number] = '1'"));
         },
         QStringLiteral("Unable to open the line to the ZEK on COM7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frmConfig *f = editorOn(2);
        ASSERT_NE(f, nullptr);
        c.arrange(*this);
        m_services->fake.boxes.clear();
        f->mnuTransmit_Record_Click();
        EXPECT_EQ(boxes(), QStringList{c.box});
        EXPECT_FALSE(frmProgress::isLoaded() && frmProgress::instance().isVisible());
        EXPECT_TRUE(f->isEnabled());
        EXPECT_TRUE(frames(MessageType::CardRecord).isEmpty());
        EXPECT_FALSE(lineOpen());
        closeEditor();
        // Restores port 1 and the token offer for the next case.
        OpenSiteConfig().execute(QStringLiteral("UPDATE Sites SET [Comm Port] = '1' WHERE [Site Number] = '1'"));
        site.unit().setDefaultOffer(unitemu::UnitEmulator::Offer::Token);
    }
}

// ---- table downloads

TEST_F(TransferCommandsTest, DownloadStoresAnUnsavedEditWithItsUpdateRowsBeforeTheFetch)
{
    addVehicle(QStringLiteral("0000000005"));
    frmConfig *f = editorOn(3);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    // Types a maintenance odometer without saving, so the download has to store it first.
    f->setText(QStringLiteral("mebMaintenance"), QStringLiteral("0000012345"));
    QVariant storedAtFetch;
    int updateRowsAtFetch = -1;
    // Looks at the files when the request reaches the unit, and leaves the
    // answer to the unit's defaults.
    site.unit().on([&](const unitemu::OfficeFrame &fr) {
        if (fr.type == MessageType::VehicleDownloadRequest && updateRowsAtFetch < 0) {
            storedAtFetch = value(kProfile, "Vehicle", "Vehicle Number", "0000000005", "Maintenance Odometer");
            updateRowsAtFetch = updateRows();
        }
        return false;
    });
    f->mnuDownloadCurrentTable_Click();
    ASSERT_FALSE(frames(MessageType::VehicleDownloadRequest).isEmpty());
    // At fetch time the edit is already stored and its one Update row queued.
    EXPECT_EQ(storedAtFetch.toString(), QStringLiteral("0000012345"));
    EXPECT_EQ(updateRowsAtFetch, 1);
    // The download kind is 3, the vehicle tab it was started from, and no download window is left
    // open.
    EXPECT_EQ(DownloadTableKind, 3);
    EXPECT_EQ(frmDownloadTable::existingInstance(), nullptr);
}

TEST_F(TransferCommandsTest, FailedGateEndsAllTablesAndDownloadsWithNothingDone)
{
    // Leaves the version unknown, so the unit's "34" makes each of the three commands fail the
    // gate.
    frmConfig *f = editorOn(3, false);
    ASSERT_NE(f, nullptr);
    store.setFirmwareVersion("34");
    f->mnuTransmit_All_Tables_Click();
    EXPECT_FALSE(TransmitAllActive);
    f->mnuDownloadAllTables_Click();
    f->mnuDownloadCurrentTable_Click();
    // Neither download opens its window or sets the all-tables flag, and the all-tables run sends
    // no system configuration.
    EXPECT_EQ(frmDownloadTable::existingInstance(), nullptr);
    EXPECT_EQ(DownloadAllTables, 0);
    EXPECT_TRUE(frames(MessageType::SConfigRecord).isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

} // namespace
