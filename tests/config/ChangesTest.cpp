/*
 * Drives the configuration editor (frmConfig), its grid dialog (frmGrid) and its find and add
 * dialog (frmFindCfg) through the ConfigTest fixture, and checks what each action stores in the
 * profile and site files and which rows it queues in the update list. ChangesTest adds helpers
 * that read the one-shot value notes and add sites. GridSortTest double-clicks grid headings and
 * reads grid columns. FindAddTest builds the find and add dialog after setting its mode. Many
 * tests write to the files through another connection or a forked process while the editor is
 * open, then check that saves, deletes, movers and sorts follow what is stored; confirmation boxes
 * are answered from answers queued on fake(), which also records every box and beep.
 */
#include "tests/support/Fork.h"
#include "tests/config/ConfigFixture.h"
#include "tests/support/OtherProcess.h"

#include "config/changes/UpdateList.h"
#include "config/changes/frmFindCfg.h"
#include "config/editor/ConfigState.h"
#include "config/editor/frmGrid.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PagedTableModel.h"
#include "state/SharedState.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <QSet>
#include <QTimer>

namespace {

// Fixture for the editor tests; its helpers read back what the editor stored and add sites whose
// profile decides which sites a change is queued for.
class ChangesTest : public ConfigTest
{
protected:
    // "Table|Key Field|Transmit Flag|Site Number|Transmitted Value" of every
    // note of the profile's one-shot values, in stored order.
    QStringList notes()
    {
        QStringList out;
        // The profile is opened anew on each call, so every read sees the table as stored at that
        // moment, including what the editor wrote through its own connection.
        db::Database d = open(kProfile);
        db::Recordset rs = d.openTable(QStringLiteral("Transmitted Values"));
        for (; !rs.eof(); rs.moveNext()) {
            QStringList row;
            // The field order sets the pipe-joined text the tests compare; a note with no stored
            // value gives an empty last part, e.g. "Department|012|Dept Totalizer Transmit|1|".
            for (const char *field : {"Table", "Key Field", "Transmit Flag", "Site Number", "Transmitted Value"})
                row << rs.value(QString::fromLatin1(field)).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // Number and profile are stored exactly as given, so a test can pass " 2" or "PROFILE0.MDB"
    // and check whether the editor still counts that site as using the profile.
    void addSite(const char *number, const char *profile)
    {
        insert(kSiteConfig, "Sites",
               {{"Site Number", number}, {"Site Description", QStringLiteral("Site %1").arg(number)},
                {"Profile", profile}, {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    }
};

// Sites 2 and 3 name the editor's profile with a leading space or in other letter case and are
// queued; site 4 uses another profile and gets no row.
TEST_F(ChangesTest, CardSaveQueuesOneRowPerSiteOfTheProfile)
{
    // The queued row carries "2" without the space, as the expected list shows.
    addSite(" 2", "PROFILE0.MDB");
    addSite("3", "profile0.mdb");
    addSite("4", "Profile1.mdb");
    addCard("00001");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    f->cmdEdit_Click();
    // Typed "42" is stored zero-filled to ten digits, "0000000042".
    f->setText(QStringLiteral("mebPrimary"), QStringLiteral("42"));
    // Only the number before the dash is stored, "0000000017"; the description after it is not
    // part of the stored value.
    f->setText(QStringLiteral("mebSecondary1"), QStringLiteral("0000000017-Big Truck"));
    f->cmdSaveChanges_Click();
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
    EXPECT_EQ(updateList(), QStringList({"Card|00001|Add|1", "Card|00001|Add|2", "Card|00001|Add|3"}));
    EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Primary Number").toString(),
              QStringLiteral("0000000042"));
    EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Secondary Number 1").toString(),
              QStringLiteral("0000000017"));
    // After a good save the editor leaves edit mode, clears CheckedSave and locks the fields
    // again.
    EXPECT_EQ(CardCount, 1);
    EXPECT_EQ(f->EditMode, 0);
    EXPECT_FALSE(CheckedSave);
    EXPECT_FALSE(f->control(QStringLiteral("mebPrimary"))->isEnabled());
}

// No site uses the editor's profile here, so a card save queues nothing; the site tables still
// queue one row for site 1.
TEST_F(ChangesTest, SiteTablesQueueOneRowAndUnnamedProfilesNone)
{
    {
        db::Database d = open(kSiteConfig);
        // Every site is moved to a profile other than the one the editor opens.
        d.execute(QStringLiteral("UPDATE [Sites] SET [Profile] = 'Profile9.mdb'"));
    }
    addCard("00001");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    // A save on the Cards tab without an edit, checked to queue nothing because no site uses the
    // profile.
    f->mnuEditSave_Click();
    EXPECT_TRUE(updateList().isEmpty());
    ASSERT_TRUE(switchTo(7));
    // A save on the Fueltype tab queues "Fueltype|001|Add|1" even with no edit, which is why that
    // row comes first in the expected list.
    f->mnuEditSave_Click();
    ASSERT_TRUE(switchTo(1));
    f->cmdEdit_Click();
    // Check state 2 is stored as false and state 1 as true, as the two reads below confirm.
    ui::setCheckValue(f->check(QStringLiteral("chkResetTran")), 2);
    ui::setCheckValue(f->check(QStringLiteral("chkDriverKeypad")), 1);
    f->cmdSaveChanges_Click();
    EXPECT_EQ(updateList(), QStringList({"Fueltype|001|Add|1", "SConfig|01|Add|1"}));
    db::Database d = open(kSite);
    db::Recordset rs = d.openTable(QStringLiteral("System Configuration"));
    EXPECT_FALSE(rs.value(QStringLiteral("Reset Transaction")).toBool());
    EXPECT_TRUE(rs.value(QStringLiteral("Driver Keypad")).toBool());
}

// A value the editor refuses changes nothing and keeps edit mode; a value the database refuses
// clears CheckedSave but keeps the row queued before the store.
TEST_F(ChangesTest, RefusedSaveChangesNothingAndFailedStoreClearsCheckedSave)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(7));
    f->cmdEdit_Click();
    // 99.999 is refused by the editor itself, so the stored price stays "01.000" and the field
    // stays enabled for correction.
    f->setText(QStringLiteral("mebFtypeUnitPrice"), QStringLiteral("99.999"));
    f->mnuEditSave_Click();
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_TRUE(f->control(QStringLiteral("mebFtypeUnitPrice"))->isEnabled());
    EXPECT_EQ(value(kSite, "Fueltype", "Fueltype", "001", "Unit Price").toString(), QStringLiteral("01.000"));

    // A store the database refuses: its number and description, rows kept.
    f->mnuUndoChanges_Click();
    fake().clear();
    // A 60-character description is accepted by the editor but refused by the database; the box
    // text starts with that refusal's number.
    f->setText(QStringLiteral("txtFueltypeDescription"), QString(60, QLatin1Char('x')));
    f->cmdSaveChanges_Click();
    EXPECT_FALSE(CheckedSave);
    EXPECT_EQ(updateList(), QStringList({"Fueltype|001|Add|1"}));
    ASSERT_EQ(fake().boxes.size(), 1u) << fake().boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(fake().boxes[0].text.startsWith(QStringLiteral("3163"))) << fake().boxes[0].text.toStdString();
    // The editor stays usable: the next move runs.
    f->cmdFirst_Click();
}

// One card cannot be deleted: the confirmation is answered Yes, the refusal follows, and no Delete
// row is queued.
TEST_F(ChangesTest, DeleteQueuesDeleteRowsAndRefusesTheLastRecord)
{
    addSite("2", "Profile0.mdb");
    addCard("00001");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuFileDelete_Click();
    EXPECT_EQ(fake().boxTexts(), QStringList({"Are you sure you want to delete this Record?",
                                              "Cannot delete the last record"}));
    EXPECT_TRUE(updateList().isEmpty());

    // Cards added from outside the editor appear after switching away and back, which rereads the
    // Cards tab.
    addCard("00002");
    addCard("00003");
    ASSERT_TRUE(switchTo(7));
    ASSERT_TRUE(switchTo(2));
    f->cmdPrevious_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00002"));
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuFileDelete_Click();
    // One Delete row per site using the profile: site 1 and site 2 added above, none for other
    // sites.
    EXPECT_EQ(updateList(), QStringList({"Card|00002|Delete|1", "Card|00002|Delete|2"}));
    EXPECT_EQ(count(kProfile, "Card"), 2);
    EXPECT_EQ(CardCount, 2);
    // After the delete the editor shows the card before the deleted one, and CardCount follows the
    // file, 3 cards less 1.
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
}

// With an empty list the command beeps once and shows one box titled "Transmit Updates"; with
// rows, No keeps them and Yes empties the list and its recordset.
TEST_F(ChangesTest, DeleteUpdateListEmptiesEverySite)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    f->mnuDeleteUpdate_Click();
    EXPECT_EQ(fake().beeps, 1);
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("Transmit Updates"));
    // Rows are queued directly for sites 1 to 3, whether or not those sites exist, so the empty
    // step has three rows to remove.
    for (const char *site : {"1", "2", "3"})
        f->AddUpdateRow(QStringLiteral("Card"), QStringLiteral("00001"), QStringLiteral("Add"),
                        QString::fromLatin1(site));
    fake().clear();
    fake().queueAnswer(ui::Answer::No);
    f->mnuDeleteUpdate_Click();
    EXPECT_EQ(updateList().size(), 3);
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuDeleteUpdate_Click();
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_EQ(f->datUpdate.recordset().recordCount(), 0);
}

