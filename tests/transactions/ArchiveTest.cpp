// Archiving transactions and readings into archive.mdb and importing them back.

#include "tests/support/Fork.h"
#include "TransFixture.h"

#include "../support/KillingVfs.h"
#include "../support/OtherProgram.h"
#include "platform/vb/Runtime.h"
#include "sites/RepairDatabase.h"
#include "state/SharedProcedures.h"
#include "scheduler/JobTargets.h"
#include "transactions/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using transactions::ArchiveResult;

namespace transactions {
// gtest calls this PrintTo to show an ArchiveResult in failure messages, and finds it because it
// is in the same namespace as the type. Any value other than Moved or Nothing prints as "Failed".
void PrintTo(ArchiveResult r, std::ostream *os)
{
    *os << (r == ArchiveResult::Moved ? "Moved" : r == ArchiveResult::Nothing ? "Nothing" : "Failed");
}
} // namespace transactions

namespace {

// File names relative to the test's program folder. Every helper turns them into a full path with
// path().
const QString kArchive = QStringLiteral("archive.mdb");
const QString kTrans = QStringLiteral("Trans.mdb");

// Defaults for one Totalizer reading: site 001, unit 02, id 1. `at` has no default, so each caller
// gives the time that the cut-off is tested against.
struct Reading {
    QString site = QStringLiteral("001");
    QString unit = QStringLiteral("02");
    QDateTime at;
    QString id = QStringLiteral("1");
};

} // namespace

class ArchiveTest : public TransTest {
protected:
    void SetUp() override
    {
        TransTest::SetUp();
        InstallJobLogHooks();
    }
    // Both fault hooks are reset before the base teardown. Some tests install lambdas that capture
    // locals by reference, and a hook left set would reach the next test and call into a finished
    // stack frame.
    void TearDown() override
    {
        transactions::SetArchiveFaultHook({});
        SetRepairFaultHook({});
        TransTest::TearDown();
    }

    // The table name and both totalizer values are fixed, so two readings differ only by site,
    // unit, time and id. It writes to Trans.mdb unless another file is given.
    void addReading(const Reading &r, const QString &file = kTrans)
    {
        db::Database d = db::Database::open(path(file));
        d.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", "
                                 "\"Table Name\", \"Table ID\", \"Totalizer 1\", \"Totalizer 2\") "
                                 "VALUES (?, ?, ?, 'Department', ?, '000001234.5', '000000012.0')"),
                  {r.site, r.unit, r.at, r.id});
    }
    // Every row of a table as its values joined, sorted; none when the file is missing.
    QStringList rows(const QString &file, const QString &table)
    {
        QStringList out;
        // Checking for the file first means a missing archive compares as no rows instead of being
        // opened.
        if (!files::exists(path(file)))
            return out;
        db::Database d = db::Database::open(path(file));
        // The callback returns true, so readForward goes on to the last row.
        d.readForward(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(table), {},
                      [&](const QVariantList &row) {
                          QStringList cells;
                          for (const QVariant &v : row)
                              cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                          out << cells.join(QLatin1Char('|'));
                          return true;
                      });
        // Sorting makes comparisons independent of the order the database returns rows in.
        out.sort();
        return out;
    }
    // Takes the first field of each sorted Transactions row, which the tests compare against
    // transaction numbers such as "0001". Because rows() sorts whole rows that start with that
    // field, the numbers also come out sorted.
    QStringList numbers(const QString &file)
    {
        QStringList out;
        for (const QString &r : rows(file, QStringLiteral("Transactions")))
            out << r.section(QLatin1Char('|'), 0, 0);
        return out;
    }
    // Takes the third field of each Totalizer row, which the tests compare against reading times
    // such as "2024-03-15 00:00:00".
    QStringList readingTimes(const QString &file)
    {
        QStringList out;
        for (const QString &r : rows(file, QStringLiteral("Totalizer")))
            out << r.section(QLatin1Char('|'), 2, 2);
        return out;
    }
    // Keeps every non-blank line of jobs.log without the text before its first double space. For
    // example, "stamp  There Are No Records to Archive" becomes "There Are No Records to Archive".
    // If the file can't be opened, the list is empty.
    QStringList jobLog()
    {
        QFile f(path(QStringLiteral("jobs.log")));
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines << QString::fromLatin1(line.trimmed()).section(QStringLiteral("  "), 1, -1);
        return lines;
    }

    // An archive.mdb of an older layout: `change` alters Trans' definitions first.
    void makeArchive(const std::function<void(db::TableDef &)> &change)
    {
        // Starts from Trans.mdb's current definitions, so the new archive.mdb matches Trans.mdb in
        // every table except where `change` alters the Transactions table.
        std::vector<db::TableDef> defs = trans().tableDefs();
        db::Database a = db::Database::create(path(kArchive));
        for (db::TableDef &def : defs) {
            if (def.name == QLatin1String("Transactions"))
                change(def);
            a.createTable(def);
        }
    }

    // Transactions 0001 (on the cut-off), 0002 (before), 0003 (after), 0004
    // (a short Date that keeps its old Numeric Date, before); readings at the
    // cut-off day's 00:00:00 and 00:00:01 and the day before.
    void addFixture()
    {
        // Under the cut-off 20240315, 0001 and 0002 move and 0003 stays.
        addRow(row("0001", "03/15/2024", 20240315));
        addRow(row("0002", "03/14/2024", 20240314));
        addRow(row("0003", "03/16/2024", 20240316));
        // The test below archives 0004 together with 0001 and 0002. That shows rows are chosen by
        // Numeric Date (20230101), not by the Date text "3/1/2024".
        addRow(row("0004", "3/1/2024", 20230101));
        const QDate day(2024, 3, 15);
        addReading({QStringLiteral("001"), QStringLiteral("02"), QDateTime(day, QTime(0, 0, 0)), QStringLiteral("1")});
        addReading({QStringLiteral("001"), QStringLiteral("02"), QDateTime(day, QTime(0, 0, 1)), QStringLiteral("2")});
        addReading({QStringLiteral("001"), QStringLiteral("02"), QDateTime(day.addDays(-1), QTime(23, 59, 59)),
                    QStringLiteral("3")});
        // Transactions whose Numeric Date is at or before 20240315 move. Readings at or before
        // 00:00:00 of that day move: the 00:00:00 and 23:59:59 readings go, the 00:00:01 one
        // stays.
        ArchiveCutoff = 20240315;
        TotalizerCutoff = QDateTime(day, QTime(0, 0));
    }

    QStringList allTransactions()
    {
        // Concatenates Trans.mdb and archive.mdb without sorting. Callers sort the result before
        // comparing it with a snapshot taken before the move.
        return (rows(kTrans, QStringLiteral("Transactions")) + rows(kArchive, QStringLiteral("Transactions")));
    }
    QStringList allReadings()
    {
        return (rows(kTrans, QStringLiteral("Totalizer")) + rows(kArchive, QStringLiteral("Totalizer")));
    }
    // Takes the list by value, so the caller's list stays unsorted.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
};

