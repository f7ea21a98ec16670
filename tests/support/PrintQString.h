#pragma once
// Readable QString values in GoogleTest failures, for fixtures that meet in one test.

#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
