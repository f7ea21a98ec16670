#pragma once
// Which device a port number opens. Port n (1 to 4) opens the device named by
// the key "COM<n>" of the [Ports] section of ZEK.ini when it names one, else the
// platform's own n-th serial port.

#include <QString>
#include <functional>

namespace serial {

// Reads one key of the [Ports] section; "" when the key is missing.
using PortsLookup = std::function<QString(const QString &key)>;

// The device path for port; "" for a port outside 1 to 4.
QString portDevice(int port, const PortsLookup &lookup);
// Same, with the lookup installed by setPortsLookup (none: the platform default).
QString portDevice(int port);

// Installs the [Ports] lookup used by the default line factory.
void setPortsLookup(PortsLookup lookup);

} // namespace serial
