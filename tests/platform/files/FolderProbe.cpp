// Tells what the program folder of a program in its place is: the folder
// (empty when it cannot be used), why not, and the run-time's number of a
// path asked of it (0: none).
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
    std::printf("folder: %s\n%s\npath: %d\n", files::programFolder().toLocal8Bit().constData(),
                files::programFolderProblem().toLocal8Bit().constData(), number);
    return 0;
}
