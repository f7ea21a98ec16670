// The table download window and its conversation, against the unit emulator
// on the virtual link clock: the editor's way in (the transfer runs inside the
// load) and the job runner's (Timer1 switched on before the load).

#include "tests/support/Fork.h"
#include "download/RecordWatch.h"
#include "download/TableReplies.h"
#include "download/frmDownloadTable.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/OtherProcess.h"
#include "tests/tabledownload/TableFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using unitemu::Reaction;

// One record of each kind as the unit sends it.
const char *const kRecords[] = {
    "",
    "35,12,5,42,45,143,0,36,72,108,0,0,1,0,0,3,7,1234,3,2,Welcome,Insert Card,,,5,1,1,0,1",
    "21,1,5,0,0,0, 3",
    "31,1,0,0,1,1,1",
    "41,1,1234,1,1",
    "51,100,0,0,0,0, 3",
    "61,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,a,b",
    "71,1,1000,0,5,0,0,0,0,0,0,0",
    "81,1,1,5,0,0,0,0,0,0",
};

struct KindTarget {
    QString db, table, keyField, key;
};
const KindTarget kTargets[] = {
    {},
    {kSiteDb, QStringLiteral("System Configuration"), QStringLiteral("Site Number"), QStringLiteral("012")},
    {kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00021")},
    {kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"), QStringLiteral("0000000031")},
    {kProfileDb, QStringLiteral("Driver"), QStringLiteral("Driver Number"), QStringLiteral("0000000041")},
    {kProfileDb, QStringLiteral("Department"), QStringLiteral("Department"), QStringLiteral("051")},
    {kProfileDb, QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class"), QStringLiteral("061")},
    {kSiteDb, QStringLiteral("Fueltype"), QStringLiteral("Fueltype"), QStringLiteral("071")},
    {kSiteDb, QStringLiteral("FuelPos"), QStringLiteral("Fueling Position"), QStringLiteral("081")},
};

QStringList eventTexts(const TableFolder &folder)
{
    QStringList out;
    for (const QVariantMap &r : folder.rows(kSiteDb, QStringLiteral("Events")))
        out << r.value(QStringLiteral("Event")).toString();
    return out;
}

class TableDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLinkHooks();
        ResetTableDownloadHooks();
        linkHooks().enableConfig = [this](bool on) { configEnabled << on; };
        pumpEvents();
    }

    // The link's yielding waits let the event loop run; on the virtual clock
    // they do so every half second of virtual time.
    void pumpEvents()
    {
        mem.clock().after(500, [this] {
            QCoreApplication::processEvents();
            pumpEvents();
        });
    }
    void TearDown() override
    {
        frmDownloadTable::Unload();
        CloseLink();
        ResetTableDownloadHooks();
        ResetLinkHooks();
    }

    unitemu::UnitEmulator &unit() { return mem.unit(); }

    // The unit's answer to one request: acknowledged, the records one frame
    // each (the next after the office's ACK), then the end frame (none for 0).
    Reaction &answer(int requestType, const QList<QByteArray> &records, int endType = MessageType::TransferEnd)
    {
        Reaction &r = unit().on(requestType).ack();
        for (const QByteArray &rec : records)
            r.sendFrame(0, MessageType::RecordReply, rec).awaitAck();
        if (endType)
            r.sendFrame(0, endType, "");
        return r;
    }
    // The unit answers a Card request with one record and then offers the token.
    void oneCardThenTokenOffer()
    {
        unit()
            .on(MessageType::CardDownloadRequest)
            .ack()
            .sendFrame(0, MessageType::RecordReply, "1,1,0,0,0,0,3")
            .awaitAck()
            .send(unitemu::tokenOffer())
            .awaitAck();
    }
    void answerKind(int kind)
    {
        answer(TableKind(kind)->requestType, {QByteArray(kRecords[kind])}, kind == 1 ? 0 : MessageType::TransferEnd);
    }

    // The configuration editor's menu item: set the variable, open, close.
    void runFromEditor(int kind)
    {
        if (kind == 0)
            DownloadAllTables = 1;
        else
            DownloadTableKind = int16_t(kind);
        frmDownloadTable::Show();
        QCoreApplication::processEvents();
        lastLines.clear();
        if (frmDownloadTable *f = frmDownloadTable::existingInstance()) {
            for (int i = 0; i < f->List1->count(); ++i)
                lastLines << f->List1->item(i)->text();
            selectedRow = f->List1->currentRow();
        }
        frmDownloadTable::Unload();
    }

    // The job runner: JobMode set, Timer1 on before the load, shown modally.
    void runAsJob(int kind)
    {
        JobMode = true;
        JobRunning = true;
        if (kind == 0)
            DownloadAllTables = 1;
        else
            DownloadTableKind = int16_t(kind);
        frmDownloadTable::instance().Timer1->start();
        frmDownloadTable::ShowModal();
        JobRunning = false;
    }

    QStringList boxTexts() { return folder.fake().boxTexts(); }

    TableFolder folder;
    unitemu::MemoryUnit mem;
    QList<bool> configEnabled;
    QStringList lastLines;
    int selectedRow = -1;
};

TEST_F(TableDownloadTest, CardTableFromTheEditor)
{
    AckTimeout = 2;
    answer(MessageType::CardDownloadRequest, {"1,1,11,0,0,0, 3", "2,2,22,0,0,0, 3940", "3,1,33,0,0,0, 3"});
    tableDownloadHooks().configOpen = [] { return true; };
    QStringList refreshed;
    tableDownloadHooks().refreshConfigData = [&](const QString &control) {
        refreshed << control;
        return control == QLatin1String("datCard") ? folder.count(kProfileDb, QStringLiteral("Card")) : 0;
    };

    runFromEditor(2);

    const QList<unitemu::OfficeFrame> requests = unit().framesOfType(MessageType::CardDownloadRequest);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().payload, QByteArray("D"));
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 3);
    EXPECT_EQ(folder.row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00002"))
                  .value(QStringLiteral("Expiration Date")),
              QStringLiteral("06/15/01"));
    EXPECT_EQ(folder.lines(QStringLiteral("card.log")),
              QStringList({QStringLiteral("From ZEK ->1,1,11,0,0,0, 3"), QStringLiteral("Card Number 00001 Added "),
                           QStringLiteral("From ZEK ->2,2,22,0,0,0, 3940"),
                           QStringLiteral("Card Number 00002 Added "), QStringLiteral("From ZEK ->3,1,33,0,0,0, 3"),
                           QStringLiteral("Card Number 00003 Added "), QStringLiteral(" 3 Records downloaded")}));
    EXPECT_EQ(folder.lines(TableTextFile).size(), 3);
    ASSERT_FALSE(lastLines.isEmpty());
    EXPECT_EQ(lastLines.last(), QStringLiteral(" 3 Records downloaded"));
    EXPECT_EQ(selectedRow, lastLines.size() - 1);

    ASSERT_EQ(folder.fake().boxes.size(), 1u);
    const ui::FakeServices::Box &box = folder.fake().boxes.front();
    EXPECT_EQ(box.text, QStringLiteral(" 3 records were received and saved to the database successfully"));
    EXPECT_EQ(box.title, QStringLiteral("SUCCESS"));
    EXPECT_EQ(box.icon, ui::Icon::Information);
    EXPECT_EQ(eventTexts(folder), QStringList{QStringLiteral("Downloaded Card Table")});

    // The token went back, the editor was held off during the transfer, and
    // the unload put the link back and refreshed the editor.
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_EQ(configEnabled, QList<bool>({false, true}));
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(AckTimeout, 2);
    EXPECT_EQ(LongReceiveTimeout, 0);
    EXPECT_EQ(refreshed, QStringList({QStringLiteral("datSConfig"), QStringLiteral("datEvents"),
                                      QStringLiteral("datCard"), QStringLiteral("datVehicle"),
                                      QStringLiteral("datPIN"), QStringLiteral("datDepartment"),
                                      QStringLiteral("datVClass"), QStringLiteral("datFueltype"),
                                      QStringLiteral("datFuelPos")}));
    EXPECT_EQ(CardCount, 3);
}

