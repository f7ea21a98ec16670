// The editor's "&Transfer Data" commands: the firmware gate, sending the
// record shown, its whole table, every table or the pending updates to the
// unit, the table downloads, and reading the record shown back from the unit;
// and the unattended Transmit Updates job.

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigState.h"
#include "config/editor/frmConfig.h"
#include "config/transfer/ReadBack.h"
#include "config/transfer/RecordEncoders.h"
#include "config/transfer/RecordLayouts.h"
#include "download/TableDownload.h"
#include "download/frmDownloadTable.h"
#include "download/Events.h"
#include "link/Firmware.h"
#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "link/Records.h"
#include "link/Token.h"
#include "platform/db/Error.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/Ui.h"
#include "scheduler/JobTargets.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/CommandSite.h"
#include "state/SitesTable.h"
#include "state/frmProgress.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QProgressBar>
#include <QTimer>
#include <optional>
#include <vector>

namespace {

const QString kCannotTransmit = QStringLiteral("Cannot transmit this form");
const QString kNoRecords = QStringLiteral("There are no records to transmit.");
const QString kNoUpdates = QStringLiteral("There are no updates to transmit.");
const QString kTitleBlank = QStringLiteral(" ");
const QString kLineBreak = QStringLiteral("\r\n");
// The unit's address the token is handed back to.
constexpr int16_t kUnitAddress = 64;

// The word the Events rows name a tab's table by.
QString eventWord(int tab) { return config::configTab(tab).eventWord; }

// Sends the current record of the tab's table; true when the unit took it.
bool sendRecord(int tab, int16_t batch)
{
    return tab >= 1 && tab <= 8 && TransmitRecord(ConfigTable(tab), batch);
}

void addEvent(const QString &event)
{
    // Into the site's database only while it is still the site's.
    if (!CommandSiteStands())
        return;
    try {
        AddEvent(dataFilePath(SiteDbName), event, QDateTime::currentDateTime());
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    }
}

// Tells the operator that the site's row no longer names the profile the
// editor works on: it names `profile` now, or is gone (none).
void tellSiteLeftTheProfile(const std::optional<QString> &profile)
{
    TellSiteRefusal(profile ? SiteRefusal::OtherProfile : SiteRefusal::Gone, profile.value_or(QString()));
}

// A database or run-time error of a transfer step is reported as the editor
// reports them, and so is a site moved off the editor's profile while the
// step ran (what the unit took then is noted where the site is now, and
// nothing more goes); the step then counts as not taken. errored (when
// given) says whether one struck.
template <typename Step> bool takenUnlessError(Step &&step, bool *errored = nullptr)
{
    try {
        return step();
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    } catch (const vb::Error &e) {
        ReportConfigRuntimeError(e);
    } catch (const config::SiteLeftTheProfile &e) {
        tellSiteLeftTheProfile(e.profile);
    } catch (const SiteChanged &e) {
        // Nothing more goes; what the unit took so far is settled as ever.
        TellSiteRefusal(e.why);
    }
    if (errored)
        *errored = true;
    return false;
}

// The failure of a run, unless the site's row changed under it: that was told.
void tellFailure(const QString &text)
{
    // Nor after the operator's Cancel: the run stopped as asked.
    if (!CommandSiteRefused() && !LinkWaitCancelled())
        ui::msgBox(text, ui::Buttons::OK, ui::Icon::Exclamation, kTitleBlank);
}

// What the unit took in a run is written before the run reports: false when
// a write failed (reported as the editor reports them).
bool settleTaken()
{
    return takenUnlessError([] {
        SettleTaken();
        return true;
    });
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
    if (!OpenLink()) {
        ReportLineNotOpened();
        return;
    }
    if (!GetFirmwareVersion())
        FirmwareVersion.clear();
}

bool frmConfig::runCommand(const std::function<void()> &steps)
{
    const auto cancel = [this] {
        if (!m_cancelRequested && frmProgress::isLoaded())
            frmProgress::instance().setLabelText(QStringLiteral("Cancelling") + kLineBreak);
        m_cancelRequested = true;
    };
    CommandWindow window;
    window.window = this;
    window.cancel = cancel;
    window.putBack = [this] {
        // What the unit took before the change is written as a run writes it.
        settleTaken();
        if (frmProgress::isLoaded())
            frmProgress::Unload();
        // The line may lead to the unit the site had: let it go.
        CloseLink();
        setEnabled(true);
    };
    const bool ran = RunSiteCommand(window, SiteUse::Unit, [&] {
        m_cancelRequested = false;
        SetLinkWaitCancel([this] { return m_cancelRequested; });
        frmProgress::setCancel(cancel);
        const auto over = qScopeGuard([] {
            frmProgress::setCancel({});
            SetLinkWaitCancel({});
        });
        steps();
    });
    showTitle(tabConfig->currentTab());
    return ran;
}

void frmConfig::mnuTransmit_Record_Click()
{
    runCommand([this] { transmitRecord(); });
}

void frmConfig::transmitRecord()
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
        bool errored = false;
        if (takenUnlessError([tab] { return sendRecord(tab, 0); }, &errored)) {
            addEvent(eventWord(tab) + vb::Trim(transferKey(tab)) + QStringLiteral(" Configuration Transmitted"));
        } else if (errored) {
            // The sender did not get to its own end: the token and the line are ours to settle.
            if (MSComm1().portOpen())
                ReturnToken(kUnitAddress);
            ApplyHangUpRule();
        }
    }
    // The sender hides the window on its ways out; this is every other one.
    if (frmProgress::isLoaded())
        frmProgress::Unload();
    setEnabled(true);
    setFocus(Qt::OtherFocusReason);
}

