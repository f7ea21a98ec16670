/*
 * Turns a port number from 1 to 4 into a device path, preferring a non-blank value from the
 * installed [Ports] lookup over the platform default.
 */
#include "platform/serial/PortMap.h"

namespace serial {
namespace {

PortsLookup &installedLookup()
{
    // A function-local static, so it exists on first use and stays empty until setPortsLookup
    // installs a lookup.
    static PortsLookup lookup;
    return lookup;
}

} // namespace

QString portDevice(int port, const PortsLookup &lookup)
{
    if (port < 1 || port > 4)
        return {};
    const QString key = QStringLiteral("COM%1").arg(port);
    if (lookup) {
        const QString mapped = lookup(key).trimmed();
        if (!mapped.isEmpty())
            return mapped;
    }
#ifdef Q_OS_WIN
    return key;
#else
    // The platform numbers from zero, so port 1 opens /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

QString portDevice(int port)
{
    return portDevice(port, installedLookup());
}

void setPortsLookup(PortsLookup lookup)
{
    installedLookup() = std::move(lookup);
}

} // namespace serial
