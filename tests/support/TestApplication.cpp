// The application object the windows under test need, made once for the whole
// run of a suite. Linked as an object library so its registration is never dropped.

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "zek-tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        m_app->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