class EveryKindTest : public TableDownloadTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(EveryKindTest, DownloadsIntoItsTable)
{
    const int kind = GetParam();
    const TableKindInfo &info = *TableKind(kind);
    answerKind(kind);

    runFromEditor(kind);

    ASSERT_EQ(unit().framesOfType(info.requestType).size(), 1);
    const KindTarget &t = kTargets[kind];
    EXPECT_FALSE(folder.row(t.db, t.table, t.keyField, t.key).isEmpty());
    const QStringList log = folder.lines(info.logFile);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("From ZEK ->") + MaskDriverPin(kind, QString::fromLatin1(kRecords[kind])));
    EXPECT_EQ(folder.lines(TableTextFile),
              QStringList{MaskDriverPin(kind, QString::fromLatin1(kRecords[kind]))});
    // The System Configuration ends after its one record, which is a success too.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(" 1 records were received and saved to the database successfully")});
    EXPECT_EQ(eventTexts(folder), QStringList{info.eventSingle});
    if (kind == DriverTableKind) {
        for (const QString &file : {info.logFile, TableTextFile})
            EXPECT_FALSE(folder.lines(file).join(QLatin1Char('\n')).contains(QStringLiteral("1234"))) << file.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindTest, ::testing::Range(FirstTableKind, LastTableKind + 1));

TEST_F(TableDownloadTest, AllTablesInOneRun)
{
    AckTimeout = 3;
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind)
        answerKind(kind);
    folder.setFirstRow(kSiteDb, QStringLiteral("System Configuration"), QStringLiteral("Site Number"),
                       QStringLiteral("999"));
    {
        QFile old(folder.file(QStringLiteral("config.log")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }

    runFromEditor(0);

    QStringList expectedEvents;
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        expectedEvents << TableKind(kind)->eventAll;
        const KindTarget &t = kTargets[kind];
        EXPECT_FALSE(folder.row(t.db, t.table, t.keyField, t.key).isEmpty()) << kind;
    }
    EXPECT_EQ(eventTexts(folder), expectedEvents);
    ASSERT_EQ(folder.fake().boxes.size(), 1u) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(folder.fake().boxes.front().title, QStringLiteral("* SUCCESS *"));
    EXPECT_TRUE(boxTexts().first().endsWith(QStringLiteral("ALL TABLE DATA DOWNLOADED SUCCESSFULLY!")));
    EXPECT_TRUE(boxTexts().first().contains(QStringLiteral("Dept. Table: Downloaded Successfully")));

    const QStringList log = folder.lines(AllTablesLogFile);
    QStringList captions;
    for (const QString &line : log)
        if (line.startsWith(QStringLiteral("Download"), Qt::CaseInsensitive))
            captions << line;
    ASSERT_EQ(captions.size(), 8);
    EXPECT_EQ(captions.first(), TableKind(1)->caption);
    EXPECT_EQ(captions.last(), TableKind(8)->caption);
    EXPECT_EQ(folder.lines(QStringLiteral("config.log")), QStringList{QStringLiteral("old")});

    // The history rows of the tables after the System Configuration carry its new numbers.
    const QList<QVariantMap> history = folder.rows(kTransDb, QStringLiteral("Totalizer"));
    ASSERT_EQ(history.size(), 3);
    for (const QVariantMap &r : history) {
        EXPECT_EQ(r.value(QStringLiteral("Site Number")), QStringLiteral("012"));
        EXPECT_EQ(r.value(QStringLiteral("Unit Number")), QStringLiteral("05"));
    }
    EXPECT_EQ(AckTimeout, 3);
    EXPECT_EQ(DownloadAllTables, 0);
}

TEST_F(TableDownloadTest, AbortKeepsWhatArrived)
{
    answer(MessageType::CardDownloadRequest, {"1,1,0,0,0,0,3", "2,1,0,0,0,0,3"}, MessageType::TransferAbort);

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 2);
    // The unit keeps the token after an abort: no hand-back.
    EXPECT_TRUE(unit().framesOfType(MessageType::TokenPass).isEmpty());
    ASSERT_EQ(folder.fake().boxes.size(), 1u);
    EXPECT_EQ(boxTexts().first(), QStringLiteral("*ERROR*, Data transfer terminated with an error. \n"
                                                 " 2 records were saved to the database\n"
                                                 "All table data was not received from the ZEK."));
    EXPECT_EQ(folder.fake().boxes.front().title, QStringLiteral("ERROR"));
    // No Events row tells of a download that failed.
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

TEST_F(TableDownloadTest, TimeOutHalfWayStoresAndReports)
{
    // A unit that falls silent after five records and offers no token again.
    unit().setOffering(false);
    unit().sendAfter(100, unitemu::tokenOffer());
    answer(MessageType::VehicleDownloadRequest,
           {"1,1,0,0,0,0,0", "2,1,0,0,0,0,0", "3,1,0,0,0,0,0", "4,1,0,0,0,0,0", "5,1,0,0,0,0,0"}, 0);

    runFromEditor(3);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Vehicle")), 5);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("*ERROR*, Data transfer timed out. \n"
                                                     " 5 records were saved to the database\n"
                                                     "All table data was not received from the ZEK.")});
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

