#include "link/LinkPort.h"

#include "state/Objects.h"

serial::CommControl &MSComm1()
{
    serial::CommControl &port = Objects::instance().MSComm1;
    // The frame layer reads character by character; a control that was never
    // through the start-up would hand over everything waiting at once.
    if (port.inputLen() != 1)
        port.setInputLen(1);
    return port;
}
