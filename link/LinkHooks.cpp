/*
 * Holds the one LinkHooks set as a function-local static, and sends each link message either to
 * jobs.log or to a message box.
 */
#include "link/LinkHooks.h"

#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

LinkHooks &linkHooks()
{
    static LinkHooks hooks;
    return hooks;
}

void ResetLinkHooks()
{
    linkHooks() = LinkHooks{};
}

void LinkMessage(const QString &text, LinkIcon icon, bool programTitle, const QString &title)
{
    // In an unattended run only the text is logged; the icon and title are dropped and nothing
    // waits on the operator.
    if (Unattended()) {
        WriteJobLog(text);
        return;
    }
    ui::Icon uiIcon = ui::Icon::None;
    switch (icon) {
    case LinkIcon::None: uiIcon = ui::Icon::None; break;
    case LinkIcon::Warning: uiIcon = ui::Icon::Exclamation; break;
    case LinkIcon::Information: uiIcon = ui::Icon::Information; break;
    case LinkIcon::Error: uiIcon = ui::Icon::Critical; break;
    }
    ui::msgBox(text, ui::Buttons::OK, uiIcon, programTitle ? ui::Title(ui::NoTitle) : ui::Title(title));
}
