// export.ini: the value forms, the saved column order and restoring the defaults.

#include "tests/support/Fork.h"
#include "ExportFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// flag is true only for the exact text True, and flagUnlessFalse is false only for the exact text
// False, so a missing key is true for it. number takes the leading digits: "7abc" gives 7 and
// "abc" gives 0.
TEST_F(ExportTest, ValueForms)
{
    struct Case {
        const char *text;  // nullptr: the key is missing
        bool flag, unlessFalse;
        int number;
    };
    const Case cases[] = {
        {"True", true, true, 0},    {"true", false, true, 0},  {"TRUE", false, true, 0},
        {"False", false, false, 0}, {"false", false, true, 0}, {"", false, true, 0},
        {nullptr, false, true, 0},  {"12", false, true, 12},   {"7abc", false, true, 7},
        {"abc", false, true, 0},
    };
    // After a case removes the file, the next set() writes it back whole from the fixture's ini
    // list, so later cases start from a full file again.
    for (const Case &c : cases) {
        const QString key = QStringLiteral("Probe");
        if (c.text)
            set(key, QString::fromLatin1(c.text));
        else
            QFile::remove(path(QStringLiteral("export.ini")));
        EXPECT_EQ(settings.flag(key), c.flag) << (c.text ? c.text : "missing");
        EXPECT_EQ(settings.flagUnlessFalse(key), c.unlessFalse) << (c.text ? c.text : "missing");
        EXPECT_EQ(settings.number(key), c.number) << (c.text ? c.text : "missing");
    }
}

