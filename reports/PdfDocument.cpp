/*
 * Writes a PDF to the device as it goes. The constructor puts the header and reserves objects 1 to
 * 4. Each sheet's drawing gathers in m_content between beginSheet and endSheet, and endSheet
 * writes it out with its page object. finish then writes a subset of each font that drew any
 * glyph, followed by the reserved objects, the cross-reference table and the trailer. Every
 * object's byte offset is recorded from m_written as it is begun, so put() must carry every byte.
 * The calls go in this order: constructor, any number of beginSheet…endSheet, then finish once.
 */
#include "reports/PdfDocument.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace reports {

namespace {

// Quick to pack: the sheets of a long print are many, and alike.
constexpr int kCompression = 1;

// Writes a whole number when v lies within 1e-9 of one, else five decimals with the tail trimmed.
// For example, 2.0000000001 gives "2", 0.75 gives "0.75000" and then "0.75", and -0.000001 gives
// "-0.00000", then "-0", then "0".
void putNumber(QByteArray &out, double v)
{
    char buf[32];
    const double whole = std::round(v);
    std::to_chars_result r;
    if (std::abs(v - whole) < 1e-9 && std::abs(whole) < 1e15) {
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(whole));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
        // No trailing zeros, nor a point with nothing after it.
        while (r.ptr > buf && r.ptr[-1] == '0')
            --r.ptr;
        if (r.ptr > buf && r.ptr[-1] == '.')
            --r.ptr;
        if (r.ptr - buf == 2 && buf[0] == '-' && buf[1] == '0')
            buf[0] = '0', r.ptr = buf + 1;
    }
    out.append(buf, r.ptr - buf);
}

QByteArray number(double v)
{
    QByteArray s;
    putNumber(s, v);
    return s;
}

// Four capital hex digits of v's low 16 bits, for example 0x1F as "001F". Glyph numbers and UTF-16
// units are both written this way.
void putHex4(QByteArray &out, quint32 v)
{
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[v >> 12 & 15], digits[v >> 8 & 15], digits[v >> 4 & 15], digits[v & 15]};
    out.append(hex, 4);
}

// A text string: UTF-16 with its byte-order mark, in hex.
QByteArray textString(const QString &s)
{
    // Each UTF-16 unit of the QString is written in turn, so "A" becomes <FEFF0041>.
    QByteArray out("<FEFF");
    for (const QChar c : s)
        putHex4(out, c.unicode());
    return out + '>';
}

// The result is the bare zlib stream that putStream labels /FlateDecode.
QByteArray packed(const QByteArray &data)
{
    // qCompress puts the length before the zlib stream.
    return qCompress(data, kCompression).mid(4);
}

// ---- TrueType

quint32 be16(const QByteArray &b, qsizetype at)
{
    // A read past the end of the table, or of a missing table, gives 0 instead of failing, so
    // every field of an absent table reads as zero.
    if (at < 0 || at + 2 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) << 8 | p[1];
}

quint32 be32(const QByteArray &b, qsizetype at) { return be16(b, at) << 16 | be16(b, at + 2); }

void putBe16(QByteArray &b, quint32 v)
{
    b.append(char(v >> 8 & 0xFF));
    b.append(char(v & 0xFF));
}

void putBe32(QByteArray &b, quint32 v)
{
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}

// Writes only when both bytes lie inside the table; a shorter table is left as it is.
void setBe16(QByteArray &b, qsizetype at, quint32 v)
{
    if (at + 2 <= b.size()) {
        b[at] = char(v >> 8 & 0xFF);
        b[at + 1] = char(v & 0xFF);
    }
}

// The TrueType table checksum: the sum of the big-endian 32-bit words, wrapping at 2^32, with the
// last word padded with zeros. For example, bytes 00 00 00 01 02 sum to 0x00000001 + 0x02000000.
quint32 checksum(const QByteArray &data)
{
    quint32 sum = 0;
    for (qsizetype at = 0; at < data.size(); at += 4) {
        quint32 word = 0;
        for (int i = 0; i < 4; ++i)
            word = word << 8 | (at + i < data.size() ? uchar(data[at + i]) : 0u);
        sum += word;
    }
    return sum;
}

