// Tells what the program folder of a program in its place is: the folder
// (empty when it cannot be used), why not, the run-time's number of a path
// asked of it (0: none), and where its templates are.
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <cstdio>

int main()
{
    int number = 0;
    try {
        files::programPath(QStringLiteral("Trans.mdb"));
    } catch (const vb::Error &e) {
        number = e.number();
    }
    std::printf("folder: %s\n%s\npath: %d\ninstall: %s\n", files::programFolder().toLocal8Bit().constData(),
                files::programFolderProblem().toLocal8Bit().constData(), number,
                files::installFolder().toLocal8Bit().constData());
    return 0;
}
