// The transaction download conversation against the unit emulator: the clean
// download, new versus all, the endings, bad frames and records, duplicates,
// the job path through the window, and a long download.

#include "tests/support/Fork.h"
#include "DownloadFixture.h"

#include "download/Events.h"
#include "download/TransDownload.h"
#include "download/TransactionStore.h"
#include "download/frmDownloadTrans.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/PtyUnit.h"
#include "templates/Templates.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace unitemu;

namespace {

// The window as the conversation sees it, recorded.
class RecordingView : public TransDownloadView {
public:
    bool details = false;
    bool all = false;
    bool hangup = false;
    QStringList statuses;
    QStringList lines;
    QStringList unselected;       // lines added without selecting them
    std::vector<bool> inputChanges;

    bool showCommDetails() const override { return details; }
    bool downloadAll() const override { return all; }
    bool hangupWhenFinished() const override { return hangup; }
    void setHangupWhenFinished(bool checked) override { hangup = checked; }
    void setStatus(const QString &text) override { statuses << text; }
    void addLine(const QString &text, bool select) override
    {
        lines << text;
        if (!select)
            unselected << text;
    }
    void setAcceptingInput(bool accepting) override { inputChanges.push_back(accepting); }

    int statusCount(const QString &text) const { return int(statuses.count(text)); }
};

// A data frame of the unit carrying one record.
QByteArray dataFrame(const QString &record)
{
    return unitemu::frame(0, 2, record.toLatin1());
}

QByteArray endFrame(int type)
{
    return unitemu::frame(0, type, QByteArray());
}

const QByteArray kHandBack = "^64,99,Token,097~";

class TransDownloadTest : public DownloadTest {
protected:
    UnitEmulator &unit() { return site.unit(); }

    // The unit answers the request with these frames, each sent once the
    // office acknowledged the one before.
    Reaction &serve(int requestType, const QList<QByteArray> &frames)
    {
        Reaction &r = unit().on(requestType).ack();
        for (const QByteArray &f : frames)
            r.send(f).awaitAck();
        return r;
    }
    QList<QByteArray> records(int first, int count)
    {
        QList<QByteArray> out;
        for (int n = first; n < first + count; ++n)
            out << dataFrame(transactionRecord(n));
        return out;
    }
    // Offers the token for the request only; silent from then on.
    void offerOnce()
    {
        unit().queueOffers({UnitEmulator::Offer::Token});
        unit().setDefaultOffer(UnitEmulator::Offer::Skip);
    }

    TransDownloadResult run()
    {
        return RunTransDownload(view);
    }
    int handBacks() { return int(site.unit().framesOfType(MessageType::TokenPass).size()); }
    QStringList transactionNumbers()
    {
        QStringList out;
        for (const QVariantList &r : transactions())
            out << r[0].toString();
        return out;
    }
    QStringList eventTexts()
    {
        QStringList out;
        for (const QVariantList &r : rows(QStringLiteral("Site1.mdb"), QStringLiteral("Events")))
            out << r[1].toString();
        return out;
    }

    RecordingView view;
};

TEST_F(TransDownloadTest, CleanDownloadStoresEveryFieldOfEveryRow)
{
    addDescriptions();
    serve(MessageType::NewTransactionsRequest, records(1, 3) << endFrame(MessageType::TransferEnd));

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
    EXPECT_EQ(result.dataFrames, 3);
    EXPECT_EQ(result.stored, 3);
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;

    // The request, then the token handed back once the unit has ended.
    const QList<OfficeFrame> requests = unit().framesOfType(MessageType::NewTransactionsRequest);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].payload, "x");
    EXPECT_EQ(handBacks(), 1);
    EXPECT_EQ(unit().framesOfType(MessageType::TokenPass)[0].raw, kHandBack);

    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")),
              (QStringList{transactionRecord(1), transactionRecord(2), transactionRecord(3)}));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("zek.err"))));
    EXPECT_TRUE(linesOf(QStringLiteral("zek.err")).isEmpty());
    EXPECT_EQ(eventTexts(), QStringList{QStringLiteral("Transaction Data Received")});

    EXPECT_EQ(view.lines.last(), QStringLiteral(" 3 transactions downloaded"));
    EXPECT_EQ(view.lines.mid(0, 3),
              (QStringList{transactionRecord(1), transactionRecord(2), transactionRecord(3)}));
    EXPECT_EQ(view.statuses.first(), QStringLiteral("Opening Communications Port"));
    for (const char *s : {"Sending Command", "Receiving Transaction 1", "Receiving Transaction 4",
                          "Adding Transaction 1 to database", "Adding Transaction 3 to database"})
        EXPECT_EQ(view.statusCount(QString::fromLatin1(s)), 1) << s;
    EXPECT_EQ(view.statuses.last(), QStringLiteral("Idle"));
    EXPECT_EQ(view.inputChanges, (std::vector<bool>{false, true}));
    EXPECT_EQ(boxes.fake.cursorChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_TRUE(MSComm1().portOpen()) << "the line stays open without hang-up";
}

TEST_F(TransDownloadTest, NewOrAllTransactionsAndTheirPatienceWithSilence)
{
    const struct {
        bool all;
        int request;
        int failedReceives;
    } cases[] = {
        {false, MessageType::NewTransactionsRequest, 20},
        {true, MessageType::AllTransactionsRequest, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.all ? "all" : "new");
        MemoryUnit fresh;
        CloseLink();
        boxes.fake.clear();
        view = RecordingView();
        view.all = c.all;
        fresh.unit().queueOffers({UnitEmulator::Offer::Token});
        fresh.unit().setDefaultOffer(UnitEmulator::Offer::Skip);
        Reaction &r = fresh.unit().on(c.request).ack();
        r.send(dataFrame(transactionRecord(c.all ? 11 : 1))).awaitAck();
        r.send(dataFrame(transactionRecord(c.all ? 12 : 2)));

        const TransDownloadResult result = run();

        EXPECT_EQ(fresh.unit().framesOfType(c.request).size(), 1);
        EXPECT_EQ(result.ending, TransDownloadResult::Ending::Silence);
        // The first five failed receives still show the count; the rest say the unit is busy.
        const QStringList receiving = view.statuses.mid(0, view.statuses.indexOf(QStringLiteral("Adding Transaction 1 to database")));
        EXPECT_EQ(receiving.count(QStringLiteral("Receiving Transaction 3")), 6);
        EXPECT_EQ(receiving.count(QStringLiteral("ZEK is scanning records, Please Wait...")), c.failedReceives - 6);
        // Storing what came does not leave its own text behind.
        EXPECT_EQ(view.statuses.last(), QStringLiteral("ZEK is scanning records, Please Wait..."));
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Communications Time-Out"));
        EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Critical);
        EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Error"));
    }
    // What the unit had sent before it fell silent is stored; no Events row
    // for an unfinished download.
    EXPECT_EQ(transactionNumbers(),
              (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0011"),
                           QStringLiteral("0012")}));
    EXPECT_TRUE(eventTexts().isEmpty());
}

TEST_F(TransDownloadTest, EndingsHalfWayKeepWhatWasReceived)
{
    const struct {
        const char *what;
        QByteArray ending;
        TransDownloadResult::Ending result;
        int handBacks;
        const char *box;
        const char *status;
    } cases[] = {
        {"abort", endFrame(MessageType::TransferAbort), TransDownloadResult::Ending::Abort, 0,
         "Transaction download terminated abnormally. All transaction data may not be saved.", "Error"},
        {"stop", endFrame(MessageType::TransferStop), TransDownloadResult::Ending::Stop, 1, nullptr, "Idle"},
        {"token passed", unitemu::frame(0, 99, "x"), TransDownloadResult::Ending::Token, 1, nullptr, "Idle"},
    };
    int first = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryUnit fresh;
        CloseLink();
        boxes.fake.clear();
        view = RecordingView();
        Reaction &r = fresh.unit().on(MessageType::NewTransactionsRequest).ack();
        for (int n = first + 1; n <= first + 2; ++n)
            r.send(dataFrame(transactionRecord(n))).awaitAck();
        r.send(c.ending);
        if (c.handBacks == 0)
            fresh.unit().setDefaultOffer(UnitEmulator::Offer::Skip), fresh.unit().queueOffers({UnitEmulator::Offer::Token});

        const TransDownloadResult result = run();

        EXPECT_EQ(result.ending, c.result);
        EXPECT_EQ(result.stored, 2);
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::TokenPass).size(), c.handBacks);
        EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 2);
        EXPECT_EQ(view.statuses.last(), QString::fromLatin1(c.status));
        if (c.box) {
            ASSERT_EQ(boxes.fake.boxes.size(), 1u);
            EXPECT_EQ(boxes.fake.boxes[0].text, QString::fromLatin1(c.box));
            EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Exclamation);
            EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("ZEK Administrator"));
        } else {
            EXPECT_TRUE(boxes.fake.boxes.empty());
        }
        EXPECT_NE(view.lines.last(), QStringLiteral(" 2 transactions downloaded"));
        first += 10;
    }
    EXPECT_EQ(transactions().size(), 6u);
    EXPECT_TRUE(eventTexts().isEmpty());
}

