/*
 * Runs the logon window in one of three modes set by the shared flags. In logon and delete modes
 * OK looks up the Users row. In set mode OK stores the row. A found row ends in finish, which
 * unlocks the menus, clears LogonPending and closes the window as accepted. Cancel and Esc go
 * through CmdFinished_Click, and the close box runs only unload. Every path closes through unload,
 * which m_closed limits to one run. m_programEnded keeps ui::endProgram from being called twice.
 */
#include "logon/frmLogon.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "logon/Users.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Matches the 50-character UserID and Password columns of the Users table.
constexpr int kMaxLength = 50;

const QString kSetPasswordTitle = QStringLiteral("Set New Password");

// Shared by the password box and the confirmation box.
QLineEdit *passwordBox(QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setMaxLength(kMaxLength);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    // Blanks never get in, not even pasted.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^ ]*")), box));
    return box;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Each OK opens the file anew from the program folder.
db::Database openSiteConfig()
{
    return db::Database::open(files::programPath(QStringLiteral("siteconfig.mdb")));
}

void reportDbError(const db::Error &e)
{
    // Shows the database error's description, then a blank, then its number.
    ui::msgBox(e.description() + QStringLiteral(" ") + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Critical);
}

void reportPasswordError(const PasswordError &e)
{
    ui::msgBox(QString::fromUtf8(e.what()), ui::Buttons::OK, ui::Icon::Critical);
}

} // namespace