// Clearing or checking a table's transmit flags rewrites every record and queues one Add row per
// record per site using the profile.
TEST_F(ChangesTest, TransmitFlagsRewriteTablesAndQueueEveryRecord)
{
    addSite("2", "Profile0.mdb");
    // Four departments with both flags set; with sites 1 and 2 on the profile the clear queues 4 ×
    // 2 = 8 rows.
    for (const char *dept : {"001", "002", "003", "004"})
        insert(kProfile, "Department",
               {{"Department", dept}, {"Dept Totalizer Transmit", true}, {"Department Allocation Transmit", true}});
    insert(kSite, "Fueltype", {{"Fueltype", "002"}});
    insert(kSite, "Fueltype", {{"Fueltype", "003"}});
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(5));
    fake().queueAnswer(ui::Answer::No);
    f->mnuClearTable_Click();
    EXPECT_TRUE(updateList().isEmpty());
    // Rows come ordered by department, then site, so row 0 is 001 for site 1 and row 7 is 004 for
    // site 2.
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuClearTable_Click();
    const QStringList rows = updateList();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], QStringLiteral("Department|001|Add|1"));
    EXPECT_EQ(rows[1], QStringLiteral("Department|001|Add|2"));
    EXPECT_EQ(rows[7], QStringLiteral("Department|004|Add|2"));
    EXPECT_FALSE(value(kProfile, "Department", "Department", "003", "Dept Totalizer Transmit").toBool());
    EXPECT_FALSE(value(kProfile, "Department", "Department", "003", "Department Allocation Transmit").toBool());
    // The form is disabled while the table is rewritten; it must be enabled again afterwards.
    EXPECT_TRUE(f->isEnabled());

    ASSERT_TRUE(switchTo(7));
    fake().queueAnswer(ui::Answer::Yes);
    // Fueltype is a site table, so each of the three fueltypes (001 from the fixture, 002 and 003
    // above) queues one row for site 1 only; mid(8) skips the department rows.
    f->mnuCheckTable_Click();
    EXPECT_EQ(updateList().mid(8), QStringList({"Fueltype|001|Add|1", "Fueltype|002|Add|1", "Fueltype|003|Add|1"}));
    EXPECT_TRUE(value(kSite, "Fueltype", "Fueltype", "002", "Ftype Level Transmit").toBool());

    // The Cards tab has no flags; an empty Vehicle table adds nothing.
    ASSERT_TRUE(switchTo(2));
    fake().clear();
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuCheckTable_Click();
    // The first box is the confirmation; the second says the Cards tab has no flags.
    EXPECT_EQ(fake().boxTexts().value(1), QStringLiteral("Function not available for this table"));
    // Table 3 is the Vehicle table, which is empty here, so the list stays at 8 + 3 = 11 rows.
    f->Check_Transmit(3, true);
    EXPECT_EQ(updateList().size(), 11);
    EXPECT_TRUE(f->isEnabled());
}

// The update list grid is shown modally; the timer fires inside its event loop, reads its row
// count and closes it, and the current table must be the Cards tab again afterwards.
TEST_F(ChangesTest, UpdateListGridRestoresTheTable)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    f->AddUpdateRow(QStringLiteral("Card"), QStringLiteral("00001"), QStringLiteral("Add"), QStringLiteral("7"));
    int rows = -1;
    // rows stays -1 if no modal frmGrid is found, becomes -2 if the grid has no model, and
    // otherwise holds the row count, 1 for the single queued row.
    QTimer::singleShot(0, [&rows] {
        if (auto *grid = qobject_cast<frmGrid *>(QApplication::activeModalWidget())) {
            rows = grid->fa1->model() ? grid->fa1->model()->rowCount() : -2;
            grid->CmdFinished_Click();
        }
    });
    f->mnuViewUpdate_Click();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(CurrentTable, 2);
}

// ---- Grid sort

class GridSortTest : public ChangesTest
{
protected:
    // Double-clicks the heading of the column named, as the operator does.
    static void doubleClickHeading(frmGrid &grid, const QString &heading)
    {
        // The column is found by its heading text; the assertion stops the helper when no column
        // has that heading.
        QHeaderView *header = grid.fa1->horizontalHeader();
        int column = 0;
        while (column < header->count()
               && grid.fa1->model()->headerData(column, Qt::Horizontal).toString() != heading)
            ++column;
        ASSERT_LT(column, header->count()) << heading.toStdString();
        // Scrolling first keeps the section's viewport position inside the visible header, so the
        // click lands on the intended section.
        grid.fa1->scrollTo(grid.fa1->model()->index(0, column)); // the heading in view
        // The click point is the middle of the section, horizontally and vertically.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // The four events follow the order Qt sends for a real double-click; release events carry
        // no buttons held.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &e);
        }
    }
    static QStringList shown(frmGrid &grid, const QString &heading)
    {
        // Reads the display text of every row in the column with the given heading, in the order
        // the grid shows.
        QAbstractItemModel *m = grid.fa1->model();
        int column = 0;
        while (column < m->columnCount() && m->headerData(column, Qt::Horizontal).toString() != heading)
            ++column;
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, column).data().toString();
        return out;
    }
};

