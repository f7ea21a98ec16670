// The last-resort guard of the programs' application object: an error thrown
// by a menu command reaches the event loop, is reported, and the program goes
// on with its next event; and disabled text that reads. The suite runs under
// that application object.

#include "platform/ui/Application.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/FormLook.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace {

TEST(ApplicationGuard, ErrorOfAMenuCommandIsReportedAndTheProgramGoesOn)
{
    ui::ScopedFakeServices services;
    QMainWindow window;
    QAction *item = window.menuBar()->addMenu(QStringLiteral("&Transfer Data"))->addAction(QStringLiteral("Transmit"));
    int runs = 0;
    QObject::connect(item, &QAction::triggered, [&runs] {
        ++runs;
        throw std::runtime_error("Could not update; currently locked.");
    });
    window.show();

    bool after = false;
    QTimer::singleShot(0, item, &QAction::trigger);
    QTimer::singleShot(0, [&after] { after = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(after) << "the next event is delivered";
    ASSERT_EQ(services.fake.boxes.size(), 1u);
    EXPECT_EQ(services.fake.boxes[0].text,
              QStringLiteral("The command was stopped by an error: Could not update; currently locked."));
    EXPECT_EQ(services.fake.boxes[0].icon, ui::Icon::Critical);

    // And again: the guard stays.
    QTimer::singleShot(0, item, &QAction::trigger);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(services.fake.boxes.size(), 2u);
}

// Disabled text reads in every window: a caption on the window, a value in
// its box, a button's caption, and a caption on a box's base.
TEST(ApplicationLook, DisabledTextKeepsItsContrast)
{
    const QPalette p = QApplication::palette();
    constexpr auto D = QPalette::Disabled;
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> kPairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Window},
    };
    for (const auto &[text, background] : kPairs)
        EXPECT_GE(ui::contrastRatio(p.color(D, text), p.color(D, background)), ui::kCaptionContrast)
            << p.color(D, text).name().toStdString() << " on " << p.color(D, background).name().toStdString();
}

// A box painted on a base of its own (a fixed grey while disabled) keeps
// its disabled value readable there; a colour that already reads is kept.
TEST(ApplicationLook, DisabledTextReadsOnABoxsOwnBase)
{
    constexpr auto D = QPalette::Disabled;
    const QColor bases[] = {QColor(Qt::white), QColor(192, 192, 192), QColor(0x40, 0x40, 0x40)};
    for (const QColor &base : bases) {
        QLineEdit box(QStringLiteral("0"));
        box.setEnabled(false);
        ui::paintBoxBase(&box, base);
        const QPalette p = box.palette();
        EXPECT_EQ(p.color(D, QPalette::Base), base);
        EXPECT_GE(ui::contrastRatio(p.color(D, QPalette::Text), base), ui::kReadableContrast)
            << p.color(D, QPalette::Text).name().toStdString() << " on " << base.name().toStdString();
    }
    QLineEdit blue;
    QPalette p = blue.palette();
    p.setColor(QPalette::Text, Qt::blue);
    blue.setPalette(p);
    ui::paintBoxBase(&blue, QColor(192, 192, 192));
    EXPECT_EQ(blue.palette().color(D, QPalette::Text), QColor(Qt::blue));
}

} // namespace
