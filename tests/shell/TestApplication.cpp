// The suite's application object, created before the first test.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A gtest global environment, so one QApplication exists from before the first test until after
// the last.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Static, because QApplication keeps argc and argv for its whole life, and locals would
        // dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test_state";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication *m_app = nullptr;
};

const auto *registered = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
