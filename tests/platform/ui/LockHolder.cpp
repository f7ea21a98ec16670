// Takes the instance lock of the folder given and ends without releasing it,
// as a crashed instance would. With "held-by-parent" after the folder it takes
// nothing and tells whether the process that started it holds the lock (exit
// status 0) or not (1), as a program started by the holder asks. With "hold"
// it takes the lock, writes "locked" (or "refused", status 3) and holds it
// until its input is closed, as a running instance does.
//
// With "run-verify" it is zekadmin: it takes the lock, runs itself with
// "verify" and waits for that run. With "verify" it takes the lock as verify
// does and writes "locked" and its process id (it then holds the lock until
// it is killed), or "refused" (status 3).
#include "platform/ui/InstanceLock.h"
#include "platform/ui/QtServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == QLatin1String("held-by-parent"))
        return ui::InstanceLock::heldByParent(folder) ? 0 : 1;
    if (mode == QLatin1String("run-verify") || mode == QLatin1String("verify")) {
        QCoreApplication app(argc, argv);
        ui::QtServices services;
        const bool locked = services.acquireInstanceLock(folder);
        if (mode == QLatin1String("run-verify")) {
            if (!locked)
                return 3;
            const ui::ProgramEnd end =
                services.runProgram(QString::fromLocal8Bit(argv[0]), {folder, QStringLiteral("verify")});
            return end.ok() ? 0 : 4;
        }
        if (!locked) {
            std::puts("refused");
            std::fflush(stdout);
            return 3;
        }
        std::printf("locked %lld\n", static_cast<long long>(::getpid()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    auto *lock = new ui::InstanceLock(folder);
    if (!lock->tryLock()) {
        std::puts("refused");
        std::fflush(stdout);
        return 3;
    }
    if (mode == QLatin1String("hold")) {
        std::puts("locked");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        delete lock;
        return 0;
    }
    std::_Exit(0);
}
