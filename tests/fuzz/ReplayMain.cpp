// Runs a fuzz target over files and folders of inputs, without the fuzzer:
// the suites replay each target's corpus this way. With --slowest, prints the
// time of the slowest input and fails when it exceeds the given milliseconds
// (for scripts/fuzz.sh; the suites never time anything).

#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    double limitMs = -1;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--slowest") && i + 1 < argc) {
            limitMs = QString::fromLocal8Bit(argv[++i]).toDouble();
            continue;
        }
        const QFileInfo info(arg);
        if (info.isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else if (info.isFile()) {
            files << arg;
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--slowest ms] input-file-or-folder...\n", argv[0]);
        return 2;
    }

    double slowestMs = 0;
    QString slowest;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray input = file.readAll();
        fuzz::setCurrentInput(path);
        // Timed in processor time, the best of three runs: the machine may be
        // busy with other work, which slows even processor time (shared
        // caches and cores). Over the limit, up to ten more runs tell an input
        // that is slow every time from a busy moment.
        double ms = -1;
        const int runs = limitMs >= 0 ? 3 : 1;
        for (int run = 0; run < runs || (limitMs >= 0 && ms > limitMs && run < runs + 10); ++run) {
            const double t = fuzz::cpuMs([&] {
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
            });
            ms = ms < 0 ? t : qMin(ms, t);
        }
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = path;
        }
    }
    fuzz::setCurrentInput(QString());
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    if (limitMs >= 0) {
        std::printf("slowest: %.2f ms (%s)\n", slowestMs, qPrintable(slowest));
        if (slowestMs > limitMs)
            return 1;
    }
    return 0;
}