TEST_F(TransDownloadTest, BadFramesAndRecordsGoAsideAndTheRestIsStored)
{
    QStringList lettered = transactionFields(2);
    lettered[7] = QStringLiteral("00000A0100");
    Reaction &r = unit().on(MessageType::NewTransactionsRequest).ack();
    r.send(dataFrame(transactionRecord(1))).awaitAck();
    // A frame spoilt on the line (rejected), then noise between frames.
    r.send(unitemu::badChecksumFrame(0, 2, transactionRecord(9).toLatin1()));
    r.send("\r\nxx\r\n");
    r.send(dataFrame(lettered.join(QLatin1Char(' ')))).awaitAck();
    r.send(dataFrame(QStringLiteral("0001 02"))).awaitAck();   // too short to be a transaction
    r.send(dataFrame(transactionRecord(3))).awaitAck();
    r.send(endFrame(MessageType::TransferEnd));
    boxes.fake.queueAnswer(ui::Answer::Yes);

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
    EXPECT_EQ(unit().officeNaks(), 1);
    EXPECT_EQ(result.dataFrames, 4);
    EXPECT_EQ(result.bad, 1);
    EXPECT_EQ(result.dropped, 1);
    EXPECT_EQ(transactionNumbers(), (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));
    EXPECT_EQ(linesOf(QStringLiteral("zek.err")), QStringList{lettered.join(QLatin1Char(' '))});
    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")), (QStringList{transactionRecord(1), transactionRecord(3)}));
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("Receiving Transaction 5")));
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("Adding Transaction 4 to database")));
    EXPECT_FALSE(view.statuses.contains(QStringLiteral("Adding Transaction 2 to database")));
    EXPECT_EQ(view.lines.last(), QStringLiteral(" 4 transactions downloaded"));

    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    const ui::FakeServices::Box &box = boxes.fake.boxes[0];
    EXPECT_EQ(box.text,
              QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR. View Erroneous Data?"));
    EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(box.icon, ui::Icon::None);
    EXPECT_EQ(box.title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(boxes.fake.openedFiles, QStringList{path(QStringLiteral("zek.err"))});
}

TEST_F(TransDownloadTest, RecordTooLongForAColumnIsKeptAsideWithItsReason)
{
    QStringList longVehicle = transactionFields(2);
    longVehicle[7] = QStringLiteral("00000001000");
    QStringList longAgain = transactionFields(3);
    longAgain[7] = QStringLiteral("00000001001");
    serve(MessageType::NewTransactionsRequest,
          {dataFrame(transactionRecord(1)), dataFrame(longVehicle.join(QLatin1Char(' '))),
           dataFrame(longAgain.join(QLatin1Char(' '))), dataFrame(transactionRecord(4)),
           endFrame(MessageType::TransferEnd)});
    boxes.fake.queueAnswer(ui::Answer::OK);
    boxes.fake.queueAnswer(ui::Answer::No);

    const TransDownloadResult result = run();

    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.bad, 2);
    EXPECT_EQ(transactionNumbers(), (QStringList{QStringLiteral("0001"), QStringLiteral("0004")}));
    const QStringList bad = linesOf(QStringLiteral("zek.err"));
    ASSERT_EQ(bad.size(), 2);
    EXPECT_TRUE(bad[0].startsWith(longVehicle.join(QLatin1Char(' ')) + QStringLiteral("  ; Error# 3163 Occured in Vehicle ")))
        << bad[0].toStdString();
    EXPECT_TRUE(bad[1].startsWith(longAgain.join(QLatin1Char(' ')) + QStringLiteral("  ; ")));

    // One report for the two records, then the question about the bad data.
    ASSERT_EQ(boxes.fake.boxes.size(), 2u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith(QStringLiteral("Error# 3163 Occured in Vehicle ")));
    EXPECT_TRUE(boxes.fake.boxes[0].text.endsWith(QStringLiteral(" (2 times)")));
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(boxes.fake.boxes[1].buttons, ui::Buttons::YesNo);
    EXPECT_TRUE(boxes.fake.openedFiles.isEmpty());
}

TEST_F(TransDownloadTest, RepeatedTransactionsAreSkippedAndNotedOnlyInAJob)
{
    {
        FailureTally ignored;
        TransactionStore store = TransactionStore::forCurrentSite(ignored);
        store.store(transactionRecord(1));
        store.store(transactionRecord(2));
    }
    Reaction &r = unit().on(MessageType::NewTransactionsRequest).ack().always();
    for (const QByteArray &f : records(1, 3))
        r.send(f).awaitAck();
    r.send(endFrame(MessageType::TransferEnd));

    const TransDownloadResult interactive = run();
    EXPECT_EQ(interactive.stored, 1);
    EXPECT_EQ(interactive.duplicates, 2);
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_TRUE(jobLog().isEmpty());

    JobMode = true;
    const TransDownloadResult job = run();
    EXPECT_EQ(job.stored, 0);
    EXPECT_EQ(jobLog(), (QStringList{QStringLiteral("Duplicate 0001"), QStringLiteral("Duplicate 0002"),
                                     QStringLiteral("Duplicate 0003")}));
    EXPECT_EQ(transactions().size(), 3u);
}

TEST_F(TransDownloadTest, TokenOfferInsteadOfDataAsksAgainAFewTimes)
{
    // Once: the request goes out again and the download carries on.
    unit().on(MessageType::NewTransactionsRequest).ack().offer();
    serve(MessageType::NewTransactionsRequest, records(1, 2) << endFrame(MessageType::TransferEnd));
    TransDownloadResult result = run();
    EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
    EXPECT_EQ(unit().framesOfType(MessageType::NewTransactionsRequest).size(), 2);
    EXPECT_EQ(unit().framesOfType(MessageType::NewTransactionsRequest)[1].payload, "x");
    EXPECT_EQ(result.stored, 2);
    EXPECT_TRUE(boxes.fake.boxes.empty());

    // Always: three requests more, then a communications error; what came
    // before the offers is stored.
    MemoryUnit fresh;
    CloseLink();
    view = RecordingView();
    Reaction &first = fresh.unit().on(MessageType::NewTransactionsRequest).ack();
    first.send(dataFrame(transactionRecord(5))).awaitAck();
    first.offer();
    fresh.unit().on(MessageType::NewTransactionsRequest).ack().offer().always();
    result = run();
    EXPECT_EQ(result.ending, TransDownloadResult::Ending::TokenOffers);
    EXPECT_EQ(fresh.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1 + MaxTokenOfferRequests);
    EXPECT_EQ(fresh.unit().framesOfType(MessageType::TokenPass).size(), 1);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Communications error"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(boxes.fake.boxes[0].title, QString());
    EXPECT_EQ(transactionNumbers().last(), QStringLiteral("0005"));
}

