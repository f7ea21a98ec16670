/*
 * Forwards each serial conversion unchanged to the vb namespace's Windows-1252 functions.
 */
#include "platform/serial/Win1252.h"

#include "platform/vb/Win1252.h"

namespace serial {

QString fromWin1252(const QByteArray &bytes)
{
    return vb::fromWin1252(bytes);
}

QChar fromWin1252(quint8 byte)
{
    return vb::fromWin1252(byte);
}

QByteArray toWin1252(QStringView text)
{
    return vb::toWin1252(text);
}

} // namespace serial
