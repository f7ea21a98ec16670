#pragma once
// The "download tables" window: fetches one configuration table, or all
// eight, from the unit into the site and profile databases.
//
// Two ways in:
//  - The configuration editor sets DownloadAllTables to 1 or DownloadTableKind
//    to its tab (1 to 8), calls frmDownloadTable::Show() (the load runs the
//    whole transfer with the editor disabled), lets pending events run and
//    calls frmDownloadTable::Unload().
//  - The job runner sets the same variables, switches on
//    frmDownloadTable::instance().Timer1 and calls ShowModal(): the load then
//    leaves the transfer to the timer, which runs it unattended, clears
//    JobMode and closes the window.
// The unload closes the link, puts the time-outs back and refreshes the
// editor's data controls and record counts (tableDownloadHooks()).

#include "download/TableDownload.h"

#include <QDialog>

namespace ui {
class LineFeed;
}

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;

class frmDownloadTable : public QDialog, public TableDownloadView
{
    Q_OBJECT

public:
    // The window with its controls, created on first use but not loaded:
    // its load runs when it is first shown.
    static frmDownloadTable &instance();
    static frmDownloadTable *existingInstance();
    // Loads the window (when not loaded yet) and shows it modeless.
    static void Show(QWidget *owner = nullptr);
    // Loads the window (when not loaded yet), shows it modally and unloads it
    // once it has closed.
    static void ShowModal(QWidget *owner = nullptr);
    // Unloads and destroys the window.
    static void Unload();

    ~frmDownloadTable() override;

    // ---- Controls.
    QListWidget *List1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *cmdClear = nullptr;    // "Clear Window"
    QPushButton *cmdBegin = nullptr;    // "Begin Transfer"
    QPushButton *cmdFinished = nullptr; // "Finished"
    QPushButton *cmdCancel = nullptr;   // "Cancel": ends a transfer, storing nothing of its table
    QMenuBar *menuBar = nullptr;
    QMenu *mnuOptions = nullptr;
    QAction *mnuDetails = nullptr;      // "Show Comm Details"
    QTimer *Timer1 = nullptr;           // the unattended start, 500 ms

    // ---- Handlers.
    void cmdBegin_Click();
    void cmdClear_Click();
    void CmdFinished_Click();
    void cmdCancel_Click();
    void mnuDetails_Click();
    void Timer1_Timer();

    bool isLoaded() const { return m_loaded; }
    bool transferRunning() const;
    TableDownloadSession &session() { return m_session; }

    // ---- TableDownloadView.
    bool showCommDetails() const override;
    void setStatus(const QString &text) override;
    void addLine(const QString &text) override;
    void clearLines() override;
    void setCaption(const QString &text) override;

    void done(int result) override;

private:
    explicit frmDownloadTable(QWidget *parent = nullptr);
    void Form_Load();
    void Form_Unload();
    void enableConfig(bool enabled);

    TableDownloadSession m_session{*this};
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_modal = false;
    ui::LineFeed *m_lines = nullptr;
};
