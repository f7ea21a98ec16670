#pragma once
// Leaving a record that holds typing not yet stored: one rule for every
// editor window. Each command that moves the window's record, reloads it,
// closes the window or sends from it passes here first. A command that saves
// first saves; any other asks "The record has been changed, Save Changes?"
// (Yes saves, No drops the typing and shows the record as stored). A save
// that stores nothing stops the command: the typing stays on screen, to be
// corrected, and the refusal has told the operator why.

#include <QString>
#include <functional>

namespace ui {

// The question, with Yes and No, no icon and an empty title.
extern const QString kPendingEditQuestion;

enum class BeforeLeaving {
    Ask,   // the question first
    Save,  // saved without a question
};

// pending: whether the record holds typing not stored. save: stores it, true
// when it did. drop: forgets the typing and shows the record as stored.
// True when the command may go on.
bool settlePendingEdit(bool pending, BeforeLeaving how, const std::function<bool()> &save,
                       const std::function<void()> &drop);

} // namespace ui