// The font with the outlines of the glyphs `used` (and of those they are
// made of) and no others; every glyph keeps its number.
QByteArray trueTypeSubset(const QRawFont &raw, std::vector<bool> used)
{
    // The count of glyphs is the lesser of the maxp glyph count and the size of used. Offset 50 of
    // head chooses between 4-byte loca entries and 2-byte entries that hold half the offset. Every
    // offset is clamped to the size of glyf.
    QByteArray head = raw.fontTable("head");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    const quint32 glyphs = std::min<quint32>(be16(raw.fontTable("maxp"), 4), quint32(used.size()));
    const bool longOffsets = be16(head, 50) != 0;
    auto offset = [&](quint32 g) -> quint32 {
        const quint32 at = longOffsets ? be32(loca, qsizetype(g) * 4) : be16(loca, qsizetype(g) * 2) * 2;
        return std::min<quint32>(at, quint32(glyf.size()));
    };
    auto outline = [&](quint32 g) {
        const quint32 from = offset(g), to = offset(g + 1);
        return to > from ? glyf.mid(from, to - from) : QByteArray();
    };
    // A glyph made of others needs them too.
    used.resize(std::max<size_t>(used.size(), 1));
    // resize guarantees at least one entry, so glyph 0 can always be marked.
    used[0] = true;  // the one for a missing character
    std::vector<quint32> todo;
    for (quint32 g = 0; g < glyphs; ++g)
        if (used[g])
            todo.push_back(g);
    // A worklist of marked glyphs. An outline whose contour count at offset 0 is negative is
    // composite. Its component records start after the 10-byte header and are skipped as follows:
    // word or byte arguments under flag 0x1, then one, two or four scale values under 0x8, 0x40 or
    // 0x80. Flag 0x20 means another component follows. A glyph is pushed only when it is first
    // marked, so nested composites are followed and the loop ends.
    while (!todo.empty()) {
        const QByteArray data = outline(todo.back());
        todo.pop_back();
        if (data.size() < 10 || qint16(be16(data, 0)) >= 0)
            continue;
        for (qsizetype at = 10; at + 4 <= data.size();) {
            const quint32 flags = be16(data, at), component = be16(data, at + 2);
            at += 4 + ((flags & 0x1) ? 4 : 2);
            at += (flags & 0x8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
            if (component < glyphs && !used[component]) {
                used[component] = true;
                todo.push_back(component);
            }
            if (!(flags & 0x20))
                break;
        }
    }
    // A glyph that is not used gets a loca entry equal to the next entry, an empty outline, so
    // every glyph keeps its number. Each outline is padded to 4 bytes, and the loca entries are
    // always 4 bytes wide, which is why head is marked for long offsets.
    QByteArray newGlyf, newLoca;
    for (quint32 g = 0; g < glyphs; ++g) {
        putBe32(newLoca, quint32(newGlyf.size()));
        if (used[g]) {
            newGlyf += outline(g);
            newGlyf.append(qsizetype((4 - newGlyf.size() % 4) % 4), '\0');
        }
    }
    putBe32(newLoca, quint32(newGlyf.size()));
    // Offset 8 of head holds the whole font's checksum adjustment; both of its words are zeroed.
    setBe16(head, 8, 0);  // the whole file's checksum: not kept
    setBe16(head, 10, 0);
    setBe16(head, 50, 1);  // long offsets

    // In the order of their tags.
    const std::vector<std::pair<const char *, QByteArray>> tables = {
        {"cvt ", raw.fontTable("cvt ")}, {"fpgm", raw.fontTable("fpgm")}, {"glyf", newGlyf},
        {"head", head},                  {"hhea", raw.fontTable("hhea")}, {"hmtx", raw.fontTable("hmtx")},
        {"loca", newLoca},               {"maxp", raw.fontTable("maxp")}, {"prep", raw.fontTable("prep")}};
    // Empty tables are left out, and the directory header is derived from the count. For 7 tables,
    // power is 4 and log is 2, so the search range is 64 and the range shift is 48.
    quint32 count = 0;
    for (const auto &t : tables)
        count += t.second.isEmpty() ? 0 : 1;
    quint32 power = 1, log = 0;
    while (power * 2 <= count)
        power *= 2, ++log;
    QByteArray out;
    putBe32(out, 0x00010000);
    putBe16(out, count);
    putBe16(out, power * 16);
    putBe16(out, log);
    putBe16(out, count * 16 - power * 16);
    // Table data starts after the 12-byte header and a 16-byte entry for each table. Each table is
    // padded to 4 bytes so that the next one is aligned.
    quint32 at = 12 + 16 * count;
    QByteArray data;
    for (const auto &[tag, bytes] : tables) {
        if (bytes.isEmpty())
            continue;
        out.append(tag, 4);
        putBe32(out, checksum(bytes));
        putBe32(out, at + quint32(data.size()));
        putBe32(out, quint32(bytes.size()));
        data += bytes;
        data.append(qsizetype((4 - data.size() % 4) % 4), '\0');
    }
    return out + data;
}

// The font's PostScript name, as its name table gives it; else made of its
// family and style.
QByteArray postScriptName(const QRawFont &raw)
{
    // Keeps only printable ASCII other than space and PDF delimiters, so the result can follow a
    // slash as a PDF name.
    auto plain = [](QByteArray &out, uint c) {
        if (c > 32 && c < 127 && !QByteArray("()<>[]{}/%#").contains(char(c)))
            out += char(c);
    };
    // Name records start at 6 and are 12 bytes each: platform at +0, name id at +6, length at +8
    // and offset from the string area at +10. Id 6 is the PostScript name. Platform 1 strings are
    // read one byte per character and all others as big-endian UTF-16. The first record that
    // leaves any characters wins.
    const QByteArray table = raw.fontTable("name");
    const quint32 count = be16(table, 2), strings = be16(table, 4);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = 6 + 12 * qsizetype(i);
        const quint32 platform = be16(table, at), id = be16(table, at + 6);
        if (id != 6)
            continue;
        const QByteArray text = table.mid(strings + be16(table, at + 10), be16(table, at + 8));
        QByteArray out;
        if (platform == 1)
            for (const char c : text)
                plain(out, uchar(c));
        else
            for (qsizetype c = 0; c + 1 < text.size(); c += 2)
                plain(out, be16(text, c));
        if (!out.isEmpty())
            return out;
    }
    // Family "Example Sans" with style "Bold" gives "ExampleSans-Bold", since the space is
    // dropped.
    QByteArray out;
    for (const QChar c : raw.familyName() + QLatin1Char('-') + raw.styleName())
        plain(out, c.unicode());
    return out;
}

} // namespace