// Numbers sort by value before texts, texts sort without regard to letter case, invalid dates come
// before dates, and dates sort in date order.
TEST_F(GridSortTest, NumbersBeforeTextsDatesAfterNonDatesYesNoAsShown)
{
    const struct {
        const char *number, *primary, *expiry;
    } cards[] = {
        {"00001", "0000000010", "01/01/99"}, {"00002", "Zed", "12/31/98"},   {"00003", "0000000002", "00/00/00"},
        {"00004", "apple", "06/15/05"},      {"00005", "1.5", "13/01/99"},
    };
    for (const auto &c : cards)
        insert(kProfile, "Card",
               {{"Card Number", c.number}, {"Card Type", "1, Vehicle Card/Key"}, {"Primary Number", c.primary},
                {"Expiration Date", c.expiry}});
    // Two vehicles give the Global column one false and one true value to sort.
    insert(kProfile, "Vehicle", {{"Vehicle Number", "0000000001"}, {"Global", true}});
    insert(kProfile, "Vehicle", {{"Vehicle Number", "0000000002"}, {"Global", false}});

    const struct {
        int table;
        const char *heading;
        QStringList order;
    } cases[] = {
        {2, "Primary Number", {"1.5", "0000000002", "0000000010", "apple", "Zed"}},
        {2, "Expiration Date", {"00/00/00", "13/01/99", "12/31/1998", "01/01/1999", "06/15/2005"}},
        {3, "Global", {"False", "True"}},
    };
    for (const auto &c : cases) {
        // CurrentTable picks the table each new grid opens: 2 for cards, 3 for vehicles.
        CurrentTable = c.table;
        frmGrid grid;
        grid.show();
        doubleClickHeading(grid, QString::fromLatin1(c.heading));
        EXPECT_EQ(shown(grid, QString::fromLatin1(c.heading)), c.order) << c.heading;
    }
}

// A sort rereads the table, so a card added or deleted by another connection after the grid opened
// shows as stored, each row with its own values.
TEST_F(GridSortTest, RowsWrittenElsewhereWhileOpenSortWhole)
{
    for (const char *n : {"00003", "00001", "00002"})
        insert(kProfile, "Card",
               {{"Card Number", n}, {"Card Type", "1, Vehicle Card/Key"},
                {"Primary Number", QStringLiteral("00000000") + QString::fromLatin1(n).right(2)}});
    CurrentTable = 2;
    frmGrid grid;
    grid.show();
    // Another connection adds a card and changes one while the grid is open.
    insert(kProfile, "Card", {{"Card Number", "00000"}, {"Card Type", "1, Vehicle Card/Key"}, {"Primary Number", "0"}});
    {
        db::Database d = open(kProfile);
        d.execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] = '00002'"));
    }
    // "0" sorts first by value, before "0000000001".
    doubleClickHeading(grid, QStringLiteral("Primary Number"));
    // The sort shows the table as stored now, each card with its own number.
    EXPECT_EQ(shown(grid, QStringLiteral("Card Number")), QStringList({"00000", "00001", "00003"}));
    EXPECT_EQ(shown(grid, QStringLiteral("Primary Number")), QStringList({"0", "0000000001", "0000000003"}));
}

// Sorts while another program deletes and adds cards: each row sorts by its
// own value, so the sorted column is in order and every card shows once.
TEST_F(GridSortTest, SortUnderAChurningWriterKeepsEachRowsOwnKey)
{
    // 37 and 41 share no factor and 41 is prime, so (i × 37) mod 41 for i = 1 to 40 gives each of
    // 1 to 40 once: the primary numbers are all distinct.
    for (int i = 1; i <= 40; ++i)
        insert(kProfile, "Card",
               {{"Card Number", QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'))}, {"Card Type", "1, Vehicle Card/Key"},
                {"Primary Number", QStringLiteral("%1").arg((i * 37) % 41, 10, 10, QLatin1Char('0'))}});
    CurrentTable = 2;
    const QString file = path(kProfile);
    // The writer is a forked child; it opens its own connection per round, deletes the card with
    // the lowest rowid and adds card 01000 + i with primary (i × 53) mod 97.
    const pid_t writer = testsupport::forkChild();
    if (writer == 0) {
        try {
            for (int i = 0; i < 400; ++i) {
                db::Database d = db::Database::open(file);
                d.execute(QStringLiteral("DELETE FROM [Card] WHERE rowid = (SELECT min(rowid) FROM [Card])"));
                d.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number]) "
                                         "VALUES (?, '1, Vehicle Card/Key', ?)"),
                          {QStringLiteral("%1").arg(1000 + i, 5, 10, QLatin1Char('0')),
                           QStringLiteral("%1").arg((i * 53) % 97, 10, 10, QLatin1Char('0'))});
            }
        } catch (...) {
            // _exit ends the child without running the parent's exit handlers or the test
            // framework's teardown; status 1 reports a failed write.
            _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    // Sorts while the writer works, and one after it ended. A sort the
    // writer kept out of the file says so and shows nothing to check.
    auto sortAndCheck = [&](int round) {
        SCOPED_TRACE(round);
        fake().clear();
        // The grid is built and shown inside the lambda, so each round reads the file as it is at
        // that round.
        frmGrid grid; // a grid the writer kept out of the file is empty: each round opens its own
        grid.show();
        // A grid with no model was kept out of the file by the writer and has nothing to sort.
        if (!grid.fa1->model())
            return;
        doubleClickHeading(grid, QStringLiteral("Primary Number"));
        if (!fake().boxes.empty()) {
            // A sort the writer locked out must show exactly one box: the locked error's
            // description followed by "  3218".
            EXPECT_EQ(fake().boxTexts(), QStringList({db::makeError(db::ErrLocked).description() + QStringLiteral("  3218")}));
            return;
        }
        const QStringList primary = shown(grid, QStringLiteral("Primary Number"));
        const QStringList cards = shown(grid, QStringLiteral("Card Number"));
        // last starts at -1, below any primary number, since all are zero or more.
        qlonglong last = -1;
        QSet<QString> seen;
        for (int r = 0; r < primary.size(); ++r) {
            if (cards[r] == ui::PagedTableModel::deletedText())
                continue; // deleted since the sort
            // Each card may appear once; a card shown twice would mean rows were mixed up while
            // the writer changed the table.
            EXPECT_FALSE(seen.contains(cards[r])) << cards[r].toStdString();
            seen.insert(cards[r]);
            const qlonglong n = primary[r].toLongLong();
            // toLongLong reads the zero-filled ten-digit text as its number, so the column must
            // never decrease.
            EXPECT_LE(last, n) << "row " << r << " card " << cards[r].toStdString();
            last = n;
        }
    };
    int status = 0;
    int round = 0;
    // Sorts repeat while the writer runs, at most 200 rounds; once the limit is reached the parent
    // waits for the writer to end.
    while (waitpid(writer, &status, WNOHANG) == 0 && round < 200)
        sortAndCheck(round++);
    if (round == 200) {
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
    }
    // The writer must have exited by itself with status 0, i.e. every delete and insert it made
    // succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One last round sorts the table the writer left.
    sortAndCheck(round);
}

