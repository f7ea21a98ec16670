/*
 * Implements ui::Services for tests by recording each call twice: once in its own record (boxes,
 * programs, saveDialogs, ...) and once as a line in the ordered calls list. Answers come from the
 * front of the queues a test filled (answers, saveFileNames, inputTexts), or from the setting
 * fields such as startSucceeds. An empty queue falls back to a default: the box's default answer,
 * or an empty string for the file and input dialogs. clear() empties the records and queues but
 * keeps the settings.
 */
#include "platform/ui/FakeServices.h"
#include "platform/ui/InstanceLock.h"

namespace ui {

QStringList FakeServices::boxTexts() const
{
    QStringList texts;
    for (const Box &b : boxes)
        texts << b.text;
    return texts;
}

void FakeServices::clear()
{
    answers.clear();
    saveFileNames.clear();
    inputTexts.clear();
    boxes.clear();
    beeps = 0;
    cursorChanges.clear();
    saveDialogs.clear();
    inputBoxes.clear();
    programs.clear();
    openedFiles.clear();
    lockedFolders.clear();
    endCalls.clear();
    calls.clear();
}

Answer FakeServices::messageBox(const QString &text, Buttons buttons, Icon icon,
                                const QString &title, DefaultButton defaultButton)
{
    // The box starts with the default answer for its buttons and default button, marked not
    // queued; a queued answer replaces it and sets queued.
    Box box{text, buttons, icon, title, defaultButton, defaultAnswer(buttons, defaultButton), false};
    if (!answers.empty()) {
        box.answer = answers.front();
        box.queued = true;
        answers.pop_front();
    }
    boxes.push_back(box);
    calls << QStringLiteral("box ") + text;
    // The hook runs after the box is recorded in boxes and calls, so a callback already sees it
    // there, and before the answer is returned.
    if (whileBoxShown)
        whileBoxShown(text);
    return box.answer;
}

void FakeServices::beep()
{
    ++beeps;
    calls << QStringLiteral("beep");
}

void FakeServices::setBusyCursor(bool b)
{
    busy = b;
    // busy keeps only the latest state; cursorChanges keeps every call, repeats of the same state
    // included.
    cursorChanges.push_back(b);
    calls << (b ? QStringLiteral("cursor busy") : QStringLiteral("cursor normal"));
}

QString FakeServices::saveFileName(const SaveDialogRequest &request)
{
    saveDialogs.push_back(request);
    calls << QStringLiteral("save");
    if (saveFileNames.empty())
        return QString();
    QString path = saveFileNames.front();
    saveFileNames.pop_front();
    return path;
}

QString FakeServices::inputBox(const QString &prompt, const QString &title,
                               const QString &defaultText)
{
    inputBoxes.push_back({prompt, title, defaultText});
    calls << QStringLiteral("input");
    if (inputTexts.empty())
        return QString();
    QString text = inputTexts.front();
    inputTexts.pop_front();
    return text;
}

bool FakeServices::startProgram(const QString &path, const QStringList &arguments)
{
    programs.push_back({path, arguments, false});
    calls << QStringLiteral("start ") + path;
    return startSucceeds;
}

ProgramEnd FakeServices::runProgram(const QString &path, const QStringList &arguments)
{
    // runProgram shares the "start <path>" line with startProgram in calls; only wait in programs
    // tells them apart.
    programs.push_back({path, arguments, true});
    calls << QStringLiteral("start ") + path;
    // With startSucceeds false, the caller gets a default-constructed ProgramEnd, not runEnd.
    return startSucceeds ? runEnd : ProgramEnd{};
}

bool FakeServices::openInTextViewer(const QString &path)
{
    openedFiles << path;
    calls << QStringLiteral("open ") + path;
    return openSucceeds;
}

QString FakeServices::userName() { return userNameValue; }

bool FakeServices::acquireInstanceLock(const QString &programDir)
{
    lockedFolders << programDir;
    calls << QStringLiteral("lock");
    if (realInstanceLock) {
        // A new InstanceLock is made only when there is none or its lock file differs from the one
        // for programDir, so repeated calls for one folder reuse one lock and whatever it already
        // holds.
        if (!m_lock || m_lock->lockFilePath() != InstanceLock::lockFilePathFor(programDir))
            m_lock = std::make_shared<InstanceLock>(programDir);
        return m_lock->tryLock();
    }
    return !otherInstanceRunning;
}

QString FakeServices::instanceLockProblem()
{
    // The real lock's problem is used only when realInstanceLock is set and a lock was made;
    // otherwise the scripted lockProblem is returned.
    return realInstanceLock && m_lock ? m_lock->problem() : lockProblem;
}

void FakeServices::endProgram(int exitCode)
{
    endCalls.push_back(exitCode);
    calls << QStringLiteral("end");
}

} // namespace ui
