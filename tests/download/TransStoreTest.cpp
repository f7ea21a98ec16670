// The record check, the field split, Numeric Date and Time, the storage with
// its descriptions, and the Events table.

#include "DownloadFixture.h"
#include "tests/support/KillingVfs.h"

#include "download/Events.h"
#include "download/TransactionStore.h"

#include <functional>

namespace {

TEST(TransactionCheck, AllowsOnlyBlanksDigitsAndDateTimePunctuation)
{
    const struct {
        const char *record;
        bool good;
    } cases[] = {
        {"", true},
        {"0123 001 002 03/15/2024 07:05 000012.5", true},
        {"./0123456789: ", true},
        {"0123,001", false},   // the frame's own separator
        {"0123 A01", false},
        {"0123\t001", false},
        {"0123-001", false},   // code 45, just below the allowed range
        {"0123;001", false},   // code 59, just above it
        {"0123^001~", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Check_Transaction(QString::fromLatin1(c.record)), c.good);
    }
    EXPECT_FALSE(Check_Transaction(QStringLiteral("0123 00\u00e9")));
}

TEST(TransactionSplit, BlanksSeparateAndExtraFieldsAreIgnored)
{
    const QStringList full = transactionFields(123);

    TransactionFields f = SplitTransaction(full.join(QLatin1Char(' ')));
    for (int i = 0; i < TransactionFieldCount; ++i)
        EXPECT_EQ(f[size_t(i)], full[i]) << i;

    // Two blanks between fields 3 and 4: an empty Date, everything later one
    // column further on, and the record's last field falls off as the 24th.
    QStringList shifted = full;
    shifted.insert(3, QString());
    f = SplitTransaction(shifted.join(QLatin1Char(' ')));
    EXPECT_EQ(f[3], QString());
    EXPECT_EQ(f[4], QStringLiteral("03/15/2024"));
    EXPECT_EQ(f[22], QStringLiteral("000.3"));

    // 22 fields: an empty Termination Code; 25 fields: the last two ignored.
    f = SplitTransaction(full.mid(0, 22).join(QLatin1Char(' ')));
    EXPECT_EQ(f[21], QStringLiteral("000.3"));
    EXPECT_EQ(f[22], QString());
    f = SplitTransaction((full + QStringList{QStringLiteral("99"), QStringLiteral("98")}).join(QLatin1Char(' ')));
    EXPECT_EQ(f[22], QStringLiteral("007"));

    // Many blanks in a row are many empty fields, never a failure.
    f = SplitTransaction(QStringLiteral("1") + QString(300, QLatin1Char(' ')) + QStringLiteral("2"));
    EXPECT_EQ(f[0], QStringLiteral("1"));
    for (int i = 1; i < TransactionFieldCount; ++i)
        EXPECT_EQ(f[size_t(i)], QString());
}

TEST(TransactionNumbers, DateAndTimeAsNumbers)
{
    const struct {
        const char *date;
        int32_t numericDate;
    } dates[] = {
        {"03/15/2024", 20240315},
        {"12/31/1999", 19991231},
        {"", 0},
        {"3/5/2024", 20243},     // the digits before the first non-digit
        {"ab/cd/efgh", 0},
    };
    for (const auto &d : dates)
        EXPECT_EQ(NumericDate(QString::fromLatin1(d.date)), d.numericDate) << d.date;

    const struct {
        const char *time;
        int32_t numericTime;
    } times[] = {{"07:05", 705}, {"23:59", 2359}, {"00:00", 0}, {"", 0}, {"7:05", 7}};
    for (const auto &t : times)
        EXPECT_EQ(NumericTime(QString::fromLatin1(t.time)), t.numericTime) << t.time;
}

class TransStoreTest : public DownloadTest {
protected:
    TransactionStore openStore() { return TransactionStore::forCurrentSite(lookupFailures); }
    FailureTally lookupFailures;
};

TEST_F(TransStoreTest, StoresEveryColumnWithItsDescriptions)
{
    addDescriptions();
    {
        TransactionStore store = openStore();
        EXPECT_EQ(store.store(transactionRecord(123)).kind, TransactionStore::Outcome::Stored);
        EXPECT_EQ(store.store(transactionRecord(124)).kind, TransactionStore::Outcome::Stored);
        EXPECT_FALSE(store.commit());
    }
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], expectedRow(123));
    EXPECT_EQ(stored[1], expectedRow(124));
    EXPECT_TRUE(lookupFailures.isEmpty());
}