// A delete refused because the profile's Card table or the update list is held by another
// connection leaves the card and queues nothing; once released, the delete runs.
TEST_F(ChangesTest, DeleteTheFileRefusesQueuesNothing)
{
    addCard("00001");
    addCard("00002");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    struct Case {
        const char *file;
        const char *table;
    };
    // The profile or the list held by another connection: the card stays and no row is queued.
    for (const Case &c : {Case{"Profile0.mdb", "Card"}, Case{"siteconfig.mdb", "Update"}}) {
        SCOPED_TRACE(c.file);
        fake().clear();
        const auto held = hold(QString::fromLatin1(c.file), QString::fromLatin1(c.table));
        fake().queueAnswer(ui::Answer::Yes);
        f->mnuFileDelete_Click();
        // The first box is the confirmation; the second is the refusal, starting with "3218 ".
        ASSERT_EQ(fake().boxTexts().size(), 2);
        EXPECT_TRUE(fake().boxTexts().last().startsWith(QStringLiteral("3218 "))) << fake().boxTexts().last().toStdString();
    }
    EXPECT_EQ(count(kProfile, "Card"), 2);
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_TRUE(f->isEnabled());

    fake().clear();
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuFileDelete_Click();
    EXPECT_EQ(count(kProfile, "Card"), 1);
    // Only site 1 uses the profile here, so the delete queues one row.
    EXPECT_EQ(updateList(), QStringList({"Card|00002|Delete|1"}));
    EXPECT_EQ(CardCount, 1);
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
}

// A one-shot value is noted per site with the value sent; the flag clears only when every site
// using the profile has had that same value, and the notes are then removed.
TEST_F(ChangesTest, FlaggedValueOfASharedProfileGoesToEachSiteOnce)
{
    addSite(" 2", "PROFILE0.MDB");
    addSite("3", "Profile1.mdb");
    const QString key = QStringLiteral("0000000005");
    const QString flagName = QStringLiteral("Transmit Previous Odometer");
    // OneShotValues pairs a flag name with the value sent under it; two values for the same flag
    // test whether a site had this value or another.
    const OneShotValues odometer{{flagName, QStringLiteral("0000001000")}};
    const OneShotValues otherOdometer{{flagName, QStringLiteral("0000002000")}};
    // had is what FlagsHadHere returns when the current site already had the given value of that
    // flag.
    const QStringList had{flagName};
    const int vehicle = int(ConfigTable::Vehicle);
    insert(kProfile, "Vehicle", {{"Vehicle Number", key}, {"Transmit Previous Odometer", true}});
    auto flag = [&] { return value(kProfile, "Vehicle", "Vehicle Number", key, "Transmit Previous Odometer").toBool(); };

    // Site 1 gets the value: noted with it, the flag stays for site 2.
    SiteNumber = QStringLiteral("1");
    // Site 1 has no note yet, so nothing is reported as had.
    EXPECT_TRUE(config::FlagsHadHere(vehicle, key, odometer).isEmpty());
    config::ClearSentFlags(vehicle, key, odometer);
    EXPECT_TRUE(flag());
    // Site 2 (" 2", "PROFILE0.MDB") shares the profile and has not had the value, so the flag
    // stays set and site 1's note keeps the value.
    EXPECT_EQ(notes(), QStringList({"Vehicle|0000000005|Transmit Previous Odometer|1|0000001000"}));
    EXPECT_EQ(config::FlagsHadHere(vehicle, key, odometer), had);
    EXPECT_TRUE(config::FlagsHadHere(vehicle, key, otherOdometer).isEmpty()) << "another value is news";
    // Site 1 again ("-" went out): nothing changes.
    config::ClearSentFlags(vehicle, key, odometer);
    EXPECT_TRUE(flag());
    EXPECT_EQ(notes().size(), 1);
    // Site 1 takes another value, then the first again: its note holds the
    // last one alone, so the one before is news to it.
    config::ClearSentFlags(vehicle, key, otherOdometer);
    EXPECT_EQ(notes(), QStringList({"Vehicle|0000000005|Transmit Previous Odometer|1|0000002000"}));
    EXPECT_TRUE(config::FlagsHadHere(vehicle, key, odometer).isEmpty());
    config::ClearSentFlags(vehicle, key, odometer);
    EXPECT_EQ(notes(), QStringList({"Vehicle|0000000005|Transmit Previous Odometer|1|0000001000"}));
    EXPECT_TRUE(flag());

    // Site 2 has not had it; once it has, every site of the profile has (site
    // 3 uses another profile): the flag clears and the notes go.
    SiteNumber = QStringLiteral("2");
    EXPECT_TRUE(config::FlagsHadHere(vehicle, key, odometer).isEmpty());
    // Site 2 was the last site of the profile still missing the value, so the flag clears and all
    // notes of the record are removed.
    config::ClearSentFlags(vehicle, key, odometer);
    EXPECT_FALSE(flag());
    EXPECT_TRUE(notes().isEmpty());

    // A profile left with one site: the site that had the value still has it,
    // and with no other site to wait for the flag clears.
    open(kProfile).execute(QStringLiteral("UPDATE [Vehicle] SET [Transmit Previous Odometer] = -1"));
    SiteNumber = QStringLiteral("1");
    config::ClearSentFlags(vehicle, key, odometer);
    // Site 2 is removed by its trimmed number, leaving site 1 as the only site using the profile.
    open(kSiteConfig).execute(QStringLiteral("DELETE FROM [Sites] WHERE trim([Site Number]) = '2'"));
    EXPECT_EQ(config::FlagsHadHere(vehicle, key, odometer), had);
    // With no other site to wait for, the flag clears on site 1 and the note goes.
    config::ClearSentFlags(vehicle, key, odometer);
    EXPECT_FALSE(flag());
    EXPECT_TRUE(notes().isEmpty());

    // A note of a file written before notes kept values: its site had the
    // value the record holds, whichever.
    open(kProfile).execute(QStringLiteral("UPDATE [Vehicle] SET [Transmit Previous Odometer] = -1"));
    // A note with no Transmitted Value is read as having whatever value the record holds, so even
    // otherOdometer counts as had.
    insert(kProfile, "Transmitted Values",
           {{"Table", "Vehicle"}, {"Key Field", key}, {"Transmit Flag", flagName}, {"Site Number", "1"}});
    EXPECT_EQ(config::FlagsHadHere(vehicle, key, otherOdometer), had);
}

// A profile written before notes kept values (verify not run since): its
// notes still count, as notes of the value the record holds; new ones go in
// without a value, and a value changed forgets them.
TEST_F(ChangesTest, NotesOfTheLayoutBeforeStillCount)
{
    // The note table loses its last field, the value column, and is recreated empty, giving a
    // profile in the layout before notes kept values.
    addSite("2", "Profile0.mdb");
    {
        db::Database d = open(kProfile);
        db::TableDef before = d.tableDef(QStringLiteral("Transmitted Values"));
        before.fields.pop_back();
        d.dropTable(before.name);
        d.createTable(before);
    }
    const QString key = QStringLiteral("012");
    const int department = int(ConfigTable::Department);
    const QString flagName = QStringLiteral("Department Allocation Transmit");
    const OneShotValues allocation{{flagName, QStringLiteral("00100.00")}};
    insert(kProfile, "Department", {{"Department", key}, {"Allocation", "00100.00"}, {flagName, true}});
    auto noteCount = [this] { return count(kProfile, "Transmitted Values"); };

    SiteNumber = QStringLiteral("1");
    EXPECT_TRUE(config::FlagsHadHere(department, key, allocation).isEmpty());
    config::ClearSentFlags(department, key, allocation);
    // With no value column the note is stored without a value.
    EXPECT_EQ(noteCount(), 1);
    // That note counts as had even for 00200.00, a value other than the record's 00100.00.
    EXPECT_EQ(config::FlagsHadHere(department, key, {{flagName, QStringLiteral("00200.00")}}),
              QStringList{flagName});
    {
        db::Database d = open(kProfile);
        // KeepValuesHad on the older layout removes the note: the count drops from 1 to 0.
        config::KeepValuesHad(d, department, key, allocation);
    }
    EXPECT_EQ(noteCount(), 0);

    // Sites 1 and 2, the two sites of the profile, each clear; the flag ends cleared and no notes
    // stay.
    config::ClearSentFlags(department, key, allocation);
    SiteNumber = QStringLiteral("2");
    config::ClearSentFlags(department, key, allocation);
    EXPECT_FALSE(value(kProfile, "Department", "Department", key, flagName).toBool());
    EXPECT_EQ(noteCount(), 0);
}