TEST_F(TableDownloadTest, TokenOfferMeansRequestAgain)
{
    oneCardThenTokenOffer();
    answer(MessageType::CardDownloadRequest, {"2,1,0,0,0,0,3"});

    runFromEditor(2);

    EXPECT_EQ(unit().framesOfType(MessageType::CardDownloadRequest).size(), 2);
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 2);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(" 2 records were received and saved to the database successfully")});
}

TEST_F(TableDownloadTest, EndlessTokenOffersAreCapped)
{
    unit().on(MessageType::CardDownloadRequest).always().ack().send(unitemu::tokenOffer()).awaitAck();

    runFromEditor(2);

    EXPECT_EQ(unit().framesOfType(MessageType::CardDownloadRequest).size(), 1 + TableTokenOfferRequests);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communications error")});
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

TEST_F(TableDownloadTest, UnacknowledgedRequests)
{
    unit().on(MessageType::CardDownloadRequest).always().nak();

    runFromEditor(2);

    // Six requests, each tried five times by the link.
    EXPECT_EQ(unit().framesOfType(MessageType::CardDownloadRequest).size(), 6 * 5);
    ASSERT_EQ(folder.fake().boxes.size(), 1u);
    EXPECT_EQ(boxTexts().first(), QStringLiteral("Communications error - ZEK Did Not Acknowledge Command"));
    EXPECT_EQ(folder.fake().boxes.front().title, QString());
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

// A unit that answers the token wait with its busy notice is not asked
// again: one wait, its message, and no request sent; an all-tables run ends
// there rather than wait once more for every table.
TEST_F(TableDownloadTest, BusyUnitCostsOneWait)
{
    for (const int kind : {2, 0}) {
        SCOPED_TRACE(kind == 0 ? "all tables" : "one table");
        folder.fake().clear();
        unit().setDefaultOffer(unitemu::UnitEmulator::Offer::Busy);
        const qint64 start = mem.clock().now();

        runFromEditor(kind);

        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("ZEK Is Busy!")});
        EXPECT_TRUE(unit().frames().isEmpty()) << "no request was sent";
        EXPECT_LE(mem.clock().now() - start, 3 * 5000 + 5000) << "one token wait";
        EXPECT_TRUE(eventTexts(folder).isEmpty());
    }
}

TEST_F(TableDownloadTest, BadFrameShortAndMalformedReplies)
{
    unit()
        .on(MessageType::CardDownloadRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, "1,1,0,0,0,0,3")
        .awaitAck()
        .send(unitemu::badChecksumFrame(0, MessageType::RecordReply, "2,1,0,0,0,0,3"))
        .after(100)
        .sendFrame(0, MessageType::RecordReply, "15")
        .awaitAck()
        .sendFrame(0, MessageType::RecordReply, "16,1,12345678901,0,0,0,3")
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "");

    runFromEditor(2);

    EXPECT_EQ(unit().officeNaks(), 1);
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 2);
    EXPECT_EQ(folder.row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00015"))
                  .value(QStringLiteral("Primary Number")),
              QStringLiteral("0000000000"));
    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Error Updating Card Table Error Number:  3163 ")))
        << texts[0].toStdString();
    EXPECT_EQ(folder.fake().boxes.front().title, ui::applicationTitle());
    // One of the three records is not in the database: no success.
    EXPECT_EQ(texts[1], QStringLiteral("*ERROR*, 1 records could not be saved to the database. \n"
                                       " 2 records were saved to the database"));
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

TEST_F(TableDownloadTest, JobPathRunsUnattendedFromTheTimer)
{
    answer(MessageType::CardDownloadRequest, {"1,1,0,0,0,0,3", "2,1,0,0,0,0,3"});
    // Looked at while the transfer waits on the link.
    bool timerOnDuringTransfer = true;
    bool looked = false;
    mem.clock().after(150, [&] {
        if (frmDownloadTable *f = frmDownloadTable::existingInstance()) {
            timerOnDuringTransfer = f->Timer1->isActive();
            looked = true;
        }
    });

    // The job is noted as run once the tables are stored, before the window
    // closes and lets the line go.
    int noted = 0;
    bool openWhenNoted = false;
    SetJobWorkDone([&] {
        ++noted;
        openWhenNoted = frmDownloadTable::existingInstance() != nullptr && MSComm1().portOpen()
                        && folder.count(kProfileDb, QStringLiteral("Card")) == 2;
    });

    runAsJob(2);

    SetJobWorkDone({});
    EXPECT_EQ(noted, 1);
    EXPECT_TRUE(openWhenNoted);
    EXPECT_TRUE(looked);
    EXPECT_FALSE(timerOnDuringTransfer);
    EXPECT_FALSE(JobMode);
    EXPECT_EQ(frmDownloadTable::existingInstance(), nullptr);
    EXPECT_TRUE(folder.fake().boxes.empty());
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 2);
    const QStringList jobs = folder.lines(QStringLiteral("jobs.log"));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs.first().endsWith(QStringLiteral("  2 records were received and saved to the database successfully")));
    EXPECT_EQ(eventTexts(folder), QStringList{QStringLiteral("Downloaded Card Table")});
    EXPECT_FALSE(MSComm1().portOpen());
}

TEST_F(TableDownloadTest, JobAllTablesWithFailuresShowsNoBox)
{
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        if (kind == 2)
            unit().on(MessageType::CardDownloadRequest).always().nak();
        else
            answerKind(kind);
    }
    {
        db::Database d = folder.open(kSiteDb);
        d.dropTable(QStringLiteral("Events"));
    }

    runAsJob(0);

    EXPECT_TRUE(folder.fake().boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    QStringList jobs;
    for (const QString &line : folder.lines(QStringLiteral("jobs.log")))
        jobs << line.section(QStringLiteral("  "), 1);
    EXPECT_TRUE(jobs.contains(QStringLiteral("Communications error")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("Error Downloading Card - Download All Tables")));
    EXPECT_EQ(jobs.filter(QStringLiteral("Event Update Error ")).size(), 7);
    EXPECT_EQ(jobs.last(), QStringLiteral("Download all tables returned errors"));
    EXPECT_FALSE(folder.row(kSiteDb, QStringLiteral("FuelPos"), QStringLiteral("Fueling Position"),
                            QStringLiteral("081"))
                     .isEmpty());
}

