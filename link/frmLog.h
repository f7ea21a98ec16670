#pragma once
// "Diagnostic Log": the raw character stream of the site network, line by
// line, with the capture of those lines into comm.log. Opened by the monitor
// window, which it disables while it is open.

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class QPushButton;

// A fixed dialog; Escape closes it as its close box does.
class frmLog : public QDialog
{
    Q_OBJECT

public:
    // monitor: the window to enable again when this one closes.
    explicit frmLog(QWidget *monitor, QWidget *parent = nullptr);
    ~frmLog() override;
    void reject() override { close(); }

    // The text of the box, line ends as CR LF.
    QString text() const { return m_text; }
    // Appends to the box (the raw reader's characters, the capture notes).
    void appendText(const QString &more);

    // Keeps the newest line of the box in view.
    static void RollScroll(QPlainTextEdit *Text1);

    // ---- Event handlers.
    void Form_Load();
    void Form_Unload();
    void cmdCapture_Click();
    void cmdStop_Click();
    void CmdFinished_Click();
    void diagnostics_Change();

    // ---- Controls.
    QPlainTextEdit *diagnostics = nullptr;
    QPushButton *cmdCapture = nullptr;
    QPushButton *cmdStop = nullptr;
    QPushButton *cmdFinished = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_monitor;
    QString m_text;
    bool m_unloaded = false;
};
