// The totalizer viewer over the Totalizer table of Trans.mdb.

#include "DownloadFixture.h"

#include "download/frmTotalizer.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QTableView>

namespace {

// Fixture that writes readings straight into the Totalizer table of Trans.mdb and reads back what
// the viewer's grid model shows.
class TotalizerTest : public DownloadTest {
protected:
    // Adds one reading for site "1", unit "01", filling only the Totalizer 1 column.
    void addReading(const QDateTime &when, const QString &table, const QString &id, const QString &total)
    {
        execute(QStringLiteral("Trans.mdb"),
                QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", "
                               "\"Table Name\", \"Table ID\", \"Totalizer 1\") VALUES (?, ?, ?, ?, ?, ?)"),
                {QStringLiteral("1"), QStringLiteral("01"), when, table, id, total});
    }
    // The text of one grid cell, read through the model's default display role.
    static QString cell(const QAbstractItemModel *m, int row, int column)
    {
        return m->data(m->index(row, column)).toString();
    }
};

TEST_F(TotalizerTest, NewestReadingFirst)
{
    const QDateTime base(QDate(2024, 5, 1), QTime(9, 0));
    // Readings go in out of date order (day 0, day 2, day 1), so the checks below show the grid
    // sorts newest first: 004, then 010, then 001.
    addReading(base, QStringLiteral("FuelType"), QStringLiteral("001"), QStringLiteral("0000012345.6"));
    addReading(base.addDays(2), QStringLiteral("FuelPos"), QStringLiteral("004"), QStringLiteral("0000000100.0"));
    addReading(base.addDays(1), QStringLiteral("Department"), QStringLiteral("010"), QStringLiteral("0000000042.0"));

    frmTotalizer form;
    form.show();
    const QAbstractItemModel *m = form.TotalizerArray->model();
    ASSERT_EQ(m->rowCount(), 3);
    ASSERT_EQ(m->columnCount(), 10);
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("DateTime"));
    EXPECT_EQ(cell(m, 0, 4), QStringLiteral("004"));
    EXPECT_EQ(cell(m, 1, 4), QStringLiteral("010"));
    EXPECT_EQ(cell(m, 2, 4), QStringLiteral("001"));
    EXPECT_EQ(cell(m, 2, 5), QStringLiteral("0000012345.6"));
    // The DateTime column shows month and day without leading zeros and a 12-hour clock.
    EXPECT_EQ(cell(m, 0, 2), QStringLiteral("5/3/2024 9:00:00 AM"));

    // Each activation reads the table again.
    addReading(base.addDays(5), QStringLiteral("FuelPos"), QStringLiteral("005"), QStringLiteral("0000000001.0"));
    // Hiding and showing again re-activates the form, so the day-5 reading (005) now leads the
    // four rows.
    form.hide();
    form.show();
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(cell(m, 0, 4), QStringLiteral("005"));

    form.cmdOK->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(boxes.fake.boxes.empty());
}

TEST_F(TotalizerTest, EmptyOrMissingHistoryGivesAnEmptyGrid)
{
    {
        frmTotalizer form;
        form.show();
        EXPECT_EQ(form.TotalizerArray->model()->rowCount(), 0);
        EXPECT_TRUE(boxes.fake.boxes.empty());
    }
    // With Trans.mdb gone the read fails: the grid stays empty and exactly one message box reports
    // it.
    files::deleteFile(path(QStringLiteral("Trans.mdb")));
    frmTotalizer form;
    form.show();
    EXPECT_EQ(form.TotalizerArray->model()->rowCount(), 0);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_TRUE(boxes.fake.boxes[0].text.endsWith(QStringLiteral(" 3024"))) << boxes.fake.boxes[0].text.toStdString();
}

} // namespace
