/*
 * Tests ReadLookupItems, LookupItem and LookupKey over a fresh copy of the profile template in a
 * temporary folder. Each test seeds Department rows through db::Database and then reads items
 * through the filler named in findFiller. An item is the key, a dash and the trimmed description,
 * cut to forty characters. The fixed first item "000-No department assignment" comes only once
 * rows exist, and rows keep their stored order rather than sorting. A table the database lacks, or
 * a file that is not there, yields an empty list with the error text filled in.
 */
#include "config/editor/LookupLists.h"

#include "platform/db/Database.h"
#include "templates/Templates.h"
#include "tests/support/TemplateFolder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace config;

class LookupLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The template copy lives inside m_dir, so every test starts from an empty Department
        // table and nothing outlives the test.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(templates::kProfileProto);
        testsupport::copyTemplate(templates::kProfileProto, m_path);
    }
    // Opens the database anew for each insert, so the following read sees the row. A null
    // description is passed through as a null value.
    void addDepartment(const QVariant &key, const QVariant &description)
    {
        db::Database d = db::Database::open(m_path);
        d.execute(QStringLiteral("INSERT INTO [Department] ([Department], [Department Description]) VALUES (?, ?)"),
                  {key, description});
    }
    // Dereferences the filler found by name, so the name must be one of the fillers() entries.
    QStringList read(const char *filler, QString *error = nullptr)
    {
        return ReadLookupItems(*findFiller(QString::fromLatin1(filler)), m_path, error);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(LookupLists, ExtraItemsOnlyOverRowsInStoredOrder)
{
    QString error;
    // With no rows, not even the fixed first item appears, and no error is reported.
    EXPECT_TRUE(read("FillVehicleDepartmentList", &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());

    addDepartment(QStringLiteral("003"), QStringLiteral("  Third  "));
    // The key " 1 " shows as "1" and a null description as nothing after the dash, giving "1-".
    addDepartment(QStringLiteral(" 1 "), QVariant());
    addDepartment(QStringLiteral("002"), QStringLiteral("Second"));
    const QStringList want = {QStringLiteral("000-No department assignment"), QStringLiteral("003-Third"),
                              QStringLiteral("1-"), QStringLiteral("002-Second")};
    // Rows come back in insertion order, 003 before 1 before 002, and the vehicle and driver
    // department fillers give the same list.
    EXPECT_EQ(read("FillVehicleDepartmentList"), want);
    EXPECT_EQ(read("FillDriverDepartmentList"), want);
}

TEST_F(LookupLists, ItemsAreCutToFortyCharacters)
{
    // "0000000042-" takes eleven characters, leaving twenty-nine of the fifty x's to reach forty.
    EXPECT_EQ(LookupItem(QStringLiteral("0000000042"), QString(50, QLatin1Char('x'))),
              QStringLiteral("0000000042-") + QString(29, QLatin1Char('x')));
    // The key is the text before the dash, or the whole text when there is no dash.
    EXPECT_EQ(LookupKey(QStringLiteral("255-All Fueltypes")), QStringLiteral("255"));
    EXPECT_EQ(LookupKey(QStringLiteral("42")), QStringLiteral("42"));
}

TEST_F(LookupLists, UnreadableTableGivesNoItemsAndItsError)
{
    QString error;
    // Fueltype lives in the site database, not in a profile.
    EXPECT_TRUE(read("FillFueltype1List", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_TRUE(ReadLookupItems(*findFiller(QStringLiteral("FillVehicleClassList")), m_dir.filePath("none.mdb"),
                                &error)
                    .isEmpty());
    // A missing file reports an error whose text carries 3024.
    EXPECT_TRUE(error.contains(QStringLiteral("3024"))) << error.toStdString();
}

TEST_F(LookupLists, CardListsFollowTheCardType)
{
    // Lists each card-list filler as combo:table so the assignment per card type can be compared
    // in order.
    auto names = [](QChar c) {
        QStringList out;
        for (const FillerSpec *f : cardListFillers(c))
            out << f->combo + QLatin1Char(':') + f->table;
        return out;
    };
    EXPECT_EQ(names(u'1'), QStringList({"mebPrimary:Vehicle", "mebSecondary1:Driver", "mebSecondary2:Driver",
                                        "mebSecondary3:Driver"}));
    EXPECT_EQ(names(u'2'), QStringList({"mebPrimary:Driver", "mebSecondary1:Vehicle", "mebSecondary2:Vehicle",
                                        "mebSecondary3:Vehicle"}));
    EXPECT_TRUE(names(u'3').isEmpty());
    // Fifteen filler specs in all.
    EXPECT_EQ(fillers().size(), 15u);
}

} // namespace