TEST_F(TransStoreTest, DescriptionLookupsCompareTheKeyAsReceived)
{
    addDescriptions();
    execute(QStringLiteral("Profile0.mdb"),
            QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Driver Description\") VALUES (?, ?)"),
            {QStringLiteral("0000000013"), QStringLiteral("   ")});
    execute(QStringLiteral("Profile0.mdb"),
            QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Driver Description\") VALUES (?, ?)"),
            {QStringLiteral("0000000014"), QVariant()});

    const struct {
        const char *what;
        int field;
        const char *value;
        int column;
        QVariant description;
    } cases[] = {
        {"a driver field 12 does not find driver 0000000012", 10, "12", 28, QString()},
        {"an all-blank description stays empty", 10, "0000000013", 28, QString()},
        {"a null description stays empty", 10, "0000000014", 28, QString()},
        {"a key that is in no table", 7, "0000000999", 25, QString()},
        {"the same department twice", 11, "010", 29, QStringLiteral("Workshop")},
        {"a quote in the key is only a character", 7, "0'OR'1'='1", 25, QString()},
    };
    int number = 200;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList fields = transactionFields(++number);
        fields[c.field] = QString::fromLatin1(c.value);
        {
            TransactionStore store = openStore();
            ASSERT_EQ(store.store(fields.join(QLatin1Char(' '))).kind, TransactionStore::Outcome::Stored);
        }
        const QVariantList row = transactions().back();
        EXPECT_EQ(row[c.column].toString(), c.description.toString());
    }
    // Both departments of a record come from the Department table.
    const QVariantList last = transactions().back();
    EXPECT_EQ(last[26].toString(), QStringLiteral("Workshop"));
    EXPECT_TRUE(lookupFailures.isEmpty());
}

TEST_F(TransStoreTest, DuplicateKeyIsSkippedAndTheRestStored)
{
    TransactionStore store = openStore();
    EXPECT_EQ(store.store(transactionRecord(123)).kind, TransactionStore::Outcome::Stored);
    // Same five key fields, another sale: already stored.
    QStringList again = transactionFields(123);
    again[17] = QStringLiteral("0000099.99");
    EXPECT_EQ(store.store(again.join(QLatin1Char(' '))).kind, TransactionStore::Outcome::Duplicate);
    EXPECT_EQ(store.store(transactionRecord(124)).kind, TransactionStore::Outcome::Stored);
    store.commit();
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][17].toString(), QStringLiteral("0000037.49"));
}

TEST_F(TransStoreTest, RecordThatDoesNotFitIsNotStoredHalf)
{
    const struct {
        const char *what;
        int field;
        const char *value;
        const char *column;
    } cases[] = {
        {"vehicle of 11 digits", 7, "00000001000", "Vehicle"},
        {"transaction number of 5 digits", 0, "01234", "Transaction Number"},
        {"termination code of 4 digits", 22, "0007", "Termination Code"},
    };
    int number = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList fields = transactionFields(++number);
        fields[c.field] = QString::fromLatin1(c.value);
        TransactionStore store = openStore();
        const TransactionStore::Outcome out = store.store(fields.join(QLatin1Char(' ')));
        EXPECT_EQ(out.kind, TransactionStore::Outcome::Refused);
        EXPECT_TRUE(out.reason.startsWith(QStringLiteral("Error# 3163 Occured in ") + QString::fromLatin1(c.column)
                                          + QLatin1Char(' ')))
            << out.reason.toStdString();
        EXPECT_EQ(store.store(transactionRecord(number + 100)).kind, TransactionStore::Outcome::Stored);
    }
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 3u) << "only the records that fit";
    for (const QVariantList &row : stored)
        EXPECT_GE(row[0].toString().toInt(), 400);
}

