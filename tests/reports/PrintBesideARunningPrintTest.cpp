// A print started while another program's print is still writing its
// scratch files in the same temporary folder: what the other print is
// writing is not a leftover, and stays as it is.

#include "reports/PageSpool.h"

#include "platform/files/OutputFile.h"
#include "tests/support/FakePrintEngine.h"
#include "tests/support/Fork.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace reports;

namespace {

QStringList scratchFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".pages~*"), QStringLiteral(".print~*")},
                                  QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(PrintBesideARunningPrint, TheOtherPrintsScratchFilesStay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = testsupport::forkChild();
    if (other == 0) {
        // The other program's print: both its files open and written to.
        files::ScratchFile pages;
        files::ScratchFile print;
        const QByteArray chunk(4096, 'p');
        if (!pages.open(folder, QStringLiteral("pages")) || !print.open(folder, QStringLiteral("print"))
            || !pages.write(chunk.constData(), size_t(chunk.size())) || !print.write(chunk.constData(), size_t(chunk.size())))
            ::_exit(3);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(4);
        ::read(release[0], &c, 1);
        ::_exit(scratchFiles(folder).size() == 2 ? 0 : 5);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const QStringList before = scratchFiles(folder);
    ASSERT_EQ(before.size(), 2);

    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder));
    {
        PageSpool spool;
        QStringList others = scratchFiles(folder);
        EXPECT_TRUE(others.contains(before[0]) && others.contains(before[1])) << others.join(QLatin1Char(' ')).toStdString();
    }
    // Back to the run's own temporary folder, which may be set.
    if (savedTemporary.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemporary);

    ASSERT_EQ(::write(release[1], &c, 1), 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A print killed as either of its scratch files filled the temporary disk:
// the next print's pages are kept.
TEST(PrintBesideARunningPrint, AKilledPrintsScratchFileOfEitherKindMakesRoom)
{
    for (const QString &name : {QStringLiteral("pages"), QStringLiteral("print")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString small = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkdir(small));
        int result = 0;
        const bool mounted = testsupport::onASmallDisk(small, 256 * 1024, [&] {
            if (!testsupport::leaveAKilledPrint(small, name))
                return 100;
            qputenv("TMPDIR", QFile::encodeName(small));
            int fault = 0;
            try {
                PageSpool spool;
                Page page;
                page.runs.push_back({0, 0, 1440, QStringLiteral("x")});
                spool.append(page);
                int seen = 0;
                spool.forEach([&](const Page &) { return ++seen, true; });
                if (seen != 1)
                    fault |= 1;
            } catch (const EngineError &e) {
                fprintf(stderr, "%s\n", qPrintable(e.text));
                fault |= 2;
            }
            if (!scratchFiles(small).isEmpty())
                fault |= 4;
            return fault;
        }, result);
        if (!mounted)
            GTEST_SKIP() << "no file system of its own can be mounted here";
        EXPECT_EQ(result, 0);
    }
}

} // namespace