TEST_F(TableDownloadTest, TwentyThousandCards)
{
    QList<QByteArray> records;
    for (int i = 1; i <= 20000; ++i)
        records << QByteArray::number(i) + ",1," + QByteArray::number(i * 7) + ",0,0,0, 3940";
    answer(MessageType::CardDownloadRequest, records);
    tableDownloadHooks().configOpen = [] { return true; };
    tableDownloadHooks().refreshConfigData = [&](const QString &control) {
        return control == QLatin1String("datCard") ? folder.count(kProfileDb, QStringLiteral("Card")) : 0;
    };

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 20000);
    EXPECT_EQ(CardCount, 20000);
    EXPECT_EQ(folder.row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("20000"))
                  .value(QStringLiteral("Primary Number")),
              QStringLiteral("0000140000"));
    EXPECT_EQ(boxTexts(),
              QStringList{QStringLiteral(" 20000 records were received and saved to the database successfully")});
}

// A table whose records could not be stored is no success, alone or in an all-tables run.
TEST_F(TableDownloadTest, TableThatCouldNotBeStoredIsNotReportedDownloaded)
{
    folder.open(kProfileDb).dropTable(QStringLiteral("Card"));
    answer(MessageType::CardDownloadRequest, {"1,1,0,0,0,0,3", "2,1,0,0,0,0,3", "3,1,0,0,0,0,3"});

    runFromEditor(2);

    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral(" 3078 "))) << texts[0].toStdString();
    // The file refused the first record: the store ended there, reported once.
    EXPECT_FALSE(texts[0].contains(QStringLiteral("times)"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("*ERROR*, 3 records could not be saved to the database. \n"
                                       " 0 records were saved to the database"));
    EXPECT_TRUE(eventTexts(folder).isEmpty());

    folder.fake().clear();
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind)
        answerKind(kind);
    runFromEditor(0);
    const QStringList summary = boxTexts();
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_TRUE(summary.last().contains(QStringLiteral("Card Table: Errors Occurred"))) << summary.last().toStdString();
    EXPECT_FALSE(summary.last().contains(QStringLiteral("ALL TABLE DATA DOWNLOADED SUCCESSFULLY!")));
    EXPECT_FALSE(eventTexts(folder).contains(TableKind(2)->eventAll));
}

// Records the unit had acknowledged reach the database on every ending.
TEST_F(TableDownloadTest, AcknowledgedRecordsAreStoredWhenTheRunFailsLater)
{
    // The unit offers the token after one record and then refuses every request.
    oneCardThenTokenOffer();
    unit().on(MessageType::CardDownloadRequest).always().nak();

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 1);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communications error - ZEK Did Not Acknowledge Command")});
    EXPECT_TRUE(eventTexts(folder).isEmpty());
}

TEST_F(TableDownloadTest, TableTextThatCannotBeWrittenLosesNoRecord)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(TableTextFile));   // a folder where the file would go
    answer(MessageType::CardDownloadRequest, {"1,1,0,0,0,0,3", "2,1,0,0,0,0,3"});

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 2);
    // The message names the file and what stands in its way.
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("Error in Downloading - ") + folder.file(TableTextFile)
                                           + QStringLiteral("\r\nis a folder, not a file. Remove it or give it another name."),
                                       QStringLiteral(" 2 records were received and saved to the database successfully")}));
}

// In an all-tables run only the summary speaks: no box for a table that timed
// out or that the unit kept answering with the token.
TEST_F(TableDownloadTest, AllTablesRunShowsNoPerTableBox)
{
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        if (kind == 2)
            unit().on(MessageType::CardDownloadRequest).always().ack().send(unitemu::tokenOffer()).awaitAck();
        else if (kind == 3) {
            // One record, then nothing but damaged frames.
            Reaction &r = unit()
                              .on(MessageType::VehicleDownloadRequest)
                              .ack()
                              .sendFrame(0, MessageType::RecordReply, "1,1,0,0,0,0,0")
                              .awaitAck();
            for (int i = 0; i < TableReceiveFailures; ++i)
                r.after(100).send(unitemu::badChecksumFrame(0, MessageType::RecordReply, "2,1,0,0,0,0,0"));
        } else
            answerKind(kind);
    }

    runFromEditor(0);

    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Card Table: Errors Occurred"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Vehicle Table: Errors Occurred"))) << texts[0].toStdString();
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Vehicle")), 1);
}

// Another program holds Trans.mdb: a table that keeps a history is stored
// with it or not at all, so none of it is, after one wait for the file per
// table rather than one per record, and the operator is told.
TEST_F(TableDownloadTest, HeldTransactionsFileKeepsTheTableOutAfterOneWait)
{
    testsupport::installKillingVfs(true);
    const int timeout = db::setBusyTimeout(0);
    const struct {
        int kind;
        const char *record;  // %1: the key
        const char *error;   // the parser's error text
    } kinds[] = {
        {5, "%1,100,0,0,0,0, 3", "Error Updating Department Table Error Number:  "},
        {7, "%1,1,1000,0,5,0,0,0,0,0,0,0", "Error Updating FuelType Table Error Number:  "},
        {8, "%1,1,1,5,0,0,0,0,0,0", "Error Updating FuelPos Table Error Number:  "},
    };
    constexpr int kRecords = 12;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        const TableKindInfo *info = TableKind(k.kind);
        const int before = folder.count(info->siteDatabase ? kSiteDb : kProfileDb, info->table);
        QList<QByteArray> records;
        for (int n = 1; n <= kRecords; ++n)
            records << QString::fromLatin1(k.record).arg(100 + n).toLatin1();
        answer(info->requestType, records);
        folder.fake().clear();
        int refused = 0;
        {
            db::WriteLock held(folder.file(kTransDb));
            testsupport::resetRefusedLocks();
            runFromEditor(k.kind);
            refused = testsupport::refusedLocks();
        }
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(folder.count(info->siteDatabase ? kSiteDb : kProfileDb, info->table), before);
        EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), 0);
        EXPECT_EQ(boxTexts(),
                  QStringList({QString::fromLatin1(k.error) + QStringLiteral("3218 Could not update; currently locked."),
                               QStringLiteral("*ERROR*, 12 records could not be saved to the database. \n"
                                              " 0 records were saved to the database")}));
    }
    db::setBusyTimeout(timeout);

    // The file let go: the table and its history are written.
    answer(TableKind(8)->requestType, {"201,1,1,5,0,0,0,0,0,0"});
    runFromEditor(8);
    EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), 1);
    EXPECT_FALSE(folder.row(kSiteDb, QStringLiteral("FuelPos"), QStringLiteral("Fueling Position"),
                            QStringLiteral("201"))
                     .isEmpty());
}

