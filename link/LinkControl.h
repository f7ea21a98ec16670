#pragma once
// Opening and closing the line to the current site's unit, and the two waits
// the link uses between its steps. Every wait runs on serial::LinkClock.

#include <functional>

// Makes the line ready for a conversation with the current site's unit. A line
// already open for this site and port is ready at once ("On Line" in panel 5);
// one open for another port or site is closed and opened again. A "Modem" site
// (exact text) is reached through the modem dialogue; a "Direct" one opens the
// port directly; any other type opens nothing (an open line is closed). False
// then, when the port cannot be numbered or opened, or the
// modem did not connect with carrier. Inside a command it first reads the
// site's row again (CheckCommandSite): SiteChanged leaves when it changed.
bool OpenLink();

// What became of the line, as the operator is told it.
enum class LineFailure {
    NotOpened,   // OpenLink failed
    Lost,        // the line went away after it was opened (the device gone, the carrier dropped)
};
// The one place a line failure becomes the operator's message (a box, or its
// line in jobs.log in an unattended run): "Unable to open the line to the ZEK
// on COM<n>", "The line to the ZEK on COM<n> was lost" or "The modem
// connection to the ZEK was lost"; for a site that is neither Direct nor
// Modem, "Please select an ZEK Connection first.". A modem site whose dial failed has been
// told by the dialogue, so NotOpened says nothing more for one.
void ReportLineFailure(LineFailure failure);
// ReportLineFailure(LineFailure::NotOpened).
void ReportLineNotOpened();

// Whether the line OpenLink made ready has gone since: the port closed by
// itself (an unplugged adapter) or, on a modem site, the carrier dropped. A
// lost line is closed as CloseLink closes it ("Off Line"), so that the next
// OpenLink opens it, or dials, afresh.
bool LineLost();

// Closes an open line and shows "Off Line", also for a line that went away
// by itself; nothing when it is closed.
void CloseLink();

// While set, the link's waits on the unit give up once it says so (the
// operator's Cancel of a download): a receive stops waiting for its next
// character as its time-out does, and the token and command tries stop
// between their tries. An empty function clears it.
void SetLinkWaitCancel(std::function<bool()> cancel);
// Whether a Cancel is installed, and whether it has been asked for.
bool LinkWaitCancellable();
bool LinkWaitCancelled();

// Waits the given seconds, letting the event loop run.
void Pause(float seconds);

// Waits the given milliseconds (1 to 65535), letting the event loop run.
void Delay(int milliseconds);
