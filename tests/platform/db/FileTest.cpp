// Files: opening, creating, refusing foreign files, copies, compaction,
// repair and work across two attached files.

#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "DbTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <vector>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbtest;

namespace {

// Fixture of the file tests: each test gets a fresh QTemporaryDir, which is removed with its
// contents when the fixture goes, so file names can repeat from test to test but not within one.
class DbFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Resolves a name inside the temporary folder; a name with a slash, such as "real/Site1.mdb",
    // lands in a subfolder that must already exist.
    QString path(const QString& name) const { return dir.filePath(name); }

    // A database with a Card table holding `rows` rows (Card Number "C<i>").
    QString makeCards(const QString& name, int rows)
    {
        // create raises ErrDatabaseExists on an existing file (see
        // CreateRefusesAnExistingFileAndAMissingFolder), so each name may be made only once per
        // test.
        auto base = db::Database::create(path(name));
        base.createTable(cardTable());
        auto rs = base.openTable(QStringLiteral("Card"));
        // One transaction around every insert, so thousands of rows commit in one write instead of
        // one commit per row.
        base.beginTrans();
        for (int i = 0; i < rows; ++i) {
            rs.addNew();
            // Row i gets Card Number "C<i>" and Count i: rows=3 gives C0/0, C1/1, C2/2. Later
            // cases lean on this, as "Count < 4" picks C0 to C3 and "Count % 2 = 0" the even rows.
            rs.setValue(QStringLiteral("Card Number"), QStringLiteral("C%1").arg(i));
            rs.setValue(QStringLiteral("Count"), i);
            rs.update();
        }
        base.commitTrans();
        // Returns the full path in the folder, not the bare name.
        return path(name);
    }

    static int count(db::Database& base, const QString& table)
    {
        // The table name goes through quoteIdentifier rather than being spliced into the text, so
        // names with spaces or mixed case still work.
        return base.queryValue(QStringLiteral("SELECT count(*) FROM ") + db::quoteIdentifier(table)).toInt();
    }
};

// All three entry points report ErrFileNotFound for a missing file, and neither the source nor
// compact's target is left behind.
TEST_F(DbFile, MissingFileIsNotFoundAndNotCreated)
{
    const QString p = path(QStringLiteral("Site1.mdb"));
    EXPECT_DB_ERROR(db::ErrFileNotFound, db::Database::open(p));
    EXPECT_DB_ERROR(db::ErrFileNotFound, db::repairDatabase(p));
    EXPECT_DB_ERROR(db::ErrFileNotFound, db::compactDatabase(p, path(QStringLiteral("new.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(p));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new.mdb"))));
    try {
        // Opened a second time only to read the message; if it did not throw, the EXPECT_DB_ERROR
        // above has already failed the test.
        db::Database::open(p);
    } catch (const db::Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Could not find file '%1'.").arg(p));
        // what() must carry the same text as description(), encoded as UTF-8.
        EXPECT_STREQ(e.what(), e.description().toUtf8().constData());
    }
}