TEST_F(TransDownloadTest, FailedReceivesBeforeATokenOfferCountAgainstTheRequest)
{
    // Two spoilt frames, then the token offer: the request goes out again
    // with two failures already counted, so one unacknowledged request ends it.
    Reaction &first = unit().on(MessageType::NewTransactionsRequest).ack();
    first.send(dataFrame(transactionRecord(1))).awaitAck();
    first.send(unitemu::badChecksumFrame(0, 2, transactionRecord(2).toLatin1()));
    first.send(unitemu::badChecksumFrame(0, 2, transactionRecord(2).toLatin1()));
    first.offer();
    unit().on(MessageType::NewTransactionsRequest).nak().always();

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::CommandFailed);
    EXPECT_EQ(unit().officeNaks(), 2);
    // The first request, then one request tried five times by the link.
    EXPECT_EQ(unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1 + 5);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList{QStringLiteral("Communications error")});
    EXPECT_EQ(transactionNumbers(), QStringList{QStringLiteral("0001")});
}

TEST_F(TransDownloadTest, EndCodesCountOnlyFromTheUnitsControlAddress)
{
    // An end code from another address is an ordinary data frame.
    serve(MessageType::NewTransactionsRequest,
          {dataFrame(transactionRecord(1)), unitemu::frame(1, MessageType::TransferEnd, transactionRecord(2).toLatin1()),
           unitemu::frame(1, MessageType::TransferAbort, transactionRecord(3).toLatin1()),
           endFrame(MessageType::TransferEnd)});

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
    EXPECT_EQ(result.dataFrames, 3);
    EXPECT_EQ(transactionNumbers(),
              (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")}));
    EXPECT_EQ(view.lines.last(), QStringLiteral(" 3 transactions downloaded"));
}

TEST_F(TransDownloadTest, RequestThatCannotBeMade)
{
    // Three unacknowledged requests (each tried five times by the link).
    unit().on(MessageType::NewTransactionsRequest).nak().always();
    view.details = true;
    TransDownloadResult result = run();
    EXPECT_EQ(result.ending, TransDownloadResult::Ending::CommandFailed);
    EXPECT_EQ(unit().framesOfType(MessageType::NewTransactionsRequest).size(), 15);
    EXPECT_EQ(view.lines.count(QStringLiteral("Command Not Acknowledged")), 3);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList{QStringLiteral("Communications error")});
    EXPECT_EQ(view.statuses.last(), QStringLiteral("Idle"));

    // No line at all: the log line, which the list does not select, and the
    // line's own message, which a job notes with it.
    CloseLink();
    site.peer().refuseOpen(serial::LineError::InUse);
    boxes.fake.clear();
    view = RecordingView();
    JobMode = true;
    result = run();
    EXPECT_EQ(result.ending, TransDownloadResult::Ending::NoLink);
    EXPECT_EQ(view.lines, QStringList{QStringLiteral("Command Cancelled")});
    EXPECT_EQ(view.unselected, QStringList{QStringLiteral("Command Cancelled")});
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(jobLog(), (QStringList{QStringLiteral("Command Cancelled"),
                                     QStringLiteral("Unable to open the line to the ZEK on COM1")}));
    EXPECT_EQ(view.inputChanges, (std::vector<bool>{false, true}));
}

TEST_F(TransDownloadTest, UnattendedJobRunsOnceLogsAndCloses)
{
    AddEvent(path(QStringLiteral("Site1.mdb")), QStringLiteral("old"), QDateTime::currentDateTime().addDays(-120));
    QStringList lettered = transactionFields(2);
    lettered[0] = QStringLiteral("0A02");
    offerOnce();
    Reaction &r = unit().on(MessageType::NewTransactionsRequest).ack();
    r.send(dataFrame(transactionRecord(1))).awaitAck();
    r.send(dataFrame(lettered.join(QLatin1Char(' '))));
    JobMode = true;
    JobRunning = true;

    // The scheduler loads the window and switches its timer on, then the main
    // window shows it modally. (The timer's half second is not waited here.)
    frmDownloadTrans &form = frmDownloadTrans::instance();
    EXPECT_TRUE(MSComm1().portOpen()) << "loading the window opens the line";
    form.Timer1->setInterval(0);
    form.Timer1->start();
    frmDownloadTrans::ShowModal();

    EXPECT_EQ(frmDownloadTrans::loadedInstance(), nullptr);
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(jobLog(), (QStringList{QStringLiteral("Communications Time-Out"),
                                     QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR")}));
    EXPECT_EQ(transactionNumbers(), QStringList{QStringLiteral("0001")});
    EXPECT_TRUE(eventTexts().isEmpty()) << "closing the window purged the old row";
}

TEST_F(TransDownloadTest, WindowRunsTransfersAndHangsUpWhenAsked)
{
    serve(MessageType::NewTransactionsRequest, records(1, 2) << endFrame(MessageType::TransferEnd));
    serve(MessageType::AllTransactionsRequest, records(1, 3) << endFrame(MessageType::TransferEnd));
    AddEvent(path(QStringLiteral("Site1.mdb")), QStringLiteral("old"), QDateTime::currentDateTime().addDays(-91));
    AddEvent(path(QStringLiteral("Site1.mdb")), QStringLiteral("recent"), QDateTime::currentDateTime().addDays(-89));

    frmDownloadTrans &form = frmDownloadTrans::instance();
    EXPECT_FALSE(form.chkHangup->isEnabled()) << "a direct line has nothing to hang up";
    EXPECT_EQ(form.Text2->text(), QStringLiteral("Ready"));
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.Command1->isEnabled());
        form.chkHangup->setChecked(true);
        form.Command1->click();
        EXPECT_FALSE(MSComm1().portOpen()) << "hung up after the transfer";
        EXPECT_FALSE(form.chkHangup->isChecked());
        EXPECT_EQ(form.List1->currentItem()->text(), QStringLiteral(" 2 transactions downloaded"));

        // The next transfer opens the line again; this time the whole memory.
        form.mnuDloadAll_Click();
        form.Command1->click();
        EXPECT_EQ(form.lastResult().duplicates, 2);
        EXPECT_EQ(form.lastResult().stored, 1);
        form.Command2->click();
        EXPECT_EQ(form.List1->count(), 0);
        form.cmdFinished->click();
    });
    frmDownloadTrans::ShowModal();

    EXPECT_EQ(transactions().size(), 3u);
    EXPECT_EQ(eventTexts(), (QStringList{QStringLiteral("recent"), QStringLiteral("Transaction Data Received"),
                                         QStringLiteral("Transaction Data Received")}));
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

TEST_F(TransDownloadTest, NoConfiguredPortDisablesTheButtonButNotTheJob)
{
    Objects::instance().Init1.setValue(QStringLiteral("0"));
    serve(MessageType::NewTransactionsRequest, records(1, 1) << endFrame(MessageType::TransferEnd));
    frmDownloadTrans &form = frmDownloadTrans::instance();
    QTimer::singleShot(0, &form, [&] {
        EXPECT_FALSE(form.Command1->isEnabled());
        JobMode = true;
        form.Timer1_Timer();
    });
    frmDownloadTrans::ShowModal();
    EXPECT_EQ(transactions().size(), 1u);
    EXPECT_FALSE(JobMode);
}

TEST_F(TransDownloadTest, RecordFileThatCannotBeMadeAsksTheUnitForNothing)
{
    // A folder in the way of Trans.txt: no record could be kept before its
    // acknowledgement, so the unit is not asked and keeps them all.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Trans.txt")));
    serve(MessageType::NewTransactionsRequest, records(1, 3) << endFrame(MessageType::TransferEnd));

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::KeptFileFailed);
    EXPECT_EQ(result.stored, 0);
    EXPECT_TRUE(unit().framesOfType(MessageType::NewTransactionsRequest).isEmpty());
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    // The message names the file and what stands in its way.
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Error in Downloading - ") + path(QStringLiteral("Trans.txt"))
                                            + QStringLiteral("\r\nis a folder, not a file. Remove it or give it "
                                                             "another name."));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Download"));
    EXPECT_EQ(view.inputChanges, (std::vector<bool>{false, true}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
}

TEST_F(TransDownloadTest, DownloadOverARealLine)
{
    // The device line on a pseudo-terminal, with the unit on the far side in
    // real time.
    serial::SteadyClock steady;
    serial::ScopedLinkClock realTime(steady);
    PtyUnit pty;
    if (!pty.ok())
        GTEST_SKIP() << "no pseudo-terminal here";
    addDescriptions();
    pty.unit().setOfferInterval(20);
    Reaction &r = pty.unit().on(MessageType::NewTransactionsRequest).ack();
    for (int n = 1; n <= 3; ++n)
        r.send(dataFrame(transactionRecord(n))).awaitAck();
    r.send(endFrame(MessageType::TransferEnd));
    pty.start();
    CloseLink();

    const TransDownloadResult result = run();
    pty.stop();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1));
    EXPECT_EQ(pty.unit().framesOfType(MessageType::TokenPass).size(), 1);
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

TEST_F(TransDownloadTest, SeveralThousandRecords)
{
    const int count = 5000;
    serve(MessageType::NewTransactionsRequest, records(1, count) << endFrame(MessageType::TransferEnd));

    const TransDownloadResult result = run();

    EXPECT_EQ(result.dataFrames, count);
    EXPECT_EQ(result.stored, count);
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), size_t(count));
    EXPECT_EQ(stored.back()[0].toString(), QStringLiteral("5000"));
    EXPECT_EQ(view.lines.last(), QStringLiteral(" 5000 transactions downloaded"));
    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), count);
}

