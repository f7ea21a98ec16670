#pragma once
// What a writer killed half way through a file leaves beside its name: a
// child process opens `target` with the shared writer, writes more than its
// buffer holds and is killed. The name of the file it left (empty when it
// left none).

#include "tests/support/Fork.h"
#include "platform/files/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline QString leftByAKilledWriter(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('~');
    const auto hidden = [&] {
        QSet<QString> names;
        // A fresh listing each time (a QDir keeps the one it read).
        for (const QString &name : QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.startsWith(prefix))
                names << name;
        return names;
    };
    const QSet<QString> before = hidden();
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        try {
            files::OutputFile out;
            out.open(target);
            out.write(std::string(1 << 19, 'x'));
            std::raise(SIGKILL);   // before the writer could clean up
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const QSet<QString> made = hidden() - before;
    return made.size() == 1 ? *made.begin() : QString();
}

} // namespace testsupport