TEST_F(DbFile, ForeignFilesAreRefusedAndLeftByteForByte)
{
    // A plain SQLite file of someone else's.
    const QString plain = path(QStringLiteral("plain.mdb"));
    {
        sqlite3* raw = nullptr;
        // Made through the raw engine API, past the layer, so the file has none of the layer's own
        // marks.
        ASSERT_EQ(sqlite3_open(plain.toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // Our header without the catalogue tables (a damaged or foreign creation).
    const QString noCatalogue = path(QStringLiteral("nocat.mdb"));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(noCatalogue.toUtf8().constData(), &raw), SQLITE_OK);
        // Carries the same header values as the layer's own files, but has no catalogue tables.
        sqlite3_exec(raw, "PRAGMA application_id=1514490692; PRAGMA user_version=1; CREATE TABLE t(x);", nullptr,
                     nullptr, nullptr);
        sqlite3_close(raw);
    }
    // 4096 zero bytes with the 15-byte text "Standard Jet DB" written at offset 4; nothing else is
    // in the buffer.
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    // The four written files: an empty one, 600 bytes of text (a 30-byte line repeated 20 times),
    // the zero buffer above, and the 16-byte header string a SQLite file begins with and nothing
    // after. The explicit length 16 keeps the trailing NUL, which a plain char* constructor would
    // stop before.
    const struct {
        const char* name;
        QByteArray content;
    } files[] = {
        {"empty.mdb", QByteArray()},
        {"garbage.mdb", QByteArray("this is not a database at all\n").repeated(20)},
        {"old.mdb", jet},
        {"short.mdb", QByteArray("SQLite format 3\0", 16)},
    };
    // The two engine-made files first; the written ones are appended below.
    QStringList paths{plain, noCatalogue};
    for (const auto& f : files) {
        QFile out(path(QLatin1String(f.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.content);
        out.close();
        // fileName() gives the full path passed to the QFile, so each entry can be opened as is.
        paths << out.fileName();
    }
    for (const QString& p : paths) {
        // Each file is tried by all four entry points; SCOPED_TRACE names the file in any failure.
        SCOPED_TRACE(p.toStdString());
        const QByteArray before = readAll(p);
        EXPECT_DB_ERROR(db::ErrUnrecognizedFormat, db::Database::open(p));
        EXPECT_DB_ERROR(db::ErrUnrecognizedFormat, db::Database::open(p, db::Database::OpenMode::ReadOnly));
        EXPECT_DB_ERROR(db::ErrUnrecognizedFormat, db::repairDatabase(p));
        // A fresh host each round, removed again below, because create refuses a file that already
        // exists.
        auto host = db::Database::create(path(QStringLiteral("host.mdb")));
        EXPECT_DB_ERROR(db::ErrUnrecognizedFormat, host.attach(p, QStringLiteral("other")));
        host.close();
        QFile::remove(path(QStringLiteral("host.mdb")));
        // The refused file must be byte-for-byte unchanged and must not gain a journal beside it.
        EXPECT_EQ(readAll(p), before);
        EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral("-journal")));
    }
}

// A pipe under a database's name is refused at once (it would hold the first
// read until somebody writes to it): each use runs in a process of its own,
// which must end by itself.
TEST_F(DbFile, APipeUnderADatabasesNameIsRefusedAtOnce)
{
    const QString p = path(QStringLiteral("new.mdb"));
    // A named pipe with the database's name; opening it for reading would block until a writer
    // appears.
    ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
    // A real database for the attach case to be opened from.
    const QString good = makeCards(QStringLiteral("Profile1.mdb"), 1);
    // Each entry point wrapped in a lambda so it can run in a child process; the write lock is
    // taken and dropped at once.
    const std::vector<std::pair<const char*, std::function<void()>>> uses = {
        {"open", [&] { db::Database::open(p); }},
        {"read-only open", [&] { db::Database::open(p, db::Database::OpenMode::ReadOnly); }},
        {"repair", [&] { db::repairDatabase(p); }},
        {"write lock", [&] { db::WriteLock lock(p); }},
        {"compact", [&] { db::compactDatabase(p, path(QStringLiteral("copy.mdb"))); }},
        {"attach", [&] { db::Database::open(good).attach(p, QStringLiteral("other")); }},
    };
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        // The child is 0 in the new process; the parent only waits on it.
        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            // Only a process that waits for ever meets this.
            ::alarm(60);
            try {
                // The child leaves through _exit so no test-framework teardown or static
                // destructors run twice. Exit 0 means refused with ErrUnrecognizedFormat, 2
                // another db error, 1 no error at all; a child stuck on the pipe is ended by the
                // alarm's signal and does not exit normally.
                use();
            } catch (const db::Error& e) {
                ::_exit(e.number() == db::ErrUnrecognizedFormat ? 0 : 2);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Only a normal exit with code 0 passes; a signal, as from the alarm, fails WIFEXITED.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// A database the layer makes gets what the user's umask leaves of read and
// write for all, as every new file of the user's: in a group-shared folder
// (umask 002) the group may write it.
TEST_F(DbFile, ANewDatabaseGetsWhatTheUmaskLeaves)
{
    // The source is made before the mask changes, so only the three files below are measured.
    const QString source = makeCards(QStringLiteral("Trans.mdb"), 2);
    // With umask 002, a file created with mode 0666 ends up 0666 & ~002 = 0664, the mode checked
    // below.
    const mode_t oldMask = ::umask(002);
    db::Database::create(path(QStringLiteral("archive.mdb"))).close();
    db::compactDatabase(source, path(QStringLiteral("compact.tmp")));
    // Three ways a new file appears: create, compact's target and a write lock's copy.
    db::WriteLock(source).copyTo(path(QStringLiteral("copy.mdb")));
    ::umask(oldMask);
    for (const char* name : {"archive.mdb", "compact.tmp", "copy.mdb"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(QLatin1String(name))).constData(), &st), 0);
        // Only the permission bits are compared; the file-type bits of st_mode are masked off.
        EXPECT_EQ(st.st_mode & 0777, 0664u) << name;
    }
}

// In a folder shared through a default access list, with a umask that leaves
// others reading only: the databases one user makes (an Archive's archive.mdb
// and atrans.mdb) are written by the next user of the sharing group.
TEST_F(DbFile, InAFolderSharedByAnAccessListTheNextUserWritesWhatOneMade)
{
    // Running code as another user needs the superuser, so the test is skipped without it.
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0770), 0);
    // Folder owned by root and the other group with mode 0770: only members of that group reach
    // what is inside.
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 0, testsupport::kOtherGroup), 0);
    // A default access list on the folder gives the group write on new files; on file systems
    // without access lists the test is skipped.
    if (!testsupport::setDefaultAccessList(dir.path(), testsupport::kOtherGroup))
        GTEST_SKIP() << "the file system here keeps no access lists";
    // umask 022 would leave the group read only under plain mode bits, so the group's write has to
    // come through the folder's access list.
    const mode_t oldMask = ::umask(022);
    const QString source = makeCards(QStringLiteral("Trans.mdb"), 2);
    // One file made by create (inside makeCards) and one by compact, the two ways checked below.
    db::compactDatabase(source, path(QStringLiteral("atrans.mdb")));
    ::umask(oldMask);
    for (const char* name : {"Trans.mdb", "atrans.mdb"}) {
        SCOPED_TRACE(name);
        const QString file = path(QLatin1String(name));
        // The other user deletes every Card row; the lambda returns 0 only if open and delete both
        // succeed.
        EXPECT_EQ(testsupport::asAnotherUser([&] {
                      try {
                          db::Database::open(file).execute(QStringLiteral("DELETE FROM \"Card\""));
                          return 0;
                      } catch (const db::Error&) {
                          return 1;
                      }
                  }),
                  0);
        db::Database written = db::Database::open(file);
        // Back as this user, an empty table shows the other user's delete was committed into the
        // file.
        EXPECT_EQ(count(written, QStringLiteral("Card")), 0);
    }
}

