#pragma once
// Everything the program asks of the desktop: message boxes, beeps, the busy
// cursor, the save-file and input dialogs, starting programs, opening a file in
// a text viewer, the user name, the single-instance lock and ending the
// program. Code calls the free functions below; they go through the current
// ui::Services, which tests replace by ui::FakeServices (FakeServices.h).

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ui {

enum class Buttons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Answer { OK, Cancel, Yes, No, Retry, Abort, Ignore };
// Which button of the box has the focus: the first (the default), second or third.
enum class DefaultButton { First, Second, Third };

// A box's title. NoTitle shows the application title; any text, the empty
// text (and QString()) included, is shown as it is.
using Title = std::optional<QString>;
inline constexpr std::nullopt_t NoTitle = std::nullopt;

// The title that boxes without one show. Starts as "ZEK Administrator".
void setApplicationTitle(const QString &title);
QString applicationTitle();

// The answer a box gives when nobody can answer it: that of its default button.
Answer defaultAnswer(Buttons buttons, DefaultButton defaultButton = DefaultButton::First);

// The hooks the application installs. In an unattended run (isUnattended()
// true) no box is shown: msgBox hands its text to jobLog and returns the
// default answer. Unset hooks mean "attended" and "no log".
struct Hooks {
    std::function<bool()> isUnattended;
    std::function<void(const QString &)> jobLog;
};
Hooks &hooks();

// What the save-file dialog is given. filter uses the "description|pattern|
// description|pattern" form; filterIndex (1-based) picks the entry shown
// first. An existing file is replaced without asking.
struct SaveDialogRequest {
    QString title;
    QString filter;
    QString defaultName;       // file name (or path) proposed
    QString initialFolder;
    QString defaultExtension;  // without the dot; added to a name typed without one
    int filterIndex = 1;
};

// How a program that was waited for ended.
struct ProgramEnd {
    bool started = false;   // false: it could not be started
    bool crashed = false;   // it did not end by itself (killed, or it crashed)
    int exitCode = 0;       // its exit status, when it ended by itself
    bool ok() const { return started && !crashed && exitCode == 0; }
};

class Services {
public:
    virtual ~Services() = default;

    // Shows the box and returns the answer. The title is already resolved.
    virtual Answer messageBox(const QString &text, Buttons buttons, Icon icon,
                              const QString &title, DefaultButton defaultButton) = 0;
    virtual void beep() = 0;
    // The busy (hourglass) cursor for the whole application. Not counted:
    // setting it twice and clearing it once clears it.
    virtual void setBusyCursor(bool busy) = 0;
    // The chosen path, or "" when the operator cancels.
    virtual QString saveFileName(const SaveDialogRequest &request) = 0;
    // Modal input box; "" on Cancel or close.
    virtual QString inputBox(const QString &prompt, const QString &title,
                             const QString &defaultText) = 0;
    // Starts the program directly (no shell) with its arguments and returns at
    // once. False when the program cannot be started.
    virtual bool startProgram(const QString &path, const QStringList &arguments) = 0;
    // Starts the program as startProgram does and blocks until it has ended,
    // without running the event loop; tells how it ended.
    virtual ProgramEnd runProgram(const QString &path, const QStringList &arguments) = 0;
    // Opens the file in the desktop's viewer for its type (a text viewer for
    // logs); the path is handed over as one URL, never through a shell. False
    // when nothing to open it could be started; an opener that starts but then
    // finds no viewer is told to the operator when it ends
    // (tellFileCannotBeShown), without the caller waiting for it.
    virtual bool openInTextViewer(const QString &path) = 0;
    // The operating-system name of the logged-on user, "" when unknown.
    virtual QString userName() = 0;
    // Takes the one-instance lock of the program started from programDir and
    // keeps it until the process ends. False while another live instance
    // holds it; a lock left behind by a crashed instance does not count.
    virtual bool acquireInstanceLock(const QString &programDir) = 0;
    // After a refused acquireInstanceLock: what keeps its file from being a
    // lock file, naming the file; "" when another instance holds the lock.
    virtual QString instanceLockProblem() { return {}; }
    // Ends the program. Before the event loop runs (start-up) it ends the
    // process at once; inside the loop it makes the loop return, and the
    // caller must return without doing anything further.
    virtual void endProgram(int exitCode) = 0;
};

// The current services: the Qt implementation unless a test set another.
Services &services();
// Not owned. nullptr goes back to the Qt implementation. Returns the previous one.
Services *setServices(Services *services);

// The one message box function.
Answer msgBox(const QString &text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
              const Title &title = NoTitle, DefaultButton defaultButton = DefaultButton::First);

// The same box shown whatever the hooks say: for a window the operator
// drives while a job elsewhere holds the unattended flags. Boxes asked for by
// other code while it is open still follow the hooks.
Answer attendedMsgBox(const QString &text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
                      const Title &title = NoTitle, DefaultButton defaultButton = DefaultButton::First);

// Shorthands for the calls through services().
void beep();
void setBusyCursor(bool busy);

// The hourglass for a scope, back to normal on every way out. Guards nest: the
// pointer stays busy until the outermost one ends. A guard made with `on` false
// does nothing, for work that is busy only in some cases.
class BusyCursor
{
public:
    explicit BusyCursor(bool on = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
    // Whether a guard holds the hourglass now.
    static bool active();

private:
    bool m_on;
};
QString saveFileName(const SaveDialogRequest &request);
QString inputBox(const QString &prompt, const QString &title = QString(),
                 const QString &defaultText = QString());
bool startProgram(const QString &path, const QStringList &arguments = {});
ProgramEnd runProgram(const QString &path, const QStringList &arguments = {});
// False, after telling the operator which file and where it is, when no
// program to show it could be started.
bool openInTextViewer(const QString &path);
// Tells the operator that the file could not be shown, naming it and its
// folder (in an unattended run, the job's log line instead of a box).
// Why a file could not be shown: no viewer could be started, the file is not
// there, or the viewer that was chosen reported a failure.
enum class ShowFailure { NoViewer, NoFile, ViewerFailed };
void tellFileCannotBeShown(const QString &path, ShowFailure why = ShowFailure::NoViewer);
QString userName();
bool acquireInstanceLock(const QString &programDir);
QString instanceLockProblem();
void endProgram(int exitCode = 0);

// Sizes and positions given in twips: 15 twips to a pixel.
constexpr int kTwipsPerPixel = 15;
constexpr int twipsToPixels(int twips) { return twips / kTwipsPerPixel; }
constexpr int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }
// A geometry given as left, top, width and height in twips.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

} // namespace ui
