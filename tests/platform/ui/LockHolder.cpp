// Takes the instance lock of the folder given and ends without releasing it,
// as a crashed instance would. With "held-by-parent" after the folder it takes
// nothing and tells whether the process that started it holds the lock (exit
// status 0) or not (1), as a program started by the holder asks.
#include "platform/ui/InstanceLock.h"

#include <QString>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("held-by-parent"))
        return ui::InstanceLock::heldByParent(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    auto *lock = new ui::InstanceLock(QString::fromLocal8Bit(argv[1]));
    if (!lock->tryLock())
        return 3;
    std::_Exit(0);
}
