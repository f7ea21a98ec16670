// The programs' own application object (its error guard and its look) for a
// suite's whole run, in place of the plain one of zek_testapp. Linked as an
// object library so its registration is never dropped.

#include "platform/ui/Application.h"

#include <gtest/gtest.h>

namespace {

class ProgramApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "zek-program-tests";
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
    ::testing::AddGlobalTestEnvironment(new ProgramApplication);

} // namespace
