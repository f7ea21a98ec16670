#pragma once
// The About box: the program's title, version and revision, and a button that
// starts the system-information program. Opening it closes the serial line.

#include <QDialog>
#include <QtGlobal>
#include <functional>

class QLabel;
class QPushButton;

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    // Locks (true) or unlocks (false) the owner's menus and toolbar buttons
    // that reach the line while the box loads.
    using LockMenus = std::function<void(bool)>;

    // The registry root the system-information program is looked up under.
    static constexpr quint32 kLocalMachine = 0x80000002u;

    // Loads the box (Form_Load), which closes the serial line.
    frmAbout(QWidget *owner, LockMenus lockMenus);
    ~frmAbout() override;

    // Opens a fresh box modally over `owner` and returns when it has closed.
    static void ShowModal(QWidget *owner, LockMenus lockMenus);

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblRevision = nullptr;
    QLabel *lblBuild = nullptr;  // which build runs: its commit, or the day it was built
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();

    // Starts the system-information program the registry names; tells the
    // operator when there is none or it does not start.
    void StartSysInfo();

    // Reads the text value `SubKeyRef` of the key `KeyName` under `KeyRoot` into
    // `KeyVal` (without a terminating NUL). False, and `KeyVal` empty, when the
    // key or the value cannot be read; always so where there is no registry.
    virtual bool GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

private:
    LockMenus m_lockMenus;
};
