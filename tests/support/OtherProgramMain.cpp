// zek_other_program <file> <statement>: the other program of OtherProgram.h.

#include "platform/db/Database.h"

#include <QString>

#include <cstdio>
#include <thread>

namespace {

void report(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString sql = QString::fromUtf8(argv[2]);

    // At once, or not at all: a lock of someone else's is met without waiting.
    db::setBusyTimeout(0);
    try {
        db::Database d = db::Database::open(file);
        d.beginTrans();
        d.execute(sql);
        report(QStringLiteral("holds"));
        // Its commit waits only for readers, who end by themselves.
        for (;;) {
            try {
                d.commitTrans();
                break;
            } catch (const db::Error &e) {
                if (e.number() != db::ErrLocked)
                    throw;
                std::this_thread::yield();
            }
        }
        report(QStringLiteral("written"));
        return 0;
    } catch (const db::Error &e) {
        if (e.number() != db::ErrLocked) {
            report(QStringLiteral("refused %1 %2").arg(e.number()).arg(e.description()));
            return 1;
        }
    }

    report(QStringLiteral("waits"));
    db::setBusyTimeout(60000);
    QString last;
    // A file replaced while it waited refuses the write; the file now under
    // that name takes it.
    for (int attempt = 0; attempt < 10; ++attempt) {
        try {
            db::Database d = db::Database::open(file);
            db::inTransaction(d, [&] { d.execute(sql); });
            report(QStringLiteral("written"));
            return 0;
        } catch (const db::Error &e) {
            last = QStringLiteral("refused %1 %2").arg(e.number()).arg(e.description());
        }
    }
    report(last);
    return 1;
}
