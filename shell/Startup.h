#pragma once
// Start-up of zekadmin: one instance, the version gate that runs verify, the
// working files made from their templates, the version stamp, the comm log,
// the current site, the serial port and the main window.

#include <QString>

namespace ui {
class Services;
}

// This program's version, as stamped into siteconfig.mdb: "2.1.0".
QString ProgramVersionText();

// The file name of the verify program in the program folder.
QString VerifyProgramName();

enum class StartupResult {
    Running, // the main window is up; the event loop runs the program from here
    Ended,   // the program was ended during start-up; run no event loop
};

// Runs the start-up against the program folder with the given desktop
// services (installed as the program's services for the rest of the run).
StartupResult Main(const QString &programFolder, ui::Services &services);

// Starts verify from the program folder and waits until it has ended.
// Tells the operator when it cannot be started, and returns.
void RunVerify();