void frmConfig::mnuTransmit_Table_Click()
{
    runCommand([this] { transmitCurrentTable(); });
}

void frmConfig::transmitCurrentTable()
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    showProgress(QStringLiteral("Beginning Transmission"));
    const int tab = tabConfig->currentTab();
    if (tab < 1 || tab > 8) {
        ui::msgBox(kCannotTransmit, ui::Buttons::OK, ui::Icon::Exclamation, QString());
    } else {
        bool empty = false;
        bool errored = false;
        if (tab != 1)
            takenUnlessError([&] { return empty = tableEmpty(tab); }, &errored);
        // An error reading the table has been reported: nothing is sent.
        if (!errored && empty)
            ui::msgBox(kNoRecords, ui::Buttons::OK, ui::Icon::Information, QStringLiteral(" "));
        else if (!errored && SaveBeforeTableTransmit())
            transmitTable(tab);
    }
    show();
    frmProgress::Unload();
    setEnabled(true);
}

void frmConfig::transmitTable(int tab)
{
    setEnabled(false);
    bool transmitted = false;
    if (tab == 1) {
        bool errored = false;
        transmitted = takenUnlessError([] { return sendRecord(1, 0); }, &errored);
        // The sender did not get to its own end: the token and the line are ours to settle.
        if (errored && MSComm1().portOpen()) {
            ReturnToken(kUnitAddress);
            ApplyHangUpRule();
        }
    } else {
        config::LedgerRun ledger;
        // A line that cannot be opened is told once, and no record is tried.
        if (OpenLink()) {
            transmitted = takenUnlessError([this, tab] { return sendTable(tab, tab == 2); });
            ReturnToken(kUnitAddress);
            transmitted = settleTaken() && transmitted;
        } else {
            ReportLineNotOpened();
        }
        ApplyHangUpRule();
        if (transmitted)
            ui::msgBox(QStringLiteral("All records Transmitted Successfully"), ui::Buttons::OK,
                       ui::Icon::Information, QStringLiteral(" "));
        else
            tellFailure(QStringLiteral("Data Transmission Error!"));
    }
    if (transmitted)
        addEvent(QStringLiteral("All ") + eventWord(tab) + QStringLiteral(" Records Transmitted"));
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
        if (!sendRecord(tab, 1))
            return false;
        progress.ProgressBar1->setValue(n);
        if (n < count)
            ds->moveNext();
    }
    return true;
}

