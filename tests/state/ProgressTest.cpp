#include "state/frmProgress.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Lines of varying length: empty, short, long.
QString line(int n)
{
    switch (n % 4) {
    case 0: return QString();
    case 1: return QStringLiteral("Line %1").arg(n);
    case 2: return QStringLiteral("Sending record %1 of the Card table to the unit").arg(n);
    default: return QStringLiteral("%1").arg(n).repeated(30);
    }
}

QString lines(int from, int to, const QString &end)
{
    QString text;
    for (int n = from; n <= to; ++n)
        text += line(n) + end;
    return text;
}

struct Ending { const char *name; QString end; };
const Ending kEndings[] = {{"CR LF", QStringLiteral("\r\n")}, {"CR", QStringLiteral("\r")}};

TEST(ProgressLabel, TwelveLinesStayAndTheThirteenthStartsAgain)
{
    for (const Ending &e : kEndings) {
        const QString twelve = lines(1, 12, e.end);
        EXPECT_EQ(frmProgress::RollLabelText(twelve), twelve) << e.name;

        const QString thirteen = twelve + QStringLiteral("Line 13") + e.end;
        // The kept stretch runs from the 12th CR (with its LF, if any) to the 13th.
        const QString kept = (e.end == QStringLiteral("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\r"))
            + QStringLiteral("Line 13") + QStringLiteral("\r\n");
        EXPECT_EQ(frmProgress::RollLabelText(thirteen), kept) << e.name;
    }
}

TEST(ProgressLabel, ManyLinesNeverShowMoreThanTwelveAndAlwaysTheLatest)
{
    for (const Ending &e : kEndings) {
        QString text;
        for (int n = 1; n <= 40; ++n) {
            text = frmProgress::RollLabelText(text + line(n) + e.end);
            EXPECT_LE(text.count(QLatin1Char('\r')), 12) << e.name << " line " << n;
            EXPECT_TRUE(text.endsWith(line(n) + e.end) || text.endsWith(line(n) + QStringLiteral("\r\n")))
                << e.name << " line " << n;
        }
        // Forty lines at once end where forty lines one by one do.
        EXPECT_EQ(frmProgress::RollLabelText(lines(1, 40, e.end)), text) << e.name;
        // The restarts came at lines 13, 24 and 35: lines 35 to 40 remain.
        EXPECT_TRUE(text.contains(line(35) + QStringLiteral("\r\n"))) << e.name;
        EXPECT_FALSE(text.contains(line(34))) << e.name;
    }
}

TEST(ProgressLabel, MixedEndingsCountCarriageReturns)
{
    const QString text = lines(1, 6, QStringLiteral("\r")) + lines(7, 13, QStringLiteral("\r\n"));
    EXPECT_EQ(frmProgress::RollLabelText(text), QStringLiteral("\r\n") + line(13) + QStringLiteral("\r\n"));
}

class ProgressWindowTest : public testing::Test {
protected:
    void TearDown() override { frmProgress::Unload(); }
};

TEST_F(ProgressWindowTest, LoadsCentredWithTheBarAtZero)
{
    EXPECT_FALSE(frmProgress::isLoaded());
    frmProgress &form = frmProgress::instance();
    EXPECT_TRUE(frmProgress::isLoaded());
    EXPECT_EQ(&frmProgress::instance(), &form);

    // As designed, or taller where the label needs it for its lines.
    EXPECT_EQ(form.width(), 3780 / 15);
    EXPECT_GE(form.height(), 3480 / 15);
    // Placed as it shows, its frame in the middle of the screen.
    form.show();
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = form.frameGeometry();
    EXPECT_EQ(frame.x(), area.x() + (area.width() * 15 - frame.width() * 15) / 2 / 15);
    EXPECT_EQ(frame.y(), area.y() + (area.height() * 15 - frame.height() * 15) / 2 / 15);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form.ProgressBar1->maximum(), 100);
    EXPECT_TRUE(form.windowTitle().isEmpty());
}

TEST_F(ProgressWindowTest, LabelRollsAsLinesAreAddedAndUnloadStartsAfresh)
{
    frmProgress &form = frmProgress::instance();
    form.show();
    for (int n = 1; n <= 13; ++n)
        form.appendLabelText(line(n) + QStringLiteral("\r"));
    EXPECT_EQ(form.labelText(), QStringLiteral("\r") + line(13) + QStringLiteral("\r\n"));
    form.ProgressBar1->setValue(60);

    frmProgress::Unload();
    EXPECT_FALSE(frmProgress::isLoaded());
    frmProgress &fresh = frmProgress::instance();
    EXPECT_TRUE(fresh.labelText().isEmpty());
    EXPECT_EQ(fresh.ProgressBar1->value(), 0);
}

// The label shows every line the text keeps, the newest (at the bottom)
// whole, with the captions and the bar below it and inside the window.
TEST_F(ProgressWindowTest, TwelveStatusLinesShowWhole)
{
    frmProgress &form = frmProgress::instance();
    form.show();
    QString text;
    for (int n = 1; n < frmProgress::kShownLines; ++n)
        text += QStringLiteral("Sending Card Table\r");
    text += QStringLiteral("Waiting for the Token...\r");
    form.setLabelText(text);
    EXPECT_EQ(form.labelText(), text) << "twelve lines are kept";
    auto *label = form.findChild<QLabel *>(QStringLiteral("Label"));
    ASSERT_NE(label, nullptr);
    // The lines as shown, less the break after the last (nothing shows after it).
    QString shown = label->text();
    ASSERT_TRUE(shown.endsWith(QLatin1Char('\n')));
    label->setText(shown.chopped(1));
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    // With a command's Cancel under the bar, and without.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "with a Cancel" : "without a Cancel");
        frmProgress::setCancel(cancel ? std::function<void()>([] {}) : std::function<void()>());
        EXPECT_EQ(form.cmdCancel->isVisibleTo(&form), cancel);
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (w == label || !w->isVisibleTo(&form))
                continue;
            EXPECT_GE(w->y(), label->geometry().bottom()) << w->objectName().toStdString();
            EXPECT_TRUE(form.rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    frmProgress::setCancel({});
}

// A line wider than the label wraps onto two of its lines: the oldest lines
// give way on screen, the newest shows, and the text keeps its twelve lines.
TEST_F(ProgressWindowTest, AWrappedLineLeavesTheNewestInView)
{
    frmProgress &form = frmProgress::instance();
    form.show();
    QString text = QStringLiteral("Beginning Transmission of Vehicle Class And Its Prompts\r\n");
    for (int n = 1; n < frmProgress::kShownLines; ++n)
        text += QStringLiteral("Transmitting record %1 of 40\r\n").arg(n);
    form.setLabelText(text);
    EXPECT_EQ(form.labelText(), text);
    auto *label = form.findChild<QLabel *>(QStringLiteral("Label"));
    ASSERT_NE(label, nullptr);
    const QString shown = label->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Transmitting record 11 of 40\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("Transmitting record 2 of 40"))) << "only what must give way goes";
    label->setText(shown.chopped(1));
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

TEST_F(ProgressWindowTest, UnloadedWhileTheLabelRepaints)
{
    // The repaint lets other handlers run; one of them may unload the window
    // before the label is rolled.
    frmProgress &form = frmProgress::instance();
    form.show();
    QTimer::singleShot(0, [] { frmProgress::Unload(); });
    form.setLabelText(lines(1, 13, QStringLiteral("\r\n")));
    EXPECT_FALSE(frmProgress::isLoaded());
}

} // namespace