// A unit that sends more distinct transactions than any unit holds: the one
// past the limit is not acknowledged (the unit keeps it), every one before it
// is stored, the token goes back, and the download ends as an error.
TEST_F(TransDownloadTest, MoreTransactionsThanAnyUnitHoldsEndTheDownload)
{
    unit().setUnanswered(UnitEmulator::Unanswered::EndOnTokenPass, 1000, 3);
    QList<QByteArray> frames;
    for (int n = 0; n <= TransactionRecordLimit; ++n) {
        // Transaction Numbers have four digits: the hour tells the rounds apart.
        QStringList fields = transactionFields(n % 10000);
        fields[4] = QStringLiteral("%1:05").arg(n / 10000, 2, 10, QLatin1Char('0'));
        frames << dataFrame(fields.join(u' '));
    }
    serve(MessageType::NewTransactionsRequest, frames << endFrame(MessageType::TransferEnd));

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::TooMany);
    EXPECT_EQ(result.stored, TransactionRecordLimit);
    EXPECT_EQ(transactions().size(), size_t(TransactionRecordLimit));
    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), TransactionRecordLimit);
    EXPECT_EQ(unit().officeNaks(), 1);
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_EQ(view.statuses.last(), QStringLiteral("Error"));
    EXPECT_EQ(boxes.fake.boxTexts(),
              QStringList{QStringLiteral("The ZEK sent more than 32000 transactions, more than any ZEK holds: the "
                                         "download was stopped, and the transactions received were kept.")});
}

// Each record adds a line to the window's list; the list takes them in batches,
// not one layout per line (which made a long download take minutes per thousand).
TEST_F(TransDownloadTest, WindowListTakesLinesInBatches)
{
    constexpr int count = 400;
    serve(MessageType::NewTransactionsRequest, records(1, count) << endFrame(MessageType::TransferEnd));
    frmDownloadTrans &form = frmDownloadTrans::instance();
    form.show();
    QSignalSpy inserted(form.List1->model(), &QAbstractItemModel::rowsInserted);

    form.Command1_Click();

    EXPECT_EQ(form.lastResult().stored, count);
    ASSERT_EQ(form.List1->count(), count + 1);
    EXPECT_EQ(form.List1->item(0)->text(), transactionRecord(1));
    EXPECT_EQ(form.List1->currentRow(), count);
    EXPECT_EQ(form.List1->currentItem()->text(), QStringLiteral(" %1 transactions downloaded").arg(count));
    EXPECT_LT(inserted.count(), count / 4);
    frmDownloadTrans::Unload();
}

// ---- A download killed part-way (power cut, kill) ------------------------------

// The window of a download that is killed the moment the status line shows a text.
class KillingView : public RecordingView {
public:
    explicit KillingView(const QString &killAt) : m_killAt(killAt) {}
    void setStatus(const QString &text) override
    {
        if (text == m_killAt)
            ::raise(SIGKILL);
        RecordingView::setStatus(text);
    }

private:
    QString m_killAt;
};

// Run as a child process by the test below: downloads five records into the
// folder ZEK_KILL_FOLDER and is killed when the status line shows ZEK_KILL_AT.
TEST_F(TransDownloadTest, KilledChild)
{
    const QString folder = qEnvironmentVariable("ZEK_KILL_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledDownloadLosesNoAcknowledgedRecord";
    files::setProgramFolder(folder);
    serve(MessageType::NewTransactionsRequest, records(1, 5) << endFrame(MessageType::TransferEnd));
    const QString killAt = qEnvironmentVariable("ZEK_KILL_AT");
    if (killAt.startsWith(QLatin1String("ACK "))) {
        // Killed the moment the unit has the acknowledgement of data frame n.
        const int n = killAt.mid(4).toInt();
        UnitEmulator *u = &unit();
        auto acked = std::make_shared<int>(0);
        site.peer().onWrite([u, n, acked](const QByteArray &bytes) {
            u->fromOffice(bytes);
            const QStringList &trace = u->trace();
            if (bytes == QByteArray(1, '\x06') && trace.size() >= 2
                && trace[trace.size() - 2].startsWith(QLatin1String("ZEK ^00,02,")) && ++*acked == n)
                ::raise(SIGKILL);
        });
    }
    KillingView killing(killAt);
    RunTransDownload(killing);
    ::_exit(3);   // never killed: the status never showed the text
}

TEST_F(TransDownloadTest, KilledDownloadLosesNoAcknowledgedRecord)
{
    const struct {
        const char *killAt;
        int acknowledged;   // records the office had acknowledged by then
    } points[] = {
        {"Receiving Transaction 2", 1},
        {"ACK 3", 3},                              // after the ACK, before the next status
        {"Receiving Transaction 4", 3},
        {"Adding Transaction 2 to database", 5},   // storing, nothing committed yet
    };
    for (const auto &p : points) {
        SCOPED_TRACE(p.killAt);
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEK_KILL_FOLDER"), dir.path());
        env.insert(QStringLiteral("ZEK_KILL_AT"), QString::fromLatin1(p.killAt));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TransDownloadTest.KilledChild")});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        EXPECT_TRUE(transactionNumbers().isEmpty()) << "killed before anything was committed";

        // The next download: the unit has nothing new to send.
        serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
        RecordingView next;
        const TransDownloadResult result = RunTransDownload(next);
        QStringList expected;
        for (int n = 1; n <= p.acknowledged; ++n)
            expected << QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(transactionNumbers(), expected);
        EXPECT_EQ(result.recovered, p.acknowledged);
        EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));

        // Stored once: a third download finds nothing left over.
        serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
        EXPECT_EQ(RunTransDownload(next).recovered, 0);
        EXPECT_EQ(transactionNumbers(), expected);
    }
}

// ---- Trans.mdb that cannot be written -----------------------------------------

enum class HoldKind { Write, Read };

// Run as a child process by ProcessHold: holds the file ZEK_HOLD_FILE with a
// write transaction begun, or a read transaction open, until its input closes.
TEST(TransDownloadHold, HoldingChild)
{
    const QString file = qEnvironmentVariable("ZEK_HOLD_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "runs only as the child of ProcessHold";
    const bool write = qEnvironmentVariable("ZEK_HOLD_KIND") == QLatin1String("write");
    // A read-only connection's transaction holds the read lock only.
    db::Database d = db::Database::open(file, write ? db::Database::OpenMode::ReadWrite : db::Database::OpenMode::ReadOnly);
    d.beginTrans();
    if (write)
        d.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE 0 = 1"));
    else
        d.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\""));
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    ::_exit(0);
}

// Another program holding Trans.mdb for as long as this lives.
class ProcessHold {
public:
    ProcessHold(const QString &file, HoldKind kind)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEK_HOLD_FILE"), file);
        env.insert(QStringLiteral("ZEK_HOLD_KIND"), kind == HoldKind::Write ? QStringLiteral("write") : QStringLiteral("read"));
        m_child.setProcessEnvironment(env);
        m_child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TransDownloadHold.HoldingChild")});
        QByteArray out;
        while (!out.contains("held\n") && m_child.waitForReadyRead(30000))
            out += m_child.readAllStandardOutput();
        m_held = out.contains("held\n");
    }
    ~ProcessHold() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_child.state() == QProcess::NotRunning)
            return;
        m_child.closeWriteChannel();
        m_child.waitForFinished(30000);
    }

