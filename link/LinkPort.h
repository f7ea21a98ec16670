#pragma once
// The program's one serial port as the link reaches it: MSComm1 of the hidden
// Objects. Everything in link/ goes through MSComm1().

#include "platform/serial/CommControl.h"

// The comm control every conversation with the unit uses, reading one
// character at a time as the start-up sets it.
serial::CommControl &MSComm1();
