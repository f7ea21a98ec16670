#include "reports/PagePainter.h"

#include "reports/PdfDocument.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QVarLengthArray>

#include <utility>

namespace reports {

PagePainter::PagePainter(double scale) : m_scale(scale)
{
    QFont regular(QStringLiteral("Sans Serif"));
    regular.setPixelSize(std::max(1, int(kFontTwips * scale)));
    QFont bold = regular;
    bold.setBold(true);
    const double lineHeight = kLineTwips * scale;
    for (int i = 0; i < 2; ++i) {
        Font &f = m_fonts[size_t(i)];
        f.font = i ? bold : regular;
        f.raw = QRawFont::fromFont(f.font);
        f.valid = f.raw.isValid();
        f.baseline = (lineHeight - f.raw.ascent() - f.raw.descent()) / 2 + f.raw.ascent();
        f.glyph.fill(-1);
    }
}

// Plain ASCII looks its glyphs up once.
bool PagePainter::lookUp(Font &f, QChar c, quint32 &glyph, double &advance)
{
    const ushort u = c.unicode();
    if (u >= 128 || !f.valid)
        return false;
    if (f.glyph[u] < 0) {
        quint32 g = 0;
        int n = 1;
        f.raw.glyphIndexesForChars(&c, 1, &g, &n);
        f.glyph[u] = n == 1 ? g : 0;
        f.advance[u] = f.glyph[u] ? f.raw.advancesForGlyphIndexes(QList<quint32>{g}).value(0).x() : 0;
    }
    glyph = quint32(f.glyph[u]);
    advance = f.advance[u];
    return glyph != 0;
}

bool PagePainter::place(const TextRun &r, Placed &p)
{
    p.font = r.bold ? 1 : 0;
    Font &font = m_fonts[size_t(p.font)];
    const QRectF box(r.x * m_scale, r.y * m_scale, r.width * m_scale, kLineTwips * m_scale);
    const qsizetype n = r.text.size();
    p.glyphs.resize(n);
    p.x.resize(n);
    p.blank.resize(n);
    // The advances first, then where each glyph goes.
    double width = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!lookUp(font, r.text[i], p.glyphs[i], p.x[i]))
            return false;
        width += p.x[i];
        p.blank[i] = r.text[i] == QLatin1Char(' ');
    }
    // Whole device pixels: finer than any printer shows, and the positions
    // a printer is sent are shorter.
    p.baseline = qRound(box.top() + font.baseline);
    if (width > box.width() + 0.5) {
        p.left = box.left();
        p.squeeze = box.width() / width;
        double x = 0;
        for (qsizetype i = 0; i < n; ++i)
            x += std::exchange(p.x[i], x);
        return true;
    }
    p.left = 0;
    p.squeeze = 1;
    double x = box.left();
    if (r.align == ReportItem::Align::Right)
        x = box.right() - width;
    else if (r.align == ReportItem::Align::Center)
        x = box.left() + (box.width() - width) / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const double advance = p.x[i];
        p.x[i] = qRound(x);
        x += advance;
    }
    return true;
}

