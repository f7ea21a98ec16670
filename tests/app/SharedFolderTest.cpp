// A folder several users share, through the whole program: what a colleague
// plants under each of the program's names, met by the operation that opens
// it; the journal a deleted site's database leaves; a profile an earlier
// build stored under a name the program keeps a file of its own under.

#include "download/frmDownloadTrans.h"
#include "link/MessageTypes.h"
#include "platform/files/Files.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MaskedEdit.h"
#include "reports/frmZekReports.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "state/SharedState.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/Fork.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"
#include "transactions/frmArchiveTrans.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

QByteArray transaction(int n)
{
    return QStringLiteral("%1 001 002 03/15/2024 07:05 12345 54321 0000000100 010 003 0000000012 020 "
                          "0000123456 0000000000 001 004 000012.5 0000037.49 02.999 1 015.2 000.3 007")
        .arg(n, 4, 10, QLatin1Char('0'))
        .toLatin1();
}

// The bytes of a plain file; nothing for anything else (a pipe would hold the read).
QByteArray plainBytes(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray("<not a plain file>");
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// ---------------------------------------------------------------- the operations

void download(WholeProgram &program)
{
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        program.click(w.Command1);
        program.click(w.cmdFinished);
    });
    program.choose(QStringLiteral("mnuTransactDownload"));
}

void startUp(WholeProgram &program) { program.startAgain(); }

void tableDownload(WholeProgram &program)
{
    frmConfig *editor = openEditor(program, 5);
    if (!editor)
        return;
    program.key(Qt::Key_F11);
    program.closeBox(editor);
}

void archive(WholeProgram &program)
{
    program.desktop().queueAnswer(ui::Answer::Yes);
    program.whenShown<frmArchiveTrans>([&](frmArchiveTrans &w) {
        program.type(w.txtFrom, QStringLiteral("12312021"));
        program.click(w.cmdOK);
        if (w.isVisible())
            program.click(w.cmdCancel);
    });
    program.choose(QStringLiteral("mnuArchive"));
}

void repair(WholeProgram &program) { program.choose(QStringLiteral("mnuRepairDB")); }

void addSite2(WholeProgram &program)
{
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("Depot"));
            program.click(n.cmdFinished);
            if (n.isVisible())
                program.click(n.cmdCancel);
        });
        program.choose(w.mnuInsertSite);
        program.click(w.cmdOK);
    });
    program.choose(QStringLiteral("mnuConfigSerial"));
    // Site 2 goes again, with its database, for the next planting.
    db::Database siteconfig = program.open(QStringLiteral("siteconfig.mdb"));
    siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE \"Site Number\" = '2'"));
}

// The jobs of the queue, as its tick runs them: a repair, and yesterday's export.
void jobs(WholeProgram &program)
{
    // A minute of its own each time, so that each run finds the jobs due.
    static int runs = 0;
    const QTime at = QTime(7, 0).addSecs(60 * runs++);
    program.open(QStringLiteral("siteconfig.mdb")).execute(QStringLiteral("DELETE FROM jobqueue"));
    for (const char *job : {"Repair/Compact DB", "Export Yesterdays Transactions"})
        program.open(QStringLiteral("siteconfig.mdb"))
            .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                    "\"Time\", \"Status\") VALUES (?, 'Daily', 'Default', '', ?, 'Pending')"),
                     {QString::fromLatin1(job), at.toString(QStringLiteral("HH:mm:ss"))});
    program.choose(QStringLiteral("Toolbar1_JOBQUEUE"));
    const QDateTime now(QDate::currentDate(), at);
    scheduler::SetClock([now] { return now; });
    for (int run = 0; run < 2; ++run) {
        program.tick();
        program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); },
                         QStringLiteral("the job"));
    }
    scheduler::SetClock(nullptr);
    program.choose(QStringLiteral("Toolbar1_JOBQUEUE"));
}

// One program name and the operation that opens it.
struct Row {
    const char *name;
    std::function<void(WholeProgram &)> operation;
    bool toldOfIt;   // a refusal reaches the operator (a box, or jobs.log in a job)
};