// The records of a table and their totalizer history rows are one commit
// across the table's file and Trans.mdb: another program reading Trans.mdb
// through the store, or a kill at any file operation, leaves both or neither.
// The tables that keep a history, each with a record of its own.
struct HistoryKind {
    int kind;
    const char *record;   // %1: the key
};
constexpr HistoryKind kHistoryKinds[] = {
    {5, "%1,100,0,0,0,0, 3"},
    {7, "%1,1,1000,0,5,0,0,0,0,0,0,0"},
    {8, "%1,1,1,5,0,0,0,0,0,0"},
};
constexpr int kHistoryRecords = 3;

QList<QByteArray> historyRecordsOf(const HistoryKind &k)
{
    QList<QByteArray> records;
    for (int n = 1; n <= kHistoryRecords; ++n)
        records << QString::fromLatin1(k.record).arg(300 + n).toLatin1();
    return records;
}

TEST_F(TableDownloadTest, TableAndItsHistoryAreOneCommit)
{
    const QString history = QStringLiteral("Totalizer");

    // Another program only reads Trans.mdb: the commit cannot take the file,
    // so nothing of the table is kept, and the operator is told so.
    for (const HistoryKind &k : kHistoryKinds) {
        SCOPED_TRACE(k.kind);
        const TableKindInfo *info = TableKind(k.kind);
        const QString db = info->siteDatabase ? kSiteDb : kProfileDb;
        const int before = folder.count(db, info->table);
        const int historyBefore = folder.count(kTransDb, history);
        answer(info->requestType, historyRecordsOf(k));
        folder.fake().clear();
        testsupport::Sqlite3Holding reader(folder.file(kTransDb), "BEGIN;\nSELECT 'reading', count(*) FROM Totalizer;\n",
                                           "reading");
        ASSERT_TRUE(reader.holding());
        const int busy = db::setBusyTimeout(100);
        runFromEditor(k.kind);
        db::setBusyTimeout(busy);
        reader.release();
        EXPECT_EQ(folder.count(db, info->table), before);
        EXPECT_EQ(folder.count(kTransDb, history), historyBefore);
        const QStringList texts = boxTexts();
        ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral(" 3218 "))) << texts[0].toStdString();
        EXPECT_EQ(texts[1], QStringLiteral("*ERROR*, 3 records could not be saved to the database. \n"
                                           " 0 records were saved to the database"));
    }
}

// A kill at each file operation of the download of a table: one case a
// table, so that the shards of the suite share the kills.
class HistoryKillTest : public TableDownloadTest, public ::testing::WithParamInterface<HistoryKind>
{
};

TEST_P(HistoryKillTest, TableAndItsHistoryAreOneCommit)
{
    const HistoryKind &k = GetParam();
    const QString history = QStringLiteral("Totalizer");
    testsupport::installKillingVfs(true);
    const TableKindInfo *info = TableKind(k.kind);
    const QString db = info->siteDatabase ? kSiteDb : kProfileDb;
    QTemporaryDir saved;
    const QString siteconfig = QStringLiteral("siteconfig.mdb");
    for (const QString &name : {kSiteDb, kProfileDb, kTransDb, siteconfig})
        ASSERT_TRUE(QFile::copy(folder.file(name), saved.filePath(name)));
    const int before = folder.count(db, info->table);
    const int historyBefore = folder.count(kTransDb, history);
    const auto restore = [&] {
        for (const QFileInfo &f : QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden))
            if (f.fileName().contains(QStringLiteral(".mdb"), Qt::CaseInsensitive))
                QFile::remove(f.filePath());
        for (const QString &name : {kSiteDb, kProfileDb, kTransDb, siteconfig})
            QFile::copy(saved.filePath(name), folder.file(name));
    };
    // Runs the download in a child killed at the n-th operation (0: never).
    const auto runKilledAt = [&](int n) {
        answer(info->requestType, historyRecordsOf(k));
        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            testsupport::killAtFileOperation(n);
            runFromEditor(k.kind);
            ::_exit(testsupport::fileOperations() > 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };
    testsupport::killAtFileOperation(0);
    answer(info->requestType, historyRecordsOf(k));
    runFromEditor(k.kind);
    const int operations = testsupport::fileOperations();
    ASSERT_GT(operations, 0);
    ASSERT_EQ(folder.count(db, info->table), before + kHistoryRecords);
    ASSERT_EQ(folder.count(kTransDb, history), historyBefore + kHistoryRecords);
    for (int n = 1; n <= operations; ++n) {
        SCOPED_TRACE(n);
        restore();
        const int status = runKilledAt(n);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const int stored = folder.count(db, info->table) - before;
        const int historyStored = folder.count(kTransDb, history) - historyBefore;
        EXPECT_TRUE((stored == 0 && historyStored == 0) || (stored == kHistoryRecords && historyStored == kHistoryRecords))
            << stored << " records, " << historyStored << " history rows";
        if (HasFailure())
            break;
    }
    restore();
}

INSTANTIATE_TEST_SUITE_P(Tables, HistoryKillTest, ::testing::ValuesIn(kHistoryKinds),
                         [](const ::testing::TestParamInfo<HistoryKind> &info) {
                             return "Kind" + std::to_string(info.param.kind);
                         });

// A record the unit sends twice in one table is stored once: one row, and one
// totalizer history row for the tables that keep a history.
TEST_F(TableDownloadTest, RepeatedRecordIsStoredOnce)
{
    const struct {
        int kind;
        const char *record;   // %1: the key
        bool history;
    } kinds[] = {
        {2, "%1,1,0,0,0,0, 3", false},
        {5, "%1,100,0,0,0,0, 3", true},
        {7, "%1,1,1000,0,5,0,0,0,0,0,0,0", true},
        {8, "%1,1,1,5,0,0,0,0,0,0", true},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        const TableKindInfo *info = TableKind(k.kind);
        const QString dbName = info->siteDatabase ? kSiteDb : kProfileDb;
        const int before = folder.count(dbName, info->table);
        const int historyBefore = folder.count(kTransDb, QStringLiteral("Totalizer"));
        QList<QByteArray> records;
        for (int n = 1; n <= 11; ++n) {
            records << QString::fromLatin1(k.record).arg(300 + n).toLatin1();
            if (n == 5)   // the fifth again, as "0305" this time: the same key
                records << QString::fromLatin1(k.record).arg(QStringLiteral("0305")).toLatin1();
        }
        answer(info->requestType, records);
        folder.fake().clear();

        runFromEditor(k.kind);

        EXPECT_EQ(folder.count(dbName, info->table), before + 11);
        EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), historyBefore + (k.history ? 11 : 0));
        EXPECT_EQ(folder.lines(info->logFile).filter(QStringLiteral(" received again")).size(), 1);
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(" 11 records were received and saved to the database successfully")});
    }
}

