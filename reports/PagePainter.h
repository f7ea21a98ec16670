#pragma once
// Draws laid-out pages: the one painter of preview, printer and PDF. A page's
// top left goes to the painter's origin; scale is device pixels per twip.
// It keeps its fonts and the glyphs it has looked up from page to page, so
// that a print run sets them up once.

#include "reports/ReportLayout.h"

#include <QFont>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <vector>

class QPainter;

namespace reports {

class PagePainter {
public:
    explicit PagePainter(double scale);
    void paint(QPainter &painter, const Page &page);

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
};

} // namespace reports