// The file yesterday's export is written to, named by the day it runs.
QString yesterdaysExport()
{
    return QStringLiteral("export") + QDate::currentDate().toString(QStringLiteral("MMddyyyy")) + QStringLiteral(".txt");
}

// ---------------------------------------------------------------- the table

class SharedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outside.isValid());
        victim = outside.filePath(QStringLiteral("notes.txt"));
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the operator's own notes");
    }

    QTemporaryDir outside;
    QString victim;
};

// The unit answers a transaction download with one transaction and the
// Department download with department 012.
void answerBothDownloads(WholeProgram &program)
{
    program.unit()
        .on(MessageType::NewTransactionsRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, transaction(1))
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "")
        .always();
    program.unit()
        .on(MessageType::DepartmentDownloadRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, "12,99999.9,0,1,40,0, 3")
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "")
        .always();
}

// Each kind of name another user of the folder can plant under each of the
// program's names, met by the operation that opens it: afterwards no file
// outside the folder changed, no database lost a byte, nothing hung, and
// where the name was left as it was the operator was told, the file named.
TEST_F(SharedFolderTest, WhatAColleaguePlantsUnderAProgramNameIsRefusedByTheOperationThatOpensIt)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to plant names as another user";
    WholeProgram program(WholeProgram::Line::Memory);
    answerBothDownloads(program);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    addTransaction(program, QStringLiteral("0003"), QDate(2020, 1, 1));
    addTransaction(program, QStringLiteral("0004"), QDate::currentDate().addDays(-1));
    // A database of the operator's own the program never opens.
    const QString witness = program.path(QStringLiteral("Saved.mdb"));
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Profile0.mdb")), witness));
    const QByteArray witnessBytes = plainBytes(witness);

    const Row rows[] = {
        {"ZEK.ini", startUp, true},
        {"Trans.pending", [](WholeProgram &p) { startUp(p); download(p); }, true},
        {"Trans.txt", download, true},
        {"zek.err", download, true},
        {"Table.txt", tableDownload, true},
        {"archive.mdb", archive, true},
        {"atrans.mdb", archive, true},
        {"compact.tmp", repair, true},
        {"Trans.mdb-journal", repair, true},
        {"Site2.mdb", addSite2, true},
        {"jobs.log", jobs, false},   // the job log itself tells no one
        {"jobstamps.pending", jobs, true},
        {"", jobs, true},            // yesterday's export
    };
    struct Kind {
        const char *name;
        std::function<void(const QString &at)> plant;
    };
    const auto linkOf = [](const QString &at, const QString &to) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), testsupport::kOtherUser, testsupport::kOtherGroup), 0);
    };
    const Kind kinds[] = {
        {"a link out of the folder", [&](const QString &at) { linkOf(at, victim); }},
        {"a link to a database of the folder", [&](const QString &at) { linkOf(at, witness); }},
        {"a second name of a database",
         [&](const QString &at) { ASSERT_EQ(::link(QFile::encodeName(witness), QFile::encodeName(at)), 0); }},
        {"a pipe", [](const QString &at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0666), 0); }},
        {"a folder", [](const QString &at) { ASSERT_TRUE(QDir().mkdir(at)); }},
    };

    for (const Row &row : rows) {
        const QString name = *row.name ? QString::fromLatin1(row.name) : yesterdaysExport();
        const QString at = program.path(name);
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(name.toStdString() + ": " + kind.name);
            QFile::remove(at);
            program.desktop().clear();
            kind.plant(at);
            struct stat planted {};
            ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &planted), 0);

            row.operation(program);

            EXPECT_EQ(plainBytes(victim), QByteArray("the operator's own notes"));
            struct stat witnessNow {};
            ASSERT_EQ(::stat(QFile::encodeName(witness).constData(), &witnessNow), 0);
            EXPECT_EQ(plainBytes(witness), witnessBytes);
            struct stat left {};
            const bool stays = ::lstat(QFile::encodeName(at).constData(), &left) == 0 && left.st_ino == planted.st_ino;
            if (row.toldOfIt && stays) {
                QStringList told = program.boxes();
                for (const QByteArray &line : plainBytes(program.path(QStringLiteral("jobs.log"))).split('\n'))
                    told << QString::fromLatin1(line);
                EXPECT_TRUE(told.join(u'|').contains(name)) << told.join(u'|').toStdString();
            }
            QDir(at).removeRecursively();
            ::unlink(QFile::encodeName(at).constData());
            if (!frmMain::loadedInstance() || !program.main().isVisible()) {
                program.desktop().clear();
                ASSERT_TRUE(program.startAgain()) << program.boxes().join(u'|').toStdString();
            }
        }
    }
}

