#pragma once
// ui::Services on Qt Widgets. The application is expected to have called
// QApplication::setQuitOnLastWindowClosed(false) where it creates the
// application object: the program ends only through endProgram().

#include "platform/ui/Ui.h"

#include <memory>

class QObject;

namespace ui {

class InstanceLock;

class QtServices : public Services {
public:
    QtServices();
    ~QtServices() override;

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

    // "desc|pattern|desc|pattern" to the dialog's "desc (pattern);;..." list.
    static QStringList dialogFilters(const QString &filter);

    // The openers openInTextViewer started whose end is still watched, each a
    // QProcess child of this object (gone once it has ended).
    QObject *openers() const;

private:
    bool m_busy = false;
    std::unique_ptr<QObject> m_openers;
    std::unique_ptr<InstanceLock> m_lock;
};

} // namespace ui