// A flag set anew is a new value for every site: the save, the flag
// commands, the add and the delete forget what the sites had. A value changed
// under a flag that stays set keeps the notes, each with the value its site
// had (a note of an older file takes the value the record had until then).
TEST_F(ChangesTest, NewOneShotValuesGoToEverySiteAgain)
{
    // Each way of setting or clearing a flag anew removes the notes of what sites had, while
    // changing a value under a flag that stays set keeps them.
    addSite("2", "Profile0.mdb");
    insert(kProfile, "Department",
           {{"Department", "012"}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
            {"Department Discount", "0.000"}, {"Allocation", "00100.00"}, {"Department Allocation Transmit", true},
            {"Quantity/Price", "0, Gallons"}, {"Expiration Date", "00/00/00"}});
    insert(kProfile, "Department", {{"Department", "013"}, {"Expiration Date", "00/00/00"}});
    // Notes added directly have no value, like the older layout, for site 1.
    auto note = [this](const char *department, const char *flag) {
        insert(kProfile, "Transmitted Values",
               {{"Table", "Department"}, {"Key Field", department}, {"Transmit Flag", flag}, {"Site Number", "1"}});
    };
    note("012", "Dept Totalizer Transmit");
    note("012", "Department Allocation Transmit");
    note("013", "Department Allocation Transmit");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(5));
    f->cmdFirst_Click();
    ASSERT_EQ(f->text(QStringLiteral("mebDeptNumber")), QStringLiteral("012"));

    // A save that changes no gated value keeps the notes.
    f->cmdEdit_Click();
    f->cmdSaveChanges_Click();
    EXPECT_EQ(notes().size(), 3);
    // A new allocation: site 1 had the one before.
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebAllocation"), QStringLiteral("00200.00"));
    f->cmdSaveChanges_Click();
    ASSERT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00200.00"));
    // The allocation note of 012 now carries 00100.00, the value the record held until the save;
    // the other notes keep no value.
    EXPECT_EQ(notes(), QStringList({"Department|012|Dept Totalizer Transmit|1|",
                                    "Department|012|Department Allocation Transmit|1|00100.00",
                                    "Department|013|Department Allocation Transmit|1|"}));
    // The flag cleared by a save, as the operator unticks it.
    f->cmdEdit_Click();
    // Unticking the totalizer flag removes its note and leaves the others.
    ui::setCheckValue(f->check(QStringLiteral("chkDeptTotalizer")), 0);
    f->cmdSaveChanges_Click();
    EXPECT_EQ(notes(), QStringList({"Department|012|Department Allocation Transmit|1|00100.00",
                                    "Department|013|Department Allocation Transmit|1|"}));

    // The flag commands set or clear every record's flags anew.
    fake().queueAnswer(ui::Answer::Yes);
    // Checking the table sets every record's flags anew and removes all notes.
    f->mnuCheckTable_Click();
    EXPECT_TRUE(notes().isEmpty());

    // A deleted record takes its notes along.
    note("013", "Department Allocation Transmit");
    f->cmdLast_Click();
    ASSERT_EQ(f->text(QStringLiteral("mebDeptNumber")), QStringLiteral("013"));
    fake().clear();
    fake().queueAnswer(ui::Answer::Yes);
    f->mnuFileDelete_Click();
    // Two departments exist, so only the confirmation shows; the delete removes 013 and its note.
    EXPECT_EQ(fake().boxTexts(), QStringList({"Are you sure you want to delete this Record?"}));
    EXPECT_EQ(count(kProfile, "Department"), 1);
    EXPECT_TRUE(notes().isEmpty());
}

// The record on the screen goes, found by the key shown, or nothing does:
// never another record that took its row number.
TEST_F(ChangesTest, DeleteOfARecordAnotherConnectionDeletedRemovesAndQueuesNothing)
{
    // Delete finds the shown record by its key: if another connection removed that card, nothing
    // is deleted, even when another card now holds its row number.
    addSite("2", "Profile0.mdb");
    struct Case {
        const char *name;
        const char *added;   // by the other connection after its delete; "" none
        QStringList left;
    };
    const Case cases[] = {
        {"deleted", "", {"00001", "00002"}},
        {"its row number taken by another card", "00009", {"00001", "00002", "00009"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is emptied and refilled on each pass so both cases start from cards 00001 to
        // 00003.
        open(kProfile).execute(QStringLiteral("DELETE FROM [Card]"));
        for (const char *card : {"00001", "00002", "00003"})
            addCard(QString::fromLatin1(card));
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(2));
        f->cmdLast_Click();
        ASSERT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00003"));

        // The shown card 00003 is deleted behind the editor's back.
        open(kProfile).execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] = '00003'"));
        // An empty added text means the case adds no card.
        if (*c.added)
            addCard(QString::fromLatin1(c.added));
        fake().clear();
        fake().queueAnswer(ui::Answer::Yes);
        f->mnuFileDelete_Click();
        EXPECT_EQ(fake().boxTexts(), QStringList({"Are you sure you want to delete this Record?",
                                                  "Card 00003 is no longer in the table: nothing was deleted."}));
        QStringList left;
        db::Database d = open(kProfile);
        db::Recordset rs = d.openTable(QStringLiteral("Card"));
        for (; !rs.eof(); rs.moveNext())
            left << rs.value(QStringLiteral("Card Number")).toString();
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(updateList().isEmpty());
        // CardCount follows the cards left in the file, 2 or 3.
        EXPECT_EQ(CardCount, c.left.size());
        EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
        // Each pass opens a fresh editor, so this one is closed first.
        closeEditor();
    }
}

// Another connection (or program) deletes the other card while the editor
// shows two: Delete counts the cards in the file inside the delete, keeps the
// last one and queues nothing.
TEST_F(ChangesTest, DeleteCountsTheRecordsLeftInsideTheDelete)
{
    // Delete counts the cards in the file while deleting, not the count read when the tab was
    // shown, so the last card left stays.
    addSite("2", "Profile0.mdb");
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        open(kProfile).execute(QStringLiteral("DELETE FROM [Card]"));
        addCard("00001");
        addCard("00002");
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(2));
        f->cmdFirst_Click();
        ASSERT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
        ASSERT_EQ(CardCount, 2);
        auto deleteOther = [this] {
            open(kProfile).execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] = '00002'"));
        };
        // The trace names say the write runs through another connection or, when the first
        // argument is true, another program; it must report success before the delete.
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, deleteOther));
        fake().clear();
        fake().queueAnswer(ui::Answer::Yes);
        f->mnuFileDelete_Click();
        EXPECT_EQ(fake().boxTexts(),
                  QStringList({"Are you sure you want to delete this Record?", "Cannot delete the last record"}));
        EXPECT_EQ(count(kProfile, "Card"), 1);
        EXPECT_TRUE(updateList().isEmpty());
        // The editor's count drops from 2 to 1 after the refusal.
        EXPECT_EQ(CardCount, 1);
        EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
        closeEditor();
    }
}