void frmConfig::mnuTransmit_All_Tables_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Save))
        return;
    runCommand([this] {
        // Cleared on every way out: the interactive sender reads it.
        struct AllActive {
            AllActive() { TransmitAllActive = true; }
            ~AllActive() { TransmitAllActive = false; }
        } active;
        transmitAllTables();
    });
}

void frmConfig::transmitAllTables()
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    showProgress(config::configTab(1).transmitLabel);
    config::LedgerRun ledger;
    // The tables go whatever became of a refused System Configuration, but the
    // run reports success only when it was taken too. An error (a note that
    // could not be written among them) ends the run there: each later record
    // could be taken and fail its note too.
    bool sconfigErrored = false;
    const bool sconfigTaken = takenUnlessError([] { return sendRecord(1, 0); }, &sconfigErrored);
    // A refused System Configuration leaves the line closed by the sender.
    if (!sconfigErrored)
        OpenLink();
    bool taken = !sconfigErrored;
    for (int tab = 2; tab <= 8 && taken; ++tab) {
        showProgress(config::configTab(tab).transmitLabel);
        setEnabled(false);
        taken = takenUnlessError([this, tab] { return tableEmpty(tab) || sendTable(tab, true); });
    }
    if (!sconfigErrored || MSComm1().portOpen())
        ReturnToken(kUnitAddress);
    taken = settleTaken() && taken;
    if (taken && sconfigTaken) {
        addEvent(QStringLiteral("All ") + eventWord(8) + QStringLiteral(" Records Transmitted"));
        show();
        frmProgress::Unload();
        ui::msgBox(QStringLiteral("All Tables Transmitted Successfully"), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Transmit All Tables"));
    } else {
        tellFailure(QStringLiteral("Data Transmission Error!"));
        frmProgress::Unload();
    }
    const bool hangUpChecked = menuItem(QStringLiteral("mnuHangUp"))->isChecked();
    if (ConnectionType.toUpper() == QLatin1String("MODEM") && hangUpChecked)
        CloseLink();
    setEnabled(true);
}

void frmConfig::mnuDownloadCurrentTable_Click()
{
    runCommand([this] { downloadTables(false); });
}

void frmConfig::mnuDownloadAllTables_Click()
{
    runCommand([this] { downloadTables(true); });
}

void frmConfig::downloadTables(bool all)
{
    Check_Version();
    if (FirmwareVersion.isEmpty())
        return;
    if (!leaveRecord(ui::BeforeLeaving::Save))
        return;
    if (all)
        DownloadAllTables = 1;
    else
        DownloadTableKind = int16_t(tabConfig->currentTab());
    frmDownloadTable::Show(this);
    QCoreApplication::processEvents();
    frmDownloadTable::Unload();
}

// ============================================================== Transmit Updates

