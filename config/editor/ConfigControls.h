#pragma once
// The editor's tabs and the fields on them, held once as data: which control
// shows which field, its kind, mask, length, fixed items and entry rules. The
// editor window creates, binds, locks and guards its controls from these
// tables; nothing else lists them.

#include "config/editor/ConfigTables.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace config {

enum class ControlKind {
    Masked,   // masked entry box
    Combo,    // drop-down list whose text can be typed into
    Check,    // check box: 0 clear, 1 ticked, 2 grayed
    Memo,     // multi-line text box
};

// What a field does when it gets the focus.
enum class EnterRule {
    None,
    Highlight,         // highlight colour, whole text selected
    HighlightTrimmed,  // card number lists: trimmed length, typing mark cleared
    CardType,          // the card type list: arms the card-type reset
};

// What a field does when it loses the focus.
enum class LeaveRule {
    None,
    ColourBack,
    ZeroFill,
    PromptBlanking,    // idle prompt lines: "_" become blanks
    BlankDescription,  // an emptied description becomes one blank
    LengthCheck,       // card number lists
};

// What a field does with keys.
enum class KeyRule {
    None,              // the mask alone, or free typing
    PickList,          // every key but Shift, Caps Lock, Num Lock: the message, then undo
    PickListEveryKey,  // the card type: every key
    ThreeDigits,       // three-digit limit, then the digit key guard
    TypingMark,        // card number lists: typing mark, then the digit key guard
};

struct ControlSpec {
    QString name;            // "mebSiteNumber"
    int tab = 0;             // 1..8
    ControlKind kind = ControlKind::Masked;
    QString field;           // bound field; empty when unbound
    QString mirrors;         // an unbound check box: the field it shows and sets
    QString mask;            // masked boxes; empty: no mask
    int maxLength = 0;       // 0: none
    QStringList items;       // fixed items of a list
    EnterRule enter = EnterRule::None;
    LeaveRule leave = LeaveRule::None;
    KeyRule keys = KeyRule::None;
    QString caption;         // the label beside it, or a check box's caption
    bool key = false;        // the table's key: shown, never enabled
    bool fixedPitch = false; // the prompt lines
    bool captionLeft = false;// check boxes showing their caption left of the box
};

// Every field of tabs 1 to 8, tab by tab in reading order.
const std::vector<ControlSpec> &configControls();
// nullptr when there is no such control.
const ControlSpec *findControl(const QString &name);
// The controls of a tab, in reading order (key box included).
std::vector<const ControlSpec *> tabControls(int tab);
// The controls Disable_Tab and Enable_Tab treat on a tab: every field but the
// key. Empty outside 1..8.
std::vector<const ControlSpec *> tabLockList(int tab);

// The check boxes of a tab that no data source shows or stores: the editor
// shows them from the record and the save copies them into it by hand.
struct UnboundBox {
    const char *box;
    const char *field;
};
std::vector<UnboundBox> unboundBoxes(int tab);

} // namespace config
