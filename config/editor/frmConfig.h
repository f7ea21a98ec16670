#pragma once
// The configuration editor "ZEK Configuration": nine tabs over the eight
// configuration tables of the current site and its profile, one record at a
// time. Only an explicit store writes the record on screen: the data
// sources' Validate handlers refuse every other store while CheckedSave is
// clear. The controls of the tabs come from the control table
// (ConfigControls.h); this window creates, binds, locks and guards them.
//
// Opened modelessly by the main window, which hides itself until the editor
// closes (OpenConfigEditor).

#include "config/transfer/ConfigRecordHooks.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/PendingEdit.h"

#include <QMainWindow>
#include <QHash>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace config {
struct ControlSpec;
}

namespace db {
class Error;
}

namespace vb {
class Error;
}

namespace ui {
class DataControlBar;
class IndexTab;
class MaskedEdit;
} // namespace ui

class frmConfig : public QMainWindow
{
    Q_OBJECT

public:
    // mainWindow is shown again whenever the editor closes.
    explicit frmConfig(QWidget *mainWindow = nullptr);
    ~frmConfig() override;

    // The open editor, or nullptr.
    static frmConfig *instance();

    // ---- Life cycle.
    // Opens every data source; false (after the error's message) when one of
    // the databases cannot be opened.
    bool Form_Load();
    void Form_Activate();
    // Closing by any way; never cancels.
    void Form_Unload();

    // ---- Commands.
    void cmdEdit_Click();
    void mnuEditRecord_Click() { cmdEdit_Click(); }
    void cmdSaveChanges_Click();
    void mnuEditSave_Click();
    void mnuUndoChanges_Click();
    void CmdFinished_Click() { mnuFileExit_Click(); }
    void mnuFileExit_Click();
    void mnuViewUpdate_Click();
    void mnuShow_Grid_Click();
    void mnuFileFind_Click();
    void mnuFileInsert_Click();
    void mnuFileDelete_Click();
    void mnuDeleteUpdate_Click();
    void mnuHangUp_Click();
    void mnuCommLog_Click();
    void mnuDateTime_Click();
    void mnuCheckTable_Click();
    void mnuClearTable_Click();
    void mnuCheckTransmitAll_Click();
    void mnuUncheckTransmitAll_Click();
    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    // ---- Transfer to and from the unit.
    // The firmware gate: leaves FirmwareVersion empty unless the unit's
    // firmware is known and new enough.
    void Check_Version();
    void mnuTransmit_Record_Click();
    void mnuTransmit_Table_Click();
    void mnuTransmit_All_Tables_Click();
    // F8: the site's rows of the Update list to the unit, each row removed
    // once the unit took it; the first failure stops the run.
    void mnuTransmitUpdates_Click();
    // F9: the record shown read back from the unit and stored checked.
    void mnuRead_Record_Click();
    void mnuDownloadCurrentTable_Click();
    void mnuDownloadAllTables_Click();
    // The unattended Transmit Updates run, once, then the editor unloads.
    void Timer1_Timer();
    QString checkChar(const QString &text) { return text; }

    // ---- Tabs.
    void tabConfig_Switch(int OldTab, int NewTab, int &Cancel);
    void Disable_Tab(int Numtab);
    void Enable_Tab(int Numtab);
    void Check_Transmit(int tabnum, bool b);

    // ---- Saving: whether the record was stored.
    bool SaveCurrentRecord();
    bool StoreCurrentRecord();
    // Before a table goes to the unit: a record being edited is saved with
    // its Update rows; one that is not is checked as shown (tabs 1 to 5).
    // False (after the check's message) when the table is not to be sent.
    bool SaveBeforeTableTransmit();
    // One "Add" row per site of the current profile.
    void AddProfileUpdateRows(const QString &tableWord, const QString &key);
    // One row of the Update list, through datUpdate.
    void AddUpdateRow(const QString &tableWord, const QString &key, const QString &action, const QString &site);

    // ---- Checks of the records shown: 1 valid, 0 refused after a message.
    int CheckRecord(int tab);
    int CheckSConfigRecord();
    int CheckCardRecord();
    int Vehicle_ErrorCheck();
    int CheckDriverRecord();
    int CheckDepartmentRecord();
    int CheckVClassRecord();
    int CheckFueltypeRecord();
    int CheckFuelPosRecord();

    // ---- Cards / Keys.
    // The card number lists for the card type shown.
    void FillCardLists();
    void SetCardCaptions();
    void cmbCardType_Click();
    void cmbCardType_gotfocus();
    void mebCardNumber_Change();

