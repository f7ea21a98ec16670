#pragma once
// The logon window, in one of three modes chosen by LogonSetMode and
// LogonDeleteMode before it opens: logon (neither), set a user's identifier and
// password (LogonSetMode), delete a user (LogonDeleteMode). While it is open
// the main window's working menus and toolbar are locked. While LogonPending
// is set, closing it without a successful logon ends the program.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class frmLogon : public QDialog
{
    Q_OBJECT

public:
    // Locks (true) or unlocks (false) the owner's menus and toolbar.
    using LockMenus = std::function<void(bool)>;

    // Loads the window (Form_Load) over `owner`, whose icon it takes.
    frmLogon(QWidget *owner, LockMenus lockMenus);
    ~frmLogon() override;

    // Opens a fresh window modally over `owner` and returns when it has closed.
    static void ShowModal(QWidget *owner, LockMenus lockMenus);

    QLabel *lblUserID = nullptr;
    QLineEdit *txtUserID = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLabel *lblConfirmPassword = nullptr;
    QLineEdit *txtNewPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdFinished = nullptr;

    // ---- Event handlers.
    void Form_Load();
    void Form_Unload();
    void cmdOK_Click();
    void CmdFinished_Click();
    void txtUserid_GotFocus();
    void txtUserid_KeyDown(int key);
    void txtPassword_GotFocus();
    void txtPassword_KeyDown(int key);
    // False when the character is refused (a blank, with a beep).
    bool txtPassword_KeyPress(QChar c);
    void txtNewPassword_GotFocus();
    void txtNewPassword_KeyDown(int key);
    bool txtNewPassword_KeyPress(QChar c);

    // Whether the window has closed (its result() then tells OK from Cancel).
    bool closed() const { return m_closed; }

public slots:
    // Esc presses Cancel.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void okSetUser();
    void okLogonOrDelete();
    void finish();
    void unload(int result);
    void sendTab();
    bool refuseBlank(QChar c);

    LockMenus m_lockMenus;
    bool m_closed = false;
    bool m_programEnded = false;
};
