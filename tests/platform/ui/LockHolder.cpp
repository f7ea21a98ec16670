// Takes the instance lock of the folder given and ends without releasing it,
// as a crashed instance would.
#include "platform/ui/InstanceLock.h"

#include <QString>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    auto *lock = new ui::InstanceLock(QString::fromLocal8Bit(argv[1]));
    if (!lock->tryLock())
        return 3;
    std::_Exit(0);
}