// Requires each table that trueTypeSubset and writeFont read outlines and sizes from.
bool PdfDocument::canEmbed(const QRawFont &font)
{
    return font.isValid() && !font.fontTable("glyf").isEmpty() && !font.fontTable("loca").isEmpty()
           && !font.fontTable("head").isEmpty() && !font.fontTable("maxp").isEmpty();
}

bool PdfDocument::canEmbed(const QRawFont &regular, const QRawFont &bold)
{
    // The pair is also refused when both fonts have byte-identical glyf tables.
    return canEmbed(regular) && canEmbed(bold) && regular.fontTable("glyf") != bold.fontTable("glyf");
}

PdfDocument::PdfDocument(QIODevice &out, QSize points, int resolution, const QString &title,
                         const std::array<QRawFont, 2> &fonts)
    : m_out(out), m_points(points), m_resolution(resolution), m_title(title)
{
    // Each font's size is its pixel size. Its width and use tables hold one entry per glyph of
    // maxp, which is none when maxp is absent.
    for (size_t i = 0; i < fonts.size(); ++i) {
        Font &f = m_fonts[i];
        f.raw = fonts[i];
        f.size = f.raw.pixelSize();
        const size_t glyphs = be16(f.raw.fontTable("maxp"), 4);
        f.width.assign(glyphs, 0);
        f.used.assign(glyphs, false);
    }
    // Objects 1 to 4: the catalogue, the page tree, the document's
    // information and the sheets' resources, written at the end.
    m_offsets.assign(4, 0);
    put(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
}

// Object numbers start at 1, and object n's offset is at index n-1. The first call after the
// constructor gives 5.
int PdfDocument::newObject()
{
    m_offsets.push_back(0);
    return int(m_offsets.size());
}

void PdfDocument::beginObject(int object)
{
    m_offsets[size_t(object - 1)] = m_written;
    put(QByteArray::number(object) + " 0 obj\n");
}

// m_written counts the bytes handed to the device, and every offset in the cross-reference table
// comes from it.
void PdfDocument::put(const QByteArray &bytes)
{
    m_out.write(bytes);
    m_written += bytes.size();
}

void PdfDocument::putStream(const QByteArray &dictionary, const QByteArray &data)
{
    // The caller's dictionary is appended after /Filter, so it starts with a space. /Length is the
    // size of the packed data.
    put("<< /Length " + QByteArray::number(data.size()) + " /Filter /FlateDecode" + dictionary + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
}

void PdfDocument::beginSheet()
{
    m_content.resize(0);  // keeps its room for the next sheet
    m_inText = false;
    // Device pixels from the top left, as on a painter; lines one pixel wide
    // with squared ends, as a painter's pen.
    const double scale = 72.0 / m_resolution;
    // The matrix [s 0 0 -s 0 H] takes pixel (x, y) to points (x·s, H − y·s). At 300 pixels to the
    // inch, s is 0.24, so on a sheet 842 points high, pixel (0, 300) lands at (0, 770). After it,
    // "1 w" is one pixel wide.
    putNumber(m_content, scale);
    m_content += " 0 0 ";
    putNumber(m_content, -scale);
    m_content += " 0 ";
    putNumber(m_content, m_points.height());
    m_content += " cm\n1 w 2 J 0 G\n";
}

void PdfDocument::endText()
{
    if (m_inText)
        m_content += "ET\n";
    m_inText = false;
}

// Fills with white from the current origin, then sets the fill back to black for text.
void PdfDocument::fillWhite(double width, double height)
{
    endText();
    m_content += "1 g 0 0 ";
    putNumber(m_content, width);
    m_content += ' ';
    putNumber(m_content, height);
    m_content += " re f 0 g\n";
}

// Text objects cannot hold q or Q, so the open one is closed first. Each transform must be matched
// by one endTransform.
void PdfDocument::transform(double sx, double sy, double dx, double dy)
{
    endText();
    m_content += "q ";
    for (const double v : {sx, 0.0, 0.0, sy, dx, dy}) {
        putNumber(m_content, v);
        m_content += ' ';
    }
    m_content += "cm\n";
}

void PdfDocument::endTransform()
{
    endText();
    m_content += "Q\n";
}

void PdfDocument::text(int font, double x, double baseline, const quint32 *glyphs, int count)
{
    if (count <= 0)
        return;
    Font &f = m_fonts[size_t(font)];
    // Inside one BT block a font change reissues only Tf. The text matrix, and the position
    // tracked in m_textX and m_textY, carry on.
    if (!m_inText || m_textFont != font) {
        m_content += m_inText ? "/F" : "BT\n/F";
        m_content += char('1' + font);
        m_content += ' ';
        putNumber(m_content, f.size);
        // Text space upright on the sheet's downward pixels.
        m_content += m_inText ? " Tf\n" : " Tf 1 0 0 -1 0 0 Tm\n";
        if (!m_inText)
            m_textX = m_textY = 0;
        m_inText = true;
        m_textFont = font;
    }
    // Td moves relative to the last text position, and the y is negated because Tm flips text
    // space upright. A first run at x 100, baseline 50, gives "100 -50 Td"; a next run at x 100,
    // baseline 80, gives "0 -30 Td".
    putNumber(m_content, x - m_textX);
    m_content += ' ';
    putNumber(m_content, m_textY - baseline);
    m_content += " Td<";
    m_textX = x;
    m_textY = baseline;
    for (int i = 0; i < count; ++i) {
        const quint32 g = glyphs[i];
        // On a glyph's first use its width is recorded in thousandths of the em. An advance of 6
        // pixels at size 12 gives 500. A glyph beyond the table is written but not recorded.
        if (g < f.used.size() && !f.used[g]) {
            f.used[g] = true;
            const double advance = f.raw.advancesForGlyphIndexes(QList<quint32>{g}).value(0).x();
            f.width[g] = f.size > 0 ? advance / f.size * 1000 : 0;
        }
        putHex4(m_content, g);
    }
    m_content += ">Tj\n";
}

// A stroked horizontal line from x1 to x2 at height y, one pixel wide, with squared ends as set in
// beginSheet.
void PdfDocument::line(double x1, double y, double x2)
{
    endText();
    putNumber(m_content, x1);
    m_content += ' ';
    putNumber(m_content, y);
    m_content += " m ";
    putNumber(m_content, x2);
    m_content += ' ';
    putNumber(m_content, y);
    m_content += " l S\n";
}

void PdfDocument::endSheet()
{
    endText();
    // The content stream takes the next object and its page the one after. Every page shares
    // resources object 4 and is listed in order for the page tree.
    const int content = newObject();
    beginObject(content);
    putStream(QByteArray(), packed(m_content));
    const int page = newObject();
    beginObject(page);
    put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(m_points.width()) + ' '
        + QByteArray::number(m_points.height()) + "] /Contents " + QByteArray::number(content)
        + " 0 R /Resources 4 0 R >>\nendobj\n");
    m_pages.push_back(page);
}

void PdfDocument::writeFont(int index)
{
    Font &f = m_fonts[size_t(index)];
    const QByteArray head = f.raw.fontTable("head");
    // unitsPerEm sits at head 18, kept at least 1. The bounding box at 36 to 42 is scaled to
    // thousandths of the em, and the ascent, descent and cap height are scaled from pixels by the
    // font's size.
    const double unitsPerEm = std::max<quint32>(1, be16(head, 18));
    const auto design = [&](qsizetype at) { return number(std::round(qint16(be16(head, at)) * 1000 / unitsPerEm)); };
    const auto pixels = [&](double v) { return number(std::round(v / f.size * 1000)); };
    // A subset is named as one: six capitals and a plus.
    const QByteArray name = QByteArray("ZEKAA") + char('A' + index) + '+' + postScriptName(f.raw);

    // One "glyph [width]" entry for each used glyph, for the /W array.
    QByteArray widths;
    for (size_t g = 0; g < f.used.size(); ++g)
        if (f.used[g]) {
            widths += QByteArray::number(qulonglong(g)) + " [";
            putNumber(widths, f.width[g]);
            widths += "] ";
        }
    // What each glyph stands for, so that the text can be searched and copied.
    QByteArray map;
    int mapped = 0;
    QByteArray pairs;
    auto endBlock = [&] {
        if (mapped > 0)
            map += QByteArray::number(mapped) + " beginbfchar\n" + pairs + "endbfchar\n";
        mapped = 0;
        pairs.clear();
    };
    std::vector<bool> told(f.used.size(), false);
    // Only printable ASCII characters whose glyph was drawn are mapped, and the first character
    // found for a glyph wins. The pairs go in blocks of at most 100.
    for (ushort u = 32; u < 127; ++u) {
        const QChar c(u);
        quint32 g = 0;
        int n = 1;
        if (!f.raw.glyphIndexesForChars(&c, 1, &g, &n) || n != 1 || g >= f.used.size() || !f.used[g] || told[g])
            continue;
        told[g] = true;
        pairs += '<';
        putHex4(pairs, g);
        pairs += "> <";
        putHex4(pairs, u);
        pairs += ">\n";
        if (++mapped == 100)
            endBlock();
    }
    endBlock();
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                            + map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    const QByteArray program = trueTypeSubset(f.raw, f.used);
    // Five objects, numbered in this order. The Type0 font's number is kept so that finish can
    // name it in the resources.
    const int type0 = f.object = newObject(), cid = newObject(), descriptor = newObject(), file = newObject(),
              unicode = newObject();
    const auto ref = [](int object) { return QByteArray::number(object) + " 0 R"; };
    beginObject(type0);
    put("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" + ref(cid)
        + "] /ToUnicode " + ref(unicode) + " >>\nendobj\n");
    beginObject(cid);
    put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name
        + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
        + ref(descriptor) + " /CIDToGIDMap /Identity /W [" + widths + "] >>\nendobj\n");
    beginObject(descriptor);
    put("<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + design(36) + ' ' + design(38) + ' '
        + design(40) + ' ' + design(42) + "] /ItalicAngle 0 /Ascent " + pixels(f.raw.ascent()) + " /Descent "
        + pixels(-f.raw.descent()) + " /CapHeight " + pixels(f.raw.capHeight()) + " /StemV 80 /FontFile2 "
        + ref(file) + " >>\nendobj\n");
    beginObject(file);
    // /Length1 is the size of the font program before packing.
    putStream(" /Length1 " + QByteArray::number(program.size()), packed(program));
    beginObject(unicode);
    putStream(QByteArray(), packed(cmap));
}