namespace {

// One row of the Update list as the run reads it; id is its place in stored order.
struct UpdateRow {
    qint64 id = 0;
    QString table;
    QString key;
    QString action;
    QString site;
};

// The whole list (every site), in stored order, read once: the run walks this
// snapshot and removes what it delivered by id.
std::vector<UpdateRow> readUpdateList(db::Database &d)
{
    std::vector<UpdateRow> rows;
    d.readForward(QStringLiteral("SELECT rowid, [Table], [Key Field], [Action], [Site Number] FROM [Update] "
                                 "ORDER BY rowid"),
                  {}, [&rows](const QVariantList &r) {
                      rows.push_back({r[0].toLongLong(), r[1].toString(), r[2].toString(), r[3].toString(),
                                      r[4].toString()});
                      return true;
                  });
    return rows;
}

// Sends a delete of the Update row's record (tabs 2 to 8): up to ten frames
// until one is acknowledged. It goes under the token the run holds, taken
// first when the run holds none (the unit refuses frames from an office
// without it) or when the unit took it back by speaking. The payload is the
// stored key without its surrounding blanks, zero-filled as the record's own
// key field goes out.
bool sendDelete(int tab, const QString &key, bool &tokenHeld)
{
    const QString payload = vb::Trim(key);
    const int16_t type = config::configTab(tab).deleteType;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!tokenHeld) {
            if (!TakeBatchToken())
                return false;
            tokenHeld = true;
        }
        OutgoingPayload = payload;
        if (SendFrame(UnitAddress, type, int16_t(payload.size())) == 1)
            return true;
        if (UnitSending)
            tokenHeld = false;
    }
    return false;
}

void removeUpdateRow(db::Database &d, qint64 id)
{
    d.execute(QStringLiteral("DELETE FROM [Update] WHERE rowid = ?"), {id});
}

// The row lines of a run in the progress window. The window takes them in
// batches, at most every 40 ms, so that a long stretch of rows passed over
// does not repaint it for every row; a row about to go to the unit shows
// before it is sent. The label ends as if every line had come on its own.
class ProgressLines
{
public:
    explicit ProgressLines(frmProgress &progress) : m_progress(progress) { m_sinceShown.start(); }

    void add(const QString &line, bool showNow)
    {
        m_pending += line + kLineBreak;
        if (showNow || m_sinceShown.hasExpired(kShowEveryMs))
            show();
    }
    void show()
    {
        m_progress.ProgressBar1->setValue(m_shownRow);
        if (m_pending.isEmpty())
            return;
        m_progress.appendLabelText(m_pending);
        m_pending.clear();
        m_sinceShown.restart();
    }
    // The bar follows the rows handled.
    void rowDone(int32_t rowNumber) { m_shownRow = rowNumber; }

private:
    static constexpr qint64 kShowEveryMs = 40;
    frmProgress &m_progress;
    QString m_pending;
    int32_t m_shownRow = 0;
    QElapsedTimer m_sinceShown;
};

} // namespace

void frmConfig::mnuTransmitUpdates_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Save))
        return;
    runCommand([this] {
        Check_Version();
        if (FirmwareVersion.isEmpty())
            return;
        transmitUpdates();
    });
}

