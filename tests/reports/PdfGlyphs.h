/*
 * pdfPages first gathers every "n 0 obj" body into a map keyed by object number and inflates Flate
 * streams. It then checks the cross-reference table against the offsets it found. Next it walks
 * the trailer, catalog, page tree and each page's resources and content stream, tracking the
 * transformation and text matrices and emitting one PdfGlyph per two-byte code shown. The
 * pdfreading helpers work on raw bytes: tokens splits text, enclosed cuts out a bracketed span,
 * reference reads an "n 0 R", and toUnicode and widths turn a CMap and a W array into maps. Each
 * font object is parsed once and shared by every page that selects it.
 */
#pragma once
// Reads back what a PDF the engine wrote shows: every glyph of every page,
// the character it stands for (by its font's ToUnicode map) and where it
// stands on the sheet, in points, whoever wrote the file. Only what the
// engine's documents use is understood: indirect objects, compressed
// streams, Type0 fonts with a W array, and the operators q Q cm BT Tf Tm Td
// Tj TJ.

#include <QByteArray>
#include <QPointF>
#include <QRegularExpression>
#include <QString>
#include <QTransform>

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

namespace reporttest {

struct PdfGlyph {
    QChar character;
    QPointF at;      // points from the sheet's bottom left
    QByteArray font; // its BaseFont, without a subset's tag
};

struct PdfPages {
    bool indexed = false;  // every object is where the index says it is
    std::vector<std::vector<PdfGlyph>> pages;
};

namespace pdfreading {

// The dictionary is the text between the "obj" header and "stream", or "endobj" when there is no
// stream.
struct Object {
    QByteArray dictionary;
    QByteArray stream;  // inflated
};

// qUncompress wants a four-byte big-endian length ahead of the zlib data, which a PDF stream
// lacks. The length written here is a guess of twenty times the packed size plus 64, so 100 packed
// bytes announce 2064.
inline QByteArray inflate(const QByteArray &packed)
{
    QByteArray sized = packed;
    const quint32 hint = quint32(packed.size()) * 20 + 64;
    sized.prepend(char(hint & 0xFF)).prepend(char(hint >> 8 & 0xFF)).prepend(char(hint >> 16 & 0xFF)).prepend(char(hint >> 24));
    return qUncompress(sized);
}

// Reads the object number of an "n 0 R" right after the first occurrence of key, so "/Contents 12
// 0 R" gives 12. It returns 0 when the key is absent or no reference follows, and callers then
// index objects[0], which std::map creates empty.
inline int reference(const QByteArray &dictionary, const char *key)
{
    static const QRegularExpression ref(QStringLiteral("^\\s*(\\d+) 0 R"));
    const qsizetype at = dictionary.indexOf(key);
    if (at < 0)
        return 0;
    const auto m = ref.match(QString::fromLatin1(dictionary.mid(at + qsizetype(strlen(key)))));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The text between the brackets that follow `key` ("<<" ">>" or "[" "]").
inline QByteArray enclosed(const QByteArray &text, const char *key, const char *open, const char *close)
{
    qsizetype at = text.indexOf(key);
    if (at < 0 || (at = text.indexOf(open, at)) < 0)
        return QByteArray();
    const qsizetype o = qsizetype(strlen(open)), c = qsizetype(strlen(close));
    // Depth counts brackets from the first opening one after key, so nested dictionaries stay
    // whole. "/Font << /F1 << /X 1 >> >>" gives " /F1 << /X 1 >> ". An unbalanced span gives an
    // empty array.
    int depth = 0;
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text.mid(i, o) == open)
            ++depth, i += o - 1;
        else if (text.mid(i, c) == close && --depth == 0)
            return text.mid(at + o, i - at - o);
    }
    return QByteArray();
}

struct Token {
    // A Name keeps its leading slash, and a Hex token holds the digits without their angle
    // brackets. number is 0 unless the text parses as a double.
    enum Kind { Number, Name, Hex, Open, Close, Operator } kind;
    QByteArray text;
    double number = 0;
};

// Brackets, hex strings and "<<" or ">>" are cut out first; "<<" and ">>" become two-character
// Operator tokens. Any other word ends at whitespace or one of []<>/ and is a Name when it starts
// with '/', a Number when it parses as a double, and an Operator otherwise.
inline std::vector<Token> tokens(const QByteArray &s)
{
    std::vector<Token> out;
    for (qsizetype i = 0; i < s.size();) {
        const char c = s[i];
        if (std::isspace(uchar(c))) {
            ++i;
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? Token::Open : Token::Close, QByteArray(1, c)});
            ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            const qsizetype end = s.indexOf('>', i);
            out.push_back({Token::Hex, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '<' || c == '>') {
            out.push_back({Token::Operator, s.mid(i, 2)});
            i += 2;
        } else {
            qsizetype end = i + 1;
            while (end < s.size() && !std::isspace(uchar(s[end])) && !QByteArray("[]<>/").contains(s[end]))
                ++end;
            const QByteArray word = s.mid(i, end - i);
            bool number = false;
            const double v = word.toDouble(&number);
            out.push_back({c == '/' ? Token::Name : number ? Token::Number : Token::Operator, word, v});
            i = end;
        }
    }
    return out;
}

inline std::map<uint, QChar> toUnicode(const QByteArray &cmap)
{
    std::map<uint, QChar> out;
    auto hex = [](const QByteArray &h) { return h.toUInt(nullptr, 16); };
    // Each bfchar block holds source and destination pairs of hex tokens; 11 skips the length of
    // "beginbfchar". The char16_t cast keeps one UTF-16 unit per code.
    for (qsizetype at = cmap.indexOf("beginbfchar"); at >= 0; at = cmap.indexOf("beginbfchar", at + 1)) {
        const std::vector<Token> t = tokens(cmap.mid(at + 11, cmap.indexOf("endbfchar", at) - at - 11));
        for (size_t i = 0; i + 1 < t.size(); i += 2)
            out[hex(t[i].text)] = QChar(char16_t(hex(t[i + 1].text)));
    }
    for (qsizetype at = cmap.indexOf("beginbfrange"); at >= 0; at = cmap.indexOf("beginbfrange", at + 1)) {
        const std::vector<Token> t = tokens(cmap.mid(at + 12, cmap.indexOf("endbfrange", at) - at - 12));
        for (size_t i = 0; i + 2 < t.size();) {
            const uint first = hex(t[i].text), last = hex(t[i + 1].text);
            // A range maps either through an array, giving one destination per code from first on
            // and then stepping i past the closing bracket, or by counting up from one start
            // value. For example, <0003> <0005> <0041> maps 3, 4 and 5 to A, B and C.
            if (t[i + 2].kind == Token::Open) {
                size_t j = i + 3;
                for (uint code = first; j < t.size() && t[j].kind == Token::Hex; ++code, ++j)
                    out[code] = QChar(char16_t(hex(t[j].text)));
                i = j + 1;
            } else {
                for (uint code = first; code <= last; ++code)
                    out[code] = QChar(char16_t(hex(t[i + 2].text) + code - first));
                i += 3;
            }
        }
    }
    return out;
}

inline std::map<uint, double> widths(const QByteArray &w)
{
    std::map<uint, double> out;
    const std::vector<Token> t = tokens(w);
    // W entries take two forms: "c [w1 w2 …]" gives consecutive codes from c, and "first last w"
    // gives one width to a range. So "1 [500 600] 5 9 250" yields 1→500, 2→600 and 5 to 9→250.
    // Leftover tokens that fit neither form end the loop.
    for (size_t i = 0; i < t.size();) {
        if (i + 1 < t.size() && t[i + 1].kind == Token::Open) {
            uint code = uint(t[i].number);
            for (i += 2; i < t.size() && t[i].kind == Token::Number; ++i)
                out[code++] = t[i].number;
            ++i;
        } else if (i + 2 < t.size()) {
            for (uint code = uint(t[i].number); code <= uint(t[i + 1].number); ++code)
                out[code] = t[i + 2].number;
            i += 3;
        } else {
            break;
        }
    }
    return out;
}

struct Font {
    QByteArray name;
    std::map<uint, QChar> characters;
    std::map<uint, double> widths;
};

} // namespace pdfreading

