// Review of the table download's loop bound: a unit whose table is nothing
// but one record without a key, sent over and over. No key is ever taken,
// so nothing counts as a repeat and the only bound left is the record cap
// (100,000 Cards, 500,000 Vehicles), hours of line time for one window.

#include "download/TableReplies.h"
#include "download/frmDownloadTable.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/MessageTypes.h"
#include "state/SharedState.h"
#include "tests/support/MemoryUnit.h"
#include "tests/tabledownload/TableFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class BlankKeyLoopReviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLinkHooks();
        ResetTableDownloadHooks();
        pumpEvents();
    }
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

    TableFolder folder;
    unitemu::MemoryUnit mem;
};

struct LoopCase {
    const char *name;
    int kind;
    int requestType;
    const char *record; // the one record of the table, its key blank
};
void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class BlankKeyOnlyLoop : public BlankKeyLoopReviewTest, public ::testing::WithParamInterface<LoopCase>
{
};

// The unit's table holds one record, whose key is blank, and the unit sends
// it again and again (here 300 passes before it stops by itself). The second
// pass is the table sent over again: the download should end as endless
// ("Error in Downloading") within a bounded run of repeats, as it does for a
// table with keys. Today every pass is taken as a new record, and the table
// "succeeds" with all 300 of them.
TEST_P(BlankKeyOnlyLoop, SecondPassEndsTheTable)
{
    const LoopCase &c = GetParam();
    constexpr int kPasses = 300;
    unitemu::Reaction &r = mem.unit().on(c.requestType).ack();
    for (int pass = 0; pass < kPasses; ++pass)
        r.sendFrame(0, MessageType::RecordReply, QByteArray(c.record)).awaitAck();
    r.sendFrame(0, MessageType::TransferEnd, "");

    DownloadTableKind = int16_t(c.kind);
    frmDownloadTable::Show();
    QCoreApplication::processEvents();
    frmDownloadTable::Unload();

    EXPECT_EQ(folder.fake().boxTexts(), QStringList{QStringLiteral("Error in Downloading")});
    // Ended after a bounded run of repeats, not at the end of the unit's passes.
    EXPECT_LE(folder.lines(TableTextFile).size(), 1 + TableLoopMinimum);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BlankKeyOnlyLoop,
    ::testing::Values(LoopCase{"Card", 2, MessageType::CardDownloadRequest, ",1,0,0,0,0, 3"},
                      LoopCase{"Vehicle", 3, MessageType::VehicleDownloadRequest, ",1,0,0,1,1,1"}),
    [](const ::testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

} // namespace