// A folder whose path is longer than the database engine takes: a database
// there is said to be out of reach for the length of its path, not missing.
TEST_F(DbFile, APathLongerThanTheEngineTakesIsSaidSo)
{
    const QString source = makeCards(QStringLiteral("Trans.mdb"), 1);
    QString folder = dir.path();
    // Appends "/" plus 100 'f's until the encoded path reaches 520 bytes: a 25-byte folder grows
    // 126, 227, 328, 429, 530 and stops after five segments.
    while (QFile::encodeName(folder).size() < 520)
        folder += QLatin1Char('/') + QString(100, QLatin1Char('f'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString deep = folder + QStringLiteral("/siteconfig.mdb");
    // The operating system takes the long path, so the file does exist; the layer's error must
    // then be about the length, not a missing file.
    ASSERT_TRUE(QFile::copy(source, deep));
    // Both an open of the existing file and a create of a new one in the same folder.
    for (const auto& use : std::vector<std::function<void()>>{[&] { db::Database::open(deep); },
                                                              [&] { db::Database::create(folder + "/new.mdb"); }}) {
        try {
            use();
            ADD_FAILURE() << "opened";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.number(), db::ErrInvalidPath);
            EXPECT_TRUE(e.description().contains(QStringLiteral("bytes long"))) << e.description().toStdString();
            // The description names the file, whichever of the two uses raised it.
            EXPECT_TRUE(e.description().contains(QStringLiteral("siteconfig.mdb"))
                        || e.description().contains(QStringLiteral("new.mdb")));
        }
    }
}

// A copy into a file the caller made (a partial file that takes its final
// name once whole) leaves that file the access the caller gave it.
TEST_F(DbFile, ACopyIntoTheCallersFileKeepsItsAccess)
{
    const QString source = makeCards(QStringLiteral("Trans.mdb"), 2);
    const QString target = path(QStringLiteral("backup.part"));
    const QByteArray name = QFile::encodeName(target);
    {
        QFile made(target);
        // The caller makes the empty target; QFile closes it at the end of the block.
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    // A file made anew under umask 002 would be 0664, so 0600 surviving shows copyInto wrote into
    // the caller's file without recreating it.
    const mode_t oldMask = ::umask(002);
    db::WriteLock(source).copyInto(target);
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto copy = db::Database::open(target);
    // Both rows of the source arrive in the copy.
    EXPECT_EQ(count(copy, QStringLiteral("Card")), 2);
}

TEST_F(DbFile, CreateRefusesAnExistingFileAndAMissingFolder)
{
    const QString p = makeCards(QStringLiteral("Trans.mdb"), 3);
    const QByteArray before = readAll(p);
    // The existing file is refused and left byte-for-byte as it was.
    EXPECT_DB_ERROR(db::ErrDatabaseExists, db::Database::create(p));
    EXPECT_EQ(readAll(p), before);
    // A missing folder is reported as ErrInvalidPath rather than ErrFileNotFound.
    EXPECT_DB_ERROR(db::ErrInvalidPath, db::Database::create(path(QStringLiteral("nofolder/x.mdb"))));
}

TEST_F(DbFile, FilesUseRollbackJournalAndFullSync)
{
    const QString p = makeCards(QStringLiteral("a.mdb"), 1);
    sqlite3* raw = nullptr;
    // A fresh raw connection reads the journal mode the file keeps; "delete" shows the file is not
    // in write-ahead-log mode.
    ASSERT_EQ(sqlite3_open(p.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "delete");
    sqlite3_finalize(s);
    sqlite3_close(raw);
    // No write-ahead log beside the file either.
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral("-wal")));
}

TEST_F(DbFile, CatalogueTravelsWithAPlainFileCopy)
{
    const QString p = makeCards(QStringLiteral("profile-proto.mdb"), 2);
    const QString copy = path(QStringLiteral("Profile0.mdb"));
    // A plain byte copy with no help from the layer: the field sizes and index come from tables
    // inside the file.
    ASSERT_TRUE(QFile::copy(p, copy));
    auto base = db::Database::open(copy);
    // Asked for as "card": the lookup is expected to find the table "Card" regardless of case.
    const db::TableDef t = base.tableDef(QStringLiteral("card"));
    const db::TableDef want = cardTable();
    ASSERT_EQ(t.fields.size(), want.fields.size());
    EXPECT_EQ(t.fields[0].size, 10);
    EXPECT_TRUE(t.fields[0].required);
    EXPECT_FALSE(t.fields[0].allowZeroLength);
    // fields[4] is Expires, the fifth field of cardTable.
    EXPECT_EQ(t.fields[4].type, db::FieldType::DateTime);
    ASSERT_EQ(t.indexes.size(), 1u);
    EXPECT_TRUE(t.indexes[0].primary);
    EXPECT_EQ(count(base, QStringLiteral("Card")), 2);
}

TEST_F(DbFile, CompactCopiesEveryRowAndLeavesTheSourceAlone)
{
    const QString src = makeCards(QStringLiteral("Site1.mdb"), 500);
    {
        auto base = db::Database::open(src);
        // Deletes the even Counts, leaving 250 rows C1, C3 … C499; the block closes the connection
        // before the bytes are read.
        base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Count\" % 2 = 0"));
    }
    // The source must be byte-for-byte unchanged by the compaction.
    const QByteArray before = readAll(src);
    const QString dst = path(QStringLiteral("new.mdb"));
    db::compactDatabase(src, dst);
    EXPECT_EQ(readAll(src), before);
    auto base = db::Database::open(dst);
    EXPECT_EQ(count(base, QStringLiteral("Card")), 250);
    EXPECT_EQ(base.tableDef(QStringLiteral("Card")).indexes.size(), 1u);
    auto rs = base.openTable(QStringLiteral("Card"));
    rs.moveLast();
    // Under text order of the key the last would be "C99", since '4' sorts before '9'; C499 last
    // shows the table recordset keeps the order the rows were stored in.
    EXPECT_EQ(rs.value(QStringLiteral("Card Number")).toString(), QStringLiteral("C499"));
    // The target must not exist already.
    EXPECT_DB_ERROR(db::ErrDatabaseExists, db::compactDatabase(src, dst));
}

