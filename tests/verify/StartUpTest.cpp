// verify in its window: the lines it lists and its final text; and the steps of
// the main sequence that zekadmin's start-up relies on (the Software Version table).

#include "VerifyFolder.h"

#include "platform/ui/FakeServices.h"
#include "verify/DatabaseUpdates.h"
#include "verify/StartUp.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// VerifyTest provides the `folder` and `ui` members used throughout: `folder` lays out the files a
// run meets, and `ui` records the boxes shown and every call that ends the program.
class VerifyWindowTest : public VerifyTest
{
protected:
    // QFile::copy refuses to overwrite an existing file, so any siteconfig.mdb left by an earlier
    // step is removed first; otherwise the copy would fail and the assert would stop the test.
    void addSiteConfig()
    {
        QFile::remove(folder.file(QStringLiteral("siteconfig.mdb")));
        ASSERT_TRUE(QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb"))));
    }
    // Runs the main sequence without the window, with a LineCollector taking the lines the window
    // would list; the tests below ignore those lines and check files, boxes and the global flags
    // instead.
    QStringList runWindowless()
    {
        LineCollector lines;
        RunMainSequence(lines);
        return lines.lines;
    }
    // Reads List1 top to bottom, so index 0 is the first line the run reported.
    static QStringList listed(const StartUp &form)
    {
        QStringList items;
        for (int i = 0; i < form.List1->count(); ++i)
            items << form.List1->item(i)->text();
        return items;
    }

};

TEST_F(VerifyWindowTest, TheWindowListsALinePerTableAndEndsWithTheFinalText)
{
    addSiteConfig();
    // Site1.mdb is built from the site prototype with FuelPos changed, which makes the second
    // listed line (index 1) the Fuel Pos update.
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto,
                         {{QStringLiteral("Transactions"), 1, {QStringLiteral("Numeric Date")}}});

    StartUp form;
    Main(form);

    const QStringList lines = listed(form);
    // Of the 21 lines, the last two come from Trans.mdb, whose Transactions table was written
    // short of a field named Numeric Date. If the count differs, the message dumps every listed
    // line so the mismatch can be read directly.
    ASSERT_EQ(lines.size(), 21) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Fuel Pos Table Definition Was Updated"));
    EXPECT_EQ(lines[19], QStringLiteral("Transaction Table Definition Was Updated"));
    EXPECT_EQ(lines[20], QStringLiteral("Transaction Table Indexes Definition Was Updated"));
    EXPECT_EQ(form.Text1->toPlainText(), QStringLiteral("Database Update Successful. Please press OK"));
    EXPECT_TRUE(form.OK->isEnabled());
    // A finished run leaves the window open; only OK ends it, as the click below shows.
    EXPECT_FALSE(ui.ended());
    // Two indexes after the run means the index check added the one the Transactions table had
    // been written without.
    EXPECT_EQ(folder.open(QStringLiteral("Trans.mdb")).tableDef(QStringLiteral("Transactions")).indexes.size(), 2u);

    // OK has the focus, ready for Enter.
    EXPECT_EQ(form.focusWidget(), form.OK);
    form.OK->click();
    EXPECT_TRUE(ui.ended());
}

