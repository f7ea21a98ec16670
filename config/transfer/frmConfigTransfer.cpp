// The editor's "&Transfer Data" commands: the firmware gate, and sending the
// record shown or its whole table to the unit.

#include "config/editor/ConfigControls.h"
#include "config/editor/frmConfig.h"
#include "config/transfer/RecordEncoders.h"
#include "download/frmDownloadTable.h"
#include "download/Events.h"
#include "download/TableParsers.h"
#include "link/Firmware.h"
#include "link/LinkControl.h"
#include "link/Records.h"
#include "link/Token.h"
#include "platform/db/Error.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/frmProgress.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProgressBar>

namespace {

const QString kCannotTransmit = QStringLiteral("Cannot transmit this form");
const QString kNoRecords = QStringLiteral("There are no records to transmit.");
const QString kLineBreak = QStringLiteral("\r\n");
// The unit's address the token is handed back to.
constexpr int16_t kUnitAddress = 64;

// The word the Events rows name a tab's table by.
QString eventWord(int tab)
{
    static const char *const words[] = {"",           "General ",      "Card ",     "Vehicle ",
                                        "Driver ",    "Department ",   "Vehicle Class ",
                                        "Fueltype ",  "Fueling Position "};
    return tab >= 1 && tab <= 8 ? QString::fromLatin1(words[tab]) : QString();
}

// Sends the current record of the tab's table; true when the unit took it.
bool sendRecord(int tab, const QString &key, int16_t batch)
{
    switch (tab) {
    case 1:
        TransmitSConfigRecord(key, batch);
        return SConfigSendResult;
    case 2: return TransmitCardRecord(key, batch);
    case 3: return TransmitVehicleRecord(key, batch);
    case 4: return TransmitDriverRecord(key, batch);
    case 5: return TransmitDepartmentRecord(key, batch);
    case 6: return TransmitVClassRecord(key, batch);
    case 7: return TransmitFueltypeRecord(key, batch);
    case 8: return TransmitFuelPosRecord(key, batch);
    default: return false;
    }
}

void addEvent(const QString &event)
{
    try {
        AddEvent(dataFilePath(SiteDbName), event, QDateTime::currentDateTime());
    } catch (const db::Error &e) {
        ui::msgBox(vb::Trim(vb::Str(e.number())) + QLatin1Char(' ') + e.description(), ui::Buttons::OK,
                   ui::Icon::Exclamation);
    }
}

void showProgress(const QString &label)
{
    frmProgress &progress = frmProgress::instance();
    progress.show();
    progress.ProgressBar1->setMinimum(0);
    progress.ProgressBar1->setValue(0);
    progress.setLabelText(label + kLineBreak);
}

} // namespace

QString frmConfig::transferKey(int tab) const
{
    return tab == 1 ? QStringLiteral("1") : text(config::configTab(tab).keyBox);
}

bool frmConfig::tableEmpty(int tab)
{
    ui::DataSource *ds = tabDataSource(tab);
    return !ds || !ds->isOpen() || ds->recordset().recordCount() <= 0;
}

void frmConfig::Check_Version()
{
    if (!FirmwareVersion.isEmpty())
        return;
    if (!OpenLink())
        return;
    if (!GetFirmwareVersion())
        FirmwareVersion.clear();
}

void frmConfig::mnuTransmit_Record_Click()
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    const int tab = tabConfig->currentTab();
    if (tab < 1 || tab > 8) {
        ui::msgBox(kCannotTransmit, ui::Buttons::OK, ui::Icon::Exclamation, QString());
    } else if (SaveCurrentRecord()) {
        // Only a record that passed its check and was stored goes out.
        if (tab <= 3)
            setEnabled(false);
        if (sendRecord(tab, transferKey(tab), 0))
            addEvent(eventWord(tab) + vb::Trim(transferKey(tab)) + QStringLiteral(" Configuration Transmitted"));
    }
    setEnabled(true);
    setFocus(Qt::OtherFocusReason);
}