private:
    QProcess m_child;
    bool m_held = false;
};

const QString kKeptText = QStringLiteral("transactions received and kept; they will be stored when Trans.mdb can be written");

// Another program holds Trans.mdb (a write transaction begun, or a read
// transaction open): every acknowledged record stays in Trans.txt, the
// operator is told so, and the records are stored once the file is free.
TEST_F(TransDownloadTest, HeldTransactionsFileKeepsEveryRecordUntilItCanBeWritten)
{
    testsupport::installKillingVfs(true);
    addDescriptions();
    const int timeout = db::setBusyTimeout(0);
    int first = 1;
    for (const HoldKind kind : {HoldKind::Write, HoldKind::Read}) {
        SCOPED_TRACE(kind == HoldKind::Write ? "write transaction" : "read transaction");
        boxes.fake.clear();
        QFile::remove(path(QStringLiteral("jobs.log")));
        serve(MessageType::NewTransactionsRequest, records(first, 25) << endFrame(MessageType::TransferEnd));
        {
            ProcessHold hold(path(QStringLiteral("Trans.mdb")), kind);
            ASSERT_TRUE(hold.held());
            testsupport::resetRefusedLocks();
            RecordingView held;
            const TransDownloadResult result = RunTransDownload(held);

            EXPECT_EQ(result.ending, TransDownloadResult::Ending::EndOfData);
            EXPECT_EQ(result.stored, 0);
            EXPECT_EQ(result.kept, 25);
            EXPECT_EQ(result.bad, 0);
            EXPECT_LE(testsupport::refusedLocks(), 1) << "one wait for the file, not one per record";
            ASSERT_EQ(boxes.fake.boxes.size(), 1u);
            EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith(QStringLiteral("25 ") + kKeptText))
                << boxes.fake.boxes[0].text.toStdString();
            EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Download"));
            EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 25);
            EXPECT_TRUE(linesOf(QStringLiteral("zek.err")).isEmpty());
            EXPECT_TRUE(QFile::exists(path(QStringLiteral("Trans.pending"))));

            // A later attempt, unattended, while the file is still held: the
            // records stay as they are, and the unit is not asked for more.
            boxes.fake.clear();
            const qsizetype requests = unit().framesOfType(MessageType::NewTransactionsRequest).size();
            JobMode = true;
            const TransDownloadResult again = RunTransDownload(held);
            JobMode = false;
            EXPECT_EQ(again.ending, TransDownloadResult::Ending::EarlierKept);
            EXPECT_EQ(again.kept, 25);
            EXPECT_EQ(unit().framesOfType(MessageType::NewTransactionsRequest).size(), requests);
            EXPECT_TRUE(boxes.fake.boxes.empty());
            ASSERT_EQ(jobLog().size(), 1);
            EXPECT_TRUE(jobLog()[0].startsWith(QStringLiteral("25 ") + kKeptText)) << jobLog()[0].toStdString();
            EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 25);
        }
        // The file let go: the next download stores them first, once.
        boxes.fake.clear();
        serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
        RecordingView next;
        const TransDownloadResult result = RunTransDownload(next);
        EXPECT_EQ(result.recovered, 25);
        EXPECT_EQ(result.kept, 0);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
        EXPECT_TRUE(boxes.fake.boxes.empty());
        first += 25;
    }
    db::setBusyTimeout(timeout);
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;
}

// The unit forgets a record once its frame is acknowledged: from then on the
// record is on the disk. A power cut at any point from the first
// acknowledgement to the end of the store attempt under a held Trans.mdb (each
// write to the line, each status, each box) leaves every acknowledged record
// in Trans.txt with the marker naming its site, and a start from the last of
// them stores every one.
TEST_F(TransDownloadTest, EveryAcknowledgedRecordIsOnTheDiskBeforeTheUnitForgetsIt)
{
    testsupport::installKillingVfs(true);
    addDescriptions();
    const int timeout = db::setBusyTimeout(0);
    serve(MessageType::NewTransactionsRequest, records(1, 25) << endFrame(MessageType::TransferEnd));
    ProcessHold hold(path(QStringLiteral("Trans.mdb")), HoldKind::Write);
    ASSERT_TRUE(hold.held());
    testsupport::PowerCut power(dir.path());

    int acknowledged = 0;
    int points = 0;
    const auto check = [&](const QString &when) {
        ++points;
        const std::optional<QByteArray> kept = power.onDisk(QStringLiteral("Trans.txt"));
        const int lines = kept ? int(kept->count("\r\n")) : 0;
        EXPECT_GE(lines, acknowledged) << when.toStdString();
        if (acknowledged > 0)
            EXPECT_TRUE(power.onDisk(QStringLiteral("Trans.pending")).has_value()) << when.toStdString();
    };
    UnitEmulator *u = &unit();
    site.peer().onWrite([&, u](const QByteArray &bytes) {
        u->fromOffice(bytes);
        const QStringList &trace = u->trace();
        if (bytes == QByteArray(1, '\x06') && trace.size() >= 2
            && trace[trace.size() - 2].startsWith(QLatin1String("ZEK ^00,02,")))
            ++acknowledged;
        check(QStringLiteral("the office wrote to the line"));
    });
    class CheckingView : public RecordingView {
    public:
        std::function<void(const QString &)> onStatus;
        void setStatus(const QString &text) override
        {
            onStatus(text);
            RecordingView::setStatus(text);
        }
    } checking;
    checking.onStatus = [&](const QString &text) { check(QStringLiteral("status ") + text); };
    boxes.fake.whileBoxShown = [&](const QString &text) { check(QStringLiteral("box ") + text); };
    const TransDownloadResult result = RunTransDownload(checking);
    boxes.fake.whileBoxShown = {};
    site.peer().onWrite([u](const QByteArray &bytes) { u->fromOffice(bytes); });
    EXPECT_EQ(acknowledged, 25);
    EXPECT_EQ(result.kept, 25);
    EXPECT_GT(points, 50);

    power.cut();
    hold.release();
    db::setBusyTimeout(timeout);
    StoreKeptTransactions();
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;
}

// No room on the disk: for Trans.mdb, the records are kept and stored once
// there is room; for Trans.txt itself, a record that cannot be written there
// is not acknowledged, and the unit sends it again at the next download.
TEST_F(TransDownloadTest, FullDiskNeverLosesAnAcknowledgedRecord)
{
    testsupport::installKillingVfs(true);
    files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName().startsWith(QLatin1String("Trans.mdb")); });
    serve(MessageType::NewTransactionsRequest, records(1, 200) << endFrame(MessageType::TransferEnd));
    TransDownloadResult result = run();
    files::setFullDisk({});
    EXPECT_EQ(result.stored, 0);
    EXPECT_EQ(result.kept, 200);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith(QStringLiteral("200 ") + kKeptText));
    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 200);

    serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
    RecordingView freed;
    result = RunTransDownload(freed);
    EXPECT_EQ(result.recovered, 200);
    EXPECT_EQ(transactions().size(), 200u);

    // Room for three more lines of Trans.txt.
    const qint64 room = 3 * (transactionRecord(201).size() + 2);
    files::setFullDisk([room](const QString &p) {
        return QFileInfo(p).fileName() == QLatin1String("Trans.txt") && QFileInfo(p).size() >= room;
    });
    boxes.fake.clear();
    {
        MemoryUnit filling;
        CloseLink();
        Reaction &r = filling.unit().on(MessageType::NewTransactionsRequest).ack();
        for (int n = 201; n <= 205; ++n)
            r.send(dataFrame(transactionRecord(n))).awaitAck();
        r.send(endFrame(MessageType::TransferEnd));
        RecordingView full;
        result = RunTransDownload(full);
        files::setFullDisk({});
        EXPECT_EQ(result.ending, TransDownloadResult::Ending::KeptFileFailed);
        EXPECT_EQ(result.stored, 3);
        EXPECT_EQ(filling.unit().officeNaks(), 1) << "the fourth record is refused, not acknowledged";
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        EXPECT_EQ(boxes.fake.boxes[0].text,
                  QStringLiteral("Trans.txt could not be written: the record received last was not acknowledged, "
                                 "and the ZEK keeps it and those after it for the next download."));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
        CloseLink();
    }
    // The unit still holds 0204 and 0205.
    MemoryUnit after;
    Reaction &r = after.unit().on(MessageType::NewTransactionsRequest).ack();
    for (int n = 204; n <= 205; ++n)
        r.send(dataFrame(transactionRecord(n))).awaitAck();
    r.send(endFrame(MessageType::TransferEnd));
    RecordingView last;
    EXPECT_EQ(RunTransDownload(last).stored, 2);
    const QStringList numbers = transactionNumbers();
    ASSERT_EQ(numbers.size(), 205);
    for (int n = 1; n <= 205; ++n)
        EXPECT_EQ(numbers[n - 1], QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')));
    CloseLink();
}

