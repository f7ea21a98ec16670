#pragma once
// "ZEK - Reports Selection": the report catalogue window. The operator picks
// a tab (one family of reports), a report on it and its range or one value,
// then Preview, Print or Export.

#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace ui {
class IndexTab;
class MaskedEdit;
} // namespace ui

namespace reports {

class frmZekReports;

// The runners the window's commands call; filled by the report runners.
struct ReportRunners {
    std::function<void(frmZekReports &)> catalogPrint;    // tabs 0 to 7 and 9
    std::function<void(frmZekReports &)> catalogPreview;
    std::function<void(frmZekReports &)> transPrint;      // tab 8
    std::function<void(frmZekReports &)> transPreview;
    std::function<void(frmZekReports &)> transExport;
};
ReportRunners &reportRunners();

// A fixed dialog at the size its largest tab needs. Escape closes it as its
// close box does; Enter presses no button.
class frmZekReports : public QDialog {
    Q_OBJECT
public:
    explicit frmZekReports(QWidget *owner = nullptr);
    ~frmZekReports() override;
    void reject() override { close(); }

    // Opens a fresh window modally over owner and returns when it is unloaded
    // (Finished or its close box). Hiding it for a preview does not end it.
    static void ShowModal(QWidget *owner);
    // The open window, or nullptr.
    static frmZekReports *current();

    // ---- Controls
    ui::IndexTab *ReportType = nullptr;  // the index tab, one page a family
    QLabel *lblReportName = nullptr;     // never visible
    QPushButton *cmdExport = nullptr, *cmdPrint = nullptr, *cmdPreview = nullptr, *cmdFinished = nullptr;
    std::vector<QRadioButton *> SysOpt, cardopt, VehicleOption, DriverOpt, VCOPt, Dopt, FtOpt, fposOpt, TransOpt;
    QGroupBox *VehReportType = nullptr;
    QRadioButton *OptVehicleAll = nullptr, *OptVehicleOne = nullptr;
    QLabel *lblVehicleReport = nullptr;
    QComboBox *VehicleReportCombo = nullptr;
    QGroupBox *pnlIncludeSecurity = nullptr;
    QRadioButton *optInclude = nullptr, *optDontinclude = nullptr;
    ui::MaskedEdit *txtfromDate = nullptr, *txtToDate = nullptr, *TimeFrom = nullptr, *TimeTo = nullptr;
    QGroupBox *Selection = nullptr;
    QRadioButton *optAll = nullptr, *optOne = nullptr;
    QLabel *lblVehicle = nullptr;
    QComboBox *VehicleCombo = nullptr;
    QRadioButton *optFull = nullptr, *optSummary = nullptr;
    QCheckBox *chkNewPageAfter = nullptr, *chkResetPageAfter = nullptr;
    QRadioButton *optProductionDB = nullptr, *optArchiveDB = nullptr;
    QCheckBox *chkDepartment = nullptr, *chkFuelPos = nullptr, *chkFuelType = nullptr;
    ui::MaskedEdit *TotalizerFromDate = nullptr, *TotalizerToDate = nullptr;

    // ---- Form variables
    QString ReportDbName;
    int ExpiryTab = 0;
    bool FormReady = false;
    QString ReportHeading;

    // ---- Handlers and procedures
    void Form_Load();
    void ReportType_Switch(int oldTab, int newTab, bool &cancel);
    // Makes tab the current one as a click on it would (the switch may refuse).
    void setTab(int tab);
    int currentTab() const;
    // Selects an option button from code: its Click handler runs.
    void select(QRadioButton *option);
    void VehicleOption_Click(int index);
    void OptVehicleAll_Click();
    void OptVehicleOne_Click();
    void DriverOpt_Click(int index);
    void TransOpt_Click(int index);
    void optAll_Click();
    void optOne_Click();
    void optFull_Click();
    void optSummary_Click();
    void optProductionDB_Click();
    void optArchiveDB_Click();
    void SetDefaultReportDates();
    void CheckTransactionDates();
    void CheckTotalizerDates();
    void UpdateExpiryNumericDates();
    void FillTransactionValueList();
    void FillVehicleClassList();
    void FillVehicleDepartmentList();
    QString GetExportFileName();
    void cmdExport_Click();
    void cmdPrint_Click();
    void cmdPreview_Click();
    void cmdFinished_Click();

    // The time box's text as the checks read it: "" while nothing is typed.
    static QString timeText(const ui::MaskedEdit *box);
    // Hides this window and its owner for a preview, and shows both again.
    void hideForPreview();
    void showAfterPreview();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Command { Export, Print, Preview };
    void runCommand(Command command);
    bool chooseAndCopy();
    QWidget *buildTab(int tab);
    std::vector<QRadioButton *> optionArray(QWidget *parent, const char *name, const QStringList &captions,
                                            const std::function<void(int)> &onClick);
    void on(QRadioButton *option, std::function<void()> handler);
    // Runs a step that reads or writes a database; a database error is shown
    // with its description and number and ends the step. False then.
    bool dbStep(const std::function<void()> &step);
    // The first and last transaction dates of a database of the program
    // folder into the date boxes; false when it has no transactions.
    bool showDateRange(const QString &database);
    void fillVehicleList(const char *column);
    void setPageBoxes(bool enabled);
    void focusBox(int which);

    std::map<QRadioButton *, std::function<void()>> m_click;
};

} // namespace reports