TEST_F(ExportTest, RawFileValues)
{
    QFile ini(path(QStringLiteral("export.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Written by hand rather than through set(), so the file holds exactly these forms, including
    // the upper-case TRUE, which flag does not accept.
    ini.write("[ZEK]\r\nDelChar=;\r\nExport Card/Key Number=True\r\nIncludeHeadings=TRUE\r\n");
    ini.close();
    EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral(";"));
    EXPECT_EQ(ExportDelimiterOf(settings.read(QStringLiteral("DelChar"))), QStringLiteral(";"));
    EXPECT_TRUE(settings.flag(ExportSettings::columnKey(exportkeys::Export, QStringLiteral("Card/Key Number"))));
    EXPECT_FALSE(settings.flag(exportkeys::IncludeHeadings));
    // IncludeDateSlash is missing: unticked for the dialog, slashes for the writers.
    EXPECT_FALSE(settings.flag(exportkeys::IncludeDateSlash));
    EXPECT_TRUE(settings.flagUnlessFalse(exportkeys::IncludeDateSlash));

    // A copy read once keeps what the file held until it writes.
    ExportSettings held = settings.snapshot();
    settings.write(QStringLiteral("DelChar"), QStringLiteral("Tab"));
    EXPECT_EQ(held.read(QStringLiteral("DelChar")), QStringLiteral(";"));
    // Writing through the snapshot makes it read the file again, so it now sees the Tab written
    // through settings as well as its own change.
    held.write(QStringLiteral("IncludeHeadings"), QStringLiteral("True"));
    EXPECT_EQ(held.read(QStringLiteral("DelChar")), QStringLiteral("Tab"));
    EXPECT_TRUE(held.flag(exportkeys::IncludeHeadings));
}

// Entry 0 of the saved order is unused, and entries 1 to 100 hold PermCol1 to PermCol100. Reading
// stops at the first empty key, so PermCol4's Sale is never read.
TEST_F(ExportTest, SavedColumnOrderStopsAfterTheFirstEmptyKey)
{
    set(QStringLiteral("PermCol1"), QStringLiteral("Time"));
    set(QStringLiteral("PermCol2"), QStringLiteral("Date"));
    set(QStringLiteral("PermCol3"), QString());
    set(QStringLiteral("PermCol4"), QStringLiteral("Sale"));
    const std::vector<QString> saved = settings.savedColumnOrder();
    ASSERT_EQ(saved.size(), 101u);
    EXPECT_EQ(saved[1], QStringLiteral("Time"));
    EXPECT_EQ(saved[2], QStringLiteral("Date"));
    EXPECT_EQ(saved[3], QString());
    EXPECT_EQ(saved[4], QString());
    // Time and Date move to positions 1 and 2, and the remaining headings keep their relative
    // order after them.
    const QStringList grid = ApplySavedColumnOrder(headings(), saved);
    EXPECT_EQ(grid.mid(0, 5), (QStringList{QStringLiteral("Time"), QStringLiteral("Date"), QStringLiteral("Transaction Number"),
                                         QStringLiteral("Site Number"), QStringLiteral("Unit Number")}));
    EXPECT_EQ(grid.size(), headings().size());

    // The layout is saved one heading per PermCol entry, so entry 31 holds the 31st heading;
    // clearing 31 entries leaves no saved order, and the grid returns to the default headings.
    settings.saveColumnLayout(grid);
    EXPECT_EQ(settings.read(QStringLiteral("PermCol31")), QStringLiteral("Fuel Type Description"));
    settings.clearColumnLayout(31);
    EXPECT_EQ(ApplySavedColumnOrder(headings(), settings.savedColumnOrder()), headings());
}

// Nested batches write nothing; export.ini is written once, when the outer batch ends.
TEST_F(ExportTest, ABatchWritesTheFileOnceAtItsEnd)
{
    const QByteArray before = read(QStringLiteral("export.ini"));
    {
        ExportSettings::Batch batch(settings);
        settings.write(QStringLiteral("DelChar"), QStringLiteral(","));
        settings.write(QStringLiteral("SortOrder"), QStringLiteral("Descending"));
        {
            const ExportSettings::Batch inner(settings);
            // The key is matched without regard to case, so this replaces DelChar, and the value
            // is read back trimmed to "*".
            settings.write(QStringLiteral("delchar"), QStringLiteral(" * "));  // the same key
            settings.write(QStringLiteral("NewKey"), QStringLiteral("1"));
        }
        EXPECT_EQ(read(QStringLiteral("export.ini")), before);
        // Read back as the file will give them; other accessors still see the file.
        EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral("*"));
        EXPECT_EQ(settings.read(QStringLiteral("NewKey")), QStringLiteral("1"));
        // A separate ExportSettings reads the file, which still holds the ";" value from before
        // the batch.
        EXPECT_EQ(ExportSettings().read(QStringLiteral("DelChar")), QStringLiteral(";"));
    }
    const ExportSettings fresh;
    EXPECT_EQ(fresh.read(QStringLiteral("DelChar")), QStringLiteral("*"));
    EXPECT_EQ(fresh.read(QStringLiteral("SortOrder")), QStringLiteral("Descending"));
    EXPECT_EQ(fresh.read(QStringLiteral("NewKey")), QStringLiteral("1"));
    // The differently cased key did not add a second DelChar line.
    EXPECT_EQ(read(QStringLiteral("export.ini")).count("DelChar"), 1);
}

TEST(ApplySavedColumnOrderTest, MovesEachNamedColumnToItsPosition)
{
    const QStringList abc = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    struct Case {
        std::vector<QString> saved; // entry 0 unused
        QStringList expected;
    };
    // Entry n of the saved order names the column to place at position n, counting from 1; names
    // that match no column, and entries past the last column, are skipped.
    const Case cases[] = {
        {{"", "C", "A"}, {"C", "A", "B", "D"}},
        {{"", "D", "C", "B", "A"}, {"D", "C", "B", "A"}},
        {{"", "X", "B"}, {"A", "B", "C", "D"}},              // no such column: nothing moves
        {{"", "B", "A", "C", "D", "E"}, {"B", "A", "C", "D"}}, // more entries than columns
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplySavedColumnOrder(abc, c.saved), c.expected) << c.expected.join(',').toStdString();
}

// Records what the restore command shows and hides; status collects each text, with "<hidden>"
// marking every hide.
class FakeRestoreView : public RestoreDefaultsView {
public:
    QStringList headings;
    std::optional<QStringList> firstRow;
    QStringList status;
    int layoutRestores = 0;

    QStringList columnHeadings() const override { return headings; }
    std::optional<QString> firstRowText(int column) const override
    {
        // An unset firstRow stands for a grid with no rows.
        if (!firstRow)
            return std::nullopt;
        return (*firstRow)[column];
    }
    void showStatus(const QString &text) override { status << text; }
    void hideStatus() override { status << QStringLiteral("<hidden>"); }
    void restoreDefaultColumnLayout() override { ++layoutRestores; }
};

TEST_F(ExportTest, RestoreAllDefaultSettings)
{
    const QStringList keep = {QStringLiteral("TransactionsPerLine"), QStringLiteral("EncloseDescriptionInQuotes"),
                              QStringLiteral("ExportZeroQuantities"), QStringLiteral("ExportLength Date"),
                              QStringLiteral("ExportLength Time")};
    for (const QString &k : keep)
        set(k, QStringLiteral("3"));
    set(QStringLiteral("DelChar"), QStringLiteral("Tab"));
    set(QStringLiteral("Export Sale"), QStringLiteral("False"));
    set(QStringLiteral("ExportLeadChar Sale"), QStringLiteral("*"));
    set(QStringLiteral("ExportLength Sale"), QStringLiteral("2"));

    FakeRestoreView view;
    view.headings = {QStringLiteral("Sale"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Vehicle")};
    // A default length comes from the first row's text: "0037.49" gives Sale a length of 7, and
    // the empty Vehicle text gives 0.
    view.firstRow = QStringList{QStringLiteral("0037.49"), QStringLiteral("04/01/1998"), QStringLiteral("07:05"),
                                QString()};

    // No keeps everything.
    fake.queueAnswer(ui::Answer::No);
    const QByteArray before = read(QStringLiteral("export.ini"));
    EXPECT_FALSE(RestoreAllDefaultSettings(settings, view));
    EXPECT_EQ(read(QStringLiteral("export.ini")), before);
    EXPECT_EQ(view.layoutRestores, 0);

    fake.queueAnswer(ui::Answer::Yes);
    EXPECT_TRUE(RestoreAllDefaultSettings(settings, view));
    // The first box is the question answered No. The next two are the question answered Yes and
    // the success box.
    ASSERT_EQ(fake.boxes.size(), 3u);
    EXPECT_EQ(fake.boxes[1].text, QStringLiteral("This will erase all formatting changes you have made.\r\n\r\nAre You Sure?"));
    EXPECT_EQ(fake.boxes[1].icon, ui::Icon::Exclamation);
    EXPECT_EQ(fake.boxes[1].title, QStringLiteral("Restore Default Settings"));
    EXPECT_EQ(fake.boxes[2].text, QStringLiteral("All settings have been restored to default values."));
    EXPECT_EQ(fake.boxes[2].icon, ui::Icon::Information);

    for (const QString &k : keep)
        EXPECT_EQ(settings.read(k), QStringLiteral("3")) << k.toStdString();
    EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral(";"));
    EXPECT_EQ(settings.read(QStringLiteral("Export Sale")), QStringLiteral("True"));
    EXPECT_EQ(settings.read(QStringLiteral("ExportLeadChar Sale")), QString());
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Sale")), QStringLiteral("7"));
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Vehicle")), QStringLiteral("0"));
    EXPECT_EQ(view.layoutRestores, 1);
    // General settings come first, then each heading in the view's order is shown and hidden, and
    // the finalizing step comes last.
    EXPECT_EQ(view.status, (QStringList{QStringLiteral("Restoring General Settings..."), QStringLiteral("Restoring Sale Settings..."),
                                        QStringLiteral("<hidden>"), QStringLiteral("Restoring Date Settings..."),
                                        QStringLiteral("<hidden>"), QStringLiteral("Restoring Time Settings..."),
                                        QStringLiteral("<hidden>"), QStringLiteral("Restoring Vehicle Settings..."),
                                        QStringLiteral("<hidden>"), QStringLiteral("Finalizing All Settings..."),
                                        QStringLiteral("<hidden>")}));
    EXPECT_FALSE(fake.busy);
}

// A batch that cannot write export.ini (a full disk) says so, naming the
// file and the writer's error, and the file keeps every setting it had:
// Restore All Default Settings shows no success box.
TEST_F(ExportTest, SettingsThatCannotBeWrittenAreReported)
{
    set(QStringLiteral("DelChar"), QStringLiteral("Tab"));
    const QByteArray before = read(QStringLiteral("export.ini"));
    const QString expected = QStringLiteral("The settings could not be written to ")
        + QDir::toNativeSeparators(path(QStringLiteral("export.ini"))) + QStringLiteral(": Disk full");
    // Only writes to export.ini fail; every other file can still be written.
    files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName() == QLatin1String("export.ini"); });

    FakeRestoreView view;
    view.headings = {QStringLiteral("Sale"), QStringLiteral("Date")};
    fake.queueAnswer(ui::Answer::Yes);
    EXPECT_FALSE(RestoreAllDefaultSettings(settings, view));
    // The question and then the Critical box, with no success box after it.
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes[1].text, expected);
    EXPECT_EQ(fake.boxes[1].icon, ui::Icon::Critical);
    EXPECT_FALSE(fake.busy);

    // The other writers return the same message instead of an empty optional.
    EXPECT_EQ(settings.saveColumnLayout({QStringLiteral("Sale"), QStringLiteral("Date")}), expected);
    EXPECT_EQ(settings.clearColumnLayout(2), expected);
    files::setFullDisk({});
    EXPECT_EQ(read(QStringLiteral("export.ini")), before);
    EXPECT_EQ(settings.read(QStringLiteral("DelChar")), QStringLiteral("Tab"));
    // Once the disk has room again, the same call writes and returns no message.
    EXPECT_EQ(settings.saveColumnLayout({QStringLiteral("Sale")}), std::nullopt);
}