// Once the final text shows, Enter (either key) and Escape press OK, also
// from the list; while the updates run (OK disabled) no key ends anything.
TEST_F(VerifyWindowTest, EnterAndEscapePressOkOnceTheUpdatesAreDone)
{
    addSiteConfig();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    // Each key gets a fresh form and a cleared `ui`; without ui.clear() the ended state of the
    // previous round would make the first expectation fail.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        ui.clear();
        StartUp form;
        Main(form);
        ASSERT_TRUE(form.OK->isEnabled());
        // OK is disabled to stand for a run still in progress, and the key is sent to OK and to
        // the list in turn; OK is re-enabled after each send so the next round starts from the
        // finished state.
        for (QWidget *to : {static_cast<QWidget *>(form.OK), static_cast<QWidget *>(form.List1)}) {
            form.OK->setEnabled(false);
            QKeyEvent running(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(to, &running);
            EXPECT_FALSE(ui.ended()) << key;
            form.OK->setEnabled(true);
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The final press goes to the list rather than to OK, showing that the key reaches OK from
        // another widget.
        QApplication::sendEvent(form.List1, &press);
        EXPECT_TRUE(ui.ended()) << key;
    }
}

TEST_F(VerifyWindowTest, AWarningWhenAFileFailed)
{
    addSiteConfig();
    // Site1.mdb holds plain text, so opening it fails. That failure becomes the first listed line,
    // the reason follows the fixed prefix, and the final text turns to the warning while OK still
    // becomes enabled.
    folder.writeFile(QStringLiteral("Site1.mdb"), "not a database of ours");
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);

    StartUp form;
    Main(form);

    EXPECT_TRUE(listed(form).first().startsWith(QStringLiteral("Site1.mdb Not Updated: ")));
    EXPECT_EQ(form.Text1->toPlainText(), QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
    EXPECT_TRUE(form.OK->isEnabled());
}

TEST_F(VerifyWindowTest, NoProfilePrototypeEndsTheProgram)
{
    // With no profile prototype the run stops at once: exactly one box naming the missing file, an
    // end call, and OK left disabled.
    QFile::remove(folder.file(templates::kProfileProto));

    StartUp form;
    Main(form);

    EXPECT_EQ(ui.boxTexts(), QStringList{QStringLiteral("profile-Proto.mdb does not exist in application")});
    EXPECT_TRUE(ui.ended());
    EXPECT_FALSE(form.OK->isEnabled());
}

// The exit status zekadmin reads: 0 only when the sequence ran to its end and no
// file was left short; the legacy file's warning alone does not count.
struct ExitCase {
    // Used as the test name suffix by the name generator at the end of INSTANTIATE_TEST_SUITE_P.
    const char *name;
    // Runs after the siteconfig and the three good files are in place and before Main, so each
    // case changes only what it needs.
    std::function<void(VerifyFolder &, StartUp &)> arrange;
    // Compared with the first end call only; any later end calls are not checked.
    int exitCode;
};

class VerifyExitTest : public VerifyWindowTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(VerifyExitTest, OkOrTheCloseBoxEndsWithTheStatusOfTheRun)
{
    const ExitCase &c = GetParam();
    addSiteConfig();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    StartUp form;
    c.arrange(folder, form);

    Main(form);
    // A run that finishes normally waits for OK, so the click supplies the end call; runs that end
    // by themselves are left as they are.
    if (!ui.ended())
        form.OK->click();

    ASSERT_FALSE(ui.endCalls.empty());
    EXPECT_EQ(ui.endCalls.front(), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyExitTest,
    ::testing::Values(
        ExitCase{"Clean", [](VerifyFolder &, StartUp &) {}, 0},
        ExitCase{"LegacyFileStillThere",
                 [](VerifyFolder &f, StartUp &) { writeLegacyAt(f.file(QStringLiteral("zek.mdb")), 1, 0); }, 0},
        ExitCase{"AFileLeftShort",
                 [](VerifyFolder &f, StartUp &) { f.writeFile(QStringLiteral("Profile0.mdb"), "not ours"); }, 1},
        ExitCase{"ClosedWhileRunning",
                 [](VerifyFolder &, StartUp &form) {
                     // The hook fires at named points of the run. Closing the form when Trans.mdb
                     // reaches its copy point stands for the user closing the window mid-run,
                     // which this case expects to end with status 2.
                     SetFaultHook([&form](const QString &file, const QString &point) {
                         if (file == u"Trans.mdb" && point == u"copy")
                             form.close();
                     });
                 },
                 2},
        ExitCase{"NoProfilePrototype",
                 [](VerifyFolder &f, StartUp &) { QFile::remove(f.file(templates::kProfileProto)); }, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the Software Version table

TEST_F(VerifyWindowTest, MissingVersionTableIsCreatedEmptyAfterABackup)
{
    addSiteConfig();
    {
        // The inner scope closes the handle before the run opens the same file.
        db::Database d = folder.open(QStringLiteral("siteconfig.mdb"));
        d.dropTable(QStringLiteral("Software Version"));
    }
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    // The bytes before the run let the test prove the backup is an exact copy of the file as it
    // was before the table was added.
    const QByteArray before = folder.readFile(QStringLiteral("siteconfig.mdb"));

    runWindowless();

    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.bak")), before);
    const db::TableDef def = folder.open(QStringLiteral("siteconfig.mdb")).tableDef(QStringLiteral("Software Version"));
    // The table is created with one Text field of size 10, named like the table itself, and no
    // rows.
    ASSERT_EQ(def.fields.size(), 1u);
    EXPECT_EQ(def.fields[0].name, QStringLiteral("Software Version"));
    EXPECT_EQ(def.fields[0].type, db::FieldType::Text);
    EXPECT_EQ(def.fields[0].size, 10);
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version")), 0);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(VerifyWindowTest, ExistingVersionTableIsKeptAndTheBackupStillMade)
{
    addSiteConfig();
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    // An older siteconfig.bak with other content must be replaced. After the run the backup
    // matches siteconfig.mdb byte for byte, which also shows that the kept table left the file
    // unchanged.
    folder.writeFile(QStringLiteral("siteconfig.bak"), "an older backup");

    runWindowless();

    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.bak")), folder.readFile(QStringLiteral("siteconfig.mdb")));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(VerifyWindowTest, VersionTableInOtherLetterCaseCountsAsPresent)
{
    addSiteConfig();
    {
        db::Database d = folder.open(QStringLiteral("siteconfig.mdb"));
        d.dropTable(QStringLiteral("Software Version"));
        // The table is recreated under a lower-case name with the same single field, to see
        // whether the name lookup ignores letter case.
        d.createTable({QStringLiteral("software version"), {{QStringLiteral("Software Version"), db::FieldType::Text, 10}}, {}});
    }
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);

    runWindowless();

    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
    // Only the lower-case table matches "version", so no second Software Version table was added
    // beside it.
    EXPECT_EQ(folder.open(QStringLiteral("siteconfig.mdb")).tableNames().filter(QStringLiteral("version"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("software version")});
}

TEST_F(VerifyWindowTest, UnreadableSiteConfigurationIsReportedAndLeftAsItWas)
{
    // With no readable siteconfig.mdb, the run reports one box, sets both flags, and neither
    // writes a backup nor touches the file's bytes.
    const QByteArray garbage("not a database");
    folder.writeFile(QStringLiteral("siteconfig.mdb"), garbage);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);

    runWindowless();

    // No backup could be made, so none is offered for a restore.
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_TRUE(UpdateIncomplete);
    EXPECT_FALSE(folder.exists(QStringLiteral("siteconfig.bak")));
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), garbage);
}

} // namespace
