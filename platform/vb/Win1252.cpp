#include "platform/vb/Win1252.h"

namespace vb {

namespace {

// 0x80..0x9F; the undefined codes keep their own value (C1 controls) so that
// every byte string survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte of a character of 0x80..0x9F's table; '?' for any other character.
char highByte(char16_t c)
{
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toWin1252(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(0);
    appendWin1252(text, out);
    return out;
}

void appendWin1252(QStringView text, QByteArray &out)
{
    // Written in place: never more bytes than characters.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *to = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *to++ = char(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            *to++ = '?';   // one character beyond the code page
            ++i;
        } else {
            *to++ = highByte(c);
        }
    }
    out.truncate(to - out.constData());
}

QChar fromWin1252(quint8 byte)
{
    return byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(char16_t(byte));
}

QString fromWin1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out.append(fromWin1252(quint8(c)));
    return out;
}

} // namespace vb