TEST_F(TransStoreTest, ShortRecordsLeaveTheirLastColumnsEmpty)
{
    TransactionStore store = openStore();
    EXPECT_EQ(store.store(transactionFields(5).mid(0, 22).join(QLatin1Char(' '))).kind,
              TransactionStore::Outcome::Stored);
    // Only a few fields: the key is there, the rest is empty text.
    EXPECT_EQ(store.store(QStringLiteral("0006 001 002 03/15/2024")).kind, TransactionStore::Outcome::Stored);
    store.commit();
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][22].toString(), QString());
    EXPECT_EQ(stored[1][3].toString(), QStringLiteral("03/15/2024"));
    EXPECT_EQ(stored[1][4].toString(), QString());
    EXPECT_EQ(stored[1][23].toInt(), 20240315);
    EXPECT_EQ(stored[1][24].toInt(), 0);
}

// A description that cannot be looked up for any reason but a key the table
// does not hold, or a file that is not there at all, is no fault of the
// record: the store stores nothing, also not the rows before it, and says why
// and which file; the records stay to be stored.
TEST_F(TransStoreTest, LookupThatCannotBeMadeStoresNothingAndSaysWhy)
{
    addDescriptions();
    auto dropClasses = [this] {
        db::Database::open(path(QStringLiteral("Profile0.mdb"))).dropTable(QStringLiteral("Vehicle Class"));
    };
    {
        dropClasses();
        TransactionStore store = openStore();
        const TransactionStore::Outcome out = store.store(transactionRecord(1));
        EXPECT_EQ(out.kind, TransactionStore::Outcome::Unavailable);
        EXPECT_TRUE(out.reason.startsWith(QStringLiteral("Error in Get Description Fields - Error#  3078 ")))
            << out.reason.toStdString();
        EXPECT_EQ(store.store(transactionRecord(2)).kind, TransactionStore::Outcome::Unavailable);
        EXPECT_EQ(store.commit(), out.reason);
        EXPECT_EQ(store.unavailableFile(), QStringLiteral("Profile0.mdb"));
        EXPECT_TRUE(store.withoutDescriptions().isEmpty());
        EXPECT_TRUE(transactions().empty());
    }

    // The lookup fails after a record was stored: that record is taken back too.
    files::deleteFile(path(QStringLiteral("Profile0.mdb")));
    makeDatabase(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
    addDescriptions();
    {
        TransactionStore store = openStore();
        ASSERT_EQ(store.store(transactionRecord(1)).kind, TransactionStore::Outcome::Stored);
        dropClasses();
        QStringList fields = transactionFields(2);
        fields[9] = QStringLiteral("004");   // a class not looked up yet
        EXPECT_EQ(store.store(fields.join(QLatin1Char(' '))).kind, TransactionStore::Outcome::Unavailable);
        EXPECT_TRUE(store.commit());
    }
    EXPECT_TRUE(transactions().empty());
    EXPECT_TRUE(lookupFailures.isEmpty());

    // No transaction database: nothing can be stored, which is no fault of
    // the record, and the store says why.
    files::deleteFile(path(QStringLiteral("Trans.mdb")));
    TransactionStore store = openStore();
    const TransactionStore::Outcome out = store.store(transactionRecord(3));
    EXPECT_EQ(out.kind, TransactionStore::Outcome::Unavailable);
    EXPECT_TRUE(out.reason.startsWith(QStringLiteral("Error# 3024 Occured in Trans.mdb"))) << out.reason.toStdString();
    EXPECT_EQ(store.commit(), out.reason);
    EXPECT_EQ(store.unavailableFile(), QStringLiteral("Trans.mdb"));
}

// A profile or site database that is not there at all (its site deleted, a
// name that would leave the folder) will not come back: the rows are stored
// with its descriptions left empty, those of the other file filled in, and
// the store says how many.
TEST_F(TransStoreTest, DatabaseThatIsGoneLeavesItsDescriptionsEmpty)
{
    const struct {
        const char *what;
        const char *profile;   // ProfileDbName
        const char *deleted;   // the file deleted, if any
        const char *told;      // the file named in the note
        bool profileDescribed;
        bool siteDescribed;
    } cases[] = {
        {"no profile file", "Profile0.mdb", "Profile0.mdb", "Profile0.mdb", false, true},
        {"no site file", "Profile0.mdb", "Site1.mdb", "Site1.mdb", true, false},
        {"a profile name that leaves the folder", "../Profile0.mdb", nullptr, "../Profile0.mdb", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        for (const char *name : {"Profile0.mdb", "Site1.mdb"})
            QFile::remove(path(QString::fromLatin1(name)));
        makeDatabase(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
        makeDatabase(templates::kSiteProto, QStringLiteral("Site1.mdb"));
        addDescriptions();
        ProfileDbName = QString::fromLatin1(c.profile);
        if (c.deleted)
            files::deleteFile(path(QString::fromLatin1(c.deleted)));

        TransactionStore store = openStore();
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(store.store(transactionRecord(n)).kind, TransactionStore::Outcome::Stored) << n;
        // A repeated key is no row stored without descriptions.
        EXPECT_EQ(store.store(transactionRecord(3)).kind, TransactionStore::Outcome::Duplicate);
        EXPECT_FALSE(store.commit());
        EXPECT_EQ(store.withoutDescriptions(),
                  QStringList{QStringLiteral("3 transactions were stored without the descriptions in ")
                              + QString::fromLatin1(c.told) + QStringLiteral(", which could not be found")});

        const auto texts = [](const QVariantList &row) {
            QStringList out;
            for (const QVariant &v : row)
                out << v.toString();
            return out;
        };
        const std::vector<QVariantList> stored = transactions();
        ASSERT_EQ(stored.size(), 3u);
        for (int n = 1; n <= 3; ++n) {
            QStringList expected = texts(expectedRow(n));
            if (!c.profileDescribed)
                for (int column : {25, 26, 27, 28, 29})
                    expected[column].clear();
            if (!c.siteDescribed)
                expected[30].clear();
            EXPECT_EQ(texts(stored[size_t(n - 1)]), expected) << n;
        }
        EXPECT_TRUE(lookupFailures.isEmpty());
    }
}

// Another connection holds Trans.mdb, or the disk is full: the store undoes
// what it had added, tries no further record, and its commit says why; the
// records are not refused for their content.
TEST_F(TransStoreTest, FileThatCannotBeWrittenStoresNothingAndSaysWhy)
{
    testsupport::installKillingVfs(true);
    enum class Cause { WriteHeld, ReadHeld, DiskFull };
    for (const Cause cause : {Cause::WriteHeld, Cause::ReadHeld, Cause::DiskFull}) {
        SCOPED_TRACE(int(cause));
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        const int timeout = db::setBusyTimeout(0);
        std::optional<db::Database> other;
        if (cause == Cause::DiskFull) {
            files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName().startsWith(QLatin1String("Trans.mdb")); });
        } else {
            // A read-only connection's transaction holds the read lock only.
            other = db::Database::open(path(QStringLiteral("Trans.mdb")), cause == Cause::WriteHeld
                                                                              ? db::Database::OpenMode::ReadWrite
                                                                              : db::Database::OpenMode::ReadOnly);
            other->beginTrans();
            if (cause == Cause::WriteHeld)
                other->execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE 0 = 1"));
            else
                other->queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\""));
        }
        std::optional<QString> failed;
        std::vector<TransactionStore::Outcome::Kind> kinds;
        testsupport::resetRefusedLocks();
        {
            TransactionStore store = openStore();
            for (int n = 1; n <= 5; ++n)
                kinds.push_back(store.store(transactionRecord(n)).kind);
            failed = store.commit();
        }
        const int refusedLocks = testsupport::refusedLocks();
        other.reset();
        files::setFullDisk({});
        db::setBusyTimeout(timeout);

        ASSERT_TRUE(failed);
        EXPECT_TRUE(failed->startsWith(QStringLiteral("Error# "))) << failed->toStdString();
        EXPECT_TRUE(transactions().empty());
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TransactionStore::Outcome::Refused), 0);
        // One refusal ends the store: a lock is waited for once, not once per record.
        EXPECT_EQ(refusedLocks, cause == Cause::DiskFull ? 0 : 1);
        if (cause == Cause::WriteHeld) {
            EXPECT_EQ(kinds, std::vector<TransactionStore::Outcome::Kind>(5, TransactionStore::Outcome::Unavailable));
        }
    }
    // The file let go: the same records are stored.
    {
        TransactionStore store = openStore();
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(store.store(transactionRecord(n)).kind, TransactionStore::Outcome::Stored);
        EXPECT_FALSE(store.commit());
    }
    EXPECT_EQ(transactions().size(), 5u);
}