// A site database whose writer was killed mid-commit leaves its journal: a
// Delete Site takes the journal with the database, and an Add New Site of
// the number makes a database that holds the template's values, not the
// deleted site's pages.
TEST_F(SharedFolderTest, ADeletedSitesJournalGoesWithItAndTheNumberStartsAfresh)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const auto addSite = [&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("Depot"));
            program.click(n.cmdFinished);
        });
        program.choose(w.mnuInsertSite);
    };
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        addSite(w);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    const QString site2 = program.path(QStringLiteral("Site2.mdb"));
    const QString sconfig = QStringLiteral("SELECT \"Site Number\" || '/' || \"Unit Number\" FROM \"System Configuration\"");
    const QString fresh = program.open(QStringLiteral("Site2.mdb")).queryValue(sconfig).toString();
    program.open(QStringLiteral("Site2.mdb"))
        .execute(QStringLiteral("UPDATE \"System Configuration\" SET \"Site Number\" = '222', \"Unit Number\" = '22'"));
    // Another writer of Site2.mdb, killed as its commit writes the file: the
    // journal holds site 2's pages.
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        testsupport::installKillingVfs();
        testsupport::killAtFileOperation(1, [](testsupport::FileOperation op, const QString &p) {
            return op == testsupport::FileOperation::Write && p.endsWith(QLatin1String("Site2.mdb"));
        });
        try {
            db::Database::open(program.path(QStringLiteral("Site2.mdb")))
                .execute(QStringLiteral("UPDATE \"System Configuration\" SET \"Site Number\" = '333'"));
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed in its commit";
    ASSERT_TRUE(QFileInfo::exists(site2 + QStringLiteral("-journal")));

    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.clickItem(w.List1, QStringLiteral("2,"));
        program.desktop().queueAnswer(ui::Answer::Yes);
        program.choose(w.mnuDeleteSite);
        EXPECT_FALSE(QFileInfo::exists(site2));
        EXPECT_FALSE(QFileInfo::exists(site2 + QStringLiteral("-journal"))) << "the journal went with its database";
        addSite(w);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_EQ(program.open(QStringLiteral("Site2.mdb")).queryValue(sconfig).toString(), fresh);
    EXPECT_NO_THROW(db::repairDatabase(site2)) << "the new file is whole";
}

// A profile an earlier build stored under the name of the program's comm log,
// whose file is a profile database: the start-up tells the operator, leaves
// the site Not Selected, and keeps the database whole.
TEST_F(SharedFolderTest, AProfileStoredUnderAProgramFilesNameIsToldAndKept)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    program.open(QStringLiteral("Profile0.mdb"))
        .execute(QStringLiteral("INSERT INTO Card (\"Card Number\", \"Card Type\", \"Primary Number\", "
                                "\"Expiration Date\") VALUES ('44444', '1, Vehicle Card/Key', '0000000001', '00/00/00')"));
    QFile::remove(program.path(QStringLiteral("comlog.log")));
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Profile0.mdb")), program.path(QStringLiteral("comlog.log"))));
    program.open(QStringLiteral("siteconfig.mdb"))
        .execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'comlog.log' WHERE \"Site Number\" = '1'"));
    const QByteArray profile = plainBytes(program.path(QStringLiteral("comlog.log")));

    ASSERT_TRUE(program.restart());

    ASSERT_EQ(program.boxes().size(), 1) << program.boxes().join(u'|').toStdString();
    EXPECT_TRUE(program.boxes()[0].startsWith(QStringLiteral("Site 1 (Default): Profile \"comlog.log\"")))
        << program.boxes()[0].toStdString();
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Not Selected"));
    EXPECT_EQ(plainBytes(program.path(QStringLiteral("comlog.log"))), profile);
    EXPECT_EQ(db::Database::open(program.path(QStringLiteral("comlog.log")), db::Database::OpenMode::ReadOnly)
                  .queryValue(QStringLiteral("SELECT count(*) FROM Card WHERE \"Card Number\" = '44444'"))
                  .toInt(),
              1);
}