// A unit that sends its table over and over is stopped: the table is an
// error, nothing of it is stored, and the token goes back.
TEST_F(TableDownloadTest, TableSentOverAndOverEndsAsAnErrorStoringNothing)
{
    QList<QByteArray> records;
    for (int pass = 0; pass < 10; ++pass)
        for (int n = 1; n <= 3; ++n)
            records << QByteArray::number(n) + ",1,0,0,0,0, 3";
    answer(MessageType::CardDownloadRequest, records);

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error in Downloading")});
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_TRUE(eventTexts(folder).isEmpty());
    // Stopped after a run of repeats, not at the end of the tenth pass.
    EXPECT_EQ(folder.lines(TableTextFile).size(), 3 + RecordLoopMinimum);
}

// A record without a key among the table sent over and over is known by its
// text: sent again it is a repeat like the others, and a new one does not
// start the run of repeats again. The loop is stopped all the same.
TEST_F(TableDownloadTest, RecordWithoutAKeyDoesNotHideALoop)
{
    QList<QByteArray> records;
    for (int pass = 0; pass < 20; ++pass) {
        for (int n = 1; n <= 3; ++n)
            records << QByteArray::number(n) + ",1,0,0,0,0, 3";
        records << ",1,0,0,0,0, 3";
    }
    answer(MessageType::CardDownloadRequest, records);

    runFromEditor(2);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error in Downloading")});
    EXPECT_FALSE(unit().officeHoldsToken());
    // Stopped after the first pass and a run of RecordLoopMinimum repeats.
    EXPECT_EQ(folder.lines(TableTextFile).size(), 4 + RecordLoopMinimum);
}

// A table of nothing but one record without a key, sent over and over, ends
// as endless after a bounded run of repeats, not at the record cap.
struct KeylessLoopCase {
    const char *name;
    int kind;
    const char *record;
};
void PrintTo(const KeylessLoopCase &c, std::ostream *os) { *os << c.name; }

class KeylessTableLoopTest : public TableDownloadTest, public ::testing::WithParamInterface<KeylessLoopCase>
{
};

TEST_P(KeylessTableLoopTest, SecondPassEndsTheTable)
{
    const KeylessLoopCase &c = GetParam();
    answer(TableKind(c.kind)->requestType, QList<QByteArray>(300, QByteArray(c.record)));

    runFromEditor(c.kind);

    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error in Downloading")});
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_EQ(folder.lines(TableTextFile).size(), 1 + RecordLoopMinimum);
}

INSTANTIATE_TEST_SUITE_P(Tables, KeylessTableLoopTest,
                         ::testing::Values(KeylessLoopCase{"Card", 2, ",1,0,0,0,0, 3"},
                                           KeylessLoopCase{"Vehicle", 3, ",1,0,0,1,1,1"}),
                         [](const ::testing::TestParamInfo<KeylessLoopCase> &info) {
                             return std::string(info.param.name);
                         });

// A record sent three times (two acknowledgements the unit did not hear) is a
// repeat in a real table, not the table sent over again.
TEST_F(TableDownloadTest, FirstRecordSentThriceIsStillATable)
{
    QList<QByteArray> records;
    for (int n = 1; n <= 11; ++n) {
        const QByteArray rec = QByteArray::number(400 + n) + ",100,0,0,0,0, 3";
        records << rec;
        if (n == 1)
            records << rec << rec;
    }
    answer(TableKind(5)->requestType, records);
    folder.fake().clear();

    runFromEditor(5);

    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Department")), 11);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(" 11 records were received and saved to the database successfully")});
}

// Cancel while a silent unit's token is awaited ends the waits, stores nothing
// and hands back no token the office never held.
TEST_F(TableDownloadTest, CancelWhileWaitingForTheToken)
{
    unit().setOffering(false);
    bool clicked = false;
    std::function<void()> poll;
    poll = [&] {
        frmDownloadTable *f = frmDownloadTable::existingInstance();
        if (f && f->transferRunning()) {
            clicked = true;
            f->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
            return;
        }
        mem.clock().after(50, poll);
    };
    mem.clock().after(50, poll);

    runFromEditor(2);

    ASSERT_TRUE(clicked);
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_TRUE(unit().framesOfType(MessageType::TokenPass).isEmpty());
    EXPECT_FALSE(boxTexts().contains(QStringLiteral("Communications error - ZEK Did Not Acknowledge Command")));
}

// A Cancel ends a table under way as the office ends a conversation it gives
// up on: a frame it had in hand was answered, none after the Cancel is, the
// token goes back with one hand-back (one token wait and one answer wait at
// most), nothing is stored, and the next download finds the unit idle and
// takes none of the cancelled table's frames for its own.
enum class CancelWay { Button, Escape, Close };
enum class UnitAfterCancel {
    TakesTokenPass,   // offers the token while its record goes unanswered; the office's pass ends its table
    IgnoresTokenPass, // offers too, but ignores the pass, resends its record and gives up
    Slow,             // takes 9 s over each record (and takes the pass)
    IgnoresRequest,   // never answers the request of the cancelled download
};
struct CancelCase {
    const char *name;
    CancelWay way;
    UnitAfterCancel unit;
};
std::ostream &operator<<(std::ostream &os, const CancelCase &c) { return os << c.name; }

class TableDownloadCancelTest : public TableDownloadTest, public ::testing::WithParamInterface<CancelCase>
{
protected:
    // The operator's press of Cancel (or Escape, or the close box) as the
    // program meets it: at the first wait that runs the event loop once `due`
    // holds. Notes the link clock at the press.
    void cancelWhen(std::function<bool(frmDownloadTable &)> due)
    {
        mem.clock().setEventLoop([this, due] {
            frmDownloadTable *f = frmDownloadTable::existingInstance();
            if (pressedAt || !f || !f->transferRunning() || !due(*f))
                return;
            pressedAt = mem.clock().now();
            switch (GetParam().way) {
            case CancelWay::Button:
                f->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
                break;
            case CancelWay::Escape: {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(f, &key);
                break;
            }
            case CancelWay::Close:
                f->close();
                break;
            }
        });
    }
    static int receivingRecord(const frmDownloadTable &f)
    {
        const QString receiving = QStringLiteral("Receiving Record ");
        const QString status = f.Text2->text();
        return status.startsWith(receiving) ? status.mid(receiving.size()).toInt() : 0;
    }

