#pragma once
// Shared set-up of the link suites: a unit emulator at the far end of an
// in-memory line on a virtual clock, a direct site on port 1, the program
// folder in a temporary directory, scripted message boxes, and the hooks the
// link calls recorded.

#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "tests/support/MemoryUnit.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failure output for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline QApplication &linkTestApp()
{
    static int argc = 1;
    static char name[] = "test_link";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        linkTestApp();
        ResetSharedState();
        ResetLinkHooks();
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        CommLogPath = dir.filePath(QStringLiteral("comlog.log"));
        AckTimeout = 2;
        CurrentSite = QStringLiteral("North Depot");
        SiteNumber = QStringLiteral("1");
        ConnectionType = QStringLiteral("Direct");
        CommPortNumber = 1;
        MSComm1().setCommPort(1);
        linkHooks().setStatusPanel5 = [this](const QString &text) { panel5.append(text); };
        linkHooks().showConfig = [this] { ++configShown; };
        frmProgress::Unload();
    }

    void TearDown() override
    {
        CloseLink();
        frmProgress::Unload();
        ResetLinkHooks();
        files::resetProgramFolder();
    }

    unitemu::UnitEmulator &unit() { return site.unit(); }
    qint64 now() { return site.clock().now(); }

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
    QStringList commLog() const { return linesOf(CommLogPath); }
    // jobs.log lines without their date and time.
    QStringList jobLog() const
    {
        QStringList out;
        for (const QString &line : linesOf(dir.filePath(QStringLiteral("jobs.log"))))
            out.append(line.mid(line.indexOf(QLatin1String("  ")) + 2));
        return out;
    }
    QStringList boxTexts() const { return boxes.fake.boxTexts(); }
    QString progressLabel() const { return frmProgress::instance().labelText(); }
    bool progressShown() const { return frmProgress::isLoaded() && frmProgress::instance().isVisible(); }
    int progressValue() const { return frmProgress::instance().ProgressBar1->value(); }

    // The office frames of one type, as the unit read them.
    QList<unitemu::OfficeFrame> sent(int type) { return site.unit().framesOfType(type); }

    QTemporaryDir dir;
    unitemu::MemoryUnit site;
    ui::ScopedFakeServices boxes;
    QStringList panel5;
    int configShown = 0;
};

// The hand-back frame of the office.
inline const QByteArray kHandBack = "^64,99,Token,097~";