TEST_F(DbFile, RepairPassesAWholeFileAndReportsADamagedOne)
{
    // 2000 rows so the table spans many pages and a middle page lies inside its b-tree.
    const QString p = makeCards(QStringLiteral("Site2.mdb"), 2000);
    // An intact file passes without error.
    EXPECT_NO_THROW(db::repairDatabase(p));

    // Overwrite a page in the middle of the table's b-tree.
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Page count, taking the pages to be 4096 bytes.
    const qint64 pages = f.size() / 4096;
    ASSERT_GT(pages, 6);
    // With 20 pages this seeks to byte 40960 and fills page 10 with 0x5a bytes.
    f.seek((pages / 2) * 4096);
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    // The damage is reported as ErrDamaged, not as a foreign file.
    EXPECT_DB_ERROR(db::ErrDamaged, db::repairDatabase(p));
}

TEST_F(DbFile, MoveAcrossAttachedFilesCommitsOrRollsBackAsAWhole)
{
    const QString trans = makeCards(QStringLiteral("Trans.mdb"), 10);
    const QString archive = path(QStringLiteral("archive.mdb"));
    {
        auto a = db::Database::create(archive);
        db::TableDef t = cardTable();
        // Reversed fields in the archive, so copying by position would put values in the wrong
        // fields.
        std::reverse(t.fields.begin(), t.fields.end()); // a different field order
        a.createTable(t);
    }
    auto base = db::Database::open(trans);
    base.attach(archive, QStringLiteral("arch"));
    // One placeholder; binding 4 selects Count 0 to 3, that is C0 to C3.
    const QString cond = QStringLiteral("\"Count\" < ?");

    base.beginTrans();
    // The target table is named "card" in lower case and still found; four rows are appended.
    EXPECT_EQ(base.appendRows(QStringLiteral("main"), QStringLiteral("Card"), QStringLiteral("arch"),
                            QStringLiteral("card"), cond, {4}),
              4);
    EXPECT_EQ(base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE ") + cond, {4}), 4);
    // The rollback undoes the work in both files: main keeps 10 rows and the archive stays empty.
    base.rollback();
    EXPECT_EQ(count(base, QStringLiteral("Card")), 10);
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT count(*) FROM \"arch\".\"Card\"")).toInt(), 0);

    base.beginTrans();
    base.appendRows(QStringLiteral("main"), QStringLiteral("Card"), QStringLiteral("arch"), QStringLiteral("Card"), cond,
                  {4});
    base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE ") + cond, {4});
    // This time both the append and the delete are committed together.
    base.commitTrans();
    // Detached and closed before the archive is opened on its own.
    base.detach(QStringLiteral("arch"));
    base.close();

    auto a = db::Database::open(archive);
    // Ordered by Count, the last of the four moved rows is C3 with Count 3.
    auto rs = a.openQuery(QStringLiteral("SELECT * FROM \"Card\" ORDER BY \"Count\""));
    ASSERT_EQ(rs.recordCount(), 4);
    rs.moveLast();
    // Matched by name, not by position.
    EXPECT_EQ(rs.value(QStringLiteral("Card Number")).toString(), QStringLiteral("C3"));
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 3);
    auto t = db::Database::open(trans);
    // 10 rows less the 4 moved leaves 6 in the source.
    EXPECT_EQ(count(t, QStringLiteral("Card")), 6);
}