// Records kept while Trans.mdb was held are stored with the descriptions of
// the site they came from, whichever site is current when they are stored:
// at the next download or at the program's next start.
TEST_F(TransDownloadTest, KeptRecordsAreStoredWithTheirOwnSitesDescriptions)
{
    addDescriptions();
    makeDatabase(templates::kSiteProto, QStringLiteral("Site2.mdb"));
    makeDatabase(templates::kProfileProto, QStringLiteral("Profile1.mdb"));
    const QString other = QStringLiteral("Profile1.mdb");
    execute(other, QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Driver Description\") VALUES (?, ?)"),
            {QStringLiteral("0000000012"), QStringLiteral("Someone Else")});
    execute(other, QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Description\") VALUES (?, ?)"),
            {QStringLiteral("0000000100"), QStringLiteral("Other Van")});
    execute(QStringLiteral("Site2.mdb"), QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = ? WHERE \"Fueltype\" = ?"),
            {QStringLiteral("Petrol"), QStringLiteral("001")});
    const SiteSelection north{QStringLiteral("North Depot"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                              QStringLiteral("Direct"), 1};
    const SiteSelection south{QStringLiteral("South Yard"), QStringLiteral("2"), other, QStringLiteral("Direct"), 1};
    const int timeout = db::setBusyTimeout(0);

    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "program start" : "next download");
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        SetCurrentSite(north, true);
        serve(MessageType::NewTransactionsRequest, records(1, 2) << endFrame(MessageType::TransferEnd));
        {
            ProcessHold hold(path(QStringLiteral("Trans.mdb")), HoldKind::Write);
            ASSERT_TRUE(hold.held());
            RecordingView held;
            EXPECT_EQ(RunTransDownload(held).kept, 2);
        }
        SetCurrentSite(south, true);
        if (atStart) {
            StoreKeptTransactions();
        } else {
            serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
            RecordingView next;
            EXPECT_EQ(RunTransDownload(next).recovered, 2);
        }
        EXPECT_EQ(transactions(), (std::vector<QVariantList>{expectedRow(1), expectedRow(2)}));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
    }
    db::setBusyTimeout(timeout);
}

// ---- The disk: full part way through a record, a power cut ----------------------

