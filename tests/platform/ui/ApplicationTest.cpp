// The last-resort guard of the programs' application object: an error thrown
// by a menu command reaches the event loop, is reported, and the program goes
// on with its next event. The suite makes the application object itself.

#include "platform/ui/Application.h"
#include "platform/ui/FakeServices.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class GuardedApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "zek-application-test";
        static char *argv[] = {name, nullptr};
        m_app = new ui::Application(argc, argv);
        m_app->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    ui::Application *m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new GuardedApplication);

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

} // namespace
