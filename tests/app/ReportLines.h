#pragma once
// What a report left, as lines of text: an exported file, or the sheets of a
// PDF the printer was given.

#include "tests/reports/PdfGlyphs.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>

namespace reportlines {

// The lines of a text export (Windows-1252, CR LF).
inline QStringList fileLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
}

// The lines a printed PDF shows: its glyphs by their height on the sheet, a
// blank where a gap is wider than a character.
inline QStringList pdfLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const auto &page : reporttest::pdfPages(f.readAll()).pages) {
        std::map<int, std::vector<reporttest::PdfGlyph>, std::greater<int>> byLine;
        for (const reporttest::PdfGlyph &g : page)
            byLine[qRound(g.at.y())].push_back(g);
        for (auto &[y, glyphs] : byLine) {
            std::sort(glyphs.begin(), glyphs.end(), [](const auto &a, const auto &b) { return a.at.x() < b.at.x(); });
            QString line;
            for (size_t i = 0; i < glyphs.size(); ++i) {
                if (i > 0 && glyphs[i].at.x() - glyphs[i - 1].at.x() > 9)
                    line += QLatin1Char(' ');
                line += glyphs[i].character;
            }
            out << line;
        }
    }
    return out;
}

} // namespace reportlines