bool frmConfig::transmitUpdates()
{
    std::vector<UpdateRow> rows;
    try {
        rows = readUpdateList(datUpdate.database());
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
        return false;
    }
    if (rows.empty()) {
        ui::msgBox(kNoUpdates, ui::Buttons::OK, ui::Icon::Information, kTitleBlank);
        return false;
    }

    setEnabled(false);
    const auto count = int32_t(rows.size());
    std::optional<ProgressLines> lines;
    if (JobMode) {
        WriteJobLog(QStringLiteral("Starting Updates Transfer"));
    } else {
        showProgress(QStringLiteral("Beginning Transmission"));
        frmProgress &progress = frmProgress::instance();
        progress.ProgressBar1->setMaximum(count);
        lines.emplace(progress);
    }
    // A line that cannot be opened is told once, and no row is tried.
    const bool opened = OpenLink();
    if (!opened)
        ReportLineNotOpened();

    config::LedgerRun ledger;
    enum class Outcome { None, Success, Failure } outcome = opened ? Outcome::None : Outcome::Failure;
    const QString site = vb::Trim(SiteNumber);
    bool tokenHeld = false;
    try {
        for (int32_t n = 1; opened && n <= count; ++n) {
            const UpdateRow &row = rows[size_t(n - 1)];
            const int tab = config::tabOfUpdateWord(row.table);
            const bool add = row.action == config::kActionAdd;
            const bool erase = row.action == config::kActionDelete && config::configTab(tab).deleteType != 0;
            const bool ours = tab != 0 && (add || erase) && vb::Trim(row.site) == site;
            const QString line = QStringLiteral("Transmitting record ") + vb::Str(n) + QStringLiteral(" of ")
                + vb::Str(count);
            if (lines)
                lines->add(line, ours);
            else
                WriteJobLog(line);
            std::optional<bool> sent;   // empty: passed over
            if (ours && add) {
                if (tab == 1) {
                    sent = sendRecord(tab, 1);
                } else if (ui::DataSource *ds = tabDataSource(tab);
                           ds && ds->isOpen()
                           && ds->findFirst({{config::configTab(tab).keyField, db::Op::Equal, row.key}})) {
                    sent = sendRecord(tab, 1);
                }
                // A record sent in batch leaves the token with the run.
                if (sent)
                    tokenHeld = *sent;
            } else if (ours) {
                sent = sendDelete(tab, row.key, tokenHeld);
                // The unit holds nothing of the record now.
                if (*sent)
                    config::ForgetUnitHoldsRecord(tab, row.key);
            }
            if (sent) {
                if (!*sent) {
                    outcome = Outcome::Failure;
                    break;
                }
                outcome = Outcome::Success;
                // Once what the unit took is written: a row it delivered
                // never goes before the values it carried are noted.
                QueueAfterTaken([this, id = row.id] { removeUpdateRow(datUpdate.database(), id); });
            }
            if (lines)
                lines->rowDone(n);
        }
    } catch (const db::Error &e) {
        // The row that failed and every later one stay for the next run.
        ReportConfigDatabaseError(e);
        outcome = Outcome::Failure;
    } catch (const vb::Error &e) {
        ReportConfigRuntimeError(e);
        outcome = Outcome::Failure;
    } catch (const config::SiteLeftTheProfile &e) {
        tellSiteLeftTheProfile(e.profile);
        outcome = Outcome::Failure;
    } catch (const SiteChanged &e) {
        // The rows it delivered before are settled below; the rest stay.
        TellSiteRefusal(e.why);
        outcome = Outcome::Failure;
    }
    if (lines)
        lines->show();

    ReturnToken(kUnitAddress);
    if (!settleTaken())
        outcome = Outcome::Failure;
    switch (outcome) {
    case Outcome::Success:
        ui::msgBox(QStringLiteral("Transmission complete."), ui::Buttons::OK, ui::Icon::Information, kTitleBlank);
        break;
    case Outcome::Failure:
        tellFailure(QStringLiteral("Error transmitting data!"));
        break;
    case Outcome::None:
        // Nothing of this site was sent.
        ui::msgBox(kNoUpdates, ui::Buttons::OK, ui::Icon::Information, kTitleBlank);
        break;
    }
    if (!JobMode)
        frmProgress::Unload();
    ApplyHangUpRule();
    try {
        // The list as it now stands, for the Update list view.
        datUpdate.refresh();
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    }
    setEnabled(true);
    setFocus(Qt::OtherFocusReason);
    return outcome == Outcome::Success;
}

void frmConfig::Timer1_Timer()
{
    mnuTransmit->setEnabled(true);
    Timer1->stop();
    try {
        mnuTransmitUpdates_Click();
    } catch (const std::exception &e) {
        WriteJobLog(QString::fromLocal8Bit(e.what()));
    }
    // Noted as run before the editor closes and the line is let go.
    JobWorkDone();
    // The unload still writes to jobs.log; the job ends after it.
    close();
    JobMode = false;
}

namespace {

// The run never takes over an editor the operator has open: its site, its
// typing and its window are the operator's.
QString transmitUpdatesWaiting()
{
    return frmConfig::instance()
        ? QStringLiteral("Transmit Updates waits: the ZEK Configuration window is open")
        : QString();
}

} // namespace

