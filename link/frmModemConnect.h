#pragma once
// "Modem Connect": the window that dials a modem site. OpenLink shows it
// modally; it dials by itself once shown, lists each step, records the outcome
// in ModemLinkUp and closes itself.

#include <QDialog>

class QGroupBox;
class QListWidget;
class QPushButton;

class frmModemConnect : public QDialog
{
    Q_OBJECT

public:
    explicit frmModemConnect(QWidget *parent = nullptr);

    // The dial: true when the unit's line is connected (carrier present).
    bool ModemConnect();
    void ModemHangUp();
    bool WaitForOK();
    void Wait(int ms);

    // ---- Event handlers.
    void Form_Load();
    void Form_Activate();
    void cmdDial_Click();
    void cmdCancel_Click();

    // The lines the list shows, in order.
    QStringList statusLines() const;

    // ---- Controls.
    QGroupBox *Frame1 = nullptr;
    QListWidget *lstStatus = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdDial = nullptr;
    QPushButton *cmdFinished = nullptr;

    bool CancelRequested = false;

public slots:
    // Escape and the window manager do not end a dial; only Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_activated = false;
};

// Makes OpenLink reach "Modem" sites through this window. When the carrier
// is gone again by the time the window has closed, the line is closed, so the
// next OpenLink dials afresh, and the operator is told the connection was lost.
void InstallModemDialogue();
