#pragma once
// The "Site Configuration" window: the list of sites, and for the site shown its
// profile, connection type, serial port and modem settings. It also probes which
// serial ports can be opened, makes new profile databases, and adds and deletes
// sites.
//
// The live connection (ConnectionType, CommPortNumber, NoConnection, MSComm1's
// port and "CommPort" of ZEK.ini) follows the window only while the site shown is
// the current site; another site is shown and saved without touching it.

#include "platform/db/Recordset.h"
#include "platform/serial/CommControl.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
namespace ui { class MaskedEdit; }

class frmSiteConfiguration : public QDialog
{
    Q_OBJECT

public:
    // Builds the window and loads it (Form_Load).
    explicit frmSiteConfiguration(QWidget *parent = nullptr);
    ~frmSiteConfiguration() override;

    // ---- Controls.
    QListWidget *List1 = nullptr;
    QComboBox *cmbProfile = nullptr;
    QComboBox *cmbConnectionType = nullptr;
    std::array<QRadioButton *, 5> radSerial{};  // 1 to 4
    QLabel *lblPorts = nullptr;  // the device each port opens, and why one cannot be opened
    QGroupBox *fraModem = nullptr;
    QLabel *Label1 = nullptr;
    ui::MaskedEdit *mebInitString = nullptr;
    QLabel *Label2 = nullptr;
    ui::MaskedEdit *mebPhoneNumber = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdOK = nullptr;
    serial::CommControl Comm;  // the port probe's own control
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuInsertProfile = nullptr;
    QAction *mnuInsertSite = nullptr;
    QAction *mnuDeleteSite = nullptr;

    // ---- Window state.
    bool UpdateListEmpty = true;  // the Update list held no row when the window opened
    bool ShowingSite = false;     // ShowSite is running

    // The port of the site shown, as the port buttons and its row give it.
    int16_t shownPort() const { return m_port; }
    // Whether the settings shown differ from the row as it was shown or saved.
    bool hasUnsavedChanges() const;

    // ---- Handlers.
    void Form_Load();
    void Form_Activate();
    void List1_Click();
    void cmbConnectionType_Click();
    void cmbProfile_Click();
    void radSerial_Click(int index);
    void cmdSave_Click();
    void cmdOK_Click();
    void mnuInsertProfile_Click();
    void mnuInsertSite_Click();
    void mnuDeleteSite_Click();

    // Enables the port buttons of the ports that can be opened, and tells
    // beside them why a port cannot be.
    void PortTest();

    // Closing with unsaved changes asks "Save changes?": Yes saves (and stays
    // open when the save is refused), No drops them, Cancel keeps the window.
    // Showing another row, Add New Profile and Add New Site ask the same.
    void done(int result) override;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Shows frmNewSite modally.
    virtual void showNewSite();

private:
    void LoadSiteList();
    void ShowSite();
    // Shows the selected entry's row; false when no row holds its number.
    bool showSelectedSite();
    QStringList profileFiles() const;  // File1: "Profile*.mdb" of the program folder
    QString selectedSiteNumber() const; // the Site Number of the selected entry's row, as stored
    db::Bookmark selectedSiteRow() const; // the selected entry's row; 0 with none
    bool showingCurrentSite() const;
    // With unsaved changes, asks "Save changes?": true once they are saved or
    // dropped (the row shown again as stored), false on Cancel or a refused save.
    bool settleUnsavedChanges();
    void selectConnectionType(const QString &text);

    // What the operator can change of the site shown.
    struct Settings {
        QString connectionType, profile, initString, phoneNumber;
        int16_t port = 0;
        bool operator==(const Settings &) const = default;
    };
    Settings shownSettings() const;
    void showPortDevices();

    std::array<QString, 5> m_portTrouble;  // why the last probe could not open port n; empty when it could

    QString m_shownNumber;  // Site Number of the row shown, as stored
    int16_t m_port = 0;
    int m_shownListRow = -1;  // the list entry of the row shown; -1 while none is
    std::optional<Settings> m_stored;  // the row shown, as shown; none while no row is
};