void PdfDocument::finish()
{
    // Only a font with at least one used glyph is written. Its resource name /F1 or /F2 matches
    // the "/F" plus '1'+font that text() wrote.
    QByteArray fonts;
    for (int i = 0; i < int(m_fonts.size()); ++i)
        if (std::find(m_fonts[size_t(i)].used.begin(), m_fonts[size_t(i)].used.end(), true)
            != m_fonts[size_t(i)].used.end()) {
            writeFont(i);
            fonts += "/F" + QByteArray::number(i + 1) + ' ' + QByteArray::number(m_fonts[size_t(i)].object) + " 0 R ";
        }
    // The reserved objects are written last, so each gets a real offset before the cross-reference
    // table.
    beginObject(4);
    put("<< /ProcSet [/PDF /Text] /Font << " + fonts + ">> >>\nendobj\n");
    beginObject(1);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    QByteArray kids;
    for (const int page : m_pages)
        kids += QByteArray::number(page) + " 0 R ";
    beginObject(2);
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(m_pages.size())) + " >>\nendobj\n");
    beginObject(3);
    put("<< /Title " + textString(m_title) + " /Creator " + textString(QStringLiteral("ZEK Administrator"))
        + " >>\nendobj\n");
    const qint64 index = m_written;
    // Entry 0 is the free head, followed by one 20-byte line per object in number order. Two
    // sheets and one font make 4 + 4 + 5 = 13 objects, so /Size is 14. startxref gives the byte
    // offset where the table starts.
    QByteArray xref = "xref\n0 " + QByteArray::number(qsizetype(m_offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qint64 at : m_offsets)
        xref += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    put(xref);
    put("trailer\n<< /Size " + QByteArray::number(qsizetype(m_offsets.size() + 1))
        + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(index) + "\n%%EOF\n");
}

} // namespace reports