TEST_F(ArchiveTest, RoundTripKeepsEveryValueAndTheBoundaries)
{
    addFixture();
    const QStringList transactionsBefore = rows(kTrans, QStringLiteral("Transactions"));
    const QStringList readingsBefore = rows(kTrans, QStringLiteral("Totalizer"));

    // Transactions and readings are archived as two separate moves. Each asks its own question,
    // which is why two boxes are expected below.
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    EXPECT_EQ(transactions::ArchiveTotalizer(), ArchiveResult::Moved);

    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0002", "0004"}));
    EXPECT_EQ(numbers(kTrans), QStringList{"0003"});
    EXPECT_EQ(readingTimes(kArchive), (QStringList{"2024-03-14 23:59:59", "2024-03-15 00:00:00"}));
    EXPECT_EQ(readingTimes(kTrans), QStringList{"2024-03-15 00:00:01"});
    // Together the two files hold exactly the starting rows, each once and unchanged, so nothing
    // is lost or doubled.
    EXPECT_EQ(sorted(allTransactions()), transactionsBefore);
    EXPECT_EQ(sorted(allReadings()), readingsBefore);
    ASSERT_EQ(boxes.fake.boxes.size(), 2u);
    // The count (3) has a leading space in the question text: 0001, 0002 and 0004.
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral(" 3 Records Will Be Archived Do You Want To Continue?"));
    EXPECT_EQ(boxes.fake.boxes[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Archive Transactions"));
    // Two readings move: 23:59:59 on the day before and 00:00:00 on the cut-off day.
    EXPECT_EQ(boxes.fake.boxes[1].text, QStringLiteral(" 2 Records Will Be Archived Do You Want To Continue?"));
    EXPECT_FALSE(boxes.fake.busy);
    // The backup holds Trans.mdb as it was before the second move.
    EXPECT_EQ(rows(QStringLiteral("atrans.mdb"), QStringLiteral("Totalizer")), readingsBefore);
    // Before the reading move, Trans.mdb held only transaction 0003, so the backup has one
    // transaction.
    EXPECT_EQ(rows(QStringLiteral("atrans.mdb"), QStringLiteral("Transactions")).size(), 1);
    // A successful run leaves none of its scratch copies in the program folder.
    for (const char *scratch : {"new.mdb", "archive-new.mdb", "atrans-new.mdb"})
        EXPECT_FALSE(files::exists(path(QString::fromLatin1(scratch)))) << scratch;

    // Back from the cut-off day on: its own transaction comes too.
    boxes.fake.clear();
    // 0001 has Numeric Date 20240315, so an import from 20240315 takes it. 0002 (20240314) and
    // 0004 (20230101) stay archived.
    EXPECT_EQ(transactions::ImportFromArchive(20240315), ArchiveResult::Moved);
    EXPECT_EQ(numbers(kTrans), (QStringList{"0001", "0003"}));
    EXPECT_EQ(boxes.fake.boxTexts(),
              QStringList{" 1 Records Will Be Imported Into Active DB. Do You Want To Continue?"});
    // 20230101 reaches the last two rows. Trans.mdb then matches its starting state and the
    // archive's Transactions table is empty.
    EXPECT_EQ(transactions::ImportFromArchive(20230101), ArchiveResult::Moved);
    EXPECT_EQ(rows(kTrans, QStringLiteral("Transactions")), transactionsBefore);
    EXPECT_TRUE(rows(kArchive, QStringLiteral("Transactions")).isEmpty());
    // Readings never come back.
    EXPECT_EQ(readingTimes(kArchive).size(), 2);
}

TEST_F(ArchiveTest, KeysAlreadyInTheTargetAreNotAddedTwice)
{
    addFixture();
    // An archive of the same layout, made first so that a row can be put in it before the move.
    makeArchive([](db::TableDef &) {});
    TransRow older = row("0002", "03/14/2024", 20240314);
    older.numericTime = 1234;  // same key, other values: the target's row is kept
    addRow(older, kArchive);

    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0002", "0004"}));
    EXPECT_EQ(numbers(kTrans), QStringList{"0003"});
    // The second sorted row is 0002, and it still carries the archive's Numeric Time of 1234, not
    // Trans.mdb's value.
    EXPECT_TRUE(rows(kArchive, QStringLiteral("Transactions"))[1].contains(QStringLiteral("|1234|")));

    // And back: a key already in Trans.mdb stays as it is there, and the
    // archive's row of that key stays in the archive, counted.
    addRow(row("0001", "03/15/2024", 20240315));
    boxes.fake.clear();
    // The cut-off 20240301 covers 0001 (20240315) and 0002 (20240314) but not 0004 (20230101).
    // 0001 is already in Trans.mdb, so only 0002 comes back.
    EXPECT_EQ(transactions::ImportFromArchive(20240301), ArchiveResult::Moved);
    EXPECT_EQ(numbers(kTrans), (QStringList{"0001", "0002", "0003"}));
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0004"}));
    EXPECT_EQ(boxes.fake.boxTexts().last(),
              QStringLiteral(" 1 Records Could Not Be Imported (Key Empty Or Already In Active DB, Or A Value The "
                             "Active DB Does Not Take) And Remain In Archived DB"));
}

TEST_F(ArchiveTest, NothingToMoveAndNo)
{
    // An empty table: both texts, in this order, and no compaction.
    ArchiveCutoff = 20240315;
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Nothing);
    EXPECT_EQ(boxes.fake.boxTexts(), (QStringList{"There Are No Records to Archive",
                                             "There are No Records Satisfying Specified Condition To Archive"}));
    // archive.mdb and the backup atrans.mdb exist even when nothing moved. No Trans.bak shows that
    // no compaction ran.
    EXPECT_TRUE(files::exists(path(kArchive)));
    EXPECT_TRUE(files::exists(path(QStringLiteral("atrans.mdb"))));
    EXPECT_FALSE(files::exists(path(QStringLiteral("Trans.bak"))));

    boxes.fake.clear();
    TotalizerCutoff = QDateTime(QDate(2024, 3, 15), QTime(0, 0));
    EXPECT_EQ(transactions::ArchiveTotalizer(), ArchiveResult::Nothing);
    EXPECT_EQ(boxes.fake.boxTexts(),
              QStringList{"There are No Totalizer Records Satisfying Specified Condition To Archive"});

    // No: nothing moves.
    addFixture();
    boxes.fake.clear();
    // The queued No answers the question, so the run reports Nothing and Trans.mdb keeps all four
    // rows.
    boxes.fake.queueAnswer(ui::Answer::No);
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Nothing);
    EXPECT_EQ(numbers(kTrans).size(), 4);
    EXPECT_TRUE(numbers(kArchive).isEmpty());

    boxes.fake.clear();
    // No archive row has a Numeric Date from 20200101 on, because nothing was archived. The
    // message names the archive, and the busy state is cleared afterwards.
    EXPECT_EQ(transactions::ImportFromArchive(20200101), ArchiveResult::Nothing);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList{"There are No Records Satisfying Specified Condition In Archived DB"});
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Import Transactions"));
    EXPECT_FALSE(boxes.fake.busy);
}

