#pragma once
// "Set Date and Time": the operator types a date and a time and sends them to
// the current site's unit; the window also runs the PC's own clock.

#include <QDateTime>
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

namespace ui {
class MaskedEdit;
}

// A fixed dialog; Escape closes it as its close box does. During the send,
// Cancel, Escape and the close box end the send, and the window closes after it.
class frmSetDateTime : public QDialog {
    Q_OBJECT
public:
    explicit frmSetDateTime(QWidget *parent = nullptr);
    void reject() override { close(); }

    // Fills the date and time record from the boxes and sends it; the result of
    // the send.
    bool Send_Date_Time();

    void cmdTransmit_Click();
    void cmdFinished_Click();
    void Timer1_Timer();

    // The PC's date and time as the clock reads them (tests set a fixed one).
    static std::function<QDateTime()> &clockSource();

    QLabel *Label1 = nullptr;
    ui::MaskedEdit *mebDate = nullptr;
    QLabel *Label2 = nullptr;
    ui::MaskedEdit *mebTime = nullptr;
    QPushButton *cmdTransmit = nullptr;
    QPushButton *cmdFinished = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel1 = nullptr;   // the PC's date
    QLabel *StatusPanel2 = nullptr;   // the PC's time
    QTimer *Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_cancelRequested = false;   // Cancel (or the close box) during the send
};

// The configuration editor's "Transmit Date and Time to ZEK": the window shown
// modelessly (it deletes itself when closed), the editor disabled until then.
frmSetDateTime *ShowSetDateTime();