frmLogon::frmLogon(QWidget *owner, LockMenus lockMenus)
    : QDialog(owner)
    , m_lockMenus(std::move(lockMenus))
{
    setObjectName(QStringLiteral("frmLogon"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    lblUserID = new QLabel(QStringLiteral("&User ID:"), this);
    txtUserID = new QLineEdit(this);
    txtUserID->setObjectName(QStringLiteral("txtUserID"));
    txtUserID->setMaxLength(kMaxLength);
    lblUserID->setBuddy(txtUserID);

    lblPassword = new QLabel(QStringLiteral("&Password:"), this);
    txtPassword = passwordBox(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    lblPassword->setBuddy(txtPassword);

    lblConfirmPassword = new QLabel(QStringLiteral("&Confirm New Password:"), this);
    txtNewPassword = passwordBox(this);
    txtNewPassword->setObjectName(QStringLiteral("txtNewPassword"));
    lblConfirmPassword->setBuddy(txtNewPassword);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    // Enter in the three boxes is taken by the event filter, so the default button is reached by
    // Enter only when focus is elsewhere.
    cmdOK->setAutoDefault(false);
    cmdFinished = new QPushButton(QStringLiteral("Cancel"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    cmdFinished->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->addWidget(lblUserID, 0, 0);
    fields->addWidget(txtUserID, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(txtPassword, 1, 1);
    fields->addWidget(lblConfirmPassword, 2, 0);
    fields->addWidget(txtNewPassword, 2, 1);
    for (QLineEdit *box : {txtUserID, txtPassword, txtNewPassword})
        ui::fitLength(box, kMaxLength);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdFinished);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Tab order: the three boxes, then the buttons.
    setTabOrder(txtUserID, txtPassword);
    setTabOrder(txtPassword, txtNewPassword);
    setTabOrder(txtNewPassword, cmdOK);
    setTabOrder(cmdOK, cmdFinished);

    for (QLineEdit *box : {txtUserID, txtPassword, txtNewPassword})
        box->installEventFilter(this);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogon::cmdOK_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmLogon::CmdFinished_Click);

    // Runs before sizing, so the hidden confirmation row does not count toward the fixed size.
    Form_Load();

    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    // Centred only after the size is fixed, so the centring uses the final size.
    if (owner)
        CenterOverForm(owner, this);
    else
        CenterOnScreen(this);
}

frmLogon::~frmLogon() = default;

void frmLogon::ShowModal(QWidget *owner, LockMenus lockMenus)
{
    frmLogon form(owner, std::move(lockMenus));
    form.exec();
}

// ------------------------------------------------------------------ load and unload

void frmLogon::Form_Load()
{
    // Runs inside the constructor, so the parent is the owner given there.
    if (parentWidget())
        setWindowIcon(parentWidget()->windowIcon());

    // Both flags set is the only case that skips the lock and the Windows user name. With neither
    // flag set, the lock is taken and the name is filled in.
    if (!(LogonSetMode && LogonDeleteMode)) {
        if (m_lockMenus)
            m_lockMenus(true);
        txtUserID->setText(GetWindowsUserName());
    }

    // Set mode wins when both flags are set.
    if (LogonSetMode) {
        lblPassword->setText(QStringLiteral("New &Password:"));
        setWindowTitle(QStringLiteral("&Set New UserID/Password"));
    } else if (LogonDeleteMode) {
        setWindowTitle(QStringLiteral("Delete UserID/Password"));
    } else {
        setWindowTitle(QStringLiteral("Logon Information"));
    }
    lblConfirmPassword->setVisible(LogonSetMode);
    txtNewPassword->setVisible(LogonSetMode);
    cmdFinished->setText(QStringLiteral("Cancel"));
}

void frmLogon::Form_Unload()
{
    // In logon mode the menus stay locked here; finish unlocks them on success.
    if ((LogonDeleteMode || LogonSetMode) && m_lockMenus)
        m_lockMenus(false);
    // finish clears LogonPending before it closes the window, so only a close without a successful
    // logon ends the program here.
    if (LogonPending) {
        // Set before ending, so CmdFinished_Click, which runs after unload, does not end the
        // program a second time.
        m_programEnded = true;
        ui::endProgram(0);
    }
}

// Closes the window once, whichever way it is closed.
void frmLogon::unload(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    Form_Unload();
    // Form_Unload runs before done, so the lock and the program end are handled before exec
    // returns.
    done(result);
}

void frmLogon::closeEvent(QCloseEvent *event)
{
    // The close box: only the unload runs, not Cancel's handler.
    unload(QDialog::Rejected);
    event->accept();
}

void frmLogon::reject()
{
    CmdFinished_Click();
}

// ------------------------------------------------------------------ buttons

void frmLogon::CmdFinished_Click()
{
    // In logon mode Cancel ends the program even when LogonPending is clear. The close box ends it
    // only while LogonPending is set.
    unload(QDialog::Rejected);
    if (LogonSetMode || LogonDeleteMode) {
        if (m_lockMenus)
            m_lockMenus(false);
    } else if (!m_programEnded) {
        m_programEnded = true;
        ui::endProgram(0);
    }
}

void frmLogon::cmdOK_Click()
{
    // Enter in the password box can reach OK after the window has already closed.
    if (m_closed)
        return;
    if (LogonSetMode)
        okSetUser();
    else
        okLogonOrDelete();
}

void frmLogon::okSetUser()
{
    if (vb::Trim(txtPassword->text()).isEmpty()) {
        ui::msgBox(QStringLiteral("New Password MUST be Entered"), ui::Buttons::OK, ui::Icon::Critical,
                   kSetPasswordTitle);
        txtPassword->setFocus();
        return;
    }
    // Trimmed and upper-cased on both sides, the same way passwords are compared when stored, so "
    // abc" and "ABC" match.
    if (vb::UCase(vb::Trim(txtNewPassword->text())) != vb::UCase(vb::Trim(txtPassword->text()))) {
        ui::msgBox(QStringLiteral("New Password and Retyped Password Do Not Match"), ui::Buttons::OK,
                   ui::Icon::Critical, kSetPasswordTitle);
        txtNewPassword->setFocus();
        return;
    }

    // The mode ends only once the user is stored: after a failed save the window
    // stays in its mode, and Cancel does not take it for a logon.
    try {
        db::Database siteconfig = openSiteConfig();
        db::Recordset users = siteconfig.openTable(QStringLiteral("Users"));
        // Passed untrimmed: SetUserPassword trims the identifier itself.
        SetUserPassword(users, txtUserID->text(), txtPassword->text(), NoLogonMarker());
    } catch (const db::Error &e) {
        reportDbError(e);
        return;
    } catch (const PasswordError &e) {
        reportPasswordError(e);
        return;
    }
    LogonSetMode = false;
    finish();
}

void frmLogon::okLogonOrDelete()
{
    // Trimmed once, so the lookup and the rehash use the same text.
    const QString password = vb::Trim(txtPassword->text());
    try {
        db::Database siteconfig = openSiteConfig();
        db::Recordset users = siteconfig.openTable(QStringLiteral("Users"));
        if (!FindLogonRow(users, vb::Trim(txtUserID->text()), password)) {
            // Closed before the message, so the file is not held open while the operator reads it.
            users.close();
            siteconfig.close();
            ui::msgBox(QStringLiteral("Incorrect UserId and Password Record Not Found!- Please Retry"),
                       ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK_ Logon"));
            ui::beep();
            ui::beep();
            txtUserID->setFocus();
            return;
        }

        bool keepsRow = true;
        if (LogonDeleteMode) {
            // Another user must be left when the row goes: asked of the file
            // inside the delete, not of the rows read before it.
            if (db::deleteRowKeeping(siteconfig, QStringLiteral("Users"), users.bookmark(), 1)
                == db::RowDelete::TooFewLeft) {
                ui::beep();
                ui::msgBox(QStringLiteral("This Is The Last UserId/Password - May Not Be Deleted"), ui::Buttons::OK,
                           ui::Icon::Critical, QStringLiteral("Delete UserID/PassWord"));
            } else {
                // A deleted row is not rehashed.
                keepsRow = false;
            }
        }
        if (keepsRow) {
            // A row still in the old plain form is hashed now. The operator has
            // proved the password; a file that cannot take the change does not
            // stop the logon, and the next one tries again.
            try {
                RehashPlainPassword(users, password, NoLogonMarker());
            } catch (const db::Error &) {
            } catch (const PasswordError &) {
            }
        }
    } catch (const db::Error &e) {
        reportDbError(e);
        return;
    }
    // Also reached when the last user's delete was refused, so that window still closes as
    // accepted.
    finish();
}

void frmLogon::finish()
{
    if (m_lockMenus)
        m_lockMenus(false);
    // Cleared before unload, so Form_Unload does not end the program after a good logon.
    LogonPending = false;
    unload(QDialog::Accepted);
}

// ------------------------------------------------------------------ focus and keys

void frmLogon::sendTab()
{
    // Follows the tab order set in the constructor.
    focusNextPrevChild(true);
}

bool frmLogon::refuseBlank(QChar c)
{
    // Only the blank is refused. The validator already keeps blanks out, and this step adds the
    // beep.
    if (c != QLatin1Char(' '))
        return true;
    ui::beep();
    return false;
}

void frmLogon::txtUserid_GotFocus()
{
    txtUserID->selectAll();
}

void frmLogon::txtUserid_KeyDown(int key)
{
    if (isEnter(key))
        sendTab();
}

void frmLogon::txtPassword_GotFocus()
{
    txtPassword->selectAll();
}

void frmLogon::txtPassword_KeyDown(int key)
{
    if (!isEnter(key))
        return;
    // In logon and delete modes Enter in the password box presses OK. In set mode it only moves to
    // the confirmation box.
    if (!LogonSetMode)
        cmdOK_Click();
    sendTab();
}

bool frmLogon::txtPassword_KeyPress(QChar c)
{
    return refuseBlank(c);
}

void frmLogon::txtNewPassword_GotFocus()
{
    txtNewPassword->selectAll();
}

void frmLogon::txtNewPassword_KeyDown(int key)
{
    if (!isEnter(key))
        return;
    // In set mode, Enter in the confirmation box is the one that saves.
    if (LogonSetMode)
        cmdOK_Click();
    else
        sendTab();
}

bool frmLogon::txtNewPassword_KeyPress(QChar c)
{
    return refuseBlank(c);
}

bool frmLogon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == txtUserID)
            txtUserid_GotFocus();
        else if (watched == txtPassword)
            txtPassword_GotFocus();
        else if (watched == txtNewPassword)
            txtNewPassword_GotFocus();
        // Returning false lets the box still take the focus.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    if (isEnter(key->key())) {
        // Enter is the boxes' own: it never reaches the default button.
        if (watched == txtUserID)
            txtUserid_KeyDown(key->key());
        else if (watched == txtPassword)
            txtPassword_KeyDown(key->key());
        else if (watched == txtNewPassword)
            txtNewPassword_KeyDown(key->key());
        // Consumed, so the key does nothing more.
        return true;
    }
    const QString text = key->text();
    // Keys without exactly one character of text, such as arrows, pass through unchecked.
    if (text.size() == 1) {
        if (watched == txtPassword && !txtPassword_KeyPress(text.front()))
            return true;
        if (watched == txtNewPassword && !txtNewPassword_KeyPress(text.front()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