    std::optional<qint64> pressedAt;
};

TEST_P(TableDownloadCancelTest, EndsTheTransferAndStoresNothing)
{
    using Unanswered = unitemu::UnitEmulator::Unanswered;
    const CancelCase &c = GetParam();
    bool ignoreRequest = false;
    switch (c.unit) {
    case UnitAfterCancel::TakesTokenPass:
    case UnitAfterCancel::Slow:
        unit().setUnanswered(Unanswered::EndOnTokenPass, 1000, 3);
        break;
    case UnitAfterCancel::IgnoresTokenPass:
        unit().setUnanswered(Unanswered::IgnoreTokenPass, 4000, 3);
        break;
    case UnitAfterCancel::IgnoresRequest:
        ignoreRequest = true;
        break;
    }
    if (c.unit == UnitAfterCancel::IgnoresRequest) {
        // No answer to the request; busy a while, then offering again.
        unit()
            .on([&](const unitemu::OfficeFrame &f) {
                return ignoreRequest && f.type == MessageType::CardDownloadRequest;
            })
            .always()
            .after(6000)
            .send("");
        cancelWhen([this](frmDownloadTable &) {
            return !unit().framesOfType(MessageType::CardDownloadRequest).isEmpty();
        });
    } else {
        Reaction &table = unit().on(MessageType::CardDownloadRequest).ack();
        for (int n = 1; n <= 200; ++n) {
            if (c.unit == UnitAfterCancel::Slow)
                table.after(9000);
            table.sendFrame(0, MessageType::RecordReply, QByteArray::number(n) + ",1,0,0,0,0, 3").awaitAck();
        }
        table.sendFrame(0, MessageType::TransferEnd, "");
        cancelWhen([](frmDownloadTable &f) { return receivingRecord(f) > 3; });
    }

    runFromEditor(2);
    const qint64 over = mem.clock().now();

    ASSERT_TRUE(pressedAt.has_value());
    EXPECT_LE(over - *pressedAt, 5000 + 5 * 1000) << "one token wait and one answer wait at most";
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(eventTexts(folder).isEmpty());
    EXPECT_LE(folder.lines(TableTextFile).size(), 3);
    EXPECT_FALSE(unit().officeHoldsToken()) << "a token the office took was handed back";
    if (c.unit == UnitAfterCancel::TakesTokenPass) {
        // The office's hand-back, not the unit's giving up, ended the table.
        EXPECT_EQ(unit().endedByTokenPass(), 1);
        EXPECT_FALSE(unit().reactionUnderWay());
    }

    // The next download: the unit's own table of three cards, and only it.
    ignoreRequest = false;
    folder.fake().clear();
    answer(MessageType::CardDownloadRequest,
           {"901,1,0,0,0,0, 3", "902,1,0,0,0,0, 3", "903,1,0,0,0,0, 3"});
    runFromEditor(2);

    QStringList cards;
    for (const QVariantMap &row : folder.rows(kProfileDb, QStringLiteral("Card")))
        cards << row.value(QStringLiteral("Card Number")).toString();
    EXPECT_EQ(cards, (QStringList{QStringLiteral("00901"), QStringLiteral("00902"), QStringLiteral("00903")}));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(" 3 records were received and saved to the database successfully")});
    EXPECT_FALSE(unit().reactionUnderWay());
    EXPECT_FALSE(unit().officeHoldsToken());
    if (c.unit == UnitAfterCancel::IgnoresTokenPass || c.unit == UnitAfterCancel::Slow)
        EXPECT_EQ(unit().givenUp(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TableDownloadCancelTest,
    ::testing::Values(CancelCase{"Button", CancelWay::Button, UnitAfterCancel::TakesTokenPass},
                      CancelCase{"Escape", CancelWay::Escape, UnitAfterCancel::TakesTokenPass},
                      CancelCase{"Close", CancelWay::Close, UnitAfterCancel::TakesTokenPass},
                      CancelCase{"UnitIgnoresTheHandBack", CancelWay::Button, UnitAfterCancel::IgnoresTokenPass},
                      CancelCase{"SlowUnit", CancelWay::Button, UnitAfterCancel::Slow},
                      CancelCase{"RequestUnanswered", CancelWay::Button, UnitAfterCancel::IgnoresRequest}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// Another program holds Profile0.mdb: the first refusal ends the table's
// store, once, and keeps none of it, even when the file is let go part way.
TEST_F(TableDownloadTest, HeldProfileEndsTheStoreWithNothingKept)
{
    QList<QByteArray> first, second;
    for (int n = 1; n <= 5; ++n) {
        first << QByteArray::number(n) + ",1,11,0,0,0, 3";
        second << QByteArray::number(n) + ",1,22,0,0,0, 3";
    }
    answer(MessageType::CardDownloadRequest, first);
    runFromEditor(2);
    ASSERT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 5);

    testsupport::installKillingVfs(true);
    const int timeout = db::setBusyTimeout(0);
    answer(MessageType::CardDownloadRequest, second);
    folder.fake().clear();
    std::optional<db::WriteLock> held(std::in_place, folder.file(kProfileDb));
    frmDownloadTable &form = frmDownloadTable::instance();
    QObject::connect(form.Text2, &QLineEdit::textChanged, [&](const QString &text) {
        if (text == QLatin1String("Adding Record 2 to database"))
            held.reset();   // let go after the first record was refused
    });
    testsupport::resetRefusedLocks();
    runFromEditor(2);
    const int refused = testsupport::refusedLocks();
    db::setBusyTimeout(timeout);

    EXPECT_EQ(refused, 1);
    for (const QVariantMap &row : folder.rows(kProfileDb, QStringLiteral("Card")))
        EXPECT_EQ(row.value(QStringLiteral("Primary Number")), QStringLiteral("0000000011"));
    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral(" 3218 "))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("*ERROR*, 5 records could not be saved to the database. \n"
                                       " 0 records were saved to the database"));
    EXPECT_EQ(eventTexts(folder), QStringList{QStringLiteral("Downloaded Card Table")});
}

