// What holds only when the windows are wired together as the program wires
// them, driven through the whole program: the ledger of a table download from
// the first moment, Cancel of a table download under the disabled editor, and
// the current site once its row is gone.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTable.h"
#include "link/MessageTypes.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;

QStringList payloads(unitemu::UnitEmulator &unit, int type)
{
    QStringList out;
    for (const unitemu::OfficeFrame &f : unit.framesOfType(type))
        out << QString::fromLatin1(f.payload);
    return out;
}

// The configuration editor on a tab, opened as the operator opens it.
frmConfig *openEditor(WholeProgram &program, int tab)
{
    if (!program.choose(QStringLiteral("mnuConfigZEK")))
        return nullptr;
    frmConfig *editor = frmConfig::instance();
    if (!editor || !program.clickTab(editor->tabConfig, tab))
        return nullptr;
    return editor;
}

// ---------------------------------------------------------------- the ledger

// F11 right after the start-up: the table download notes what the unit holds
// (the queue never ticked), so the next F5 leaves the unit's counters alone.
TEST(WiringTest, TableDownloadNotesWhatTheUnitHoldsFromTheStart)
{
    WholeProgram program;
    program.unit()
        .on(MessageType::DepartmentDownloadRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, "12,99999.9,0,1,40,0, 3")
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    // Department 012 with its totalizer and allocation to go to the unit.
    program.open(QStringLiteral("Profile0.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Totalizer\", "
                                "\"Dept Totalizer Transmit\", \"Department Discount\", \"Allocation On\", "
                                "\"Allocation\", \"Department Allocation Transmit\", \"Quantity/Price\", "
                                "\"Expiration Date\") VALUES ('012', '0000012345.6', -1, '0.000', -1, '00100.00', "
                                "-1, '0, Gallons', '00/00/00')"));

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F11));
    EXPECT_EQ(program.boxes(),
              QStringList{QStringLiteral(" 1 records were received and saved to the database successfully")});
    ASSERT_TRUE(program.key(Qt::Key_F5));

    program.stopUnit();
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord),
              QStringList{QStringLiteral("012,-,0000,1,-,0, 3")})
        << "the unit's own totalizer and allocation went back to it";
}

} // namespace
