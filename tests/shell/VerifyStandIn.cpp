// Stands in for verify in the start-up tests. Copied into a test's program
// folder under verify's name, it notes each run in verify-runs.log there and
// runs verify's main sequence without a window: the message boxes it would
// show and the report lines are written to the log instead. It exits with
// verify's exit status.
//
// ZEK_VERIFY_KILL_AT="<file>|<point>" kills it (SIGKILL) when the sequence
// reaches that point of a step (verify's fault hook), as a power cut or the task
// manager would.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "tests/support/KillingVfs.h"
#include "verify/Start.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// Nobody answers here: a value verify would ask the operator for ends the run.
class UnattendedServices : public ui::FakeServices
{
public:
    QString inputBox(const QString &prompt, const QString &, const QString &) override
    {
        QFile log(QCoreApplication::applicationDirPath() + QStringLiteral("/verify-runs.log"));
        if (log.open(QIODevice::Append | QIODevice::Text))
            log.write(("asked " + prompt + "\n").toUtf8());
        std::exit(3);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    files::setProgramFolder(folder);
    UnattendedServices fake;
    ui::setServices(&fake);

    const QStringList killAt = qEnvironmentVariable("ZEK_VERIFY_KILL_AT").split(QLatin1Char('|'));
    if (killAt.size() == 2) {
        // A kill is no power cut: what was written stays, so the engine need not sync.
        testsupport::installKillingVfs(true);
        SetFaultHook([killAt](const QString &file, const QString &point) {
            if (file == killAt[0] && point == killAt[1])
                ::kill(::getpid(), SIGKILL);
        });
    }

    LineCollector report;
    RunMainSequence(report);

    QFile log(folder + QStringLiteral("/verify-runs.log"));
    if (!log.open(QIODevice::Append | QIODevice::Text))
        return 1;
    log.write("run\n");
    for (const QString &text : fake.boxTexts())
        log.write(("box " + text + "\n").toUtf8());
    for (const QString &line : report.lines)
        log.write(("line " + line + "\n").toUtf8());
    return VerifyExitCode();
}