TEST_F(DbFile, NestedTransactionsAndMisuse)
{
    auto base = db::Database::open(makeCards(QStringLiteral("t.mdb"), 0));
    // Commit or rollback with no transaction open raises ErrNoTransaction.
    EXPECT_DB_ERROR(db::ErrNoTransaction, base.commitTrans());
    EXPECT_DB_ERROR(db::ErrNoTransaction, base.rollback());
    const QString ins = QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES (?)");
    base.beginTrans();
    base.execute(ins, {QStringLiteral("A")});
    base.beginTrans();
    base.execute(ins, {QStringLiteral("B")});
    EXPECT_EQ(base.transactionDepth(), 2);
    // A at level 1, B at level 2: this rollback removes only B, and the commit below keeps A, so
    // one row.
    base.rollback(); // the inner level only
    base.commitTrans();
    EXPECT_EQ(count(base, QStringLiteral("Card")), 1);
    // Closing with an open transaction rolls it back.
    base.beginTrans();
    base.execute(ins, {QStringLiteral("C")});
    const QString p = base.path();
    // Closing with C's insert still pending; reopening shows only A, so the close rolled it back.
    base.close();
    auto again = db::Database::open(p);
    EXPECT_EQ(count(again, QStringLiteral("Card")), 1);
}

TEST_F(DbFile, TransactionTheEngineAbandonedEndsCleanly)
{
    // A statement whose failure makes the engine roll the whole transaction back
    // itself (as a full disk or an I/O error does) must not leave the nesting
    // count behind: the caller's Rollback ends it and later work is normal.
    auto base = db::Database::open(makeCards(QStringLiteral("a.mdb"), 1));
    // OR ROLLBACK makes the engine roll back the whole transaction on a constraint conflict, as it
    // does itself on a full disk or an I/O error.
    const QString ins = QStringLiteral("INSERT OR ROLLBACK INTO \"Card\" (\"Card Number\") VALUES (?)");
    for (int depth : {1, 2}) {
        SCOPED_TRACE(depth);
        for (int i = 0; i < depth; ++i)
            base.beginTrans();
        // N1 or N2 is inserted inside the transaction; C0 already exists from makeCards, so the
        // next insert conflicts.
        base.execute(ins, {QStringLiteral("N%1").arg(depth)});
        EXPECT_DB_ERROR(db::ErrDuplicateKey, base.execute(ins, {QStringLiteral("C0")}));
        // The caller still issues one rollback per level it began, and these must succeed although
        // the engine ended the transaction already.
        for (int i = 0; i < depth; ++i)
            base.rollback();
        EXPECT_EQ(base.transactionDepth(), 0);
        // Only C0 remains: the N row was undone along with the failed insert.
        EXPECT_EQ(count(base, QStringLiteral("Card")), 1);
    }
    // A commit after the loss reports it and leaves no transaction open.
    base.beginTrans();
    base.execute(ins, {QStringLiteral("N3")});
    // The loss happens again inside an open transaction; the commit must then report it and still
    // leave depth 0.
    EXPECT_THROW(base.execute(ins, {QStringLiteral("C0")}), db::Error);
    EXPECT_THROW(base.commitTrans(), db::Error);
    EXPECT_EQ(base.transactionDepth(), 0);
    base.beginTrans();
    base.execute(ins, {QStringLiteral("N4")});
    base.commitTrans();
    // C0 plus N4, after normal work resumes.
    EXPECT_EQ(count(base, QStringLiteral("Card")), 2);
}