// ---- Another program writing the records the editor shows

// A save never writes over what another program stored after the record was
// shown: it is refused (3197) with the typed text kept, the untouched boxes
// then show the record as stored, and a second save stores what they show.
TEST_F(ChangesTest, SaveOfARecordChangedElsewhereIsRefusedAndKeepsTheTyping)
{
    // Each pass starts with one card and an empty update list, so the refusal and second save are
    // checked from the same state.
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        open(kProfile).execute(QStringLiteral("DELETE FROM [Card]"));
        open(kSiteConfig).execute(QStringLiteral("DELETE FROM [Update]"));
        addCard("00001", QStringLiteral("01/01/99"));
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(2));
        f->cmdEdit_Click();
        f->setText(QStringLiteral("mebPrimary"), QStringLiteral("42"));
        // The expiration date changes in the file after the edit began, so the record no longer
        // matches what the editor read.
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, [this] {
            open(kProfile).execute(QStringLiteral("UPDATE [Card] SET [Expiration Date] = '12/31/99'"));
        }));
        fake().clear();
        f->cmdSaveChanges_Click();
        const QStringList boxes = fake().boxTexts();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("3197 "))) << boxes[0].toStdString();
        EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Expiration Date").toString(), QStringLiteral("12/31/99"));
        EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Primary Number").toString(), QStringLiteral("0000000001"));
        // The typed value stays on screen, shown zero-filled, while the untouched expiry box shows
        // the stored 12/31/99.
        EXPECT_EQ(f->text(QStringLiteral("mebPrimary")), QStringLiteral("0000000042"));
        EXPECT_EQ(f->text(QStringLiteral("mebExpirationDate")), QStringLiteral("12/31/99"));

        fake().clear();
        // The second save stores the typed primary number and keeps the other program's date.
        f->mnuEditSave_Click();
        EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
        EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Primary Number").toString(), QStringLiteral("0000000042"));
        EXPECT_EQ(value(kProfile, "Card", "Card Number", "00001", "Expiration Date").toString(), QStringLiteral("12/31/99"));
        closeEditor();
    }
}

// A record another program renumbered while it was shown: the save is
// refused, and no Update row carries the number the record no longer has.
TEST_F(ChangesTest, SaveOfARenumberedRecordQueuesNoOldNumber)
{
    // A card renumbered by another program is refused on save, and no update row carries the old
    // number 00001.
    addCard("00001");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebPrimary"), QStringLiteral("42"));
    ASSERT_TRUE(testsupport::writeElsewhere(true, [this] {
        open(kProfile).execute(QStringLiteral("UPDATE [Card] SET [Card Number] = '00007'"));
    }));
    fake().clear();
    f->cmdSaveChanges_Click();
    ASSERT_EQ(fake().boxTexts().size(), 1);
    EXPECT_TRUE(fake().boxTexts()[0].startsWith(QStringLiteral("3197 ")));
    // The renumbered card keeps its old primary number.
    EXPECT_EQ(value(kProfile, "Card", "Card Number", "00007", "Primary Number").toString(), QStringLiteral("0000000001"));
    for (const QString &row : updateList())
        EXPECT_FALSE(row.startsWith(QStringLiteral("Card|00001|"))) << row.toStdString();
}

// After a refused save, a check box the save copies by hand and the operator
// never touched shows the record as stored, and the second save keeps
// another program's value.
TEST_F(ChangesTest, SecondSaveAfterARefusalKeepsAnotherProgramsCheckBoxValue)
{
    // Each case types into another box, has another program flip a check box the save copies by
    // hand, and checks the box then shows and keeps that stored value.
    insert(kProfile, "Vehicle", {{"Vehicle Number", "0000000001"}, {"Vehicle Class", "001"}, {"KeypadEntry Allowed", false}});
    const struct {
        int tab;
        const char *db, *table, *keyField, *key, *field, *box, *typedBox, *typed;
    } cases[] = {
        {1, "site", "System Configuration", "Unit Number", "01", "Driver Keypad", "chkDriverKeypad", "mebPromptTimeout", "45"},
        {1, "site", "System Configuration", "Unit Number", "01", "Reset Transaction", "chkResetTran", "mebPromptTimeout", "46"},
        {3, "profile", "Vehicle", "Vehicle Number", "0000000001", "KeypadEntry Allowed", "chkVkeypadEntry", "txtDescription", "Changed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString dbName = QString::fromLatin1(c.db) == "site" ? kSite : kProfile;
        // was is the stored value before the other program flips it.
        const bool was = value(dbName, c.table, c.keyField, c.key, c.field).toBool();
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(c.tab));
        f->cmdEdit_Click();
        f->setText(QString::fromLatin1(c.typedBox), QString::fromLatin1(c.typed));
        ASSERT_TRUE(testsupport::writeElsewhere(true, [&] {
            // The other program stores the opposite value, 0 for false and -1 for true.
            open(dbName).execute(QStringLiteral("UPDATE [%1] SET [%2] = ?").arg(c.table, c.field), {was ? 0 : -1});
        }));
        fake().clear();
        f->cmdSaveChanges_Click();
        ASSERT_EQ(fake().boxTexts().size(), 1);
        EXPECT_TRUE(fake().boxTexts()[0].startsWith(QStringLiteral("3197 "))) << fake().boxTexts()[0].toStdString();
        ASSERT_EQ(value(dbName, c.table, c.keyField, c.key, c.field).toBool(), !was);
        // The box shows 1 when the stored value is now true, i.e. when was was false.
        EXPECT_EQ(ui::checkValue(f->check(QString::fromLatin1(c.box))), was ? 0 : 1) << "box shows the stored value";
        fake().clear();
        f->mnuEditSave_Click();
        EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
        EXPECT_EQ(value(dbName, c.table, c.keyField, c.key, c.field).toBool(), !was)
            << "another program's value reverted";
        closeEditor();
    }
}

// A save of nothing but a hand-copied check box, refused because another
// program changed the record: once the operator has seen the refusal, the
// next save stores the box and keeps the other program's change.
TEST_F(ChangesTest, SaveAgainAfterARefusalOfACheckBoxOnlyEdit)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(1));
    f->cmdEdit_Click();
    // Only the check box is changed; the other program changes Prompt Timeout, a field the
    // operator did not touch.
    const int reset = ui::checkValue(f->check(QStringLiteral("chkResetTran")));
    ui::setCheckValue(f->check(QStringLiteral("chkResetTran")), reset ? 0 : 1);
    ASSERT_TRUE(testsupport::writeElsewhere(true, [this] {
        open(kSite).execute(QStringLiteral("UPDATE [System Configuration] SET [Prompt Timeout] = 33"));
    }));
    fake().clear();
    f->cmdSaveChanges_Click();
    ASSERT_EQ(fake().boxTexts().size(), 1);
    EXPECT_TRUE(fake().boxTexts()[0].startsWith(QStringLiteral("3197 "))) << fake().boxTexts()[0].toStdString();
    // The refusal keeps the operator's click instead of showing the stored box.
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkResetTran"))), reset ? 0 : 1) << "the operator's click kept";
    fake().clear();
    f->mnuEditSave_Click();
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
    // Stored true exactly when the box started unchecked, with the other program's 33 kept.
    EXPECT_EQ(value(kSite, "System Configuration", "Unit Number", "01", "Reset Transaction").toBool(), reset == 0);
    EXPECT_EQ(value(kSite, "System Configuration", "Unit Number", "01", "Prompt Timeout").toInt(), 33);
}