// The Reports folder of a shared folder is made by whoever runs a report
// there first. A link that colleague puts in it under report.rpt, or a link
// of theirs in place of the folder, must not lead the next operator's report
// to write a file of that operator's outside the folder: the report is
// refused, naming what stands in the way.
TEST_F(SharedFolderTest, AReportRunWritesNothingOutsideTheFolderThroughAColleaguesReportsFolder)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to plant names as another user";
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const QString reports = program.path(QStringLiteral("Reports"));
    const QString theirs = outside.filePath(QStringLiteral("theirs"));
    const auto colleagues = [](const QString &file) {
        ASSERT_EQ(::lchown(QFile::encodeName(file).constData(), testsupport::kOtherUser, testsupport::kOtherGroup), 0);
    };
    const auto linkOf = [&](const QString &at, const QString &to) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        colleagues(at);
    };
    const struct {
        const char *name;
        std::function<void()> plant;
        std::function<void()> undo;
    } cases[] = {
        {"a link in the Reports folder the colleague made",
         [&] {
             colleagues(reports);
             linkOf(reports + QStringLiteral("/report.rpt"), victim);
         },
         [&] {
             ::unlink(QFile::encodeName(reports + QStringLiteral("/report.rpt")).constData());
             ASSERT_EQ(::chown(QFile::encodeName(reports).constData(), 0, 0), 0);
         }},
        {"Reports a link of the colleague's to a folder of theirs",
         [&] {
             // Their folder holds the templates, copied, and their link report.rpt.
             ASSERT_TRUE(QDir().mkdir(theirs));
             for (const QString &name : QDir(reports).entryList({QStringLiteral("*.rpt")}, QDir::Files)) {
                 ASSERT_TRUE(QFile::copy(QDir(reports).filePath(name), QDir(theirs).filePath(name)));
                 colleagues(QDir(theirs).filePath(name));
             }
             colleagues(theirs);
             linkOf(theirs + QStringLiteral("/report.rpt"), victim);
             ASSERT_TRUE(QDir().rename(reports, reports + QStringLiteral(".kept")));
             linkOf(reports, theirs);
         },
         [&] {
             ::unlink(QFile::encodeName(reports).constData());
             ASSERT_TRUE(QDir().rename(reports + QStringLiteral(".kept"), reports));
             QDir(theirs).removeRecursively();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(reports + QStringLiteral("/report.rpt"));
        c.plant();
        program.desktop().clear();
        const QString out = program.path(QStringLiteral("system.txt"));
        program.desktop().queueSaveFileName(out);
        program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
            if (w.currentTab() != 0)
                program.clickTab(w.ReportType, 0);
            program.click(w.cmdExport);
            program.closeBox(&w);
        });
        ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));

        EXPECT_EQ(plainBytes(victim), QByteArray("the operator's own notes"));
        EXPECT_TRUE(program.boxes().join(u'|').contains(QStringLiteral("report.rpt")))
            << program.boxes().join(u'|').toStdString();
        c.undo();
        QFile::remove(out);
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the operator's own notes");
    }
}