frmConfig *StartTransmitUpdatesJob(const std::function<void()> &openEditorAsMenuDoes)
{
    if (const QString waiting = transmitUpdatesWaiting(); !waiting.isEmpty()) {
        WriteJobLog(waiting);
        return nullptr;
    }
    openEditorAsMenuDoes();
    frmConfig *form = frmConfig::instance();
    if (form)
        form->Timer1->start();
    return form;
}

void RegisterConfigJobTargets(std::function<void()> openEditorAsMenuDoes)
{
    static QPointer<frmConfig> job;
    scheduler::RegisterJobTarget(
        QStringLiteral("Transmit Updates"),
        {scheduler::TargetKind::Modeless,
         [open = std::move(openEditorAsMenuDoes)] {
             job = StartTransmitUpdatesJob(open);
             return !job.isNull();
         },
         [] { return !job.isNull() && frmConfig::instance() == job.data(); }, transmitUpdatesWaiting});
}

namespace {

// A record stored from the unit's values (`before`: its one-shot values as
// the file held them; read again now): notes that hold no value of their
// own take the value the record held, so that they still tell what their
// sites had, and the values stored are what this site's unit holds.
void noteStoredFromUnit(db::Database &file, int kind, const QString &key, const QStringList &fields,
                        const OneShotValues &before)
{
    const OneShotValues after = StoredOneShotValues(file, ConfigTable(kind), key, fields);
    OneShotValues earlier;
    for (const OneShotValue &b : before)
        for (const OneShotValue &a : after)
            if (a.flag == b.flag && a.text != b.text)
                earlier.append(b);
    config::KeepValuesHad(file, kind, key, earlier);
    config::NoteUnitHolds(file, kind, key, after);
}

} // namespace

void InstallTableDownloadLedger()
{
    tableDownloadHooks().unitHolds = [](db::Database &file, int kind, const QString &key, const QStringList &fields,
                                        const std::function<void()> &store) {
        // A profile of the layout before the notes is taken into the rule here.
        if (config::IsProfileKind(kind))
            config::KeepNotes(file);
        const OneShotValues before = StoredOneShotValues(file, ConfigTable(kind), key, fields);
        store();
        noteStoredFromUnit(file, kind, key, fields, before);
    };
    tableDownloadHooks().unitHoldsOnly = [](db::Database &file, int kind, const QStringList &keys) {
        config::UnitHoldsOnlyRecords(file, kind, keys);
    };
}

void InstallSiteNotesCarry()
{
    siteMoveHooks().carryNotes = [](db::Database &d, const QString &number, const QString &fromAlias,
                                    const QString &toAlias) { config::CarrySiteNotes(d, number, fromAlias, toAlias); };
    siteMoveHooks().keepNotes = [](const QString &path) { config::KeepNotes(path); };
    siteMoveHooks().joinProfile = [](db::Database &profile, const QString &number, const std::vector<SiteRow> &rows,
                                     const QString &name) {
        config::JoinProfile(profile, number, config::ProfileSiteNumbers(rows, name));
    };
}

// ============================================================== read back

bool frmConfig::readBackPendingFor(int tab, const QString &key) const
{
    return m_readBackPending && m_readBackPending->tab == tab && vb::Trim(m_readBackPending->key) == vb::Trim(key);
}

void frmConfig::noteReadBackSaved(db::Database &d, int tab, const QString &key)
{
    if (!m_readBackPending)
        return;
    const ReadBackPending pending = *m_readBackPending;
    m_readBackPending.reset();
    if (pending.tab != tab || vb::Trim(pending.key) != vb::Trim(key))
        return;
    OneShotValues held;
    for (const OneShotValue &v : StoredOneShotValues(d, ConfigTable(tab), key, pending.fields))
        if (pending.read.contains(v))
            held.append(v);
    config::NoteUnitHolds(d, tab, key, held);
}

