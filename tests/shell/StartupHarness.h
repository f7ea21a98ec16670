#pragma once
// What a test of zekadmin's start-up stands on: the scripted desktop, on which a
// program waited for really runs, the main window without its logon, and the
// stand-in verify (VerifyStandIn.cpp) copied into the program folder.

#include "platform/ui/FakeServices.h"
#include "platform/ui/QtServices.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The fake, except that a program waited for really runs, so the stand-in verify
// can do its work.
class StartupServices : public ui::FakeServices
{
public:
    ui::ProgramEnd runProgram(const QString &path, const QStringList &arguments) override
    {
        FakeServices::runProgram(path, arguments);
        return ui::QtServices().runProgram(path, arguments);
    }
};

// The main window as the start-up creates it, but with the logon window
// recorded instead of shown.
class StartupMain : public frmMain
{
public:
    int logonsShown = 0;
    void openLogon() override { ++logonsShown; }
};

// The stand-in verify under verify's name in `folder`.
inline void InstallStandInVerify(const QString &folder)
{
    const QString target = folder + QLatin1Char('/') + VerifyProgramName();
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEK_VERIFY_STANDIN), target));
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
}