// Every start writes ZEK.ini. Where a colleague made it, it keeps its owner
// and is written where it is; a start whose write the disk cannot take must
// still leave it whole, the settings in it kept, as it leaves the operator's
// own.
TEST_F(SharedFolderTest, AColleaguesZekIniKeepsItsSettingsWhenTheDiskTakesNoMore)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to give a file to another user";
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    const QString ini = program.path(QStringLiteral("ZEK.ini"));
    ASSERT_TRUE(ini::writeKey(ini, QStringLiteral("Ports"), QStringLiteral("COM2"), QStringLiteral("/dev/ttyUSB7")));
    const QByteArray settings = plainBytes(ini);
    ASSERT_TRUE(settings.contains("COM2=/dev/ttyUSB7"));
    const struct {
        const char *whose;
        uid_t owner;
    } cases[] = {
        {"the operator's own", ::geteuid()},
        {"a colleague's the group may write", testsupport::kOtherUser},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.whose);
        ASSERT_EQ(::chown(QFile::encodeName(ini).constData(), c.owner, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0664), 0);
        files::setFullDisk([](const QString &path) { return path.endsWith(QLatin1String("/ZEK.ini")); });
        program.startAgain();
        files::setFullDisk({});
        EXPECT_EQ(plainBytes(ini), settings);
    }
}

// A second name of a database, or a folder, that a colleague leaves under
// the comm log, the verify marker, a table's download log or the export
// settings stays there whatever the operator runs. The operation that meets
// it goes on without the file (no log written, the export made without its
// settings) and must say so, naming the file, as it does for Trans.txt or
// zek.err.
TEST_F(SharedFolderTest, AColleaguesNameUnderALogTheVerifyMarkerOrTheExportSettingsIsTold)
{
    WholeProgram program(WholeProgram::Line::Memory);
    answerBothDownloads(program);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    addTransaction(program, QStringLiteral("0004"), QDate::currentDate().addDays(-1));
    const QString witness = program.path(QStringLiteral("Saved.mdb"));
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Profile0.mdb")), witness));
    const QByteArray witnessBytes = plainBytes(witness);

    const Row rows[] = {
        {"comlog.log", [](WholeProgram &p) { startUp(p); download(p); }, true},
        {"verify.pending",
         [](WholeProgram &p) {
             // A start after an upgrade: verify is due, and its marker is written first.
             p.open(QStringLiteral("siteconfig.mdb"))
                 .execute(QStringLiteral("UPDATE \"Software Version\" SET \"Software Version\" = '0.0.0'"));
             startUp(p);
         },
         true},
        {"department.log", tableDownload, true},
        {"export.ini", jobs, true},
    };
    struct Kind {
        const char *name;
        std::function<void(const QString &at)> plant;
    };
    const Kind kinds[] = {
        {"a second name of a database",
         [&](const QString &at) { ASSERT_EQ(::link(QFile::encodeName(witness), QFile::encodeName(at)), 0); }},
        {"a folder", [](const QString &at) { ASSERT_TRUE(QDir().mkdir(at)); }},
    };
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.name);
        const QString at = program.path(name);
        const QString kept = at + QStringLiteral(".kept");
        ASSERT_TRUE(!QFileInfo::exists(at) || QFile::rename(at, kept));
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(name.toStdString() + ": " + kind.name);
            QFile::remove(program.path(QStringLiteral("jobs.log")));
            program.desktop().clear();
            kind.plant(at);

            row.operation(program);

            EXPECT_EQ(plainBytes(witness), witnessBytes);
            QStringList told = program.boxes();
            for (const QByteArray &line : plainBytes(program.path(QStringLiteral("jobs.log"))).split('\n'))
                told << QString::fromLatin1(line);
            EXPECT_TRUE(told.join(u'|').contains(name)) << told.join(u'|').toStdString();
            QDir(at).removeRecursively();
            ::unlink(QFile::encodeName(at).constData());
            if (!frmMain::loadedInstance() || !program.main().isVisible()) {
                program.desktop().clear();
                ASSERT_TRUE(program.startAgain()) << program.boxes().join(u'|').toStdString();
            }
        }
        if (QFileInfo::exists(kept))
            ASSERT_TRUE(QFile::rename(kept, at));
    }
}

} // namespace