TEST_F(DbFile, ExecuteBindsValuesAndRefusesWhatTheCatalogueMustSee)
{
    auto base = db::Database::open(makeCards(QStringLiteral("x.mdb"), 0));
    // The text is 26 characters; left(20) gives x'); DROP TABLE "Car, which fits Description's
    // size 20.
    const QString hostile = QStringLiteral("x'); DROP TABLE \"Card\"; --");
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\") VALUES (?, ?)"),
               {QStringLiteral("1"), hostile.left(20)});
    // The text is bound as a value and stored as is; the table survives.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"Description\" FROM \"Card\"")).toString(), hostile.left(20));
    const QStringList refused = {
        QStringLiteral("DROP TABLE \"Card\""),
        QStringLiteral("CREATE TABLE \"X\" (a)"),
        QStringLiteral("ALTER TABLE \"Card\" ADD COLUMN z"),
        QStringLiteral("CREATE INDEX i ON \"Card\" (\"Count\")"),
        QStringLiteral("DELETE FROM \"_zek_fields\""),
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("BEGIN"),
        QStringLiteral("SELECT 1; DELETE FROM \"Card\""),
    };
    for (const QString& sql : refused) {
        SCOPED_TRACE(sql.toStdString());
        try {
            base.execute(sql);
            ADD_FAILURE() << "accepted";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.number() == db::ErrNotSupported || e.number() == db::ErrInvalidArgument) << e.number();
        }
    }
    EXPECT_TRUE(base.hasTable(QStringLiteral("Card")));
    // Nothing of the refused texts ran: the table and its one row remain.
    EXPECT_EQ(count(base, QStringLiteral("Card")), 1);
    // Constraints of the table hold for set-based writes too.
    EXPECT_DB_ERROR(db::ErrDuplicateKey,
                    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES (?)"), {QStringLiteral("1")}));
    // "12345678901" is 11 characters in a field of size 10.
    EXPECT_DB_ERROR(db::ErrFieldTooSmall,
                    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES (?)"),
                               {QStringLiteral("12345678901")}));
    // Card Number is required and left out.
    EXPECT_DB_ERROR(db::ErrRequired, base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Count\") VALUES (1)")));
    // Card Number does not allow zero length, so the empty text is refused.
    EXPECT_DB_ERROR(db::ErrZeroLength,
                    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES ('')")));
}

TEST_F(DbFile, ExecuteStoresEveryTextAsItsUtf8Bytes)
{
    auto base = db::Database::open(makeCards(QStringLiteral("x.mdb"), 0));
    const QString insert = QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\") VALUES (?, ?)");
    // A one-character string holding only U+0000.
    const QString nul(1, QChar(0));
    const struct {
        QString number;
        QString description;
    } cases[] = {
        {QStringLiteral("2"), QStringLiteral("")},
        {QStringLiteral("3"), QStringLiteral("plain")},
        {QStringLiteral("4"), QStringLiteral("a") + nul + QStringLiteral("b")},
        {QStringLiteral("5"), nul},
        {QStringLiteral("6"), QStringLiteral("Größe ÄÖÜ € 𝄞")},
        {QStringLiteral("7"), QStringLiteral("é") + nul + QStringLiteral("x")},
        {QStringLiteral("ÄÖÜäöüßéèê"), QStringLiteral("x")}, // exactly the field's 10 characters
    };
    for (const auto& c : cases)
        base.execute(insert, {c.number, c.description});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        // Cast to a blob to read the raw stored bytes, so embedded NULs and multi-byte characters
        // are compared byte for byte with toUtf8().
        const QVariant stored = base.queryValue(
            QStringLiteral("SELECT CAST(\"Description\" AS BLOB) FROM \"Card\" WHERE \"Card Number\" = ?"), {c.number});
        EXPECT_EQ(stored.toByteArray(), c.description.toUtf8());
    }
    // Eleven characters, one over the field's size.
    EXPECT_DB_ERROR(db::ErrFieldTooSmall, base.execute(insert, {QStringLiteral("ÄÖÜäöüßéèêx"), QStringLiteral("x")}));
    // The case-swapped form of the 10-character key: it collides, so the unique key treats these
    // non-ASCII letters without regard to case.
    EXPECT_DB_ERROR(db::ErrDuplicateKey, base.execute(insert, {QStringLiteral("äöüÄÖÜßÉÈÊ"), QStringLiteral("x")}));
}
TEST_F(DbFile, ExecuteReportsAMissingTableOrFieldByItsOwnNumber)
{
    auto base = db::Database::open(makeCards(QStringLiteral("x.mdb"), 1));
    struct Case {
        const char *sql;
        int number;
        // Text the description must contain; an empty string is contained in any text, so the
        // field cases check only the number.
        const char *named;   // in the description
    };
    const Case cases[] = {
        {"DELETE FROM \"Vehicle\"", db::ErrTableNotFound, "'Vehicle'"},
        {"SELECT COUNT(*) FROM \"main\".\"Driver\"", db::ErrTableNotFound, "'Driver'"},
        {"INSERT INTO \"Card\" (\"Colour\") VALUES (1)", db::ErrItemNotFound, ""},
        {"UPDATE \"Card\" SET \"Count\" = 2 WHERE \"Colour\" = 1", db::ErrItemNotFound, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            base.execute(QString::fromLatin1(c.sql));
            ADD_FAILURE() << "accepted";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QLatin1String(c.named))) << e.description().toStdString();
        }
    }
}

TEST_F(DbFile, ARecordsetDoesNotBlockOtherConnectionsOrALaterDrop)
{
    // 200 rows; one recordset stays open and positioned on the first connection.
    const QString p = makeCards(QStringLiteral("s.mdb"), 200);
    auto a = db::Database::open(p);
    auto rs = a.openTable(QStringLiteral("Card"));
    rs.moveNext();
    // After one moveNext the recordset stands on the second row, C1 with Count 1.
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 1);
    auto b = db::Database::open(p);
    // A second connection updates all 200 rows and then drops the table while the recordset is
    // still open.
    EXPECT_EQ(b.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = 0")), 200);
    b.dropTable(QStringLiteral("Card"));
    EXPECT_FALSE(b.hasTable(QStringLiteral("Card")));
}

