#pragma once
// Shared set-up of the modem and monitor suites: the unit emulator behind a
// modem emulator at the far end of the in-memory line, on the virtual clock;
// a program folder with siteconfig.mdb holding the current site's row;
// scripted message boxes; status panel 5 recorded.

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/NetworkMonitor.h"
#include "link/frmModemConnect.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/ModemEmulator.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// The application object comes from zek_testapp: made before the first test
// and deleted after the last, while the toolkit's own statics still live.

class ModemTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        ResetLinkHooks();
        InstallModemDialogue();
        LogViewActive = false;
        CloseCaptureFile();
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        AckTimeout = 2;
        CurrentSite = QStringLiteral("North Depot");
        SiteNumber = QStringLiteral("1");
        ConnectionType = QStringLiteral("Modem");
        CommPortNumber = 1;
        MSComm1().setCommPort(1);
        writeSiteRow(QStringLiteral("2"), QStringLiteral("ATZ"), QStringLiteral("5551234"));
        linkHooks().setStatusPanel5 = [this](const QString &text) { panel5.append(text); };
    }

    void TearDown() override
    {
        CloseLink();
        CloseCaptureFile();
        ResetLinkHooks();
        JobMode = false;
        files::resetProgramFolder();
        // Windows that closed themselves go now, not at the exit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

public:
    // siteconfig.mdb with one Sites row for CurrentSite (its description stored as given).
    void writeSiteRow(const QString &port, const QString &init, const QString &phone,
                      const QString &description = QStringLiteral("North Depot"),
                      const QString &connection = QStringLiteral("Modem"))
    {
        const QString path = dir.filePath(QStringLiteral("siteconfig.mdb"));
        QFile::remove(path);
        db::Database siteconfig = db::Database::create(path);
        siteconfig.createTable(*templates::tableLayout(QStringLiteral("siteconfig-proto.mdb"), QStringLiteral("Sites")));
        siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                          "\"Connection Type\", \"Comm Port\", \"Init String\", \"Phone Number\") "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           {QStringLiteral("1"), description, QStringLiteral("Profile0.mdb"),
                            connection, port, init, phone});
        // The current site is the row it was picked from.
        CurrentSiteRow = siteconfig.queryValue(QStringLiteral("SELECT max(rowid) FROM \"Sites\"")).toLongLong();
    }

protected:
    static QStringList linesOf(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromLatin1(f.readAll());
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }
    // jobs.log lines without their date and time.
    QStringList jobLog() const
    {
        QStringList out;
        for (const QString &line : linesOf(dir.filePath(QStringLiteral("jobs.log"))))
            out.append(line.mid(line.indexOf(QLatin1String("  ")) + 2));
        return out;
    }
    QStringList boxTexts() const { return boxes.fake.boxTexts(); }
    QStringList commands() const
    {
        QStringList out;
        for (const QByteArray &c : modem.commands())
            out.append(QString::fromLatin1(c));
        return out;
    }

    // Clicks "Cancel Operation" of the open dialogue at a virtual time.
    void cancelAt(qint64 when)
    {
        site.clock().at(when, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<frmModemConnect *>(w))
                    dialog->cmdCancel->click();
        });
    }

    QTemporaryDir dir;
    unitemu::MemoryUnit site;
    unitemu::ModemEmulator modem{site};
    ui::ScopedFakeServices boxes;
    QStringList panel5;
};
