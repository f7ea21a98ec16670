#pragma once
// Scripted stand-in for ui::Services. Records every box, beep, cursor change,
// dialog, started program, opened file and end of the program, and answers
// from the queues a test filled. An empty queue gives the default answer (the
// box's default button, "" for dialogs), and the record says so.

#include "platform/ui/Ui.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class InstanceLock;

class FakeServices : public Services {
public:
    struct Box {
        QString text;
        Buttons buttons = Buttons::OK;
        Icon icon = Icon::None;
        QString title;
        DefaultButton defaultButton = DefaultButton::First;
        Answer answer = Answer::OK;
        bool queued = false;   // the answer came from the queue, not the default
    };
    struct StartedProgram {
        QString path;
        QStringList arguments;
        bool wait = false;   // runProgram: waited for
    };
    struct InputRequest {
        QString prompt;
        QString title;
        QString defaultText;
    };

    // ---- Script
    void queueAnswer(Answer answer) { answers.push_back(answer); }
    void queueSaveFileName(const QString &path) { saveFileNames.push_back(path); }
    void queueInputText(const QString &text) { inputTexts.push_back(text); }
    std::deque<Answer> answers;
    std::deque<QString> saveFileNames;
    std::deque<QString> inputTexts;
    bool startSucceeds = true;        // startProgram's result, and whether runProgram starts
    ProgramEnd runEnd{true, false, 0}; // how a program that runProgram started ends
    bool openSucceeds = true;         // openInTextViewer's result
    bool otherInstanceRunning = false; // acquireInstanceLock then fails
    bool realInstanceLock = false;     // acquireInstanceLock takes the folder's real lock
    QString lockProblem;               // what instanceLockProblem then says
    QString userNameValue;            // what userName() gives
    // Runs while a message box is up, before it is answered (what other
    // work the event loop of a real box would let through).
    std::function<void(const QString &text)> whileBoxShown;

    // ---- Record
    std::vector<Box> boxes;
    int beeps = 0;
    bool busy = false;                // the cursor now
    std::vector<bool> cursorChanges;  // every setBusyCursor call, in order
    std::vector<SaveDialogRequest> saveDialogs;
    std::vector<InputRequest> inputBoxes;
    std::vector<StartedProgram> programs;
    QStringList openedFiles;
    QStringList lockedFolders;        // acquireInstanceLock calls
    std::vector<int> endCalls;        // exit codes of endProgram calls
    // Every call in order: "box <text>", "beep", "cursor busy", "cursor normal",
    // "save", "input", "start <path>" (also for runProgram), "open <path>", "lock", "end".
    QStringList calls;

    bool ended() const { return !endCalls.empty(); }
    // The texts of the boxes shown, in order.
    QStringList boxTexts() const;
    // Forget everything recorded and queued; the settings stay.
    void clear();

    Answer messageBox(const QString &text, Buttons buttons, Icon icon, const QString &title,
                      DefaultButton defaultButton) override;
    void beep() override;
    void setBusyCursor(bool busy) override;
    QString saveFileName(const SaveDialogRequest &request) override;
    QString inputBox(const QString &prompt, const QString &title,
                     const QString &defaultText) override;
    bool startProgram(const QString &path, const QStringList &arguments) override;
    ProgramEnd runProgram(const QString &path, const QStringList &arguments) override;
    bool openInTextViewer(const QString &path) override;
    QString userName() override;
    bool acquireInstanceLock(const QString &programDir) override;
    QString instanceLockProblem() override;
    void endProgram(int exitCode) override;

private:
    std::shared_ptr<InstanceLock> m_lock;  // realInstanceLock's
};

// Installs a FakeServices for the life of this object and restores the
// previous services afterwards.
class ScopedFakeServices {
public:
    ScopedFakeServices() : m_previous(setServices(&fake)) {}
    ~ScopedFakeServices() { setServices(m_previous); }
    ScopedFakeServices(const ScopedFakeServices &) = delete;
    ScopedFakeServices &operator=(const ScopedFakeServices &) = delete;
    FakeServices fake;

private:
    Services *m_previous;
};

} // namespace ui