// Records another program deletes are stepped over by every mover, the
// count follows the file, and the movers keep working.
TEST_F(ChangesTest, MoversStepOverRecordsDeletedElsewhere)
{
    // Cards 00002 and 00004 vanish from the file while the editor shows 00001; each mover skips
    // them and beeps when it cannot go further.
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        open(kProfile).execute(QStringLiteral("DELETE FROM [Card]"));
        for (const char *card : {"00001", "00002", "00003", "00004"})
            addCard(QString::fromLatin1(card));
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(2));
        f->cmdFirst_Click();
        ASSERT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
        ASSERT_TRUE(testsupport::writeElsewhere(otherProgram, [this] {
            open(kProfile).execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] IN ('00002', '00004')"));
        }));
        fake().clear();
        // beeps are cumulative: each repeated Last, Previous or Next at an end adds one, reaching
        // 3 before First.
        const struct {
            void (frmConfig::*move)();
            const char *shown;
            int beeps;
        } steps[] = {
            {&frmConfig::cmdLast_Click, "00003", 0},     {&frmConfig::cmdLast_Click, "00003", 1},
            {&frmConfig::cmdPrevious_Click, "00001", 1}, {&frmConfig::cmdPrevious_Click, "00001", 2},
            {&frmConfig::cmdNext_Click, "00003", 2},     {&frmConfig::cmdNext_Click, "00003", 3},
            {&frmConfig::cmdFirst_Click, "00001", 3},
        };
        for (const auto &step : steps) {
            (f->*step.move)();
            EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QString::fromLatin1(step.shown));
            EXPECT_EQ(fake().beeps, step.beeps);
        }
        EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
        // The count follows the file: four cards less the two deleted.
        EXPECT_EQ(CardCount, 2);
        closeEditor();
    }
}

// ---- Find and add

class FindAddTest : public ChangesTest
{
protected:
    // FindCfgMode is set before the dialog is built, so the dialog is made in find mode (0) or add
    // mode (1); its parent is the editor form.
    std::unique_ptr<frmFindCfg> dialog(int mode)
    {
        FindCfgMode = int16_t(mode);
        return std::make_unique<frmFindCfg>(m_form.data());
    }
};

TEST_F(FindAddTest, FindZeroFillsTheKey)
{
    addCard("00123");
    addCard("00200");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    auto d = dialog(0);
    d->mebFind->setText(QString());
    // An empty key is refused with a box and a return of 1.
    EXPECT_EQ(d->FindConfigRecord(), 1);
    EXPECT_EQ(fake().boxTexts(), QStringList({"Please enter a record number in the input box"}));
    d->mebFind->setText(QStringLiteral("123"));
    // "123" is zero-filled to the card key width, five digits, and the editor shows 00123.
    EXPECT_EQ(d->FindConfigRecord(), 0);
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00123"));

    ASSERT_TRUE(switchTo(3));
    auto v = dialog(0);
    fake().clear();
    v->mebFind->setText(QStringLiteral("77"));
    EXPECT_EQ(v->FindConfigRecord(), 1);
    // Vehicle keys fill to ten digits: "77" becomes "0000000077", which is not found.
    EXPECT_EQ(fake().boxTexts(), QStringList({"Vehicle number 0000000077 was not found"}));
}

// An add checks its range and duplicates, stores defaults and queues one row per site using the
// profile.
TEST_F(FindAddTest, SingleAddsWithRangesDefaultsAndRows)
{
    addSite("2", "Profile0.mdb");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    // Unsaved edits of the screen are left alone.
    auto d = dialog(1);
    d->mebAddNew->setText(QStringLiteral("65501"));
    // 65501 is one past the top of the card range and is refused with the text left in the box.
    EXPECT_EQ(d->AddConfigRecord(), 1);
    EXPECT_EQ(fake().boxTexts(), QStringList({"Please enter a value between 1 and 65500"}));
    EXPECT_EQ(d->mebAddNew->text(), QStringLiteral("65501"));
    d->mebAddNew->setText(QStringLiteral("7"));
    EXPECT_EQ(d->AddConfigRecord(), 0);
    EXPECT_EQ(value(kProfile, "Card", "Card Number", "00007", "Primary Number").toString(), QStringLiteral("0000000001"));
    // Sites 1 and 2 use the profile, so the new card queues two rows.
    EXPECT_EQ(updateList(), QStringList({"Card|00007|Add|1", "Card|00007|Add|2"}));
    EXPECT_EQ(CardCount, 1);
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00007"));
    fake().clear();
    d->mebAddNew->setText(QStringLiteral("00007"));
    EXPECT_EQ(d->AddConfigRecord(), 1);
    // The duplicate message separates its two lines with a carriage return and uses a one-space
    // title.
    EXPECT_EQ(fake().boxes.at(0).text, QStringLiteral("This Card already exists\rPlease choose another"));
    EXPECT_EQ(fake().boxes.at(0).title, QStringLiteral(" "));
    // 65500 is the top of the range and is accepted.
    d->mebAddNew->setText(QStringLiteral("65500"));
    EXPECT_EQ(d->AddConfigRecord(), 0);

    ASSERT_TRUE(switchTo(6));
    auto c = dialog(1);
    c->mebAddNew->setText(QStringLiteral("255"));
    EXPECT_EQ(c->AddConfigRecord(), 0);
    // The default prompt is padded to 20 characters: 14 letters and spaces then 6 spaces.
    EXPECT_EQ(value(kProfile, "Vehicle Class", "Vehicle Class", "255", "Mileage Prompt").toString(),
              QStringLiteral("Enter Odometer      "));
    EXPECT_FALSE(VClassRepositionSuppressed);
    EXPECT_FALSE(CheckedSave);

    ASSERT_TRUE(switchTo(8));
    auto p = dialog(1);
    p->mebAddNew->setText(QStringLiteral("1"));
    // Fueling position "1" is stored as 001, inactive, and queued only for site 1.
    EXPECT_EQ(p->AddConfigRecord(), 0);
    EXPECT_FALSE(value(kSite, "FuelPos", "Fueling Position", "001", "Active").toBool());
    EXPECT_EQ(FuelPosCount, 1);
    EXPECT_EQ(updateList().last(), QStringLiteral("Fueling Position|001|Add|1"));
}

// Add stores the record and its update rows together: while the update list is held nothing is
// stored, and a retry after release adds both.
TEST_F(FindAddTest, AddRefusedByALockedListStoresNothingAndARetryAdds)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    auto d = dialog(1);
    {
        // The hold ends with this block, before the retry.
        const auto held = hold(kSiteConfig, QStringLiteral("Update"));
        d->mebAddNew->setText(QStringLiteral("7"));
        EXPECT_EQ(d->AddConfigRecord(), 1);
        EXPECT_EQ(fake().boxTexts(), QStringList({"Error Adding Records To  This Table"}));
    }
    EXPECT_EQ(count(kProfile, "Card"), 0);
    EXPECT_TRUE(updateList().isEmpty());
    fake().clear();
    d->mebAddNew->setText(QStringLiteral("7"));
    EXPECT_EQ(d->AddConfigRecord(), 0);
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
    EXPECT_EQ(count(kProfile, "Card"), 1);
    EXPECT_EQ(updateList(), QStringList({"Card|00007|Add|1"}));
}