// What goes wrong before the commit leaves both files as they were, with one
// message naming the step.
struct Refusal {
    // `name` becomes the test name suffix. `step` is the text the error message must carry after
    // "Error ". `arrange` sets up the failure after the fixture rows exist.
    const char *name;
    const char *step;
    std::function<void(ArchiveTest &)> arrange;
};
// Prints only the name, because the std::function member cannot be printed.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class ArchiveRefusalTest : public ArchiveTest, public testing::WithParamInterface<Refusal>
{
public:
    // makeArchive and path are protected in ArchiveTest, and `arrange` receives an ArchiveTest&.
    // These public wrappers are what the arrange lambdas reach after their static_cast.
    void makeOlderArchive(const std::function<void(db::TableDef &)> &change) { makeArchive(change); }
    QString folderPath(const QString &name) { return path(name); }
};

TEST_P(ArchiveRefusalTest, LeavesBothFilesUnchanged)
{
    addFixture();
    // Row 0005 (Numeric Date 20240101) is before the cut-off and gets a Vehicle Description longer
    // than 10 characters. An archive whose field is shrunk to 10 cannot take it.
    TransRow longer = row("0005", "01/01/2024", 20240101);
    addRow(longer);
    {
        // The inner block closes this handle before `arrange` runs and before the snapshots are
        // taken.
        db::Database d = trans();
        d.execute(QStringLiteral("UPDATE \"Transactions\" SET \"Vehicle Description\" = ? WHERE \"Transaction Number\" = '0005'"),
                  {QStringLiteral("A description of thirty chars")});
    }
    // Arranged after the rows are added, so the snapshots below include both the rows and any
    // archive.mdb that `arrange` creates.
    GetParam().arrange(*this);
    const QStringList transBefore = rows(kTrans, QStringLiteral("Transactions"));
    const QStringList archiveBefore = rows(kArchive, QStringLiteral("Transactions"));

    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Failed);

    EXPECT_EQ(rows(kTrans, QStringLiteral("Transactions")), transBefore);
    EXPECT_EQ(rows(kArchive, QStringLiteral("Transactions")), archiveBefore);
    // A failure in the "Archiving Transactions" step comes after the question box, so two boxes
    // are expected. The backup step fails before the question is asked, so only its error box is
    // expected.
    ASSERT_EQ(boxes.fake.boxes.size(), GetParam().step == QLatin1String("Archiving Transactions") ? 2u : 1u);
    const ui::FakeServices::Box &last = boxes.fake.boxes.back();
    EXPECT_TRUE(last.text.startsWith(QStringLiteral("Error ") + QLatin1String(GetParam().step) + " - "))
        << last.text.toStdString();
    EXPECT_TRUE(last.text.endsWith(QStringLiteral(" - Function Cancelled")));
    EXPECT_EQ(last.icon, ui::Icon::Critical);
    EXPECT_EQ(last.title, QStringLiteral("Archive Transactions"));
    EXPECT_FALSE(boxes.fake.busy);
    // Trans.bak is the compaction's trace, so its absence shows compaction did not run after a
    // failed move.
    EXPECT_FALSE(files::exists(path(QStringLiteral("Trans.bak")))) << "compacted after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ArchiveRefusalTest,
    testing::Values(
        Refusal{"ValueTooLongForAnOlderArchive", "Archiving Transactions",
                [](ArchiveTest &t) {
                    // A 10-character Vehicle Description in the archive refuses row 0005's longer
                    // value.
                    static_cast<ArchiveRefusalTest &>(t).makeOlderArchive([](db::TableDef &def) {
                        for (db::FieldDef &f : def.fields)
                            if (f.name == QLatin1String("Vehicle Description"))
                                f.size = 10;
                    });
                }},
        Refusal{"MissingColumn", "Archiving Transactions",
                [](ArchiveTest &t) {
                    static_cast<ArchiveRefusalTest &>(t).makeOlderArchive([](db::TableDef &def) {
                        // Removes the last field of the archive's Transactions table, so the
                        // archive lacks a column that Trans.mdb has.
                        def.fields.pop_back();
                    });
                }},
        Refusal{"ErrorBetweenAppendAndDelete", "Archiving Transactions",
                [](ArchiveTest &) {
                    // "appended" is the point after rows are appended to the target and before
                    // they are deleted from the source. Throwing there must undo the append.
                    transactions::SetArchiveFaultHook([](const QString &point) {
                        if (point == QLatin1String("appended"))
                            throw db::makeError(db::ErrGeneric);
                    });
                }},
        Refusal{"BackupCannotBeWritten", "Copying Trans.mdb To atrans.mdb",
                [](ArchiveTest &t) {
                    // A directory where the backup file should go, so the copy to atrans.mdb
                    // cannot be written.
                    QDir().mkpath(static_cast<ArchiveRefusalTest &>(t).folderPath(QStringLiteral("atrans.mdb")));
                }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, FailedCompactionIsReportedAndKeepsTransMdb)
{
    addFixture();
    // Only the compaction step throws. Its what() text appears in the middle of the error message
    // checked below.
    SetRepairFaultHook([](const QString &, RepairStep step) {
        if (step == RepairStep::Compact)
            throw std::runtime_error("disk full");
    });
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Failed);
    EXPECT_EQ(boxes.fake.boxes.back().text, QStringLiteral("Error Compacting Trans.mdb - disk full - Function Cancelled"));
    // The move itself is whole: each row once, Trans.mdb in place.
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0002", "0004"}));
    EXPECT_EQ(numbers(kTrans), QStringList{"0003"});
    // The compaction's scratch file new.mdb is removed even though compaction failed.
    EXPECT_FALSE(files::exists(path(QStringLiteral("new.mdb"))));
}

