/*
 * Decides whether a command may leave a record holding unstored typing, saving it or dropping it
 * first.
 */
#include "platform/ui/PendingEdit.h"

#include "platform/ui/Ui.h"

namespace ui {

const QString kPendingEditQuestion = QStringLiteral("The record has been changed, Save Changes?");

bool settlePendingEdit(bool pending, BeforeLeaving how, const std::function<bool()> &save,
                       const std::function<void()> &drop)
{
    if (!pending)
        return true;
    // Unattended, msgBox returns the first button's answer, Yes, so the typing is saved.
    if (how == BeforeLeaving::Ask && msgBox(kPendingEditQuestion, Buttons::YesNo, Icon::None, QString()) != Answer::Yes) {
        drop();
        return true;
    }
    return save();
}

} // namespace ui
