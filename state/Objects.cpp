/*
 * Builds the shared Objects holder on first use, and points the serial port lookup at the Ports
 * section of ZEK.ini in the program folder.
 */
#include "state/Objects.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/PortMap.h"

Objects &Objects::instance()
{
    static Objects objects;
    return objects;
}

Objects::Objects()
{
    Timer1.setSingleShot(true);
}

void Objects::installPortsLookup()
{
    serial::setPortsLookup([](const QString &key) {
        // The INI path is built again on every lookup.
        return ini::readKey(files::programPath(QStringLiteral("ZEK.ini")),
                            QStringLiteral("Ports"), key);
    });
}
