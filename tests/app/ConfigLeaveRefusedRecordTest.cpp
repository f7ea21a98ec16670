// The configuration editor's record left through Find Record or Insert New
// Record(s) after a save another program refused.

#include "config/changes/frmFindCfg.h"
#include "config/editor/frmConfig.h"
#include "platform/db/Error.h"
#include "platform/ui/MaskedEdit.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

QString vehicleClass002(WholeProgram &program, const char *field)
{
    return vehicleClass(program, "002", field).toString().trimmed();
}

struct LeaveCase {
    const char *name;
    const char *item;    // the editor's menu item
    bool add;            // the dialog adds a record (else it finds one)
    const char *key;
};
std::ostream &operator<<(std::ostream &os, const LeaveCase &c) { return os << c.name; }

class LeaveRefusedRecordTest : public ::testing::TestWithParam<LeaveCase>
{
};

// Vehicle Class 002: Edit Record, Maximum Fuel typed and "Odometer Prompt On"
// ticked, Save Changes refused as changed by another program. Find Record
// (to 001) or Insert New Record(s) (003) then leaves the record: it asks
// first, and Yes stores the typing.
TEST_P(LeaveRefusedRecordTest, LeavingARefusedRecordAsksFirst)
{
    const LeaveCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    frmConfig *editor = vehicleClass002OdometerTicked(program);
    ASSERT_NE(editor, nullptr);
    const QString fuelBefore = vehicleClass002(program, "Maximum Fuel");
    const QString promptsBefore = vehicleClass002(program, "Required Prompts");
    auto *fuel = editor->findChild<ui::MaskedEdit *>(QStringLiteral("mebVClassMaxFuel"));
    ASSERT_NE(fuel, nullptr);
    ASSERT_TRUE(program.type(fuel, QStringLiteral("0777")));

    ASSERT_TRUE(changeVehicleClass002Elsewhere(program, "Odometer Low", "0300"));
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    ASSERT_EQ(program.boxes().size(), 1);
    ASSERT_TRUE(program.boxes()[0].startsWith(QString::number(db::ErrDataChanged))) << program.boxes()[0].toStdString();
    program.desktop().clear();

    program.whenShown<frmFindCfg>([&](frmFindCfg &w) {
        program.type(c.add ? w.mebAddNew : w.mebFind, QString::fromLatin1(c.key));
        program.click(w.cmdOK);
    });
    program.desktop().queueAnswer(ui::Answer::Yes);
    ASSERT_TRUE(program.choose(QString::fromLatin1(c.item)));
    // Leaving the record asks first, as Previous and Finished do; Yes saves
    // what the boxes show, over the other program's change.
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("The record has been changed, Save Changes?")});
    EXPECT_EQ(vehicleClass002(program, "Maximum Fuel"), QStringLiteral("0777")) << "was " << fuelBefore.toStdString();
    EXPECT_EQ(vehicleClass002(program, "Required Prompts"), QStringLiteral("1")) << "was " << promptsBefore.toStdString();
    EXPECT_EQ(vehicleClass002(program, "Odometer Low"), QStringLiteral("0300"));
    program.desktop().answers.clear();
}

INSTANTIATE_TEST_SUITE_P(Ways, LeaveRefusedRecordTest,
                         ::testing::Values(LeaveCase{"FindRecord", "mnuFileFind", false, "001"},
                                           LeaveCase{"InsertNewRecord", "mnuFileInsert", true, "003"}),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.name); });

} // namespace
