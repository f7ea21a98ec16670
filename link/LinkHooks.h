#pragma once
// What the link asks of windows that are not its own: the main window's status
// bar, the modem dialogue and the configuration editor. The windows install
// their handlers when they are created; until then the defaults apply.

#include <QString>
#include <functional>

struct LinkHooks {
    // Writes panel 5 of the main window's status bar ("On Line", "Off Line").
    // Default: nothing.
    std::function<void(const QString &)> setStatusPanel5;
    // Shows the modem dialogue modally, which dials the current site and sets
    // ModemLinkUp. Returns false when it could not run. Default: none, so a
    // modem site cannot be reached.
    std::function<bool()> modemConnect;
    // Shows the configuration editor again after a single record send.
    // Default: nothing.
    std::function<void()> showConfig;
    // The check mark of the editor's "Hangup Line After each Transmission".
    // Default: checked, as the editor sets it whenever it opens.
    std::function<bool()> hangUpChecked;
    // Enables or disables the configuration editor (the unit clock window
    // disables it while open). Default: nothing.
    std::function<void(bool)> enableConfig;
};

// The hooks in use; assign members to install handlers.
LinkHooks &linkHooks();
// Back to the defaults (tests).
void ResetLinkHooks();

// One message box of the link. In an unattended run (JobMode or JobRunning)
// it is never shown: its text goes to jobs.log.
enum class LinkIcon { None, Warning, Information, Error };
void LinkMessage(const QString &text, LinkIcon icon, bool programTitle = false,
                 const QString &title = QStringLiteral(" "));
