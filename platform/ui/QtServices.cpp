#include "platform/ui/QtServices.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/InstanceLock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#include <lmcons.h>
#else
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace ui {

namespace {

QWidget *dialogParent()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

QMessageBox::StandardButton toQt(Answer a)
{
    switch (a) {
    case Answer::OK: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Ignore: return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

std::vector<Answer> answersOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OK: return {Answer::OK};
    case Buttons::OKCancel: return {Answer::OK, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
    }
    return {Answer::OK};
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// Keeps a box without a Cancel answer open on Escape and on its close box.
class EscapeGuard : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel))
            return true;
        if (event->type() == QEvent::Close && !static_cast<QMessageBox *>(watched)->clickedButton()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QtServices::QtServices()
    : m_openers(std::make_unique<QObject>())
{
}

QtServices::~QtServices()
{
    // An opener still running may be showing its viewer: it is left to run,
    // not killed with this object.
    for (QProcess *opener : m_openers->findChildren<QProcess *>()) {
        if (opener->state() == QProcess::NotRunning)
            continue;
        opener->disconnect();
        opener->setParent(nullptr);
    }
}

QObject *QtServices::openers() const { return m_openers.get(); }

Answer QtServices::messageBox(const QString &text, Buttons buttons, Icon icon, const QString &title,
                              DefaultButton defaultButton)
{
    // The platform shows the program's file name for an empty window title; a
    // blank keeps the title bar empty, as asked.
    const QString shownTitle = title.isEmpty() ? QStringLiteral(" ") : title;
    QMessageBox box(toQt(icon), shownTitle, text, QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("MessageBox"));
    const std::vector<Answer> answers = answersOf(buttons);
    std::vector<QPushButton *> pushButtons;
    for (Answer a : answers)
        pushButtons.push_back(box.addButton(toQt(a)));
    const Answer def = defaultAnswer(buttons, defaultButton);
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i] == def)
            box.setDefaultButton(pushButtons[i]);
    // Esc and the close box answer Cancel where there is one, and OK where
    // it stands alone. A box without either (Yes/No, Abort/Retry/Ignore)
    // waits for a button: Qt would take No or Abort for Escape, and one stray
    // key would then answer a question nobody read.
    QAbstractButton *escape = nullptr;
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i] == Answer::Cancel || answers.size() == 1)
            escape = pushButtons[i];
    // Its own sizing allows for a narrower title than a window manager draws.
    fitTitle(&box);
    EscapeGuard guard;
    if (escape)
        box.setEscapeButton(escape);
    else
        box.installEventFilter(&guard);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (size_t i = 0; i < answers.size(); ++i)
        if (clicked == pushButtons[i])
            return answers[i];
    return def;
}

void QtServices::beep() { QApplication::beep(); }

void QtServices::setBusyCursor(bool busy)
{
    if (busy == m_busy)
        return;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    m_busy = busy;
}

QStringList QtServices::dialogFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The dialog reads the patterns from the parentheses; a description
        // that already ends with them is shown as it stands.
        const QString description = parts[i].trimmed();
        const QString inParentheses = QLatin1Char('(') + patterns + QLatin1Char(')');
        result << (description.endsWith(inParentheses) ? description
                                                       : description + QLatin1Char(' ') + inParentheses);
    }
    return result;
}

QString QtServices::saveFileName(const SaveDialogRequest &request)
{
    QFileDialog dialog(dialogParent(), request.title, request.initialFolder);
    dialog.setObjectName(QStringLiteral("SaveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = dialogFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = request.filterIndex - 1;
        if (index >= 0 && index < filters.size())
            dialog.selectNameFilter(filters[index]);
    }
    if (!request.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.defaultName.isEmpty())
        dialog.selectFile(request.defaultName);
    // The detail list starts its columns at widths guessed for other dates
    // and types than the desktop writes: each but the name (which the
    // operator widens at will) follows what it shows.
    if (auto *files = dialog.findChild<QTreeView *>())
        for (int c = 1; c < files->header()->count(); ++c)
            files->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // No smaller than it opens: its lists and boxes stay readable.
    dialog.setMinimumSize(dialog.sizeHint());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtServices::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    QInputDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

bool QtServices::startProgram(const QString &path, const QStringList &arguments)
{
    return QProcess::startDetached(path, arguments, QFileInfo(path).absolutePath());
}

ProgramEnd QtServices::runProgram(const QString &path, const QStringList &arguments)
{
    ProgramEnd end;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    process.start(path, arguments);
    if (!process.waitForStarted(-1))
        return end;
    end.started = true;
    // Blocks without running the event loop until the program has ended.
    process.waitForFinished(-1);
    end.crashed = process.exitStatus() != QProcess::NormalExit;
    end.exitCode = end.crashed ? 0 : process.exitCode();
    return end;
}

bool QtServices::openInTextViewer(const QString &path)
{
#ifdef Q_OS_WIN
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#else
    // The desktop's opener hands the file to a viewer and ends, or ends at once
    // with a failure when it finds none. Its end is watched, never waited for:
    // it may also stay while its viewer runs, which is a success.
    auto *opener = new QProcess(m_openers.get());
    // Its output, and its viewer's, goes where ours goes: a pipe the viewer
    // kept would break once this process object is gone.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->start(QStringLiteral("xdg-open"), {QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())});
    // Only until the program runs (or cannot be run), not until it ends.
    if (!opener->waitForStarted(-1)) {
        delete opener;
        return false;
    }
    QObject::connect(opener, &QProcess::finished, opener, [opener, path](int exitCode, QProcess::ExitStatus status) {
        // The opener's statuses: 2 no such file, 3 no program to show it,
        // 4 the program it chose failed (at once, or when it ended after
        // showing the file: the opener cannot tell which).
        if (status != QProcess::NormalExit)
            tellFileCannotBeShown(path, ShowFailure::ViewerFailed);
        else if (exitCode == 2)
            tellFileCannotBeShown(path, ShowFailure::NoFile);
        else if (exitCode == 3)
            tellFileCannotBeShown(path, ShowFailure::NoViewer);
        else if (exitCode != 0)
            tellFileCannotBeShown(path, ShowFailure::ViewerFailed);
        opener->deleteLater();
    });
    return true;
#endif
}

QString QtServices::userName()
{
#ifdef Q_OS_WIN
    wchar_t buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(buffer, &size))
        return QString();
    return QString::fromWCharArray(buffer);
#else
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd pwd{};
    passwd *result = nullptr;
    if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &result) != 0 || !result
        || !result->pw_name)
        return QString();
    return QString::fromLocal8Bit(result->pw_name);
#endif
}

bool QtServices::acquireInstanceLock(const QString &programDir)
{
    if (!m_lock || m_lock->lockFilePath() != InstanceLock::lockFilePathFor(programDir))
        m_lock = std::make_unique<InstanceLock>(programDir);
    return m_lock->tryLock();
}

QString QtServices::instanceLockProblem()
{
    return m_lock ? m_lock->problem() : QString();
}

void QtServices::endProgram(int exitCode)
{
    if (m_lock)
        m_lock->unlock();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread()->loopLevel() > 0) {
        if (auto *gui = qobject_cast<QApplication *>(app))
            gui->closeAllWindows();
        QCoreApplication::exit(exitCode);
        return;
    }
    // No event loop yet (the start-up): nothing is open that needs closing.
    std::exit(exitCode);
}

} // namespace ui
