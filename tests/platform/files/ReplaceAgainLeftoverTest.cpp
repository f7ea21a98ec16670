// A replacement stopped between its backup and its rename (a kill, or the new
// file gone) and then done again: the backup already is a second name of the
// original, and what the second run made beside it must not stay behind.

#include "FilesFixture.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "tests/support/PrintQString.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

using filestest::FilesTest;

class ReplaceAgainTest : public FilesTest
{
public:
    files::ReplaceResult replace(const std::function<bool(const QString &)> &check)
    {
        return files::safeReplace(path("Trans.mdb"), path("new.mdb"), path("Trans.bak"), check);
    }
};

TEST_F(ReplaceAgainTest, ADoneAgainReplacementLeavesOnlyTheFileAndItsBackup)
{
    const auto pass = [](const QString &) { return true; };
    const struct {
        const char *what;
        std::function<void(ReplaceAgainTest &)> firstRun;
    } cases[] = {
        {"killed after the backup",
         [pass](ReplaceAgainTest &t) {
             files::setReplaceInterruption([](files::ReplaceStep done) {
                 if (done == files::ReplaceStep::Backup)
                     throw std::runtime_error("killed");
             });
             EXPECT_THROW(t.replace(pass), std::runtime_error);
             files::setReplaceInterruption({});
         }},
        {"new file lost before its rename",
         [](ReplaceAgainTest &t) {
             EXPECT_FALSE(t.replace([](const QString &p) { return QFile::remove(p); }).ok());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : entries())
            QFile::remove(path(name));
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
        c.firstRun(*this);

        // The operator runs it again.
        write("new.mdb", "compacted");
        const files::ReplaceResult again = replace(pass);
        ASSERT_TRUE(again.ok()) << again.error.toStdString();
        EXPECT_EQ(read("Trans.mdb"), "compacted");
        EXPECT_EQ(read("Trans.bak"), "original");
        EXPECT_EQ(entries(), QStringList({"Trans.bak", "Trans.mdb"}));

        // Nor does the start-up's sweep find anything of it to take away.
        files::removeAbandonedOutput(m_dir.path(), [](const QString &) { return true; });
        EXPECT_EQ(entries(), QStringList({"Trans.bak", "Trans.mdb"}));
    }
}

} // namespace
