#pragma once
// Small procedures every window of zekadmin uses: the job log, centring a
// window, the user name, and the link between the message boxes and the
// unattended run.

#include <QString>

#include <functional>

class QWidget;

// Appends "<date> <time>  <text>" and CR LF to jobs.log in the program folder,
// creating the file when missing. A log that cannot be written is skipped:
// the caller is never stopped.
void WriteJobLog(const QString &text);

// Puts the window in the middle of its screen. Both centrings wait for the
// window's final size: a window not yet shown is placed as it is first shown
// (before it appears). The frame is then kept inside the screen's available
// area: a window larger than that area shows its top-left corner.
void CenterOnScreen(QWidget *form);

// Puts the window in the middle of its owner, kept on the owner's screen.
void CenterOverForm(QWidget *owner, QWidget *form);

// The operating-system name of the logged-on user, "" when it cannot be had.
QString GetWindowsUserName();

// Whether the current site's Connection Type, letter case aside, is Direct or
// Modem: one the link can open.
bool HasLinkConnection();

// The work of the job now running is over: the window (or procedure) that
// does a job's work calls this the moment its work ends, before it closes or
// hangs up, so that the job is noted as run while nothing more can be lost
// by a kill. Does nothing outside a job's run, and after the first call.
void JobWorkDone();
// The scheduler's, for the run it starts: what JobWorkDone does. An empty
// function ends the run.
void SetJobWorkDone(std::function<void()> done);

// From now on a message box asked for while JobMode or JobRunning is set is not
// shown: its text goes to jobs.log instead.
void InstallJobLogHooks();

// The edge that centres a length of `size` in a space of `space`, both in
// twips: (space - size) divided by 2, a whole-number division.
int CenteredOffsetTwips(int spaceTwips, int sizeTwips);