// The marker of records kept for a later store, for the current site.
void writeKeptMarker(const QString &folder)
{
    QFile marker(folder + QStringLiteral("/Trans.pending"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("Site=Site1.mdb\r\nProfile=Profile0.mdb\r\n");
}

// A kept line cut short, or one without all its fields, is never stored as
// a transaction: it goes to zek.err like any bad record.
TEST_F(TransDownloadTest, AKeptLineCutShortIsNeverStored)
{
    addDescriptions();
    writeKeptMarker(dir.path());
    QStringList missingField = transactionFields(2);
    missingField.removeLast();
    const QString cut = transactionRecord(4).left(104);
    QFile kept(path(QStringLiteral("Trans.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write((transactionRecord(1) + QStringLiteral("\r\n") + missingField.join(u' ') + QStringLiteral("\r\n")
                + transactionRecord(3) + QStringLiteral("\r\n") + cut)
                   .toLatin1());
    kept.close();
    boxes.fake.queueAnswer(ui::Answer::No);

    StoreKeptTransactions();

    EXPECT_EQ(transactions(), (std::vector<QVariantList>{expectedRow(1), expectedRow(3)}));
    EXPECT_EQ(linesOf(QStringLiteral("zek.err")), (QStringList{missingField.join(u' '), cut}));
    EXPECT_EQ(boxes.fake.boxTexts(),
              QStringList{QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR. View Erroneous Data?")});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
}

// Records kept for a site take the descriptions of the site database the
// marker names only while the site's Sites row still leads to it: once the
// site was deleted and its number given to a new one, that database is the
// new site's, and the records are stored without it, and the operator told.
// While siteconfig.mdb cannot be read to tell, they stay kept.
TEST_F(TransDownloadTest, KeptRecordsTakeTheSiteDatabaseOnlyWhileTheirSiteRowLeadsToIt)
{
    addDescriptions();
    const auto keep = [this](db::Bookmark row) {
        QFile marker(path(QStringLiteral("Trans.pending")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QStringLiteral("Site=Site1.mdb\r\nProfile=Profile0.mdb\r\nRow=%1\r\n").arg(row).toLatin1());
        QFile kept(path(QStringLiteral("Trans.txt")));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write((transactionRecord(1) + QStringLiteral("\r\n") + transactionRecord(2) + QStringLiteral("\r\n")).toLatin1());
    };

    // No siteconfig.mdb to read: nothing is stored, and nothing lost.
    QFile::remove(path(QStringLiteral("siteconfig.mdb")));
    keep(1);
    StoreKeptTransactions();
    EXPECT_TRUE(transactions().empty());
    ASSERT_EQ(boxes.fake.boxTexts().size(), 1u);
    EXPECT_TRUE(boxes.fake.boxTexts()[0].startsWith(
        QStringLiteral("2 transactions received and kept; they will be stored when siteconfig.mdb can be read")))
        << boxes.fake.boxTexts()[0].toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Trans.pending"))));

    // Site 1's row, then the site deleted and added again under its number.
    makeDatabase(templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb"));
    const QString insert = QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                          "\"Connection Type\", \"Comm Port\") VALUES ('1', ?, 'Profile0.mdb', 'Direct', '1')");
    execute(QStringLiteral("siteconfig.mdb"), QStringLiteral("DELETE FROM \"Sites\""));
    execute(QStringLiteral("siteconfig.mdb"), insert, {QStringLiteral("North Depot")});
    const auto lastRow = [this] {
        db::Database d = db::Database::open(path(QStringLiteral("siteconfig.mdb")), db::Database::OpenMode::ReadOnly);
        return d.queryValue(QStringLiteral("SELECT max(rowid) FROM \"Sites\"")).toLongLong();
    };
    const db::Bookmark deleted = lastRow();
    execute(QStringLiteral("siteconfig.mdb"), QStringLiteral("DELETE FROM \"Sites\""));
    execute(QStringLiteral("siteconfig.mdb"), insert, {QStringLiteral("South Depot")});
    const db::Bookmark added = lastRow();
    ASSERT_NE(deleted, added);

    const struct {
        const char *what;
        db::Bookmark row;
        QString fuelType;
        QStringList told;
    } cases[] = {
        {"their site's row", added, QStringLiteral("Diesel"), {}},
        {"a deleted site's row", deleted, QString(),
         {QStringLiteral("2 transactions were stored without the descriptions in Site1.mdb, which is no longer the "
                         "database of the site they came from")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        boxes.fake.clear();
        keep(c.row);
        StoreKeptTransactions();
        const std::vector<QVariantList> stored = transactions();
        ASSERT_EQ(stored.size(), 2u);
        for (int n = 0; n < 2; ++n) {
            QVariantList expected = expectedRow(n + 1);
            expected.last() = c.fuelType;
            EXPECT_EQ(stored[size_t(n)], expected) << "row " << n;
        }
        EXPECT_EQ(boxes.fake.boxTexts(), c.told);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
    }
}

// The program folder fills while record 0162 is kept: the disk takes 104 of
// its 150 characters. The record is not acknowledged, Trans.txt ends with
// 0161, and the 161 records are kept, as Trans.mdb has no room either. With
// room again, the next download stores the 161 and then the whole 0162 the
// unit sends again.
TEST_F(TransDownloadTest, ARecordTheFullDiskCutShortIsNeitherKeptNorLost)
{
    addDescriptions();
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkdir(disk));
    const QStringList copied{QStringLiteral("Trans.mdb"), QStringLiteral("Site1.mdb"), QStringLiteral("Profile0.mdb")};
    const auto copy = [](const QStringList &names, const QString &from, const QString &to) {
        for (const QString &name : names) {
            QFile::remove(to + u'/' + name);
            if (QFile::exists(from + u'/' + name) && !QFile::copy(from + u'/' + name, to + u'/' + name))
                return false;
        }
        return true;
    };
    int code = 0;
    // A block for the marker and six for Trans.txt: 161 lines of 152 bytes, and 104 more.
    const bool mounted = testsupport::onASmallDisk(
        disk, 7 * 4096,
        [&] {
            files::setProgramFolder(disk);
            serve(MessageType::NewTransactionsRequest, records(1, 170) << endFrame(MessageType::TransferEnd));
            RecordingView full;
            const TransDownloadResult result = RunTransDownload(full);
            if (result.ending != TransDownloadResult::Ending::KeptFileFailed)
                return 1;
            if (result.kept != 161 || result.stored != 0 || unit().officeNaks() != 1)
                return 2;
            const QStringList after{QStringLiteral("Trans.txt"), QStringLiteral("Trans.pending"), QStringLiteral("zek.err"),
                                    QStringLiteral("Trans.mdb")};
            return copy(after, disk, dir.path()) ? 0 : 3;
        },
        code, [&] { return copy(copied, dir.path(), disk); });
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 161);

    // The unit still holds 0162 to 0170.
    serve(MessageType::NewTransactionsRequest, records(162, 9) << endFrame(MessageType::TransferEnd));
    const TransDownloadResult result = run();
    EXPECT_EQ(result.recovered, 161);
    EXPECT_EQ(result.stored, 170);
    EXPECT_EQ(result.bad, 0);
    EXPECT_EQ(result.duplicates, 0);
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 170u);
    for (int i = 0; i < 170; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;
}

// What the operator (or jobs.log) is told is kept is on the disk by then: a
// power cut at that moment loses none of it, and the next start stores it.
TEST_F(TransDownloadTest, KeptRecordsAreOnTheDiskWhenTheOperatorIsTold)
{
    testsupport::installKillingVfs(false);
    addDescriptions();
    testsupport::PowerCut power(dir.path());
    const auto trans = [](const QString &p) { return QFileInfo(p).fileName().startsWith(QLatin1String("Trans.mdb")); };
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        const int first = unattended ? 26 : 1;
        files::setFullDisk(trans);
        serve(MessageType::NewTransactionsRequest, records(first, 25) << endFrame(MessageType::TransferEnd));
        bool cut = false;
        boxes.fake.whileBoxShown = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("25 ") + kKeptText)) {
                power.cut();
                cut = true;
            }
        };
        JobMode = unattended;
        RecordingView view;
        EXPECT_EQ(RunTransDownload(view).kept, 25);
        JobMode = false;
        boxes.fake.whileBoxShown = {};
        if (unattended) {
            ASSERT_FALSE(jobLog().isEmpty());
            EXPECT_TRUE(jobLog().last().startsWith(QStringLiteral("25 ") + kKeptText));
            power.cut();
            cut = true;
        }
        EXPECT_TRUE(cut);
        files::setFullDisk({});

        StoreKeptTransactions();
        const std::vector<QVariantList> stored = transactions();
        ASSERT_EQ(stored.size(), size_t(first + 24));
        for (int i = 0; i < first + 24; ++i)
            EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;
    }
}

// A download that ended: the records it received are on the disk, in the
// database or in Trans.txt; a power cut right after loses none of them, not
// even those of its last second. (Here nothing is written after the store, so
// that nothing else puts the end of its commit on the disk.)
TEST_F(TransDownloadTest, ADownloadThatEndedLosesNothingToAPowerCut)
{
    testsupport::installKillingVfs(false);
    addDescriptions();
    serve(MessageType::NewTransactionsRequest, records(1, 5) << endFrame(MessageType::TransferEnd));
    ASSERT_EQ(run().stored, 5);
    testsupport::PowerCut power(dir.path());
    serve(MessageType::NewTransactionsRequest, records(6, 25) << endFrame(MessageType::TransferStop));
    RecordingView stopped;
    const TransDownloadResult result = RunTransDownload(stopped);
    ASSERT_EQ(result.ending, TransDownloadResult::Ending::Stop);
    ASSERT_EQ(result.stored, 25);
    power.cut();

    StoreKeptTransactions();
    const std::vector<QVariantList> stored = transactions();
    ASSERT_EQ(stored.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(stored[size_t(i)], expectedRow(i + 1)) << "row " << i;
}

// ---- Site and profile files that cannot be read as they are --------------------

// A program killed while it commits a change to the site or profile file
// leaves the file with a journal to roll back, the change already written to
// the file itself: the next download rolls it back before it looks up
// descriptions, and stores its records with the descriptions the file holds.
TEST_F(TransDownloadTest, FileLeftWithAJournalIsRolledBackBeforeDescriptionsAreRead)
{
    addDescriptions();
    const struct {
        const char *what;
        const char *file;
        std::function<void()> write;   // in the child, killed as it commits
    } cases[] = {
        {"a download killed as it records its Event", "Site1.mdb",
         [this] {
             serve(MessageType::NewTransactionsRequest, records(900, 1) << endFrame(MessageType::TransferEnd));
             RecordingView killed;
             RunTransDownload(killed);
         }},
        {"a change of a fuel type", "Site1.mdb",
         [this] {
             execute(QStringLiteral("Site1.mdb"),
                     QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = ? WHERE \"Fueltype\" = ?"),
                     {QStringLiteral("Unsaved"), QStringLiteral("001")});
         }},
        {"a change of a driver", "Profile0.mdb",
         [this] {
             execute(QStringLiteral("Profile0.mdb"),
                     QStringLiteral("UPDATE \"Driver\" SET \"Driver Description\" = ?"), {QStringLiteral("Unsaved")});
         }},
    };
    int first = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = QString::fromLatin1(c.file);
        const pid_t child = testsupport::forkChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Killed once the changed pages are in the file, before it is synced
            // and the journal deleted.
            testsupport::installKillingVfs(true);
            testsupport::killAtFileOperation(1, [file](testsupport::FileOperation op, const QString &p) {
                return op == testsupport::FileOperation::Sync && p.endsWith(QLatin1Char('/') + file);
            });
            c.write();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
        ASSERT_TRUE(QFile::exists(path(file + QStringLiteral("-journal"))));

        boxes.fake.clear();
        serve(MessageType::NewTransactionsRequest, records(first, 2) << endFrame(MessageType::TransferEnd));
        RecordingView next;
        const TransDownloadResult result = RunTransDownload(next);
        EXPECT_EQ(result.stored, 2);
        const std::vector<QVariantList> stored = transactions();
        ASSERT_GE(stored.size(), 2u);
        EXPECT_EQ(stored[stored.size() - 2], expectedRow(first));
        EXPECT_EQ(stored.back(), expectedRow(first + 1));
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFile::exists(path(file + QStringLiteral("-journal"))));
        first += 2;
    }
}