TEST_F(ArchiveTest, ImportRefusalLeavesBothFilesUnchanged)
{
    addFixture();
    ASSERT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    const QStringList transBefore = rows(kTrans, QStringLiteral("Transactions"));
    const QStringList archiveBefore = rows(kArchive, QStringLiteral("Transactions"));
    // The same "appended" fault as in the archive refusals, here during an import, after the
    // archive has already been filled.
    transactions::SetArchiveFaultHook([](const QString &point) {
        if (point == QLatin1String("appended"))
            throw db::makeError(db::ErrGeneric);
    });
    boxes.fake.clear();
    EXPECT_EQ(transactions::ImportFromArchive(20200101), ArchiveResult::Failed);
    EXPECT_EQ(rows(kTrans, QStringLiteral("Transactions")), transBefore);
    EXPECT_EQ(rows(kArchive, QStringLiteral("Transactions")), archiveBefore);
    EXPECT_TRUE(boxes.fake.boxes.back().text.startsWith(QStringLiteral("Error Importing Transactions - ")));
    EXPECT_EQ(boxes.fake.boxes.back().title, QStringLiteral("Import Transactions"));
}

TEST_F(ArchiveTest, UnattendedRunAsksNothingAndLogs)
{
    // With both flags set, no box is shown. Messages go to jobs.log instead and questions are
    // skipped.
    JobMode = JobRunning = true;
    ArchiveCutoff = 20240315;
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Nothing);
    EXPECT_EQ(jobLog(), (QStringList{"There Are No Records to Archive",
                                     "There are No Records Satisfying Specified Condition To Archive"}));

    addFixture();
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0002", "0004"}));
    // Still only the two lines from the empty run: a successful unattended move adds no line of
    // its own.
    EXPECT_EQ(jobLog().size(), 2) << "the question is neither asked nor logged";

    addRow(row("0009", "01/01/2024", 20240101));
    transactions::SetArchiveFaultHook([](const QString &point) {
        if (point == QLatin1String("appended"))
            throw db::makeError(db::ErrGeneric);
    });
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Failed);
    // The failed move adds exactly one line, the error.
    ASSERT_EQ(jobLog().size(), 3);
    EXPECT_TRUE(jobLog()[2].startsWith(QStringLiteral("Error Archiving Transactions - ")));
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

