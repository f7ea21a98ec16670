#pragma once
// The site a command acts on. The current site is a Sites row of
// siteconfig.mdb, which another seat (a second program on the same folder)
// may change at any moment: give it another profile, port, connection type or
// phone number, delete it, or store another row under its number. So no
// command acts on what a window remembered: it takes the row afresh, found
// again by the row it was read from (its number), when it starts
// (CommandSite), and reads it again before every step that cannot be undone
// (CheckCommandSite): before the line opens, before a frame goes to the
// unit, before anything is stored or noted for the site. A row that changed
// under a running command stops it there, with one message, and nothing more
// goes to a unit or into a file.

#include "state/SitesTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

// What a command does with its site.
enum class SiteUse {
    Files,   // reads or stores in the site's files
    Unit,    // talks to the site's unit: its row must name a connection
};

// Why a command does not act on the site.
enum class SiteRefusal {
    None,
    NotSelected,    // no site is current
    Gone,           // its row is deleted, or holds another number
    OtherProfile,   // the row names another profile than the one the program works on for it
    OtherLine,      // while the command ran, the row was given another port, connection type, phone number or init string
    NotConnected,   // a command that talks to the unit, on a site that is neither Direct nor Modem
    Unreadable,     // siteconfig.mdb could not be read
};

// Thrown by CheckCommandSite (and the link's steps that call it) when the
// site's row changed under the running command. The command's window catches
// it where it can put itself back (RunSiteCommand does both for most).
struct SiteChanged : std::exception {
    SiteRefusal why = SiteRefusal::None;
    explicit SiteChanged(SiteRefusal reason) : why(reason) {}
    const char *what() const noexcept override { return "the site's row changed under the command"; }
};

// A command on the current site, from its start to its return. The first
// of nested ones takes the row as it stands now: its port, connection type
// and description become the current site's (a changed port or type also
// forgets the firmware version: it may be another unit); a row that is gone,
// names another profile than ProfileDbName (the profile every open window
// works on: only the main window takes another one up), or, for SiteUse::Unit,
// is neither Direct nor Modem, refuses the command. A nested one (a window a
// command opened, running its own) checks the row as CheckCommandSite does,
// against what the first took. The refusal is told at once (a box, or
// jobs.log in an unattended run) unless quiet.
class CommandSite
{
public:
    explicit CommandSite(SiteUse use, bool quiet = false);
    ~CommandSite();
    CommandSite(const CommandSite &) = delete;
    CommandSite &operator=(const CommandSite &) = delete;

    bool taken() const { return m_refusal == SiteRefusal::None; }
    SiteRefusal refusal() const { return m_refusal; }

private:
    SiteRefusal m_refusal = SiteRefusal::None;
    bool m_outermost = false;
};

// A point of no return of the running command: the row is read again and
// must still be the one the command took, with the same number, profile,
// port, connection type, phone number and init string. Otherwise, and when
// siteconfig.mdb cannot be read, throws SiteChanged; the first such refusal
// of a command is told once (by the catcher, RunSiteCommand, or when the
// command returns). Outside a command nothing is read.
void CheckCommandSite();

// Whether the running command was refused since it started (its site's row
// changed, or the notes found it moved): its own "failed" messages are not
// told then, the refusal was.
bool CommandSiteRefused();

// The same without the throw, for a step that may be left out (an Events
// row): false when the row changed; the command is refused from then on and
// the change told when it returns.
bool CommandSiteStands();

// Tells a refusal: a box, or jobs.log in an unattended run; once per
// command. detail: the profile the row names now, for OtherProfile found
// elsewhere (as the notes of what a unit holds find it); else what the last
// reading of the row found. Nothing for None.
void TellSiteRefusal(SiteRefusal why, const QString &detail = {});

// The message of a refusal ("" for None).
QString SiteRefusalText(SiteRefusal why);

// The window a command runs in, and how it is put back when the site's row
// changes under the command.
struct CommandWindow {
    QWidget *window = nullptr;
    // Its controls that take input while the command runs (a Cancel).
    QList<QWidget *> wayOut;
    // What a close of the window, or Escape, asks of the command.
    std::function<void()> cancel;
    // After SiteChanged: the window as it stands outside a command (enabled,
    // no progress shown, the line let go).
    std::function<void()> putBack;
};

// One command of a window on the current site: the window is the command's
// until it returns (ui::WindowCommand), the site is taken (CommandSite), and
// a change of the row under the steps (SiteChanged) ends them there: the
// window is put back and the change told. False when the command did not
// start (the window runs one already), was refused, or was stopped.
bool RunSiteCommand(const CommandWindow &window, SiteUse use, const std::function<void()> &steps);

// A mark of siteconfig.mdb that changes with every commit to it and when the
// file is replaced; empty where the system gives none (take it as changed).
QByteArray SiteListMark();

// Whether two profile names as a Sites row stores them name one file: the
// same name without its blanks, or two names of one file of the folder.
bool SameProfileFile(const QString &a, const QString &b);