TEST(FailureTallyTest, CountsEachDistinctFailureOnce)
{
    FailureTally t;
    t.add(QStringLiteral("Duplicate 0001"), QStringLiteral("dup"));
    t.add(QStringLiteral("Error A"));
    t.add(QStringLiteral("Duplicate 0002"), QStringLiteral("dup"));
    t.add(QStringLiteral("Duplicate 0003"), QStringLiteral("dup"));
    EXPECT_EQ(t.reportTexts(), (QStringList{QStringLiteral("Duplicate 0001 (3 times)"), QStringLiteral("Error A")}));
}

class EventsTest : public DownloadTest {
protected:
    void addEventAt(const QDateTime &when, const QString &text = QStringLiteral("Transaction Data Received"))
    {
        AddEvent(path(QStringLiteral("Site1.mdb")), text, when);
    }
    QStringList eventTexts()
    {
        QStringList out;
        for (const QVariantList &r : rows(QStringLiteral("Site1.mdb"), QStringLiteral("Events")))
            out << r[1].toString();
        return out;
    }
};

TEST_F(EventsTest, PurgeKeepsNinetyDays)
{
    const QDate today(2024, 6, 30);
    EXPECT_EQ(EventsPurgeCutoff(today), QDateTime(QDate(2024, 4, 1), QTime(0, 0)));

    // Empty table: nothing to do.
    EXPECT_EQ(PurgeEventsBefore(path(QStringLiteral("Site1.mdb")), today), 0);

    addEventAt(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)), QStringLiteral("one second early"));
    addEventAt(QDateTime(QDate(2024, 4, 1), QTime(0, 0)), QStringLiteral("cut-off day's midnight"));
    addEventAt(QDateTime(QDate(2023, 12, 1), QTime(12, 0)), QStringLiteral("last year"));
    addEventAt(QDateTime(QDate(2024, 6, 29), QTime(8, 0)), QStringLiteral("yesterday's 'quoted' event"));

    EXPECT_EQ(PurgeEventsBefore(path(QStringLiteral("Site1.mdb")), today), 2);
    EXPECT_EQ(eventTexts(), (QStringList{QStringLiteral("cut-off day's midnight"),
                                         QStringLiteral("yesterday's 'quoted' event")}));
    // A second purge finds nothing more.
    EXPECT_EQ(PurgeEventsBefore(path(QStringLiteral("Site1.mdb")), today), 0);
    EXPECT_EQ(eventTexts().size(), 2);
}

TEST_F(EventsTest, PurgeOfTheCurrentSiteNeverFails)
{
    addEventAt(QDateTime::currentDateTime().addDays(-200));
    addEventAt(QDateTime::currentDateTime());
    PurgeOldEvents();
    EXPECT_EQ(eventTexts().size(), 1);

    // A site database that is gone: nothing shown; an unattended run logs it.
    files::deleteFile(path(QStringLiteral("Site1.mdb")));
    PurgeOldEvents();
    EXPECT_TRUE(boxes.fake.boxes.empty());
    JobRunning = true;
    PurgeOldEvents();
    ASSERT_EQ(jobLog().size(), 1);
    EXPECT_TRUE(jobLog()[0].startsWith(QStringLiteral("Error purging Events - Error# 3024"))) << jobLog()[0].toStdString();
}

} // namespace
