#pragma once
// Draws laid-out pages: the one painter of preview, printer and PDF, which
// also writes a print's sheets straight into its document (the same glyphs
// in the same places). A page's top left goes to the painter's origin; scale
// is device pixels per twip.
// It keeps its fonts and the glyphs it has looked up from page to page, so
// that a print run sets them up once.

#include "reports/ReportLayout.h"

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QVarLengthArray>

#include <array>
#include <vector>

class QPainter;

namespace reports {

class PdfDocument;

class PagePainter {
public:
    explicit PagePainter(double scale);
    void paint(QPainter &painter, const Page &page);

    // The glyphs of a piece of text as its font draws them by itself, in
    // device pixels: at `x` on the baseline, or, for a piece drawn narrower
    // to fit its box, at `x` from `left` and then `squeeze` times as wide.
    struct Placed {
        int font = 0;  // 0 regular, 1 bold
        double left = 0;
        double squeeze = 1;
        double baseline = 0;
        QVarLengthArray<quint32, 64> glyphs;
        QVarLengthArray<double, 64> x;
        QVarLengthArray<bool, 64> blank;
    };
    // False for a piece its font cannot draw by itself (the system then finds
    // a font for it).
    bool place(const TextRun &run, Placed &placed);
    // The page as a sheet of `document`, as paint() draws it; false for a
    // page with a piece its font cannot draw by itself.
    bool writeTo(PdfDocument &document, const Page &page);
    const QRawFont &rawFont(int font) const { return m_fonts[size_t(font)].raw; }

private:
    struct Font {
        QFont font;
        QRawFont raw;
        bool valid = false;
        double baseline = 0;            // below a line's top, in device pixels
        std::array<qint64, 128> glyph;  // -1 until looked up; 0 for none
        std::array<double, 128> advance;
        // The glyphs of the page being drawn in this font; kept from page to
        // page for their room.
        std::vector<quint32> indexes;
        std::vector<QPointF> positions;
    };
    bool lookUp(Font &f, QChar c, quint32 &glyph, double &advance);

    double m_scale;
    std::array<Font, 2> m_fonts;  // regular, bold
    Placed m_placed;
};

} // namespace reports
