// Review: a table download when the totalizer history has nowhere to go. A
// Trans.mdb that is missing, or that has no Totalizer table, costs the
// history rows (each logged), never the records the unit sent: the unit
// forgets nothing here, but the operator loses every Department, Fueltype
// and FuelPos download until the file is mended.

#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "state/SharedState.h"
#include "tests/tabledownload/TableFolder.h"

#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct BrokenHistory {
    const char *name;
    std::function<void(TableFolder &)> breakIt;
};

class HistoryFileReviewTest : public ::testing::TestWithParam<BrokenHistory>
{
protected:
    void SetUp() override { m_log.setPath(folder.file(QStringLiteral("test.log"))); }

    // One store step of one table, committed; false when it was refused.
    bool store(int kind, const QString &reply)
    {
        try {
            TableParsers parsers(m_slots, m_log, [this](const QString &t) { failures << t; });
            parsers.DispatchTableReply(kind, reply);
            parsers.commit();
        } catch (const TableParsers::StoreRefused &) {
            m_log.flush();
            return false;
        }
        m_log.flush();
        return true;
    }

    TableFolder folder;
    QStringList failures;
    ReplySlots m_slots;
    TableLog m_log;
};

TEST_P(HistoryFileReviewTest, TheRecordIsStoredAndTheLostHistoryLogged)
{
    GetParam().breakIt(folder);
    const QString error = QStringLiteral("Error Adding Records To Totalizer Table in Trans.mdb");
    const struct {
        int kind;
        const char *reply;
        const char *db;
        const char *table, *keyField, *key;
    } cases[] = {
        {7, "2,1,1000,0,1,2,3,4,5,6,7,8,", "site", "Fueltype", "Fueltype", "002"},
        {8, "2,1,1,0,0,0,0,0,0,0,", "site", "FuelPos", "Fueling Position", "002"},
        {5, "12,100,0,0,0,0, 3,", "profile", "Department", "Department", "012"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        failures.clear();
        EXPECT_TRUE(store(c.kind, QString::fromLatin1(c.reply))) << failures.join(u'|').toStdString();
        const QString db = QLatin1String(c.db) == QLatin1String("site") ? kSiteDb : kProfileDb;
        EXPECT_FALSE(folder.row(db, QString::fromLatin1(c.table), QString::fromLatin1(c.keyField),
                                QString::fromLatin1(c.key))
                         .isEmpty())
            << "the record the unit sent was not stored";
        const QStringList lines = folder.lines(QStringLiteral("test.log"));
        EXPECT_TRUE(!lines.isEmpty() && lines.last() == error) << lines.join(u'|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Review, HistoryFileReviewTest,
    ::testing::Values(BrokenHistory{"TransMdbMissing",
                                    [](TableFolder &f) { ASSERT_TRUE(QFile::remove(f.file(kTransDb))); }},
                      BrokenHistory{"TotalizerTableMissing",
                                    [](TableFolder &f) {
                                        // Dropped by another program, as an operator's tool would.
                                        ASSERT_EQ(QProcess::execute(QStringLiteral("sqlite3"),
                                                                    {f.file(kTransDb),
                                                                     QStringLiteral("DROP TABLE Totalizer;")}),
                                                  0);
                                    }}),
    [](const ::testing::TestParamInfo<BrokenHistory> &info) { return std::string(info.param.name); });

} // namespace
