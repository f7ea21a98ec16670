#pragma once
// The hidden holder of the controls the whole program shares: the one serial
// port, the INI-file control and the one-shot delay timer. Created the first
// time anything refers to it and kept until the program ends.

#include "platform/ini/IniControl.h"
#include "platform/serial/CommControl.h"

#include <QTimer>

class Objects
{
public:
    static Objects &instance();

    serial::CommControl MSComm1;
    ini::IniControl Init1;
    // One-shot wait: a caller sets the interval, starts it and yields until it
    // has switched itself off.
    QTimer Timer1;

    // Points the port mapping ([Ports] COM<n> of ZEK.ini) at the program folder.
    // Called by the start-up; harmless to repeat.
    static void installPortsLookup();

private:
    Objects();
};
