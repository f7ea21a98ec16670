/*
 * Parses a four-field settings text such as "9600, e, 7, 2" into LineSettings. Each field is
 * trimmed and parity is upper-cased. A wrong field count or any value out of range gives nullopt.
 */
#include "platform/serial/SerialLine.h"

#include <QStringList>

namespace serial {

std::optional<LineSettings> parseSettings(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;

    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;

    const QString parity = parts[1].trimmed().toUpper();
    // The size check stops a multi-letter value such as "NE", which contains() would accept as a
    // substring.
    if (parity.size() != 1 || !QStringLiteral("NEOMS").contains(parity))
        return std::nullopt;
    s.parity = parity[0].toLatin1();

    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return std::nullopt;

    s.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 2))
        return std::nullopt;
    return s;
}

} // namespace serial
