#include "platform/db/TextCollation.h"

#include <QString>
#include <QtAlgorithms>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace db::detail {

int compareUtf8(int n1, const void* p1, int n2, const void* p2)
{
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    const int n = std::min(n1, n2);
    int i = 0;
    // Bytes that are equal and ASCII fold alike: passed eight at a time, up
    // to the first that differs or is not ASCII.
    for (; i + 8 <= n; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const quint64 stop = (x ^ y) | ((x | y) & 0x8080808080808080ull);
        if (stop) {
            // In little-endian order the first byte is the lowest.
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
                i += int(qCountTrailingZeroBits(stop) / 8);
            break;
        }
    }
    // Plain ASCII compares byte by byte; the first non-ASCII byte hands the
    // rest (from a character boundary) to Qt's Unicode-aware comparison.
    for (; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if ((x | y) & 0x80) {
            const QString sa = QString::fromUtf8(reinterpret_cast<const char*>(a + i), n1 - i);
            const QString sb = QString::fromUtf8(reinterpret_cast<const char*>(b + i), n2 - i);
            return QString::compare(sa, sb, Qt::CaseInsensitive);
        }
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (n1 == n2)
        return 0;
    // One is a prefix of the other; a non-ASCII tail may still fold to nothing
    // shorter, so let Qt decide when the longer tail is not ASCII.
    const unsigned char* tail = n1 > n2 ? a + n : b + n;
    const int tailLen = std::abs(n1 - n2);
    for (int i = 0; i < tailLen; ++i) {
        if (tail[i] & 0x80) {
            const QString sa = QString::fromUtf8(reinterpret_cast<const char*>(a + n), n1 - n);
            const QString sb = QString::fromUtf8(reinterpret_cast<const char*>(b + n), n2 - n);
            return QString::compare(sa, sb, Qt::CaseInsensitive);
        }
    }
    return n1 < n2 ? -1 : 1;
}

int collateUtf8(void*, int n1, const void* p1, int n2, const void* p2)
{
    return compareUtf8(n1, p1, n2, p2);
}

} // namespace db::detail