// The command writes the file once, whole: a program killed at any step of
// it leaves the settings as they were, or all of them restored.
TEST_F(ExportTest, RestoreAllDefaultSettingsKilledHalfWayRestoresAllOrNothing)
{
    set(QStringLiteral("DelChar"), QStringLiteral("Tab"));
    set(QStringLiteral("Export Sale"), QStringLiteral("False"));
    set(QStringLiteral("ExportLength Vehicle"), QStringLiteral("2"));
    const QByteArray before = read(QStringLiteral("export.ini"));
    // A view that kills the program the n-th time the command shows or hides its status.
    class KillingView : public FakeRestoreView {
    public:
        int killAt = 0;
        void showStatus(const QString &text) override { step(text); }
        void hideStatus() override { step(QStringLiteral("<hidden>")); }

    private:
        void step(const QString &text)
        {
            FakeRestoreView::showStatus(text);
            if (int(status.size()) == killAt)
                std::raise(SIGKILL);
        }
    };
    KillingView view;
    view.headings = {QStringLiteral("Sale"), QStringLiteral("Date"), QStringLiteral("Vehicle")};
    fake.queueAnswer(ui::Answer::Yes);
    // One run without a kill counts the steps and gives the file's fully restored content.
    ASSERT_TRUE(RestoreAllDefaultSettings(settings, view));
    const QByteArray restored = read(QStringLiteral("export.ini"));
    ASSERT_NE(restored, before);
    const int steps = int(view.status.size());   // the last one comes after the write

    for (int killAt = 1; killAt <= steps; ++killAt) {
        // Each round starts from the settings as they were before the restore.
        QFile ini(path(QStringLiteral("export.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(before);
        ini.close();
        // The child works on its own copy of the fixture and the view. It needs its own Yes answer
        // because the parent's queued answer was used by the run above.
        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            view.status.clear();
            view.killAt = killAt;
            fake.queueAnswer(ui::Answer::Yes);
            RestoreAllDefaultSettings(settings, view);
            // This line is reached only if no kill happened, and WIFSIGNALED then fails the round.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << killAt;
        // A kill at any step before the last leaves the old file. The last step comes after the
        // write, so a kill there leaves every setting restored.
        EXPECT_EQ(read(QStringLiteral("export.ini")), killAt < steps ? before : restored) << "killed at step " << killAt;
    }
}

// With no rows, each default length is the column's field size: 10 for Sale, 8 for Numeric Date
// and 50 for Driver Description.
TEST_F(ExportTest, RestoreWithoutRowsTakesTheFieldSizes)
{
    FakeRestoreView view;
    view.headings = {QStringLiteral("Sale"), QStringLiteral("Numeric Date"), QStringLiteral("Driver Description")};
    set(QStringLiteral("ExportLength Sale"), QStringLiteral("2"));
    fake.queueAnswer(ui::Answer::Yes);
    EXPECT_TRUE(RestoreAllDefaultSettings(settings, view));
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Sale")), QStringLiteral("10"));
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Numeric Date")), QStringLiteral("8"));
    EXPECT_EQ(settings.read(QStringLiteral("ExportLength Driver Description")), QStringLiteral("50"));
}

// Hidden column names are compared after trimming but with case, and the decimal key is found only
// for the exact heading. Delimiter names map to their characters, and any other text is returned
// unchanged.
TEST(ExportHeadingsTest, SpecialColumns)
{
    EXPECT_TRUE(IsHiddenExportColumn(QStringLiteral("Numeric Date")));
    EXPECT_TRUE(IsHiddenExportColumn(QStringLiteral(" Numeric Time ")));
    EXPECT_FALSE(IsHiddenExportColumn(QStringLiteral("numeric date")));
    EXPECT_EQ(DecimalKeyOf(QStringLiteral("Price per unit")), QStringLiteral("IncludePricePerUnitDecimal"));
    EXPECT_EQ(DecimalKeyOf(QStringLiteral("price per unit")), QString());
    EXPECT_TRUE(IsDescriptionColumn(QStringLiteral("Fuel Type Description")));
    EXPECT_FALSE(IsDescriptionColumn(QStringLiteral("Description")));
    EXPECT_EQ(ExportDelimiterOf(QStringLiteral("Space")), QStringLiteral(" "));
    EXPECT_EQ(ExportDelimiterOf(QStringLiteral("Tab")), QStringLiteral("\t"));
    EXPECT_EQ(ExportDelimiterOf(QStringLiteral("None")), QString());
    EXPECT_EQ(ExportDelimiterOf(QStringLiteral("Comma")), QStringLiteral("Comma"));
}

} // namespace