    // ---- Vehicle Class.
    void datVClass_Reposition();
    // Appends the items of one of the fifteen fillers ("FillFueltype1List").
    void RunFiller(const QString &fillerName);

    // ---- Controls and data sources.
    ui::IndexTab *tabConfig = nullptr;
    QLabel *lblDiagram = nullptr;
    QGroupBox *Recordposition = nullptr;
    QPushButton *cmdFirst = nullptr;
    QPushButton *cmdPrevious = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdLast = nullptr;
    QGroupBox *fraEdit = nullptr;
    QPushButton *cmdEdit = nullptr;
    QPushButton *cmdSaveChanges = nullptr;
    QPushButton *cmdFinished = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *mnuFile = nullptr;
    QMenu *mnuTransmit = nullptr;
    QMenu *mnuEdit = nullptr;

    ui::DataSource datSConfig;
    ui::DataSource datCard;
    ui::DataSource datVehicle;
    ui::DataSource datPIN;
    ui::DataSource datDepartment;
    ui::DataSource datVClass;
    ui::DataSource datFueltype;
    ui::DataSource datFuelPos;
    ui::DataSource datEvents;
    ui::DataSource datUpdate;

    // A field of a tab by its name ("mebSiteNumber"); nullptr when unknown.
    QWidget *control(const QString &name) const;
    ui::MaskedEdit *masked(const QString &name) const;
    QComboBox *combo(const QString &name) const;
    QCheckBox *check(const QString &name) const;
    QPlainTextEdit *memo(const QString &name) const;
    // The two unbound prompt boxes of Vehicle Classes show a stored Required
    // Prompts value; one they cannot show leaves them as they are.
    void showRequiredPrompts(const QString &stored);
    // The text a check reads: a masked box's text with prompts and literals,
    // a list's or a description's text.
    QString text(const QString &name) const;
    void setText(const QString &name, const QString &text);
    // A menu item by its name ("mnuHangUp").
    QAction *menuItem(const QString &name) const;
    // The unbound boxes of the tab (config::unboundBoxes) show the current
    // record's values; a tab without any, or without a record, is left alone.
    void showUnboundBoxes(int tab);
    // The data source of tab 1..8, or by its name; nullptr otherwise.
    ui::DataSource *tabDataSource(int tab);
    ui::DataSource *dataSource(const QString &name);
    // The data-control bar of tab 1..8.
    ui::DataControlBar *dataBar(int tab) const;
    // The record count of a tab's table (CardCount ...); nullptr on 0, 1.
    static int32_t *tabCount(int tab);
    // The label beside a field ("lblCardPrimary" for the card lists).
    QLabel *label(const QString &controlName) const;

    // ---- Form-level variables.
    int16_t EditMode = 0;
    int16_t SkipTabCheck = 0;
    QString CardTypeChar;
    bool ListTyped = false;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildTabs();
    void buildPage(int tab, QWidget *page);
    void installRules(QWidget *w, const config::ControlSpec &spec);
    void bindControls();
    void installHooks();
    void removeHooks();
    // The one gate of every command that leaves, reloads or closes the record
    // shown or sends from it (ui::settlePendingEdit over EditMode): false when
    // the command is to stop, the typing kept on screen. Unattended, a close
    // leaves the record to the unload, which notes it in jobs.log.
    bool leaveRecord(ui::BeforeLeaving how);
    // Every box of the tab from the record its data source stands on, as the
    // file holds it now: the lookup lists, the bound fields, the unbound boxes.
    // A pending edit of the data source is dropped.
    void showRecord(int tab);
    // The lookup lists of the tab, read again from their tables.
    void fillLookupLists(int tab);
    void loadTab(int tab);
    // Whether the tab's data source stands on a record.
    bool showsRecord(int tab);
    void setTabCommands(int tab);
    void navigate(int direction);
    void dat_Validate(int tab, int &action, bool &save);
    void dat_MouseDown(int tab);
    // Focus of a failing check: skipped when the field cannot take it.
    void focusIfAble(const QString &name);
    void highlight(QWidget *w, bool trimmedLength);
    void pickListKeyDown(int &keyCode, bool everyKey);
    void leaveField(const QString &name);
    int32_t refreshDataSource(const QString &name);
    void moveRecord(int tab, int direction);
    void applyCardTypeReset();
    // The key text the transfer reports for the tab's record.
    QString transferKey(int tab) const;
    // Runs a command of the window on the site's unit (RunSiteCommand): the
    // window is the command's until it returns, the site's row is taken as
    // it stands and read again at every point of no return; false when the
    // command was refused or stopped. The title then tells of a row changed.
    // Its Cancel (the progress window's, the close box, Escape) stops its
    // waits on the unit; it then ends without a word.
    bool runCommand(const std::function<void()> &steps);
    // The caption for the tab, with what became of the site's row when it
    // no longer names this editor's profile, or is gone.
    void showTitle(int tab);
    // F5 and F6 once the command holds the site.
    void transmitRecord();
    void transmitCurrentTable();
    // Whether the table of tab 2..8 has no record to send.
    bool tableEmpty(int tab);
    // The send of F6 once the record shown passed: the System Configuration
    // interactively, any other table record by record in batch mode.
    void transmitTable(int tab);
    // Sends every record of the table of tab 2..8 in batch mode, from its
    // first; false at the first record the unit did not take.
    bool sendTable(int tab, bool letEventsRun);
    // The run of the all-tables command, TransmitAllActive set around it.
    void transmitAllTables();
    // F11 and F12: the gate, a pending edit saved, the download form.
    void downloadTables(bool all);
    // The rows of the Update list after the gate; false when the run ends.
    bool transmitUpdates();
    // The read-back after cmdEdit_Click, CheckedSave set.
    void readRecord(int tab);

