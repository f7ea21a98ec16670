#pragma once
// jobs.log of a test's program folder, line by line without the date and time.

#include "platform/files/ProgramFolder.h"

#include <QFile>
#include <QStringList>

inline QStringList jobLogLines()
{
    QFile f(files::programPath(QStringLiteral("jobs.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << line.mid(line.indexOf(QLatin1String("  ")) + 2);
    return out;
}

inline void clearJobLog()
{
    QFile::remove(files::programPath(QStringLiteral("jobs.log")));
}