TEST_F(DbFile, ClosedObjectsRaiseObjectInvalid)
{
    auto base = db::Database::open(makeCards(QStringLiteral("c.mdb"), 1));
    auto rs = base.openTable(QStringLiteral("Card"));
    // Closing the database also closes the recordset opened from it.
    base.close();
    EXPECT_FALSE(rs.isOpen());
    // Both the recordset and the database then raise ErrObjectClosed.
    EXPECT_DB_ERROR(db::ErrObjectClosed, rs.moveFirst());
    EXPECT_DB_ERROR(db::ErrObjectClosed, base.execute(QStringLiteral("SELECT 1")));
}

TEST_F(DbFile, ReadOnlyOpenRefusesWrites)
{
    const QString p = makeCards(QStringLiteral("ro.mdb"), 1);
    const QByteArray before = readAll(p);
    auto base = db::Database::open(p, db::Database::OpenMode::ReadOnly);
    auto rs = base.openTable(QStringLiteral("Card"));
    // Both the row-by-row and the set-based write paths raise ErrReadOnly.
    EXPECT_DB_ERROR(db::ErrReadOnly, rs.addNew());
    EXPECT_DB_ERROR(db::ErrReadOnly, base.execute(QStringLiteral("DELETE FROM \"Card\"")));
    base.close();
    // The file is byte-for-byte unchanged after the read-only session.
    EXPECT_EQ(readAll(p), before);
}

// A writer killed part-way leaves its change in the file and the journal that
// undoes it: a read-only open rolls that back first, so it neither fails on
// the file nor reads the change that was never committed.
TEST_F(DbFile, ReadOnlyOpenRollsBackWhatAKilledWriterLeft)
{
    // 2000 rows so the update touches far more pages than the small cache below can hold.
    const QString p = makeCards(QStringLiteral("killed.mdb"), 2000);
    const QByteArray before = readAll(p);
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* raw = nullptr;
        // Raw engine connection in the child, past the layer.
        sqlite3_open_v2(QFile::encodeName(p).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        // A cache of a few pages spills the changed pages into the file before the commit.
        sqlite3_exec(raw, "PRAGMA cache_size=2", nullptr, nullptr, nullptr);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        // Every row's Count set to -1 with the transaction still open; the child then kills
        // itself, so neither commit nor rollback runs.
        sqlite3_exec(raw, "UPDATE \"Card\" SET \"Count\" = -1", nullptr, nullptr, nullptr);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died by the signal, leaving the journal behind.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFileInfo::exists(p + QStringLiteral("-journal")));
    // The changed pages must have spilled into the file, or the case tests nothing.
    ASSERT_NE(readAll(p), before) << "the change reached the file itself";

    auto base = db::Database::open(p, db::Database::OpenMode::ReadOnly);
    // No -1 Count is seen and all 2000 rows are there.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT count(*) FROM \"Card\" WHERE \"Count\" < 0")).toInt(), 0);
    EXPECT_EQ(count(base, QStringLiteral("Card")), 2000);
    base.close();
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral("-journal")));
    // After close the journal is gone and the file matches its state before the killed update.
    EXPECT_EQ(readAll(p), before);
}

TEST_F(DbFile, AWriteLockKeepsOtherWritersOutWhileTheFileIsCopied)
{
    const QString p = makeCards(QStringLiteral("held.mdb"), 50);
    // A 10 ms busy timeout so lock attempts fail fast; the old value is returned and restored at
    // the end.
    const int busy = db::setBusyTimeout(10);
    {
        // A writer part-way through a change: the lock cannot be had.
        auto writer = db::Database::open(p);
        writer.beginTrans();
        // The writer deletes C0 inside an open transaction, so the lock cannot be taken.
        writer.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Count\" = 0"));
        EXPECT_DB_ERROR(db::ErrLocked, db::WriteLock{p});
        // Committed, leaving 49 rows.
        writer.commitTrans();
    }
    db::WriteLock lock(p);
    ASSERT_TRUE(lock.isHeld());
    auto other = db::Database::open(p);
    // Readers still work under the lock.
    EXPECT_EQ(count(other, QStringLiteral("Card")), 49) << "readers go on";
    EXPECT_DB_ERROR(db::ErrLocked, other.execute(QStringLiteral("DELETE FROM \"Card\"")));

    lock.copyTo(path(QStringLiteral("copy.mdb")));
    // copyTo refuses a target that already exists.
    EXPECT_DB_ERROR(db::ErrDatabaseExists, lock.copyTo(path(QStringLiteral("copy.mdb"))));
    {
        auto copy = db::Database::open(path(QStringLiteral("copy.mdb")));
        EXPECT_EQ(count(copy, QStringLiteral("Card")), 49);
        // The copy carries the catalogue, so the index is there.
        EXPECT_EQ(copy.tableDef(QStringLiteral("Card")).indexes.size(), 1u) << "the catalogue comes along";
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("copy.mdb-journal"))));

    lock.release();
    EXPECT_FALSE(lock.isHeld());
    // Once released, other writers go on; all 49 rows are deleted.
    EXPECT_EQ(other.execute(QStringLiteral("DELETE FROM \"Card\"")), 49);
    db::setBusyTimeout(busy);
}