void frmConfig::mnuTransmit_Table_Click()
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    showProgress(QStringLiteral("Beginning Transmission"));
    const int tab = tabConfig->currentTab();
    bool transmitted = false;
    if (tab < 1 || tab > 8) {
        ui::msgBox(kCannotTransmit, ui::Buttons::OK, ui::Icon::Exclamation, QString());
    } else if (tab != 1 && tableEmpty(tab)) {
        ui::msgBox(kNoRecords, ui::Buttons::OK, ui::Icon::Information, QStringLiteral(" "));
    } else if (StoreCheckedRecord()) {
        setEnabled(false);
        if (tab == 1) {
            transmitted = sendRecord(tab, transferKey(tab), 0);
        } else {
            OpenLink();
            const bool taken = sendTable(tab, tab == 2);
            ReturnToken(kUnitAddress);
            ApplyHangUpRule();
            if (taken)
                ui::msgBox(QStringLiteral("All records Transmitted Successfully"), ui::Buttons::OK,
                           ui::Icon::Information, QStringLiteral(" "));
            else
                ui::msgBox(QStringLiteral("Data Transmission Error!"), ui::Buttons::OK, ui::Icon::Exclamation,
                           QStringLiteral(" "));
            transmitted = taken;
        }
        if (transmitted)
            addEvent(QStringLiteral("All ") + eventWord(tab) + QStringLiteral(" Records Transmitted"));
    }
    show();
    frmProgress::Unload();
    setEnabled(true);
}

bool frmConfig::sendTable(int tab, bool letEventsRun)
{
    frmProgress &progress = frmProgress::instance();
    ui::DataSource *ds = tabDataSource(tab);
    if (!ds || !ds->isOpen())
        return false;
    ds->moveLast();
    const int32_t count = ds->recordset().recordCount();
    ds->moveFirst();
    progress.ProgressBar1->setMaximum(count);
    for (int32_t n = 1; n <= count; ++n) {
        if (letEventsRun)
            QCoreApplication::processEvents();
        progress.appendLabelText(QStringLiteral("Transmitting record ") + vb::Str(n) + QStringLiteral(" of ")
                                 + vb::Str(count) + kLineBreak);
        if (!sendRecord(tab, transferKey(tab), 1))
            return false;
        progress.ProgressBar1->setValue(n);
        if (n < count)
            ds->moveNext();
    }
    return true;
}

void frmConfig::mnuTransmit_All_Tables_Click()
{
    // Cleared on every way out: the interactive sender reads it.
    struct AllActive {
        AllActive() { TransmitAllActive = true; }
        ~AllActive() { TransmitAllActive = false; }
    } active;
    transmitAllTables();
}

void frmConfig::transmitAllTables()
{
    static const char *const labels[] = {"",
                                         "Beginning Transmission of frmConfig",
                                         "Beginning Transmission of Card Table",
                                         "Beginning Transmission of Vehicle",
                                         "Beginning Transmission of Driver",
                                         "Beginning Transmission of Departments",
                                         "Beginning Transmission of Vehicle Class",
                                         "Beginning Transmission of FuelType",
                                         "Beginning Transmission of FuelPos"};
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    showProgress(QString::fromLatin1(labels[1]));
    // The tables go whatever became of the System Configuration, but the run
    // reports success only when it was taken too.
    const bool sconfigTaken = sendRecord(1, transferKey(1), 0);
    // A refused System Configuration leaves the line closed by the sender.
    OpenLink();
    bool taken = true;
    for (int tab = 2; tab <= 8 && taken; ++tab) {
        showProgress(QString::fromLatin1(labels[tab]));
        setEnabled(false);
        if (!tableEmpty(tab))
            taken = sendTable(tab, true);
    }
    ReturnToken(kUnitAddress);
    if (taken && sconfigTaken) {
        addEvent(QStringLiteral("All ") + eventWord(8) + QStringLiteral(" Records Transmitted"));
        show();
        frmProgress::Unload();
        ui::msgBox(QStringLiteral("All Tables Transmitted Successfully"), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Transmit All Tables"));
    } else {
        ui::msgBox(QStringLiteral("Data Transmission Error!"), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral(" "));
        frmProgress::Unload();
    }
    const bool hangUpChecked = menuItem(QStringLiteral("mnuHangUp"))->isChecked();
    if (ConnectionType.toUpper() == QLatin1String("MODEM") && hangUpChecked)
        CloseLink();
    setEnabled(true);
}

void frmConfig::mnuDownloadCurrentTable_Click() { downloadTables(false); }

void frmConfig::mnuDownloadAllTables_Click() { downloadTables(true); }

void frmConfig::downloadTables(bool all)
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    if (EditMode == -1)
        cmdSaveChanges_Click();
    if (all)
        DownloadAllTables = 1;
    else
        DownloadTableKind = int16_t(tabConfig->currentTab());
    frmDownloadTable::Show(this);
    QCoreApplication::processEvents();
    frmDownloadTable::Unload();
}