void frmConfig::mnuRead_Record_Click()
{
    // The unit's values go into the record as stored: typing is saved or dropped first.
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    runCommand([this] {
        Check_Version();
        if (FirmwareVersion.isEmpty())
            return;
        CheckedSaveScope checked;
        cmdEdit_Click();
        const int tab = tabConfig->currentTab();
        if (tab >= 1 && tab <= 8)
            readRecord(tab);
    });
}

void frmConfig::readRecord(int tab)
{
    m_readBackPending.reset();
    ui::DataSource *ds = tabDataSource(tab);
    if (!showsRecord(tab)) {
        ui::msgBox(QStringLiteral("There is no record to read."), ui::Buttons::OK, ui::Icon::Information,
                   kTitleBlank);
        return;
    }
    db::Recordset &rs = ds->recordset();
    const ReadBackLayout &layout = ReadBackLayoutOf(ConfigTable(tab));
    int64_t key = 0;
    if (tab != 1) {
        const QString keyText = rs.value(config::configTab(tab).keyField).toString();
        const std::optional<int64_t> k = RequestKey(keyText);
        if (!k) {
            ui::msgBox(QStringLiteral("Cannot read this record: its key \"%1\" is not a whole number from 0 to "
                                      "4294967295.")
                           .arg(keyText),
                       ui::Buttons::OK, ui::Icon::Exclamation, kTitleBlank);
            return;
        }
        key = *k;
    }
    const int16_t read = ReadRecord(UnitAddress, config::configTab(tab).requestType, key);
    if (read != ReadRecordAbsent && read < 1)
        return;
    // What the unit said is noted, or stored, for the site only while the
    // site is still the one the editor's records are for, on the same line.
    CheckCommandSite();
    if (read == ReadRecordAbsent) {
        // Whatever the unit was noted as holding of the record, it holds
        // nothing now: the values go with the next send.
        takenUnlessError([&] {
            config::ForgetUnitHoldsRecord(tab, tab == 1 ? QString() : rs.value(config::configTab(tab).keyField).toString());
            return true;
        });
        return;
    }
    // Another record's values never go into this one.
    if (tab != 1 && !ReplyNamesKey(RecordFields[1], key)) {
        ui::msgBox(QStringLiteral("Communication Error"), ui::Buttons::OK, ui::Icon::Exclamation, kTitleBlank);
        return;
    }

    // Every value first: a reply field that does not convert writes nothing.
    std::vector<QVariant> values;
    values.reserve(layout.fields.size());
    for (const ReadBackField &f : layout.fields) {
        const QString &text = RecordFields[size_t(f.reply)];
        try {
            values.push_back(ConvertReplyField(f.conversion, f.mask, text));
        } catch (const vb::Error &) {
            ui::msgBox(QStringLiteral("The record was not changed: the ZEK sent \"%1\" for %2, which cannot be "
                                      "stored.")
                           .arg(text, QString::fromLatin1(f.field)),
                       ui::Buttons::OK, ui::Icon::Exclamation, kTitleBlank);
            return;
        }
    }

    // The record's values and the notes of what the unit holds are one
    // commit: the transaction begins once the check has let the store go
    // ahead (a refusal shows its message with no file held).
    db::Database &file = ds->database();
    bool begun = false;
    QStringList readFields;
    for (const ReadBackField &f : layout.fields)
        readFields << QString::fromLatin1(f.field);
    OneShotValues before;
    m_checkPassed = [&] {
        file.beginTrans();
        begun = true;
        // The record as stored, read inside the transaction that changes it.
        const QString storedKey = tab == 1 ? QString() : StoredValue(rs, config::configTab(tab).keyField).toString();
        before = StoredOneShotValues(file, ConfigTable(tab), storedKey, readFields);
    };
    const QString recordName = tab == 1 ? config::configTab(tab).table
                                        : config::configTab(tab).table + QLatin1Char(' ')
                                              + vb::Trim(rs.value(config::configTab(tab).keyField).toString());
    try {
        // The unit's values go into the record as the file holds it: typing
        // not saved is dropped, and the screen shows the stored record.
        ds->updateControls();
        if (!rs.hasCurrent())
            throw db::makeError(db::ErrNoCurrentRecord);
        rs.edit();
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].isValid())
                rs.setValue(QString::fromLatin1(layout.fields[i].field), values[i]);
        // The controls show the record's new values before the checked store.
        for (const ReadBackField &f : layout.fields) {
            const QVariant now = rs.value(QString::fromLatin1(f.field));
            if (f.conversion == ReadConversion::RequiredPrompts)
                showRequiredPrompts(now.toString());
            if (!f.control)
                continue;
            const QString name = QString::fromLatin1(f.control);
            if (QCheckBox *box = check(name)) {
                ui::setCheckValue(box, now.toBool() ? 1 : 0);
                continue;
            }
            QString shown = now.toString();
            if (f.ifNotEmpty && shown.isEmpty())
                continue;
            if (f.conversion == ReadConversion::Text)
                shown = shown.left(PromptBoxLength);
            setText(name, shown);
        }
        // The store writes the values read, never a control's rendering of them.
        ds->clearChanged();
        m_validateRefused = false;
        ds->update();
        m_checkPassed = nullptr;
        if (begun) {
            // The one-shot values just read from the unit and stored are what
            // this site's unit holds: they go as "-" until the operator types
            // new ones.
            // A field whose reply did not convert kept the file's value,
            // which the unit does not hold: only what was stored is noted.
            QStringList storedFields;
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i].isValid())
                    storedFields << readFields[qsizetype(i)];
            const QVariant key = StoredValue(rs, config::configTab(tab).keyField);
            noteStoredFromUnit(file, tab, key.isNull() ? QString() : key.toString(), storedFields, before);
            file.commitTrans();
            begun = false;
        }
    } catch (const db::Error &e) {
        m_checkPassed = nullptr;
        if (begun) {
            try {
                file.rollback();
            } catch (const db::Error &) {
            }
        }
        if (rs.isOpen() && rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
        ui::msgBox(recordName + QStringLiteral(" was not changed: the values read from the ZEK could not be stored.")
                       + QLatin1Char('\n') + vb::Trim(vb::Str(e.number())) + QLatin1Char(' ') + e.description(),
                   ui::Buttons::OK, ui::Icon::Exclamation);
        showRecord(tab);
        return;
    }
    // A refused check has shown its message. The layer dropped the edit with
    // the refusal: every value read goes back into it, pending, so that the
    // operator's correction is saved with all of them (or undone with all).
    if (m_validateRefused) {
        ReadBackPending pending{tab, StoredValue(rs, config::configTab(tab).keyField).toString(), {}, {}};
        for (size_t i = 0; i < values.size(); ++i) {
            const QString field = QString::fromLatin1(layout.fields[i].field);
            pending.fields << field;
            if (!values[i].isValid())
                continue;
            for (const RecordLayout *l : {&FirstFrameLayout(ConfigTable(tab)), SecondFrameLayout(ConfigTable(tab))})
                if (l)
                    for (const LayoutField &lf : l->fields)
                        if (!lf.gate.isEmpty() && db::compareText(lf.field, field) == 0)
                            pending.read.append({lf.gate, EncodeValue(lf.encoding, values[i])});
        }
        m_readBackPending = pending;
        try {
            rs.edit();
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i].isValid())
                    rs.setValue(QString::fromLatin1(layout.fields[i].field), values[i]);
        } catch (const db::Error &e) {
            if (rs.isOpen() && rs.editMode() != db::Recordset::EditMode::None)
                rs.cancelUpdate();
            ReportConfigDatabaseError(e);
            ds->updateControls();
        }
        return;
    }
    showRecord(tab);
}