// The job's target: done when there was nothing to move, not after a failure.
TEST_F(ArchiveTest, JobTargetFailsOnlyOnAFailure)
{
    // Registers the job target so that it can be looked up by the name the scheduler uses.
    transactions::RegisterArchiveJobTarget();
    const scheduler::JobTarget *target = scheduler::FindJobTarget(QStringLiteral("Archive Transactions"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, scheduler::TargetKind::Modal);
    JobMode = JobRunning = true;
    ArchiveCutoff = 20240315;
    // Nothing to move counts as success for the job.
    EXPECT_TRUE(target->run());
    addRow(row("0001", "03/15/2024", 20240315));
    transactions::SetArchiveFaultHook([](const QString &point) {
        if (point == QLatin1String("appended"))
            throw db::makeError(db::ErrGeneric);
    });
    // The fault at "appended" makes the run fail, and the job reports false.
    EXPECT_FALSE(target->run());
    transactions::SetArchiveFaultHook({});
    // With the hook cleared, the same row now moves and the job succeeds.
    EXPECT_TRUE(target->run());
    EXPECT_EQ(numbers(kArchive), QStringList{"0001"});
    // Removes the registration so that later tests start without it.
    scheduler::ClearJobTargets();
}

// An archive of an older layout, without PrimaryKey: a row counts as already
// there by the key of the file it goes to.
TEST_F(ArchiveTest, AnArchiveWithoutPrimaryKey)
{
    makeArchive([](db::TableDef &def) {
        def.indexes.erase(std::remove_if(def.indexes.begin(), def.indexes.end(),
                                         [](const db::IndexDef &i) { return i.primary; }),
                          def.indexes.end());
    });
    // Checks that no unique or primary index is left, which is what lets the archive hold the same
    // transaction twice below.
    for (const db::IndexDef &index : db::Database::open(path(kArchive)).tableDef(QStringLiteral("Transactions")).indexes)
        ASSERT_FALSE(index.unique || index.primary) << index.name.toStdString();
    // The archive gets 0001 with Numeric Time 1111, clashing with the 0001 added to Trans.mdb at
    // the end of this setup. It also gets 0002, and 0003 twice, with 1201 and then 1202.
    TransRow clash = row("0001", "03/15/2024", 20240315);
    clash.numericTime = 1111;
    addRow(clash, kArchive);
    addRow(row("0002", "03/16/2024", 20240316), kArchive);
    TransRow twice = row("0003", "03/17/2024", 20240317);
    twice.numericTime = 1201;
    addRow(twice, kArchive);
    twice.numericTime = 1202;
    addRow(twice, kArchive);
    addRow(row("0001", "03/15/2024", 20240315));

    // Back into Trans.mdb: the key it holds already stays as it is there, the
    // archive's row stays in the archive; a key the archive holds twice comes
    // once, the first, and the second stays.
    EXPECT_EQ(transactions::ImportFromArchive(20240101), ArchiveResult::Moved);
    // column() reads Trans.mdb in TransTest. 0001 keeps Trans.mdb's own values, and 0003 arrives
    // as the first of its two archive rows (1201).
    EXPECT_EQ(column(QStringLiteral("Transaction Number")), (QStringList{"0001", "0002", "0003"}));
    EXPECT_EQ(column(QStringLiteral("Numeric Time")), (QStringList{"705", "705", "1201"}));
    // The clashing 0001 and the second 0003 (1202) stay in the archive.
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0003"}));
    {
        db::Database a = db::Database::open(path(kArchive));
        // Emptied so that the archive holds only the row added next.
        a.execute(QStringLiteral("DELETE FROM \"Transactions\""));
    }

    // And out again, into an archive that holds one of the keys already: not twice.
    addRow(row("0002", "03/16/2024", 20240316), kArchive);
    // The cut-off 20240331 covers all three rows in Trans.mdb. The archive already has 0002, so
    // that key is not added a second time, yet Trans.mdb still ends empty.
    ArchiveCutoff = 20240331;
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    EXPECT_EQ(numbers(kArchive), (QStringList{"0001", "0002", "0003"}));
    EXPECT_EQ(rowCount(), 0);
}

// An older archive (no primary key) with a row whose Time, part of Trans.mdb's
// key, is empty: every other row comes, that one stays in the archive, counted.
TEST_F(ArchiveTest, AnImportTakesEveryRowTheKeyAllows)
{
    makeArchive([](db::TableDef &def) {
        def.indexes.erase(std::remove_if(def.indexes.begin(), def.indexes.end(),
                                         [](const db::IndexDef &i) { return i.primary; }),
                          def.indexes.end());
    });
    for (const char *n : {"0001", "0002", "0003", "0004", "0005"})
        addRow(row(n, "03/15/2024", 20240315), kArchive);
    TransRow noTime = row("0006", "03/15/2024", 20240315);
    // A null Time, on a row where Time is part of Trans.mdb's key.
    noTime.time = QVariant();
    addRow(noTime, kArchive);
    boxes.fake.clear();

    EXPECT_EQ(transactions::ImportFromArchive(20240101), ArchiveResult::Moved);

    EXPECT_EQ(numbers(kTrans), (QStringList{"0001", "0002", "0003", "0004", "0005"}));
    EXPECT_EQ(numbers(kArchive), QStringList{"0006"});
    // The question counts all 6 candidate rows. The second box counts the one row that stayed
    // behind.
    EXPECT_EQ(boxes.fake.boxTexts(),
              (QStringList{" 6 Records Will Be Imported Into Active DB. Do You Want To Continue?",
                           " 1 Records Could Not Be Imported (Key Empty Or Already In Active DB, Or A Value The "
                           "Active DB Does Not Take) And Remain In Archived DB"}));
    // A partial import is reported with an Information icon, not as an error.
    EXPECT_EQ(boxes.fake.boxes.back().icon, ui::Icon::Information);
}

// An older archive whose fields take what Trans.mdb's refuse (a longer text, a
// text where Trans.mdb keeps a number): the rows Trans.mdb takes come, each
// refused row stays in the archive, counted, and the import goes on.
TEST_F(ArchiveTest, AnImportTakesEveryRowTheFieldRulesAllow)
{
    makeArchive([](db::TableDef &def) {
        for (db::FieldDef &f : def.fields) {
            if (f.name == QLatin1String("Driver Description"))
                f.size = 80;
            // Numeric Time becomes a text field in the archive, so it can hold values that are not
            // numbers.
            if (f.name == QLatin1String("Numeric Time")) {
                f.type = db::FieldType::Text;
                f.size = 10;
            }
        }
    });
    for (const char *n : {"0001", "0002", "0003", "0004"})
        addRow(row(n, "03/15/2024", 20240315), kArchive);
    {
        db::Database a = db::Database::open(path(kArchive));
        a.execute(QStringLiteral("UPDATE \"Transactions\" SET \"Driver Description\" = ? WHERE \"Transaction Number\" = ?"),
                  {QString(60, QLatin1Char('D')), QStringLiteral("0002")});
        a.execute(QStringLiteral("UPDATE \"Transactions\" SET \"Numeric Time\" = ? WHERE \"Transaction Number\" = ?"),
                  {QStringLiteral("7:05 AM"), QStringLiteral("0003")});
    }
    boxes.fake.clear();

    EXPECT_EQ(transactions::ImportFromArchive(20240101), ArchiveResult::Moved);

    // 0002 (the long description) and 0003 (the text time) are refused and stay archived. The
    // other two rows come across.
    EXPECT_EQ(numbers(kTrans), (QStringList{"0001", "0004"}));
    EXPECT_EQ(numbers(kArchive), (QStringList{"0002", "0003"}));
    EXPECT_EQ(boxes.fake.boxTexts().last(),
              QStringLiteral(" 2 Records Could Not Be Imported (Key Empty Or Already In Active DB, Or A Value The "
                             "Active DB Does Not Take) And Remain In Archived DB"));
}

// Another program writes while rows move (between the move's append and its
// delete) or while Trans.mdb is compacted (between the copy and the swap): the
// move holds both files' write locks from its start, so the other program
// waits instead of the move failing half way; its change waits for the
// compacted file and lands there.
enum class MoveRun { Archive, ArchiveJob, Import };
// `duringCompaction` picks which hook starts the other program: the compaction's CheckCompacted
// step, or the move's "appended" point.
struct OtherWriterCase {
    const char *name;
    MoveRun run;
    bool duringCompaction;
};
void PrintTo(const OtherWriterCase &c, std::ostream *os) { *os << c.name; }

class ArchiveOtherWriterTest : public ArchiveTest, public testing::WithParamInterface<OtherWriterCase>
{
};

TEST_P(ArchiveOtherWriterTest, TheMoveWaitsForNobodyAndLosesNoChange)
{
    const OtherWriterCase &c = GetParam();
    const bool importing = c.run == MoveRun::Import;
    addFixture();
    if (importing) {
        // Archives first, so that archive.mdb has rows (0001, 0002, 0004) to import from.
        ASSERT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    }
    // A row that stays where it is: in archive.mdb while importing, else in Trans.mdb.
    const QString file = importing ? kArchive : kTrans;
    // The updated row is one the move leaves in place. When importing from 20240315, 0002 stays
    // archived. When archiving, 0003 stays in Trans.mdb.
    const QString sql = QStringLiteral("UPDATE \"Transactions\" SET \"Vehicle Description\" = 'Other program' "
                                       "WHERE \"Transaction Number\" = '%1'")
                            .arg(importing ? QStringLiteral("0002") : QStringLiteral("0003"));
    std::unique_ptr<testsupport::OtherProgram> other;
    QString first;
    // Starts the other program at most once, even if the hook is reached again. `first` holds
    // whichever listed state the other program reports first.
    const auto start = [&](const QStringList &until) {
        if (other)
            return;
        other = std::make_unique<testsupport::OtherProgram>(path(file), sql);
        first = other->waitFor(until);
    };
    if (c.duringCompaction) {
        // CheckCompacted is reached after the compacted copy is written and before it replaces
        // Trans.mdb.
        SetRepairFaultHook([&](const QString &, RepairStep step) {
            if (step == RepairStep::CheckCompacted)
                start({QStringLiteral("written"), QStringLiteral("waits")});
        });
    } else {
        transactions::SetArchiveFaultHook([&](const QString &point) {
            if (point == QLatin1String("appended"))
                start({QStringLiteral("holds"), QStringLiteral("waits")});
        });
    }
    boxes.fake.clear();

    // Starts as Failed. The job case only reports a bool, which is mapped to Moved on success.
    ArchiveResult result = ArchiveResult::Failed;
    switch (c.run) {
    case MoveRun::Archive:
        result = transactions::ArchiveTransactions();
        break;
    case MoveRun::ArchiveJob: {
        transactions::RegisterArchiveJobTarget();
        JobMode = JobRunning = true;
        if (scheduler::FindJobTarget(QStringLiteral("Archive Transactions"))->run())
            result = ArchiveResult::Moved;
        scheduler::ClearJobTargets();
        break;
    }
    case MoveRun::Import:
        result = transactions::ImportFromArchive(20240315);
        break;
    }

    EXPECT_EQ(result, ArchiveResult::Moved) << (boxes.fake.boxTexts() + jobLog()).join(QLatin1Char('|')).toStdString();
    // Fails if the hook point was never reached, because then the other program never ran.
    ASSERT_TRUE(other);
    // "waits" first means the other program was blocked by the move's lock and had not written
    // yet.
    EXPECT_EQ(first, QStringLiteral("waits"));
    // The change is written once the move lets go of the file.
    EXPECT_EQ(other->finish(), QStringLiteral("written"));
    EXPECT_EQ(numbers(kTrans), importing ? (QStringList{"0001", "0003"}) : QStringList{"0003"});
    EXPECT_EQ(numbers(kArchive), importing ? (QStringList{"0002", "0004"}) : (QStringList{"0001", "0002", "0004"}));
    db::Database written = db::Database::open(path(file));
    // Exactly one row carries the other program's text, so the change survived the move and any
    // compaction swap.
    EXPECT_EQ(written.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\" WHERE \"Vehicle Description\" = "
                                                "'Other program'"))
                  .toInt(),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ArchiveOtherWriterTest,
    testing::Values(OtherWriterCase{"TransMdbWhileArchiving", MoveRun::Archive, false},
                    OtherWriterCase{"TransMdbWhileTheJobArchives", MoveRun::ArchiveJob, false},
                    OtherWriterCase{"ArchiveMdbWhileImporting", MoveRun::Import, false},
                    OtherWriterCase{"TransMdbWhileItIsCompacted", MoveRun::Archive, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, ImportRangeQuestionByLowestAndHighestNumericDate)
{
    // Without archive.mdb the question cannot be built and a db::Error is thrown.
    EXPECT_THROW(transactions::ImportRangeQuestion(), db::Error) << "no archive.mdb";
    makeArchive([](db::TableDef &) {});
    EXPECT_EQ(transactions::ImportRangeQuestion(),
              QStringLiteral("Production DB is Empty And Archived DB is Empty. Do You Want To Continue?"));
    addRow(row("0001", "03/15/2024", 20240315));
    addRow(row("0002", "12/31/2023", 20231231));
    addRow(row("0003", "01/02/2024", 20240102));
    // The archive row's Date text has leading spaces, which the question below shows trimmed.
    addRow(row("0004", "  5/1/2020", 20200501), kArchive);
    // The range runs from the Date of the lowest Numeric Date (20231231) to that of the highest
    // (20240315), not in insertion order.
    EXPECT_EQ(transactions::ImportRangeQuestion(),
              QStringLiteral("Active DB records are in the range 12/31/2023 - 03/15/2024 And Archived DB records are "
                             "in the range 5/1/2020 - 5/1/2020. Do You Want To Continue?"));
}

TEST(ArchiveDates, TypedDates)
{
    // The same date given as the archive's MMDDYYYY digits and as the import's masked text. Both
    // parsers must give `expected`, and an empty QDate stands for no date.
    struct Case {
        const char *archiveDigits;
        const char *importText;
        QDate expected;
    };
    // Rejected: February 30, a two-digit year, month 13 and an empty entry. Accepted: December 13,
    // and February 29 of leap year 2024.
    const Case cases[] = {
        {"02302024", "02/30/2024", {}},
        {"010520", "01/05/20__", {}},
        {"13052024", "13/05/2024", {}},
        {"12132024", "12/13/2024", QDate(2024, 12, 13)},
        {"02292024", "02/29/2024", QDate(2024, 2, 29)},
        {"", "__/__/____", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.importText);
        const auto fromDigits = transactions::ArchiveDateFromDigits(QString::fromLatin1(c.archiveDigits));
        const auto fromText = transactions::ImportDateFromText(QString::fromLatin1(c.importText));
        EXPECT_EQ(fromDigits.value_or(QDate()), c.expected);
        EXPECT_EQ(fromText.value_or(QDate()), c.expected);
    }
    // NumericDateOf packs a date as yyyymmdd: 2024-12-13 gives 20241213.
    EXPECT_EQ(vb::NumericDateOf(QDate(2024, 12, 13)), 20241213);
}

TEST_F(ArchiveTest, FolderWithAnApostrophe)
{
    const QString folder = dir.filePath(QStringLiteral("O'Brien's fuel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::rename(path(kTrans), folder + QStringLiteral("/Trans.mdb")));
    // Moves the program folder to one whose name contains apostrophes, so every file the move uses
    // lives under that path.
    files::setProgramFolder(folder);
    TransRow r = row("0001", "03/15/2024", 20240315);
    addRow(r, QStringLiteral("O'Brien's fuel/Trans.mdb"));
    ArchiveCutoff = 20240315;
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    EXPECT_EQ(numbers(QStringLiteral("O'Brien's fuel/archive.mdb")), QStringList{"0001"});
    EXPECT_EQ(transactions::ImportFromArchive(20240101), ArchiveResult::Moved);
    EXPECT_EQ(numbers(QStringLiteral("O'Brien's fuel/Trans.mdb")), QStringList{"0001"});
}

TEST_F(ArchiveTest, MissingTransMdbIsNeverCreated)
{
    // Trans.mdb is missing at the start. The run must fail on opening it and create neither
    // Trans.mdb nor archive.mdb.
    QFile::remove(path(kTrans));
    ArchiveCutoff = 20240315;
    EXPECT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Failed);
    EXPECT_FALSE(files::exists(path(kTrans)));
    EXPECT_FALSE(files::exists(path(kArchive)));
    EXPECT_TRUE(boxes.fake.boxes.back().text.startsWith(QStringLiteral("Error Opening Trans.mdb - ")));
}

// ---- Killed at any instant --------------------------------------------------

// A child process runs the work and is killed at one SQLite write, sync or
// delete, or at one file step, in turn; what it leaves must hold each
// transaction and reading once, unchanged, with Trans.mdb in place, and the
// next run must finish the work. The points are dealt out to kKillShards
// cases, so that the suites' runner can run them side by side; together they
// kill at every point.
constexpr int kKillShards = 4;

// The parameter is this case's shard, from 0 to kKillShards - 1.
class ArchiveKillTest : public ArchiveTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        // Installs the VFS that counts SQLite file operations and can kill the process at a chosen
        // one.
        testsupport::installKillingVfs(true);
    }

    // Runs work in a child that is killed by `arm`; returns whether it was killed.
    template <typename Arm, typename Work>
    bool runKilled(const Arm &arm, const Work &work)
    {
        // The child arms the kill and runs the work. If it is not killed, it leaves through _exit,
        // so no gtest teardown or static destructor of the copied parent state runs in it.
        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            arm();
            work();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Only death by SIGKILL counts as killed. A child whose armed point was never reached
        // exits normally and returns false.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The files of the program folder back to the saved start.
    void restore(const QString &saved)
    {
        // Removes every file, hidden ones included (such as leftover journals), before copying
        // back the saved ones. Subfolders are not touched.
        for (const QFileInfo &f : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
            QFile::remove(f.filePath());
        for (const QString &name : QDir(saved).entryList(QDir::Files))
            QFile::copy(saved + QLatin1Char('/') + name, path(name));
    }

    // After a kill, or after the finishing run, Trans.mdb must exist and the two files together
    // must hold every starting transaction and reading exactly once.
    void expectWhole(const QStringList &transactionsBefore, const QStringList &readingsBefore)
    {
        ASSERT_TRUE(files::exists(path(kTrans)));
        EXPECT_EQ(sorted(allTransactions()), transactionsBefore);
        EXPECT_EQ(sorted(allReadings()), readingsBefore);
    }

    // Kills `work` at each counted operation and at each named step, checks
    // what is left, and runs `finish` to complete the work.
    void killEverywhere(const std::function<void()> &work, const std::function<void()> &finish,
                        const QStringList &expectedTrans, const QStringList &expectedArchive)
    {
        // A copy of the starting folder, restored before each kill point.
        QTemporaryDir saved;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::copy(path(name), saved.filePath(name));
        const QStringList transactionsBefore = sorted(allTransactions());
        const QStringList readingsBefore = sorted(allReadings());

        // A first run in this process arms no kill, so fileOperations() then gives the number of
        // operations the work makes.
        testsupport::killAtFileOperation(0);
        work();
        const int operations = testsupport::fileOperations();
        // More than 20 operations shows that the VFS is counting.
        ASSERT_GT(operations, 20);

        const QStringList steps{"archive written", "archive named", "backup written", "backup named", "appended",
                                "moved"};
        const std::vector<files::ReplaceStep> replaceSteps{files::ReplaceStep::Check, files::ReplaceStep::Backup,
                                                           files::ReplaceStep::Install};
        // One kill point per counted operation, then one per named step, then one per replace
        // step. For example, 100 operations give 109 points, and shard 1 takes points 1, 5, 9 and
        // so on.
        const int points = operations + int(steps.size()) + int(replaceSteps.size());
        int killed = 0;
        int operationsHere = 0;
        for (int i = 1; i <= points; ++i) {
            if (i % kKillShards != GetParam())
                continue;
            // Counts this shard's points that are counted operations. Each of these must end in a
            // kill, while a named step need not be reached by the work in question.
            operationsHere += i <= operations ? 1 : 0;
            SCOPED_TRACE(i);
            // The previous point finished the work, so the folder is put back to its start first.
            restore(saved.path());
            const bool wasKilled = runKilled(
                [&] {
                    if (i <= operations) {
                        testsupport::killAtFileOperation(i);
                    } else if (i <= operations + steps.size()) {
                        // Points after the counted operations map to the named steps in order:
                        // operations + 1 is "archive written".
                        const QString step = steps[i - operations - 1];
                        transactions::SetArchiveFaultHook([step](const QString &point) {
                            if (point == step)
                                ::kill(::getpid(), SIGKILL);
                        });
                    } else {
                        // The last three points map to the replace steps Check, Backup and
                        // Install.
                        const files::ReplaceStep step = replaceSteps[size_t(i - operations - steps.size() - 1)];
                        files::setReplaceInterruption([step](files::ReplaceStep reached) {
                            if (reached == step)
                                ::kill(::getpid(), SIGKILL);
                        });
                    }
                },
                work);
            killed += wasKilled ? 1 : 0;
            expectWhole(transactionsBefore, readingsBefore);
            // Runs the work again here, without a kill armed, to show that the next run completes
            // what the killed one left.
            finish();
            EXPECT_EQ(numbers(kTrans), expectedTrans);
            EXPECT_EQ(numbers(kArchive), expectedArchive);
            expectWhole(transactionsBefore, readingsBefore);
            // Stops at the first failing point instead of repeating the same failure at every
            // later point.
            if (HasFailure())
                break;
        }
        // Every counted operation in this shard must have killed the child, which shows the kill
        // points were reached.
        EXPECT_GE(killed, operationsHere);
    }
};

TEST_P(ArchiveKillTest, ArchivingLosesAndDoublesNothing)
{
    addFixture();
    // Each run archives transactions and then readings, so kills land in both moves and in the
    // steps between them.
    const auto work = [] {
        transactions::ArchiveTransactions();
        transactions::ArchiveTotalizer();
    };
    killEverywhere(work, work, QStringList{"0003"}, QStringList{"0001", "0002", "0004"});
    // Besides the transactions, the readings also end where a clean run leaves them: only 00:00:01
    // remains in Trans.mdb.
    EXPECT_EQ(readingTimes(kTrans), QStringList{"2024-03-15 00:00:01"});
}

TEST_P(ArchiveKillTest, ImportLosesAndDoublesNothing)
{
    addFixture();
    // Archiving happens before the kill loop, so the saved starting folder already holds the
    // filled archive.
    ASSERT_EQ(transactions::ArchiveTransactions(), ArchiveResult::Moved);
    ASSERT_EQ(transactions::ArchiveTotalizer(), ArchiveResult::Moved);
    const auto work = [] { transactions::ImportFromArchive(20240315); };
    killEverywhere(work, work, QStringList{"0001", "0003"}, QStringList{"0002", "0004"});
}

// One instance per shard. Together, the four shards cover every kill point once.
INSTANTIATE_TEST_SUITE_P(Points, ArchiveKillTest, ::testing::Range(0, kKillShards));
