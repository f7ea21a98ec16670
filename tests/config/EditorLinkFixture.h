#pragma once
// The configuration editor offscreen over the fixture databases with the unit
// at the far end of its line: the unit emulator with its configuration store
// on an in-memory line and the virtual clock, port 1, the job log hooks, the
// firmware version known once the editor is open.

#include "tests/config/ConfigFixture.h"

#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "platform/serial/CommControl.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "tests/support/ConfigStore.h"
#include "tests/support/MemoryUnit.h"

#include <ostream>

// Field values in failure messages as their text.
inline void PrintTo(const QVariant &value, std::ostream *os) { *os << '"' << value.toString().toStdString() << '"'; }

class EditorLinkTest : public ConfigTest
{
public:
    void SetUp() override
    {
        ConfigTest::SetUp();
        InstallJobLogHooks();
        AckTimeout = 2;
        CommPortNumber = 1;
        MSComm1().setCommPort(1);
        CommLogPath = path(QStringLiteral("comlog.log"));
    }
    void TearDown() override
    {
        CloseLink();
        frmProgress::Unload();
        ui::hooks() = ui::Hooks{};
        ConfigTest::TearDown();
    }

    // The payloads of the frames of one type the unit received, in order.
    QStringList payloads(int type)
    {
        QStringList out;
        for (const auto &fr : site.unit().framesOfType(type))
            out << QString::fromLatin1(fr.payload);
        return out;
    }
    QStringList boxes() const { return m_services->fake.boxTexts(); }
    // The editor on a tab (0: as it opens), the unit's firmware known unless told.
    frmConfig *editorOn(int tab = 0, bool versionKnown = true)
    {
        frmConfig *f = openEditor();
        if (!f || (tab != 0 && !switchTo(tab)))
            return nullptr;
        if (versionKnown)
            FirmwareVersion = QStringLiteral("40");
        return f;
    }

    unitemu::MemoryUnit site;
    unitemu::ConfigStore store{site.unit()};
};