void PagePainter::paint(QPainter &painter, const Page &page)
{
    const double scale = m_scale;
    painter.save();
    painter.fillRect(QRectF(0, 0, page.width * scale, page.height * scale), Qt::white);
    painter.setPen(Qt::black);
    if (page.scale != 1.0) {
        // Lines wider than the margins allow: the whole page smaller about
        // the corner of the margins, one factor across and down.
        const QPointF corner(page.leftMargin * scale, page.topMargin * scale);
        painter.translate(corner);
        painter.scale(page.scale, page.scale);
        painter.translate(-corner);
    }
    const double lineHeight = kLineTwips * scale;

    // The text of a page in one font goes out as one run of glyphs, placed
    // here: far cheaper on a printer than a run per line or laying out each
    // piece. A piece the font cannot show is drawn as text, so that the
    // system finds a font for it. A piece wider than its box (wide letters
    // in a proportional font) is drawn narrower to fit it: every character
    // of it shows.
    for (Font &f : m_fonts) {
        f.indexes.clear();
        f.positions.clear();
    }
    Placed &p = m_placed;
    for (const TextRun &r : page.runs) {
        if (r.text.isEmpty())
            continue;
        if (!place(r, p)) {
            const Font &font = m_fonts[r.bold ? 1 : 0];
            const QRectF box(r.x * scale, r.y * scale, r.width * scale, lineHeight);
            painter.setFont(font.font);
            const double natural = QFontMetricsF(font.font).horizontalAdvance(r.text);
            const int align = r.align == ReportItem::Align::Right    ? Qt::AlignRight
                              : r.align == ReportItem::Align::Center ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
            if (natural <= box.width()) {
                painter.drawText(box, Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | align, r.text);
                continue;
            }
            painter.save();
            painter.translate(box.topLeft());
            painter.scale(box.width() / natural, 1.0);
            painter.drawText(QRectF(0, 0, natural, lineHeight),
                             Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | Qt::AlignLeft, r.text);
            painter.restore();
            continue;
        }
        Font &font = m_fonts[size_t(p.font)];
        if (p.squeeze != 1.0) {
            QList<quint32> indexes;
            QList<QPointF> positions;
            for (qsizetype i = 0; i < p.glyphs.size(); ++i)
                if (!p.blank[i]) {
                    indexes.push_back(p.glyphs[i]);
                    positions.emplace_back(p.x[i], p.baseline);
                }
            QGlyphRun run;
            run.setRawFont(font.raw);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            painter.save();
            painter.translate(p.left, 0);
            painter.scale(p.squeeze, 1.0);
            painter.drawGlyphRun(QPointF(0, 0), run);
            painter.restore();
            continue;
        }
        for (qsizetype i = 0; i < p.glyphs.size(); ++i)
            if (!p.blank[i]) {  // blanks need no ink
                font.indexes.push_back(p.glyphs[i]);
                font.positions.emplace_back(p.x[i], p.baseline);
            }
    }
    for (const Font &f : m_fonts) {
        if (f.indexes.empty())
            continue;
        // The run only points at the glyphs, which outlive it.
        QGlyphRun run;
        run.setRawFont(f.raw);
        run.setRawData(f.indexes.data(), f.positions.data(), int(f.indexes.size()));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const RuleLine &l : page.lines) {
        const double y = (l.y + kLineTwips / 2) * scale;
        painter.drawLine(QPointF(l.x * scale, y), QPointF((l.x + l.width) * scale, y));
    }
    painter.restore();
}

bool PagePainter::writeTo(PdfDocument &document, const Page &page)
{
    const double scale = m_scale;
    document.fillWhite(page.width * scale, page.height * scale);
    if (page.scale != 1.0) {
        const QPointF corner(page.leftMargin * scale, page.topMargin * scale);
        document.transform(page.scale, page.scale, corner.x() * (1 - page.scale), corner.y() * (1 - page.scale));
    }
    Placed &p = m_placed;
    for (const TextRun &r : page.runs) {
        if (r.text.isEmpty())
            continue;
        if (!place(r, p))
            return false;
        // The glyphs after the first at the font's own advances: within a
        // printer's pixel of where paint() puts them, which rounds each.
        if (p.squeeze != 1.0)
            document.transform(p.squeeze, 1.0, p.left, 0);
        document.text(p.font, p.x[0], p.baseline, p.glyphs.constData(), int(p.glyphs.size()));
        if (p.squeeze != 1.0)
            document.endTransform();
    }
    for (const RuleLine &l : page.lines) {
        const double y = (l.y + kLineTwips / 2) * scale;
        document.line(l.x * scale, y, (l.x + l.width) * scale);
    }
    if (page.scale != 1.0)
        document.endTransform();
    return true;
}

} // namespace reports