// A block start equal to its end is refused; a block stops at a key that exists; Cancel during a
// block keeps the keys added so far.
TEST_F(FindAddTest, BlocksAddEveryKeyAndStopOnRequest)
{
    addCard("00007");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    auto bad = dialog(1);
    bad->chkBlock_Click();
    bad->mebAddNew->setText(QStringLiteral("8"));
    bad->mebBlockEnd->setText(QStringLiteral("8"));
    bad->cmdOK_Click();
    EXPECT_EQ(fake().boxTexts(), QStringList({"Incorrect block entry"}));
    EXPECT_EQ(count(kProfile, "Card"), 1);

    // 5 to 8: the third key exists, two are added.
    fake().clear();
    auto d = dialog(1);
    d->chkBlock_Click();
    QStringList last;
    // onBlockKey is called for each key tried, including the existing 00007 that stops the block;
    // the two before it are added.
    d->onBlockKey = [&](const QString &key) { last << key; };
    d->mebAddNew->setText(QStringLiteral("5"));
    d->mebBlockEnd->setText(QStringLiteral("8"));
    d->cmdOK_Click();
    EXPECT_EQ(last, QStringList({"00005", "00006", "00007"}));
    EXPECT_EQ(fake().boxTexts().last(), QStringLiteral("Error creating record"));
    // 00007 plus 00005 and 00006 makes 3 cards.
    EXPECT_EQ(count(kProfile, "Card"), 3);

    // CANCEL during a long block: the keys added stay and the table shows them.
    fake().clear();
    auto l = dialog(1);
    l->chkBlock_Click();
    int seen = 0;
    l->onBlockKey = [&](const QString &) {
        // Cancel is clicked on the third key, 00102; that key is still stored, so 3 + 3 = 6 cards
        // and the editor shows 00102.
        if (++seen == 3)
            l->cmdCancel_Click();
    };
    l->mebAddNew->setText(QStringLiteral("100"));
    l->mebBlockEnd->setText(QStringLiteral("900"));
    l->cmdOK_Click();
    EXPECT_EQ(count(kProfile, "Card"), 6);
    EXPECT_EQ(CardCount, 6);
    EXPECT_TRUE(fake().boxTexts().isEmpty());
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00102"));
}

// Adding into the empty Drivers table stores nothing at first and prepares the screen; the save
// then stores the driver and queues its row.
TEST_F(FindAddTest, EmptyDriversTablePreparesTheDriverForTheSave)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(4));
    auto d = dialog(1);
    d->mebAddNew->setText(QStringLiteral("42"));
    EXPECT_EQ(d->AddConfigRecord(), 0);
    EXPECT_EQ(count(kProfile, "Driver"), 0);
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_EQ(f->text(QStringLiteral("mebDriverNumber")), QStringLiteral("0000000042"));
    f->cmdEdit_Click();
    f->cmdSaveChanges_Click();
    EXPECT_EQ(count(kProfile, "Driver"), 1);
    EXPECT_EQ(DriverCount, 1);
    EXPECT_EQ(updateList(), QStringList({"Driver|0000000042|Add|1"}));

    // A block into an empty Drivers table stores every key.
    {
        db::Database p = open(kProfile);
        p.execute(QStringLiteral("DELETE FROM [Driver]"));
    }
    // Switching away and back rereads the Drivers tab after the delete.
    ASSERT_TRUE(switchTo(7));
    ASSERT_TRUE(switchTo(4));
    auto b = dialog(1);
    b->chkBlock_Click();
    b->mebAddNew->setText(QStringLiteral("1"));
    b->mebBlockEnd->setText(QStringLiteral("3"));
    b->cmdOK_Click();
    EXPECT_EQ(count(kProfile, "Driver"), 3);
    // All three keys 1 to 3 are stored, and the block ends with a box saying so.
    EXPECT_EQ(fake().boxTexts().last(), QStringLiteral("All records have been added"));
}

// Find sees what the add sees: a record another program stored after the tab
// was read is found in the file and brought into the tab.
TEST_F(FindAddTest, FindSeesARecordStoredElsewhere)
{
    // The tab is read with one department; 088 is stored by another program afterwards.
    insert(kProfile, "Department", {{"Department", "001"}});
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(5));
    ASSERT_TRUE(testsupport::writeElsewhere(true, [this] { insert(kProfile, "Department", {{"Department", "088"}}); }));
    auto d = dialog(0);
    fake().clear();
    d->mebFind->setText(QStringLiteral("88"));
    // "88" zero-fills to "088", which is found in the file though not in the tab read, and the
    // count rises to 2.
    EXPECT_EQ(d->FindConfigRecord(), 0);
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
    EXPECT_EQ(f->text(QStringLiteral("mebDeptNumber")), QStringLiteral("088"));
    EXPECT_EQ(DepartmentCount, 2);
    d->mebFind->setText(QStringLiteral("99"));
    EXPECT_EQ(d->FindConfigRecord(), 1);
    // A key missing in the file still gives one not-found box and a return of 1.
    EXPECT_EQ(fake().boxTexts().size(), 1);
}

// A vehicle brought up by Find or by Add shows its own keypad box, not the
// one of the vehicle shown before, and a save of it keeps its stored value.
TEST_F(FindAddTest, FoundOrAddedVehicleShowsAndKeepsItsOwnKeypadValue)
{
    insert(kProfile, "Vehicle", {{"Vehicle Number", "0000000001"}, {"Vehicle Class", "001"}, {"KeypadEntry Allowed", true}});
    insert(kProfile, "Vehicle", {{"Vehicle Number", "0000000002"}, {"Vehicle Class", "001"}, {"KeypadEntry Allowed", false}});
    // Mode 0 finds vehicle 1, stored with keypad allowed; mode 1 adds vehicle 3, which must also
    // show the box set.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "find" : "add");
        const QString key = mode == 0 ? QStringLiteral("0000000001") : QStringLiteral("0000000003");
        frmConfig *f = openEditor();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(switchTo(3));
        // The tab opens on vehicle 2, whose keypad box is unticked, so a box carried over from it
        // would show 0.
        ASSERT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000002"));
        ASSERT_EQ(ui::checkValue(f->check(QStringLiteral("chkVkeypadEntry"))), 0);
        auto d = dialog(mode);
        if (mode == 0) {
            d->mebFind->setText(QStringLiteral("1"));
            ASSERT_EQ(d->FindConfigRecord(), 0);
        } else {
            d->mebAddNew->setText(QStringLiteral("3"));
            ASSERT_EQ(d->AddConfigRecord(), 0);
        }
        ASSERT_EQ(f->text(QStringLiteral("mebVehicleNumber")), key);
        EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkVkeypadEntry"))), 1);
        f->cmdEdit_Click();
        f->setText(QStringLiteral("txtDescription"), QStringLiteral("Changed"));
        fake().clear();
        f->cmdSaveChanges_Click();
        EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('\n').toStdString();
        // The save after an unrelated description change must keep the keypad value true.
        EXPECT_TRUE(value(kProfile, "Vehicle", "Vehicle Number", key, "KeypadEntry Allowed").toBool());
        d.reset(); // a child of the editor
        closeEditor();
    }
}

} // namespace
