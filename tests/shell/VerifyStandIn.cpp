// Stands in for verify in the start-up tests. Copied into a test's program
// folder under verify's name, it notes each run in verify-runs.log there and
// runs verify's main sequence without a window: the message boxes it would
// show and the report lines are written to the log instead.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "verify/Start.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdlib>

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
    return ErrorsEncountered ? 2 : 0;
}
