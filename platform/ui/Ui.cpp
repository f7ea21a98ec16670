/*
 * Holds the program-wide state behind the desktop calls (the application title, the hooks, the
 * services pointer and the busy-guard depth) and forwards each free function to services().
 * services() returns the pointer set by setServices, else a static QtServices made on first use.
 * msgBox checks the unattended hook first and, when it says unattended, logs the text and returns
 * the default answer without reaching services; attendedMsgBox skips that check. BusyCursor counts
 * nested guards in a file-level counter, so only the outermost one changes the cursor.
 */
#include "platform/ui/Ui.h"
#include "platform/ui/QtServices.h"

#include <QDir>
#include <QFileInfo>

namespace ui {

namespace {

QString &titleStore()
{
    static QString title = QStringLiteral("ZEK Administrator");
    return title;
}

Services *&currentServices()
{
    static Services *current = nullptr;
    return current;
}

QtServices &qtServices()
{
    // Built only when services() first falls back to it, so a test that sets its services before
    // any call never creates it.
    static QtServices real;
    return real;
}

} // namespace

void setApplicationTitle(const QString &title) { titleStore() = title; }
QString applicationTitle() { return titleStore(); }

Hooks &hooks()
{
    static Hooks h;
    return h;
}

Answer defaultAnswer(Buttons buttons, DefaultButton defaultButton)
{
    // The enum's position is the button index: First is 0, Third is 2.
    const int index = static_cast<int>(defaultButton);
    auto pick = [index](std::initializer_list<Answer> list) {
        // A default beyond the last button falls back to the first, as the
        // system's boxes do.
        return index < static_cast<int>(list.size()) ? *(list.begin() + index) : *list.begin();
    };
    // YesNoCancel with Third gives index 2, Cancel; OKCancel with Third has no index 2 and gives
    // OK. A lone OK ignores the default asked for.
    switch (buttons) {
    case Buttons::OK: return Answer::OK;
    case Buttons::OKCancel: return pick({Answer::OK, Answer::Cancel});
    case Buttons::YesNo: return pick({Answer::Yes, Answer::No});
    case Buttons::YesNoCancel: return pick({Answer::Yes, Answer::No, Answer::Cancel});
    case Buttons::RetryCancel: return pick({Answer::Retry, Answer::Cancel});
    case Buttons::AbortRetryIgnore: return pick({Answer::Abort, Answer::Retry, Answer::Ignore});
    }
    return Answer::OK;
}

Services &services()
{
    Services *s = currentServices();
    return s ? *s : qtServices();
}

Services *setServices(Services *s)
{
    Services *previous = currentServices();
    currentServices() = s;
    return previous;
}

Answer msgBox(const QString &text, Buttons buttons, Icon icon, const Title &title,
              DefaultButton defaultButton)
{
    const Hooks &h = hooks();
    if (h.isUnattended && h.isUnattended()) {
        if (h.jobLog)
            h.jobLog(text);
        return defaultAnswer(buttons, defaultButton);
    }
    return attendedMsgBox(text, buttons, icon, title, defaultButton);
}

Answer attendedMsgBox(const QString &text, Buttons buttons, Icon icon, const Title &title,
                      DefaultButton defaultButton)
{
    return services().messageBox(text, buttons, icon, title ? *title : applicationTitle(),
                                 defaultButton);
}

void beep() { services().beep(); }
void setBusyCursor(bool busy) { services().setBusyCursor(busy); }

namespace {
int busyDepth = 0;
}

BusyCursor::BusyCursor(bool on)
    : m_on(on)
{
    // Post-increment: only the guard that raises the depth from 0 turns the hourglass on. A guard
    // made with on false never changes the depth, so its destructor never lowers it.
    if (m_on && busyDepth++ == 0)
        setBusyCursor(true);
}

BusyCursor::~BusyCursor()
{
    // Three nested guards bring the depth to 3; the cursor clears only when the last destructor
    // brings it back to 0.
    if (m_on && --busyDepth == 0)
        setBusyCursor(false);
}

bool BusyCursor::active() { return busyDepth > 0; }

QString saveFileName(const SaveDialogRequest &request) { return services().saveFileName(request); }
QString inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    return services().inputBox(prompt, title, defaultText);
}
bool startProgram(const QString &path, const QStringList &arguments)
{
    return services().startProgram(path, arguments);
}
ProgramEnd runProgram(const QString &path, const QStringList &arguments)
{
    return services().runProgram(path, arguments);
}
bool openInTextViewer(const QString &path)
{
    // False here means no opener started; failures found later are told by the implementation, so
    // only the NoViewer case is told here.
    if (services().openInTextViewer(path))
        return true;
    tellFileCannotBeShown(path);
    return false;
}
void tellFileCannotBeShown(const QString &path, ShowFailure why)
{
    // The operator is told where it is, so that it can be opened some other way.
    const QFileInfo file(path);
    // Absolute even for a relative path, and written with the platform's separators.
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    QString text;
    switch (why) {
    case ShowFailure::NoViewer:
        text = QStringLiteral("The file %1 could not be shown: no program to show it could be started. It is in %2.");
        break;
    case ShowFailure::NoFile:
        text = QStringLiteral("The file %1 could not be shown: there is no such file in %2.");
        break;
    case ShowFailure::ViewerFailed:
        text = QStringLiteral("The file %1 could not be shown: the program chosen to show it reported a failure. "
                              "It is in %2.");
        break;
    }
    msgBox(text.arg(file.fileName(), folder), Buttons::OK, Icon::Exclamation);
}
QString userName() { return services().userName(); }
bool acquireInstanceLock(const QString &programDir) { return services().acquireInstanceLock(programDir); }
QString instanceLockProblem() { return services().instanceLockProblem(); }
void endProgram(int exitCode) { services().endProgram(exitCode); }

} // namespace ui