// A description that cannot be looked up for the moment (the profile file
// held by another program) stores nothing with blanks: the records stay kept,
// the operator is told why, and they are stored with their descriptions once
// the file can be read.
TEST_F(TransDownloadTest, LookupThatFailsKeepsTheRecordsUntilItCanBeMade)
{
    addDescriptions();
    const int timeout = db::setBusyTimeout(0);
    const QString profile = path(QStringLiteral("Profile0.mdb"));
    sqlite3 *holder = nullptr;
    const struct {
        const char *what;
        const char *number;
        std::function<void()> make;
        std::function<void()> end;
    } causes[] = {
        {"another program holds the profile file", "3218",
         [&] {
             ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(profile).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
                       SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [&] {
             sqlite3_close(holder);
             holder = nullptr;
         }},
    };
    int first = 1;
    for (const auto &c : causes) {
        SCOPED_TRACE(c.what);
        boxes.fake.clear();
        const size_t before = transactions().size();
        serve(MessageType::NewTransactionsRequest, records(first, 2) << endFrame(MessageType::TransferEnd));
        c.make();
        RecordingView failing;
        const TransDownloadResult result = RunTransDownload(failing);
        c.end();

        EXPECT_EQ(result.stored, 0);
        EXPECT_EQ(result.kept, 2);
        EXPECT_EQ(transactions().size(), before);
        ASSERT_EQ(boxes.fake.boxes.size(), 1u) << boxes.fake.boxTexts().join(QLatin1Char('|')).toStdString();
        // The message names the file that stopped them.
        EXPECT_TRUE(boxes.fake.boxes[0].text.startsWith(
            QStringLiteral("2 transactions received and kept; they will be stored when Profile0.mdb can be read "
                           "(Error in Get Description Fields - Error#  ")
            + QString::fromLatin1(c.number) + QLatin1Char(' ')))
            << boxes.fake.boxes[0].text.toStdString();
        EXPECT_EQ(linesOf(QStringLiteral("Trans.txt")).size(), 2);
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("Trans.pending"))));

        // The file readable again: the next download stores them first.
        boxes.fake.clear();
        serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
        RecordingView next;
        EXPECT_EQ(RunTransDownload(next).recovered, 2);
        EXPECT_TRUE(boxes.fake.boxes.empty()) << boxes.fake.boxTexts().join(QLatin1Char('|')).toStdString();
        const std::vector<QVariantList> stored = transactions();
        ASSERT_EQ(stored.size(), before + 2);
        EXPECT_EQ(stored[before], expectedRow(first));
        EXPECT_EQ(stored[before + 1], expectedRow(first + 1));
        first += 2;
    }
    db::setBusyTimeout(timeout);
}

// ---- zek.err: on the disk before its acknowledgement, kept until shown -----------

const QString kBadQuestion =
    QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR. View Erroneous Data?");

// A record with a letter in it: bad data.
QString letteredRecord(int number)
{
    QStringList fields = transactionFields(number);
    fields[7] = QStringLiteral("00000A0100");
    return fields.join(u' ');
}

// zek.err cannot take the bad record: it is not acknowledged (the unit keeps
// it and those after it), nothing claims it is in ZEK.ERR, and the operator
// is told why the download stopped.
TEST_F(TransDownloadTest, ABadRecordZekErrCannotTakeIsNotAcknowledged)
{
    const struct {
        const char *name;
        std::function<void()> arrange;
        QStringList boxes;
    } cases[] = {
        {"zek.err is a folder",
         [this] { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zek.err"))); },
         {QStringLiteral("Error in Downloading - ") + path(QStringLiteral("zek.err"))
              + QStringLiteral("\r\nis a folder, not a file. Remove it or give it another name."),
          QStringLiteral("ZEK.ERR could not be written: the record received last was not acknowledged, and the ZEK "
                         "keeps it and those after it for the next download.")}},
        {"no room for zek.err",
         [] {
             files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName() == u"zek.err"; });
         },
         {QStringLiteral("ZEK.ERR could not be written: the record received last was not acknowledged, and the ZEK "
                         "keeps it and those after it for the next download.")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        QDir(dir.path()).rmdir(QStringLiteral("zek.err"));
        QFile::remove(path(QStringLiteral("zek.err")));
        boxes.fake.clear();
        MemoryUnit line;
        CloseLink();
        Reaction &r = line.unit().on(MessageType::NewTransactionsRequest).ack();
        r.send(dataFrame(transactionRecord(1))).awaitAck();
        r.send(dataFrame(letteredRecord(2))).awaitAck();
        r.send(dataFrame(transactionRecord(3))).awaitAck();
        r.send(endFrame(MessageType::TransferEnd));
        c.arrange();
        RecordingView view;
        const TransDownloadResult result = RunTransDownload(view);
        files::setFullDisk({});
        CloseLink();

        EXPECT_EQ(result.ending, TransDownloadResult::Ending::KeptFileFailed);
        EXPECT_EQ(line.unit().officeNaks(), 1) << "the bad record is refused, not acknowledged";
        EXPECT_EQ(result.bad, 0);
        EXPECT_EQ(transactionNumbers(), QStringList{QStringLiteral("0001")});
        EXPECT_TRUE(linesOf(QStringLiteral("zek.err")).isEmpty());
        EXPECT_EQ(boxes.fake.boxTexts(), c.boxes);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
    }
}

// A download killed once a bad record was acknowledged left its marker, the
// good records in Trans.txt and the bad one in zek.err. Whatever stores the
// good ones next (the program's start, the next download) keeps zek.err and
// asks the question; a program killed while it asks asks again at its next
// start and stores nothing twice.
TEST_F(TransDownloadTest, ZekErrOfAnInterruptedDownloadStaysUntilTheOperatorIsAsked)
{
    const struct {
        const char *name;
        std::function<void()> storeNext;
        QStringList zekErr;   // after it
    } cases[] = {
        {"the program's start", [] { StoreKeptTransactions(); }, {letteredRecord(2)}},
        {"the next download",
         [this] {
             serve(MessageType::NewTransactionsRequest,
                     {dataFrame(letteredRecord(4)), endFrame(MessageType::TransferEnd)});
             RecordingView next;
             EXPECT_EQ(RunTransDownload(next).recovered, 2);
         },
         {letteredRecord(2), letteredRecord(4)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("Trans.mdb"), QStringLiteral("DELETE FROM \"Transactions\""));
        boxes.fake.clear();
        writeKeptMarker(dir.path());
        for (const auto &[name, text] : {std::pair{"Trans.txt", transactionRecord(1) + QStringLiteral("\r\n")
                                                                   + transactionRecord(3) + QStringLiteral("\r\n")},
                                         std::pair{"zek.err", letteredRecord(2) + QStringLiteral("\r\n")}}) {
            QFile f(path(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toLatin1());
        }

        // Killed while the question is up.
        const pid_t child = testsupport::forkChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
            boxes.fake.whileBoxShown = [](const QString &text) {
                if (text == kBadQuestion)
                    ::raise(SIGKILL);
            };
            c.storeNext();
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the question was never asked";
        EXPECT_EQ(transactionNumbers(), (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));
        EXPECT_EQ(linesOf(QStringLiteral("zek.err")), c.zekErr);
        CloseLink();

        // The next start asks, and stores nothing again.
        boxes.fake.queueAnswer(ui::Answer::No);
        StoreKeptTransactions();
        EXPECT_EQ(boxes.fake.boxTexts(), QStringList{kBadQuestion});
        EXPECT_EQ(transactionNumbers(), (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));
        EXPECT_EQ(linesOf(QStringLiteral("zek.err")), c.zekErr);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));

        // Asked: the next download starts zek.err afresh.
        serve(MessageType::NewTransactionsRequest, {endFrame(MessageType::TransferEnd)});
        RecordingView after;
        RunTransDownload(after);
        EXPECT_TRUE(linesOf(QStringLiteral("zek.err")).isEmpty());
        EXPECT_EQ(boxes.fake.boxTexts(), QStringList{kBadQuestion});
    }
}

// The download's start makes Trans.txt and its marker: in a folder whose
// entries the disk does not confirm, the unit is asked for nothing.
TEST_F(TransDownloadTest, AFolderThatCannotBeSyncedAsksTheUnitForNothing)
{
    serve(MessageType::NewTransactionsRequest, records(1, 3) << endFrame(MessageType::TransferEnd));
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    testsupport::FailingSyncs io([&folder](const QString &p) { return p == folder; });

    const TransDownloadResult result = run();

    EXPECT_EQ(result.ending, TransDownloadResult::Ending::KeptFileFailed);
    EXPECT_TRUE(unit().framesOfType(MessageType::NewTransactionsRequest).isEmpty());
    // Trans.txt's start (its marker, named), and zek.err's entry as it is closed.
    EXPECT_EQ(boxes.fake.boxTexts(), (QStringList{QStringLiteral("Error in Downloading - Trans.pending: Device I/O error"),
                                                  QStringLiteral("Error in Downloading")}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Trans.pending"))));
}

} // namespace
