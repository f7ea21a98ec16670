#pragma once
// "Diagnostic": the passive network monitor. It holds the link open, listens
// to every frame on the site network without answering, shows each good
// frame's payload in the box of its station and counts what it receives.
// "View Comm Buffer" switches to the raw character stream in frmLog.

#include "link/frmLog.h"

#include <QDialog>
#include <QPointer>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;


// A fixed dialog; Escape closes it as its close box does.
class frmDiagnostic : public QDialog
{
    Q_OBJECT

public:
    // mainWindow: hidden while the monitor is open, shown again when it closes.
    explicit frmDiagnostic(QWidget *mainWindow, QWidget *parent = nullptr);
    ~frmDiagnostic() override;
    void reject() override { close(); }

    // Loads the monitor (which opens the link) and shows it modelessly; the
    // window deletes itself once closed and its loop has ended.
    static frmDiagnostic *ShowMonitor(QWidget *mainWindow);

    // The monitor loop: runs until the monitor closes, one frame (or, in raw
    // mode, one line) per step. A line that goes away is told; a direct line
    // is opened again as soon as it can be, and the loop goes on. A second
    // call while it runs does nothing.
    void MonitorNetwork();
    // One raw line into the log window: 0 a complete line, -1 silence or error.
    int16_t PutLog();

    bool monitorRunning() const;
    frmLog *logWindow() const { return m_log; }

    // ---- Event handlers.
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void Command1_Click();   // Clear All Windows
    void Command2_Click();   // Finished
    void Command3_Click();   // View Comm Buffer
    void Text_Terminal_Click();

    // ---- Controls.
    QLabel *Label1 = nullptr;
    QLineEdit *Text_PC = nullptr;
    QLineEdit *Text_JournalPrinter = nullptr;
    QLineEdit *Text_Receipt = nullptr;
    QLineEdit *Text_PhoneAdapter = nullptr;
    QLineEdit *Text_Slave1 = nullptr;
    QLineEdit *Text_Terminal = nullptr;
    QLineEdit *Text1 = nullptr;   // # of Packets
    QLineEdit *Text2 = nullptr;   // # of Errors
    QLineEdit *Text3 = nullptr;   // % Errors
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What an activation does before the loop runs.
    void activated();
    // Whether there is a line to listen to (see MonitorNetwork).
    bool lineUp();
    QLineEdit *stationBox(int address) const;
    void setTerminalColor(Qt::GlobalColor color);
    void closeLogWindow();
    void showMainWindow();
    // The steps of MonitorNetwork.
    void listen();
    // The site's row changed under the monitor: the line is let go, and the
    // loop does not start again.
    void stopForTheSite();

    QPointer<QWidget> m_mainWindow;
    QPointer<frmLog> m_log;
    bool m_unloaded = false;
    bool m_siteRefused = false;
    bool m_deleteOnClose = false;      // shown by ShowMonitor: owns itself
};