inline PdfPages pdfPages(const QByteArray &pdf)
{
    using namespace pdfreading;
    PdfPages out;
    std::map<int, Object> objects;
    std::map<int, qsizetype> found;
    // Headers count only at the file's start or after a line break, and only for generation 0. The
    // captured start of the number is its byte offset, because fromLatin1 turns each byte into one
    // character.
    static const QRegularExpression start(QStringLiteral("(?:^|[\\n\\r])(\\d+) 0 obj\\s"));
    const QString latin = QString::fromLatin1(pdf);
    for (auto m = start.globalMatch(latin); m.hasNext();) {
        const auto o = m.next();
        const int number = o.captured(1).toInt();
        found[number] = o.capturedStart(1);
        const qsizetype body = o.capturedEnd(0);
        const qsizetype end = pdf.indexOf("endobj", body);
        const qsizetype stream = pdf.indexOf("stream", body);
        Object &object = objects[number];
        // There is a stream only when "stream" comes before this object's "endobj". Its data
        // starts after the keyword and its line end (CR LF, or either alone) and runs up to
        // "endstream"; /Length is not read.
        if (stream >= 0 && stream < end) {
            object.dictionary = pdf.mid(body, stream - body);
            qsizetype data = stream + 6;
            if (pdf[data] == '\r')
                ++data;
            if (pdf[data] == '\n')
                ++data;
            const QByteArray raw = pdf.mid(data, pdf.indexOf("endstream", data) - data);
            object.stream = object.dictionary.contains("/FlateDecode") ? inflate(raw) : raw;
        } else {
            object.dictionary = pdf.mid(body, end - body);
        }
    }
    // The index: each object's offset.
    const qsizetype xref = pdf.lastIndexOf("startxref");
    // The line after "startxref" holds the table's byte offset, and indexed needs that offset to
    // land on the word "xref".
    const qsizetype index = xref >= 0 ? pdf.mid(xref + 9).trimmed().split('\n').value(0).trimmed().toLongLong() : -1;
    out.indexed = index > 0 && pdf.mid(index, 4) == "xref";
    if (out.indexed) {
        // Only the first subsection is checked: a "first count" line, then one "offset generation
        // n|f" entry per line. Each in-use entry must equal where the scan found that object, so
        // "0000000015 00000 n" needs the header at byte 15. Free entries are skipped, and a
        // mismatch ends the loop.
        const QList<QByteArray> lines = pdf.mid(index).split('\n');
        const QList<QByteArray> head = lines.value(1).trimmed().split(' ');
        const int first = head.value(0).toInt(), count = head.value(1).toInt();
        for (int i = 0; i < count && out.indexed; ++i) {
            const QList<QByteArray> entry = lines.value(2 + i).trimmed().split(' ');
            if (entry.value(2) == "n")
                out.indexed = found.count(first + i) && found[first + i] == entry.value(0).toLongLong();
        }
    }
    std::map<int, Font> fonts;
    // A font is loaded on first use and cached by object number; the returned reference stays
    // valid because std::map never moves its nodes. An empty name marks a font not yet read, so
    // one without a matching BaseFont is read again on every use. Widths come from the W array of
    // the first descendant CIDFont.
    auto fontOf = [&](int number) -> const Font & {
        Font &f = fonts[number];
        if (f.name.isEmpty()) {
            const QByteArray &d = objects[number].dictionary;
            static const QRegularExpression base(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/>]+)"));
            f.name = base.match(QString::fromLatin1(d)).captured(1).toLatin1();
            f.characters = toUnicode(objects[reference(d, "/ToUnicode")].stream);
            const QByteArray descendants = enclosed(d, "/DescendantFonts", "[", "]");
            const Object &cid = objects[descendants.trimmed().split(' ').value(0).toInt()];
            f.widths = widths(enclosed(cid.dictionary, "/W", "[", "]"));
        }
        return f;
    };
    // The pages in the order of their tree (one level, as written here).
    const Object &root = objects[reference(pdf.mid(pdf.lastIndexOf("trailer")), "/Root")];
    const Object &tree = objects[reference(root.dictionary, "/Pages")];
    const std::vector<Token> kids = tokens(enclosed(tree.dictionary, "/Kids", "[", "]"));
    // Kids is read as flat "n 0 R" triples, each taken directly as a page object.
    for (size_t k = 0; k + 2 < kids.size(); k += 3) {
        const Object &page = objects[int(kids[k].number)];
        QByteArray resources = enclosed(page.dictionary, "/Resources", "<<", ">>");
        // When /Resources is a reference, that object's dictionary replaces the inline one.
        if (const int r = reference(page.dictionary, "/Resources"))
            resources = objects[r].dictionary;
        std::map<QByteArray, int> named;
        const std::vector<Token> entries = tokens(enclosed(resources, "/Font", "<<", ">>"));
        // The font dictionary is read in groups of four tokens, taking the name and the object
        // number.
        for (size_t i = 0; i + 1 < entries.size(); i += 4)  // /Name n 0 R
            named[entries[i].text] = int(entries[i + 1].number);
        const QByteArray content = objects[reference(page.dictionary, "/Contents")].stream;

        std::vector<PdfGlyph> glyphs;
        std::vector<QTransform> saved;
        QTransform ctm, tm, tlm;
        const Font *font = nullptr;
        double size = 0;
        std::vector<Token> operands;
        // Each four hex digits form one two-byte code. The glyph is placed at the text matrix's
        // origin mapped through the CTM, and it gets a null QChar when ToUnicode lacks the code.
        // Then tm moves right by width/1000 × size, using 1000 when W lacks the code, so width 500
        // at size 12 advances 6 units. With no font selected, nothing is recorded.
        auto show = [&](const QByteArray &hex) {
            for (qsizetype i = 0; font && i + 4 <= hex.size(); i += 4) {
                const uint code = hex.mid(i, 4).toUInt(nullptr, 16);
                const auto c = font->characters.find(code);
                glyphs.push_back({c == font->characters.end() ? QChar() : c->second, (tm * ctm).map(QPointF(0, 0)), font->name});
                const auto w = font->widths.find(code);
                tm = QTransform::fromTranslate((w == font->widths.end() ? 1000 : w->second) / 1000 * size, 0) * tm;
            }
        };
        for (const Token &t : tokens(content)) {
            if (t.kind != Token::Operator) {
                operands.push_back(t);
                continue;
            }
            // Missing operands read as 0, so six can be built before the operator is known.
            // QTransform maps row vectors, so six * ctm applies the new matrix first, as cm
            // requires.
            auto n = [&](size_t i) { return operands.size() > i ? operands[i].number : 0.0; };
            const QTransform six(n(0), n(1), n(2), n(3), n(4), n(5));
            if (t.text == "q") {
                saved.push_back(ctm);
            } else if (t.text == "Q" && !saved.empty()) {
                ctm = saved.back();
                saved.pop_back();
            } else if (t.text == "cm") {
                ctm = six * ctm;
            } else if (t.text == "BT") {
                tm = tlm = QTransform();
            } else if (t.text == "Tm") {
                tm = tlm = six;
            } else if (t.text == "Td") {
                // Td moves from the line matrix, not the current text matrix, and both end up at
                // the new line start.
                tm = tlm = QTransform::fromTranslate(n(0), n(1)) * tlm;
            } else if (t.text == "Tf" && operands.size() >= 2) {
                // An unknown font name inserts 0 into named, which selects the empty font built
                // for object 0.
                font = &fontOf(named[operands[0].text]);
                size = n(1);
            } else if (t.text == "Tj" && !operands.empty()) {
                show(operands.back().text);
            } else if (t.text == "TJ") {
                for (const Token &o : operands)
                    if (o.kind == Token::Hex)
                        show(o.text);
                    else if (o.kind == Token::Number)
                        tm = QTransform::fromTranslate(-o.number / 1000 * size, 0) * tm;
            }
            // Operands are cleared after every operator, recognised or not, including "<<" and
            // ">>".
            operands.clear();
        }
        out.pages.push_back(std::move(glyphs));
    }
    return out;
}

} // namespace reporttest
