// Stands in for verify in the start-up tests. Copied into a test's program
// folder under verify's name, it notes each run in verify-runs.log there and
// runs verify's main sequence without a window: the message boxes it would
// show and the report lines are written to the log instead.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "verify/Start.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    files::setProgramFolder(folder);
    ui::FakeServices fake;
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
