#pragma once
// A PDF document of text in the two fonts of the pages and rule lines,
// written sheet by sheet as it is drawn: each sheet's drawing goes out
// compressed when the sheet ends, the fonts (only the glyphs used) and the
// document's index at the end. Positions are device pixels of `resolution`
// to the inch from the sheet's top left, as on a painter.
//
// Each piece of text goes out as one string of glyphs, placed where its
// first glyph stands, and the font's own advances place the others: far
// fewer bytes per glyph than a move for each.

#include <QByteArray>
#include <QRawFont>
#include <QSize>
#include <QString>

#include <array>
#include <map>
#include <vector>

class QIODevice;

namespace reports {

class PdfDocument {
public:
    // Writes to `out`, which the caller checks. Every sheet is `points` (1/72
    // in) large.
    PdfDocument(QIODevice &out, QSize points, int resolution, const QString &title,
                const std::array<QRawFont, 2> &fonts);
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Whether the glyphs of `font` can be put into a document (a font of
    // TrueType outlines); else the document cannot be written.
    static bool canEmbed(const QRawFont &font);
    // Whether a document can show both faces as the painter does: a bold the
    // system makes by drawing the regular outlines heavier has no outlines of
    // its own to put in.
    static bool canEmbed(const QRawFont &regular, const QRawFont &bold);

    void beginSheet();
    void endSheet();
    // The document's fonts and index, after the last sheet.
    void finish();

    // What a sheet holds.
    void fillWhite(double width, double height);
    // Drawing from here to endTransform() goes through x' = sx x + dx,
    // y' = sy y + dy.
    void transform(double sx, double sy, double dx, double dy);
    void endTransform();
    // Glyphs of font 0 or 1 from x on the baseline, each after the one
    // before by its advance (a blank draws nothing).
    void text(int font, double x, double baseline, const quint32 *glyphs, int count);
    // One device pixel wide, its ends squared, as a painter's pen draws it.
    void line(double x1, double y, double x2);

private:
    struct Font {
        QRawFont raw;
        double size = 0;                 // pixels
        std::vector<double> width;       // by glyph, in 1/1000 of the size
        std::vector<bool> used;
        int object = 0;                  // of the font, once it is used
    };
    void endText();
    int newObject();
    void beginObject(int object);
    void put(const QByteArray &bytes);
    void putStream(const QByteArray &dictionary, const QByteArray &data);
    void writeFont(int index);

    QIODevice &m_out;
    QSize m_points;
    int m_resolution;
    QString m_title;
    std::array<Font, 2> m_fonts;

    qint64 m_written = 0;
    std::vector<qint64> m_offsets;   // by object number - 1
    std::vector<int> m_pages;        // page objects
    QByteArray m_content;            // of the sheet being drawn
    QByteArray m_packed;
    bool m_inText = false;
    int m_textFont = -1;
    double m_textX = 0;
    double m_textY = 0;
};

} // namespace reports