// Trans.mdb held through an all-tables run: the tables with a history are
// not stored, count as failed, and the summary, or the job log, says so.
TEST_F(TableDownloadTest, HeldHistoryIsNoSuccess)
{
    for (const bool asJob : {false, true}) {
        SCOPED_TRACE(asJob);
        for (int kind = FirstTableKind; kind <= LastTableKind; ++kind)
            answerKind(kind);
        folder.fake().clear();
        const int timeout = db::setBusyTimeout(0);
        {
            db::WriteLock held(folder.file(kTransDb));
            if (asJob)
                runAsJob(0);
            else
                runFromEditor(0);
        }
        db::setBusyTimeout(timeout);
        EXPECT_TRUE(folder.row(kProfileDb, QStringLiteral("Department"), QStringLiteral("Department"),
                               QStringLiteral("051"))
                        .isEmpty());
        EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), 0);
        const QString refused = QStringLiteral("Error Updating %1 Table Error Number:  3218 Could not update; "
                                               "currently locked.");
        if (asJob) {
            EXPECT_TRUE(boxTexts().isEmpty());
            QStringList jobs;
            for (const QString &line : folder.lines(QStringLiteral("jobs.log")))
                jobs << line.section(QStringLiteral("  "), 1);
            for (const char *table : {"Department", "FuelType", "FuelPos"})
                EXPECT_TRUE(jobs.contains(refused.arg(QLatin1String(table)))) << table;
            EXPECT_TRUE(jobs.contains(QStringLiteral("Error Downloading Dept - Download All Tables")));
            EXPECT_EQ(jobs.last(), QStringLiteral("Download all tables returned errors"));
        } else {
            const QStringList texts = boxTexts();
            ASSERT_EQ(texts.size(), 4) << texts.join(QLatin1Char('|')).toStdString();
            const char *tables[] = {"Department", "FuelType", "FuelPos"};
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(texts[i], refused.arg(QLatin1String(tables[i])));
            for (const char *label : {"Dept. Table: Errors Occurred", "Fueltype: Errors Occurred",
                                      "Fuel Position: Errors Occurred", "Card Table: Downloaded Successfully"})
                EXPECT_TRUE(texts[3].contains(QLatin1String(label))) << label;
            EXPECT_FALSE(texts[3].contains(QStringLiteral("ALL TABLE DATA DOWNLOADED SUCCESSFULLY!")));
        }
    }
}

// An unattended all-tables run against a unit that never offers the token
// gives up after its first table.
TEST_F(TableDownloadTest, SilentUnitEndsAJobAfterItsFirstTable)
{
    unit().setOffering(false);

    runAsJob(0);

    EXPECT_TRUE(folder.fake().boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    QStringList jobs;
    for (const QString &line : folder.lines(QStringLiteral("jobs.log")))
        jobs << line.section(QStringLiteral("  "), 1);
    EXPECT_EQ(jobs, (QStringList{QStringLiteral("Communications error"),
                                 QStringLiteral("Error Downloading GenConfig - Download All Tables"),
                                 QStringLiteral("ZEK did not respond - the remaining tables were not downloaded"),
                                 QStringLiteral("Download all tables returned errors")}));
}

} // namespace

// A Cancel the program has taken in while it waits for the next record
// must leave a record that only starts after it unanswered.
TEST_F(TableDownloadTest, RecordBegunAfterTheCancelIsNotAcknowledged)
{
    unit().setUnanswered(unitemu::UnitEmulator::Unanswered::EndOnTokenPass, 1000, 3);
    unit().setGap(200);
    QList<QByteArray> records;
    for (int n = 1; n <= 20; ++n)
        records << QByteArray::number(n) + ",1,0,0,0,0, 3";
    answer(MessageType::CardDownloadRequest, records);
    qsizetype traceAtPress = -1;
    mem.clock().setEventLoop([&] {
        frmDownloadTable *f = frmDownloadTable::existingInstance();
        if (traceAtPress >= 0 || !f || !f->transferRunning()
            || f->Text2->text() != QStringLiteral("Receiving Record 4"))
            return;
        traceAtPress = unit().trace().size();
        f->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    });

    runFromEditor(2);
    mem.clock().setEventLoop({});

    ASSERT_GE(traceAtPress, 0);
    const QStringList after = unit().trace().mid(traceAtPress);
    // What the unit had sent when the Cancel was taken in: records 1 to 3 only.
    int recordsBefore = 0;
    for (const QString &line : unit().trace().mid(0, traceAtPress))
        recordsBefore += line.startsWith(QStringLiteral("ZEK ^00,02,")) ? 1 : 0;
    EXPECT_EQ(recordsBefore, 3);
    // After it, no record frame of the unit is acknowledged by the office.
    bool recordPending = false;
    QStringList ackedAfter;
    for (const QString &line : after) {
        if (line.startsWith(QStringLiteral("ZEK ^00,02,")))
            recordPending = true;
        else if (line.startsWith(QStringLiteral("ZEK ")))
            recordPending = false;
        else if (line == QStringLiteral("PC ACK") && recordPending) {
            ackedAfter << line;
            recordPending = false;
        }
    }
    EXPECT_TRUE(ackedAfter.isEmpty()) << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_FALSE(LinkWaitCancellable());
}

// The unit offers the token as a frame in the middle of its table (the
// office acknowledges it and asks again); a Cancel taken in while the office
// waits to send its new request still hands that token back.
TEST_F(TableDownloadTest, CancelAfterAMidTableTokenOfferHandsTheTokenBack)
{
    oneCardThenTokenOffer();
    answer(MessageType::CardDownloadRequest, {"2,1,0,0,0,0,3"});
    bool pressed = false;
    bool heldAtPress = false;
    mem.clock().setEventLoop([&] {
        frmDownloadTable *f = frmDownloadTable::existingInstance();
        if (pressed || !f || !f->transferRunning() || f->Text2->text() != QStringLiteral("Sending Command")
            || unit().trace().filter(QStringLiteral("ZEK ^00,99,Token,087~")).size() < 2)
            return;
        pressed = true;
        heldAtPress = unit().officeHoldsToken();
        f->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    });

    runFromEditor(2);
    mem.clock().setEventLoop({});

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(heldAtPress) << "the office took the unit's offer";
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_EQ(unit().framesOfType(MessageType::CardDownloadRequest).size(), 1);
    EXPECT_FALSE(unit().officeHoldsToken()) << unit().trace().join(QLatin1Char(10)).toStdString();
}
