#pragma once
// The "Download Transactions" window: opens the link when it loads, runs the
// transaction download conversation on "Begin Transfer" (or once, unattended,
// when the job scheduler switched Timer1 on), and closes the link and purges
// old Events rows when it unloads. While a conversation runs, Cancel (also
// Escape and the close box) is the one control that works: it ends the
// conversation, with what was received kept.

#include "download/TransDownload.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;

namespace ui {
class LineFeed;
}

class frmDownloadTrans : public QDialog, public TransDownloadView
{
    Q_OBJECT

public:
    // The window, loaded (Form_Load run, the link opened) on first use.
    static frmDownloadTrans &instance();
    static frmDownloadTrans *loadedInstance();
    // Shows the window modally (loading it first when needed) and unloads it
    // once it has closed.
    static void ShowModal(QWidget *owner = nullptr);
    // Destroys a loaded window without showing it again.
    static void Unload();

    ~frmDownloadTrans() override;

    // ---- Controls.
    QListWidget *List1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *Command1 = nullptr;   // "Begin Transfer"
    QPushButton *Command2 = nullptr;   // "Clear Window"
    QPushButton *cmdFinished = nullptr;
    QPushButton *cmdCancel = nullptr;  // "Cancel": enabled only while a conversation runs
    QCheckBox *chkHangup = nullptr;
    QTimer *Timer1 = nullptr;          // the unattended start, 500 ms
    QMenuBar *menuBar = nullptr;
    QMenu *mnuOptions = nullptr;
    QAction *mnuDetails = nullptr;
    QAction *mnuDloadAll = nullptr;
    QAction *mnuTransLimit = nullptr;

    // ---- Handlers.
    void Command1_Click();
    void Command2_Click();
    void CmdFinished_Click();
    void cmdCancel_Click();
    void mnuDetails_Click();
    void mnuDloadAll_Click();
    void Timer1_Timer();
    void Bad_Transaction();

    // The outcome of the last conversation.
    const TransDownloadResult &lastResult() const { return m_lastResult; }
    bool conversationRunning() const;

    // ---- TransDownloadView.
    bool showCommDetails() const override;
    bool downloadAll() const override;
    bool hangupWhenFinished() const override;
    void setHangupWhenFinished(bool checked) override;
    void setStatus(const QString &text) override;
    void addLine(const QString &text, bool select) override;
    void setAcceptingInput(bool accepting) override;
    bool cancelRequested() const override { return m_cancelRequested; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    explicit frmDownloadTrans(QWidget *parent = nullptr);
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    bool m_cancelRequested = false;
    bool m_unloaded = false;
    bool m_modal = false;
    bool m_inputWasEnabled[5] = {};
    TransDownloadResult m_lastResult;
    ui::LineFeed *m_lines = nullptr;
};