    QPointer<QWidget> m_mainWindow;
    QHash<QString, QWidget *> m_controls;
    QHash<QString, QAction *> m_menu;
    QHash<int, ui::DataControlBar *> m_bars;
    QHash<QString, QLabel *> m_labels;
    class Fields;
    std::unique_ptr<Fields> m_fields;
    // The card-type reset: armed when the list gets the focus, made at the
    // operator's first pick of another type, dropped on leaving, another card
    // or closing.
    bool m_cardTypeArmed = false;
    QString m_cardTypeRemembered;
    // The Vehicle Class prompt boxes (odometer, misc) as the record was
    // shown: a stored value they cannot show leaves them as they were.
    std::pair<int, int> m_promptsShown{0, 0};
    bool m_unloaded = false;
    // The operator's Cancel of the running command.
    bool m_cancelRequested = false;
    // Set when a Validate under CheckedSave refused the operation.
    bool m_validateRefused = false;
    // Called when a Validate under CheckedSave let the store go ahead, right
    // before it writes (the read-back begins its transaction there).
    std::function<void()> m_checkPassed;
    // A read-back the check refused: its values wait in the record for the
    // operator's correction. What they were is what the unit holds: once the
    // record is saved, those of its one-shot values still as read are noted.
    struct ReadBackPending {
        int tab = 0;
        QString key;
        QStringList fields;   // the fields read
        OneShotValues read;   // flag and wire text of each gated field read
    };
    std::optional<ReadBackPending> m_readBackPending;
    bool readBackPendingFor(int tab, const QString &key) const;
    // With the save of the current record of `tab` (key as stored), in the
    // transaction that stored it on `d`: notes the values of a refused
    // read-back that the record still holds. Database errors leave as db::Error.
    void noteReadBackSaved(db::Database &d, int tab, const QString &key);
};

// The highlight colour of a focused entry field on, or its window colour back.
void SetFieldHighlight(QWidget *field, bool on);

// A database error in one of the editor's commands: one box with the number
// and description (jobs.log when unattended).
void ReportConfigDatabaseError(const db::Error &e);
// A run-time error likewise: its number and description.
void ReportConfigRuntimeError(const vb::Error &e);

// The job "Transmit Updates": opens the editor as the main window's menu does
// (openEditorAsMenuDoes) and switches on its Timer1, whose run follows a second
// later. While an editor is open already (the operator's) it only logs that
// the job waits, and returns nullptr. Registered in the job targets by
// RegisterConfigJobTargets, whose target makes the tick leave the job due then.
frmConfig *StartTransmitUpdatesJob(const std::function<void()> &openEditorAsMenuDoes);
// Registers "Transmit Updates" with the job runner (a modeless target: the
// editor clears JobMode once it has unloaded).
void RegisterConfigJobTargets(std::function<void()> openEditorAsMenuDoes);
// A table download, however started, notes the one-shot values it stores as
// what the current site's unit holds (tableDownloadHooks().unitHolds).
void InstallTableDownloadLedger();
// A site given another profile takes the notes of what its unit holds along
// (siteMoveHooks().carryNotes).
void InstallSiteNotesCarry();

// Opens the one configuration editor for the current site over mainWindow,
// which it hides while the editor is open. When a database cannot be opened
// the error is shown and the main window stays. Returns the editor, or
// nullptr.
frmConfig *OpenConfigEditor(QWidget *mainWindow);