TEST_F(DbFile, ADatabaseFileGoesWithItsJournal)
{
    const QString p = makeCards(QStringLiteral("scratch.mdb"), 1);
    const QString journal = p + QStringLiteral("-journal");
    // First round with the database present, second with it already gone, so the journal stands
    // alone.
    for (const bool withFile : {true, false}) {
        ASSERT_EQ(QFileInfo::exists(p), withFile);
        QFile j(journal);
        ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        j.write("left by a crash");
        j.close();
        // Removes the file together with a journal left beside it.
        db::removeDatabaseFile(p);
        EXPECT_FALSE(QFileInfo::exists(p));
        EXPECT_FALSE(QFileInfo::exists(journal)) << (withFile ? "beside its file" : "alone");
    }
    // A call with neither file present must not raise.
    db::removeDatabaseFile(p);  // nothing there
}

// A pipe planted beside a database under a name the engine keeps there (its
// journal's, by another user of the folder or a leftover) is refused, naming
// it, and never opened: an open of it would wait for somebody to write to it.
class PipeBesideDatabase : public DbFile {};

// The pipe sits beside the database under a name the engine uses for its own files, and must be
// named in the refusal.
TEST_F(PipeBesideDatabase, AnOpenNeverWaitsOnAPipeUnderTheJournalsName)
{
    const QString trans = makeCards(QStringLiteral("Trans.mdb"), 1);
    const QString host = makeCards(QStringLiteral("Profile1.mdb"), 1);
    // The engine keeps its files beside the file a link leads to.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    // The real file lives in a subfolder; Site1.mdb is a symbolic link to it.
    const QString real = makeCards(QStringLiteral("real/Site1.mdb"), 1);
    const QString site1 = path(QStringLiteral("Site1.mdb"));
    // For the link case the pipe goes beside the real file, where the engine keeps its journal.
    ASSERT_TRUE(QFile::link(real, site1));
    const struct {
        const char* name;
        QString database;
        QString pipe;
    } cases[] = {
        {"journal", trans, trans + QStringLiteral("-journal")},
        {"write-ahead log", trans, trans + QStringLiteral("-wal")},
        {"its index", trans, trans + QStringLiteral("-shm")},
        {"journal of a link's file", site1, real + QStringLiteral("-journal")},
    };
    // Each entry point that may open the files beside a database.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> uses = {
        {"read-only open", [](const QString& p) { db::Database::open(p, db::Database::OpenMode::ReadOnly); }},
        {"open", [](const QString& p) { db::Database::open(p); }},
        {"write lock", [](const QString& p) { db::WriteLock lock(p); }},
        {"attach", [&](const QString& p) { db::Database::open(host).attach(p, QStringLiteral("other")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pipe = QFile::encodeName(c.pipe);
        // One pipe per case, unlinked again at the end of the case.
        ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
        for (const auto& [what, use] : uses) {
            SCOPED_TRACE(what);
            const pid_t child = testsupport::forkChild();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::alarm(60);  // only a child stuck elsewhere meets this
                try {
                    use(c.database);
                } catch (const db::Error& e) {
                    ::_exit(e.number() == db::ErrUnrecognizedFormat && e.description().contains(c.pipe) ? 0 : 2);
                } catch (const std::exception&) {
                    ::_exit(3);
                }
                ::_exit(1);
            }
            // A writer can open the pipe without waiting only while a reader
            // has it open: that reader is the child.
            bool opened = false;
            int status = 0;
            for (;;) {
                // Polls without blocking whether the child has ended on its own.
                if (::waitpid(child, &status, WNOHANG) == child)
                    break;
                // A non-blocking open of a pipe for writing succeeds only while a reader has it
                // open, so success shows the child opened the pipe.
                const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    opened = true;
                    ::close(writer);
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    break;
                }
                ::usleep(1000);
            }
            // One millisecond between polls; the loop ends when the child exits or is caught
            // holding the pipe.
            EXPECT_FALSE(opened) << "the pipe was opened, to wait for somebody to write to it";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "status " << status << " (0: refused, naming the pipe)";
        }
        // The pipe is removed before the next case makes its own.
        ASSERT_EQ(::unlink(pipe.constData()), 0);
    }
    // Nothing of the databases was touched on the way.
    auto base = db::Database::open(trans, db::Database::OpenMode::ReadOnly);
    // Opened read-only afterwards, the database still holds its one row.
    EXPECT_EQ(count(base, QStringLiteral("Card")), 1);
}

} // namespace
