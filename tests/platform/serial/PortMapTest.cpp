/*
 * Checks how portDevice maps port numbers 1 to 4 to a device path. A lookup keyed by "COM<n>" may
 * name the device, with surrounding spaces trimmed; when there is no entry or the entry is empty,
 * the platform default is used instead. Numbers outside 1 to 4 give an empty string, and the
 * one-argument form uses the lookup installed with setPortsLookup.
 */
#include "platform/serial/PortMap.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace serial;

namespace {

// Wraps a map as a PortsLookup and, when asked is given, records every key requested, so a test
// can see which entries portDevice consulted.
PortsLookup lookupOf(QMap<QString, QString> entries, QStringList *asked = nullptr)
{
    return [entries, asked](const QString &key) {
        if (asked)
            asked->append(key);
        return entries.value(key);
    };
}

#ifdef Q_OS_WIN
QString platformPort(int n) { return QStringLiteral("COM%1").arg(n); }
#else
// Device names count from zero, so port 1 is /dev/ttyS0 and port 4 is /dev/ttyS3.
QString platformPort(int n) { return QStringLiteral("/dev/ttyS%1").arg(n - 1); }
#endif

TEST(PortMap, WithoutAnEntryEachPortOpensThePlatformPort)
{
    for (int port = 1; port <= 4; ++port) {
        EXPECT_EQ(portDevice(port, lookupOf({})), platformPort(port));
        // A default-constructed, empty PortsLookup is accepted as well and gives the default.
        EXPECT_EQ(portDevice(port, PortsLookup{}), platformPort(port));
    }
}

TEST(PortMap, AnEntryNamesTheDeviceOfItsPortOnly)
{
    QStringList asked;
    const PortsLookup lookup = lookupOf({{"COM2", "  /dev/ttyUSB0 "}, {"COM3", ""}}, &asked);
    EXPECT_EQ(portDevice(2, lookup), "/dev/ttyUSB0");
    EXPECT_EQ(asked, QStringList{"COM2"});
    EXPECT_EQ(portDevice(1, lookup), platformPort(1));
    EXPECT_EQ(portDevice(3, lookup), platformPort(3));  // empty value: the default
}

TEST(PortMap, NumbersOutsideOneToFourOpenNothing)
{
    for (int port : {-1, 0, 5, 16})
        EXPECT_EQ(portDevice(port, lookupOf({{"COM0", "/dev/x"}, {"COM5", "/dev/y"}})), QString()) << port;
}

TEST(PortMap, InstalledLookupIsUsedByTheOneArgumentForm)
{
    setPortsLookup(lookupOf({{"COM4", "/dev/ttyACM1"}}));
    EXPECT_EQ(portDevice(4), "/dev/ttyACM1");
    // Installing an empty lookup restores the default mapping for the one-argument form.
    setPortsLookup({});
    EXPECT_EQ(portDevice(4), platformPort(4));
}

} // namespace
