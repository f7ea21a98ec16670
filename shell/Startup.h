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

// The message of a verify that did not end cleanly.
QString VerifyUnfinishedText();

enum class StartupResult {
    Running, // the main window is up; the event loop runs the program from here
    Ended,   // the program was ended during start-up; run no event loop
};

// Runs the start-up against the program folder with the given desktop
// services (installed as the program's services for the rest of the run).
StartupResult Main(const QString &programFolder, ui::Services &services);

// Starts verify from the program folder and waits until it has ended. True when
// it ended cleanly (exit status 0); otherwise it has told the operator, in one
// message, that it could not be started or did not finish, and the start-up ends.
bool RunVerify();

// The start-up's steps that belong to the subsystems above the shell. The
// program's wiring (app/) defines them, as it defines the main window's targets.
namespace startup {
// Installs the dialogue OpenLink holds with a modem.
void InstallDialogues();
// Connects, for the whole run, the subsystems that reach each other through
// hooks and registries: the notes a table download writes of what the unit
// holds, and the job targets of the job runner.
void ConnectSubsystems();
// Stores the transactions an earlier download kept and could not store, with
// their own site's descriptions.
void StoreKeptTransactions();
}
