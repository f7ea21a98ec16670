// The editor's changes: the save with its Update rows, the delete, and the
// Update list commands.

#include "config/editor/frmConfig.h"

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigState.h"
#include "config/transfer/ReadBack.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"
#include "state/frmProgress.h"

#include <QCheckBox>
#include <QProgressBar>
#include <vector>

void ReportConfigDatabaseError(const db::Error &e)
{
    ui::msgBox(vb::Trim(vb::Str(e.number())) + QLatin1Char(' ') + e.description(), ui::Buttons::OK,
               ui::Icon::Exclamation);
}

void ReportConfigRuntimeError(const vb::Error &e)
{
    ui::msgBox(vb::Trim(vb::Str(e.number())) + QLatin1Char(' ') + e.description(), ui::Buttons::OK,
               ui::Icon::Exclamation);
}

void frmConfig::AddUpdateRow(const QString &tableWord, const QString &key, const QString &action,
                             const QString &site)
{
    datUpdate.addNew();
    db::Recordset &rs = datUpdate.recordset();
    rs.setValue(QStringLiteral("Table"), tableWord);
    rs.setValue(QStringLiteral("Key Field"), key);
    rs.setValue(QStringLiteral("Action"), action);
    rs.setValue(QStringLiteral("Site Number"), site);
    datUpdate.update();
}

void frmConfig::AddProfileUpdateRows(const QString &tableWord, const QString &key)
{
    for (const QString &site : config::ChangeSites(2))
        AddUpdateRow(tableWord, key, config::kActionAdd, site);
}

namespace {

// The Vehicle Class prompt boxes make one field between them.
const QString kRequiredPrompts = QStringLiteral("Required Prompts");
const QString kOdoPromptBox = QStringLiteral("chkVClassOdoPrompt");
const QString kMiscPromptBox = QStringLiteral("chkVClassMiscPrompt");

// The unbound boxes of a save that still show the record as it was read.
struct UntouchedBoxes {
    std::vector<config::UnboundBox> keypad;
    bool prompts = false;
};

// These boxes show the record as the file holds it now.
void showStoredBoxes(frmConfig &f, ui::DataSource &ds, const UntouchedBoxes &boxes)
{
    db::Recordset &rs = ds.recordset();
    if ((boxes.keypad.empty() && !boxes.prompts) || !rs.isOpen() || rs.editMode() != db::Recordset::EditMode::None
        || !rs.hasCurrent())
        return;
    QVariantList row;
    try {
        rs.syncWithFile();
        row = rs.rowByRowid(rs.bookmark());
    } catch (const db::Error &) {
        return; // the refusal is reported; the boxes keep what they show
    }
    if (row.isEmpty())
        return;
    for (const config::UnboundBox &k : boxes.keypad)
        ui::setCheckValue(f.check(QString::fromLatin1(k.box)),
                          row.value(rs.fieldIndex(QString::fromLatin1(k.field))).toBool() ? 1 : 0);
    if (boxes.prompts)
        f.showRequiredPrompts(row.value(rs.fieldIndex(kRequiredPrompts)).toString());
}

} // namespace

bool frmConfig::SaveCurrentRecord()
{
    const int kind = CurrentTable;
    if (kind < 1 || kind > 8) {
        Disable_Tab(kind);
        return false;
    }
    if (CheckRecord(kind) != 1)
        return false;
    ui::DataSource *ds = tabDataSource(kind);
    QString key;
    config::RecordOneShots oneShotsBefore;
    try {
        // The lists keep only their numbers.
        auto tidy = [this](const char *name, int width) {
            const QString n = QString::fromLatin1(name);
            setText(n, config::FormatDigits(config::CutAtDash(text(n)), width));
        };
        switch (kind) {
        case 2:
            for (const char *l : {"mebPrimary", "mebSecondary1", "mebSecondary2", "mebSecondary3"})
                tidy(l, 10);
            break;
        case 3:
            tidy("mebVclass", 3);
            tidy("mebV_Department", 3);
            break;
        case 4: tidy("mebD_Department", 3); break;
        case 6:
            tidy("cmbFuelType1", 3);
            tidy("cmbFuelType2", 3);
            tidy("cmbFuelType3", 3);
            break;
        case 8: tidy("cmbFPFueltype", 3); break;
        default: break;
        }
        // The rows go first, each stored on its own; the sites are read once.
        db::Recordset &rs = ds->recordset();
        const QString keyField = config::configTab(kind).keyField;
        // A new Driver prepared by the add is not in the table yet: its key is the one shown.
        // Any other record's key is the one the file holds for it now: the
        // store writes the record only while it is still as shown, and a
        // record another program renumbered meanwhile is never queued under
        // the number it no longer has.
        if (kind != 1 && rs.editMode() == db::Recordset::EditMode::AddNew) {
            key = text(config::configTab(kind).keyBox);
        } else {
            rs.syncWithFile();
            const QVariantList stored = rs.hasCurrent() ? rs.rowByRowid(rs.bookmark()) : QVariantList();
            const int at = rs.fieldIndex(keyField);
            key = stored.isEmpty() || at < 0 ? rs.value(keyField).toString() : stored.value(at).toString();
        }
        oneShotsBefore = config::ReadRecordOneShots(kind, key);
        for (const QString &site : config::ChangeSites(kind))
            AddUpdateRow(config::configTab(kind).updateWord, key, config::kActionAdd, site);
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
        return false;
    }
    Disable_Tab(kind);
    // A record with one-shot values is stored with what its save changes of
    // the notes, and a corrected read-back's with the notes of what the unit
    // holds, in one commit, begun once the check has let the store go ahead.
    db::Database &file = ds->database();
    bool begun = false;
    const bool oneShots = config::IsProfileKind(kind) && !config::configTab(kind).transmitFlags.isEmpty();
    if (oneShots || readBackPendingFor(kind, key))
        m_checkPassed = [&] {
            if (begun)
                return;
            file.beginTrans();
            begun = true;
            // The flags and values as the file holds them, read in the
            // transaction that changes them.
            if (oneShots)
                oneShotsBefore = config::ReadRecordOneShots(file, kind, key);
        };
    bool stored = false;
    {
        CheckedSaveScope scope;
        stored = StoreCurrentRecord();
    }
    m_checkPassed = nullptr;
    if (begun) {
        try {
            if (stored) {
                config::SettleAfterSave(file, kind, key, oneShotsBefore);
                noteReadBackSaved(file, kind, key);
                file.commitTrans();
            } else {
                file.rollback();
            }
        } catch (const db::Error &e) {
            try {
                file.rollback();
            } catch (const db::Error &) {
            }
            stored = false;
            ReportConfigDatabaseError(e);
            ds->updateControls();
        }
    } else if (stored) {
        try {
            config::SettleAfterSave(kind, key, oneShotsBefore);
            if (readBackPendingFor(kind, key)) {
                db::Database d = db::Database::open(config::TableFilePath(kind));
                db::inTransaction(d, [&] { noteReadBackSaved(d, kind, key); });
            }
        } catch (const db::Error &e) {
            ReportConfigDatabaseError(e);
        }
        m_readBackPending.reset();
    }
    // Counted after the store, without moving off the record.
    if (int32_t *count = tabCount(kind); count && ds->isOpen())
        *count = ds->recordset().recordCount();
    return stored;
}

bool frmConfig::SaveBeforeTableTransmit()
{
    const int tab = tabConfig->currentTab();
    if (EditMode == -1)
        return leaveRecord(ui::BeforeLeaving::Save);
    return tab > 5 || CheckRecord(tab) == 1;
}

bool frmConfig::StoreCurrentRecord()
{
    const int tab = tabConfig->currentTab();
    ui::DataSource *ds = tabDataSource(tab);
    if (!ds)
        return false;
    if (tab != 6 && CheckRecord(tab) != 1)
        return false;
    db::Recordset &rs = ds->recordset();
    UntouchedBoxes untouched;
    try {
        if (rs.editMode() == db::Recordset::EditMode::None)
            ds->edit();
        // The unbound boxes are copied by hand, as they stand now. One still
        // showing the record as read is no change of the operator's: after a
        // refusal it shows the record as stored now, or the next save would
        // put the old value back.
        for (const config::UnboundBox &k : config::unboundBoxes(tab)) {
            const bool ticked = ui::checkValue(check(QString::fromLatin1(k.box))) == 1;
            if (ticked == rs.value(QString::fromLatin1(k.field)).toBool())
                untouched.keypad.push_back(k);
            rs.setValue(QString::fromLatin1(k.field), ticked);
        }
        if (tab == 6) {
            const std::pair<int, int> boxes(ui::checkValue(check(kOdoPromptBox)), ui::checkValue(check(kMiscPromptBox)));
            const bool plain = (boxes.first == 0 || boxes.first == 1) && (boxes.second == 0 || boxes.second == 1);
            // Boxes that could not show the stored value still show another
            // record's: unless clicked since, they say nothing of this one.
            const auto stored = RequiredPromptBoxes(vb::Trim(rs.value(kRequiredPrompts).toString()));
            untouched.prompts = boxes == stored.value_or(m_promptsShown);
            // A grayed box says nothing: the field stays as it is.
            if (plain && !untouched.prompts)
                rs.setValue(kRequiredPrompts, QString::number(boxes.first + 2 * boxes.second));
        }
        if (tab == 6) {
            ds->updateRecord();
            return true;
        }
        m_validateRefused = false;
        ds->update();
        if (m_validateRefused) {
            if (rs.editMode() != db::Recordset::EditMode::None)
                rs.cancelUpdate();
            return false;
        }
        return true;
    } catch (const db::Error &e) {
        if (rs.isOpen() && rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
        if (e.number() == db::ErrDataChanged)
            showStoredBoxes(*this, *ds, untouched);
        ReportConfigDatabaseError(e);
        return false;
    }
}

void frmConfig::mnuFileDelete_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    if (ui::msgBox(QStringLiteral("Are you sure you want to delete this Record?"), ui::Buttons::YesNo,
                   ui::Icon::None, QString()) != ui::Answer::Yes)
        return;
    const int tab = tabConfig->currentTab();
    if (tab == 0) {
        ui::msgBox(QStringLiteral("There is nothing to delete."), ui::Buttons::OK, ui::Icon::Information, QString());
        return;
    }
    if (tab == 1) {
        ui::msgBox(QStringLiteral("Cannot delete the System Configuration."), ui::Buttons::OK, ui::Icon::Information,
                   QString());
        return;
    }
    ui::DataSource *ds = tabDataSource(tab);
    if (!ds)
        return;
    const QString lastRecord = QStringLiteral("Cannot delete the last record");
    try {
        db::Recordset &rs = ds->recordset();
        if (!rs.hasCurrent()) {
            ui::msgBox(lastRecord, ui::Buttons::OK, ui::Icon::Exclamation, QString());
            return;
        }
        // The record shown goes, found by the key the screen shows, with its
        // "Delete" rows in one transaction: a delete the file refuses queues
        // nothing. What the rules ask (whether the record is still there,
        // whether another remains) is asked of the file inside that
        // transaction, never of the recordset, which another connection may
        // have changed since it was read. The delete comes first, so that the
        // transaction holds the write lock before it reads.
        const config::TabSpec &t = config::configTab(tab);
        const ui::MaskedEdit *keyBox = masked(t.keyBox);
        const QString shown = keyBox ? keyBox->clipText() : text(t.keyBox);
        const QStringList sites = config::ChangeSites(tab);
        db::Database d = db::Database::open(config::TableFilePath(tab));
        config::AttachSiteConfig(d);
        const QString table = db::quoteIdentifier(t.table);
        const QString keyField = db::quoteIdentifier(t.keyField);
        bool gone = false;
        struct LastRecord {};
        try {
            db::inTransaction(d, [&] {
                const QVariant key = d.queryValue(
                    QStringLiteral("DELETE FROM %1 WHERE %2 = ? RETURNING %2").arg(table, keyField), {shown});
                gone = key.isNull();
                if (gone)
                    return;
                if (d.queryValue(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)).isNull())
                    throw LastRecord{};
                config::AppendUpdateRows(d, t.updateWord, key.toString(), config::kActionDelete, sites);
                config::ForgetTransmittedValues(d, tab, key.toString());
            });
        } catch (const LastRecord &) {
            d.close();
            ui::msgBox(lastRecord, ui::Buttons::OK, ui::Icon::Exclamation, QString());
            // The table as it is now: the one record left, and its count.
            ds->refresh();
            ds->moveLast();
            *tabCount(tab) = ds->recordset().recordCount();
            showUnboundBoxes(tab);
            return;
        }
        d.close();
        if (gone)
            ui::msgBox(t.eventWord + shown + QStringLiteral(" is no longer in the table: nothing was deleted."),
                       ui::Buttons::OK, ui::Icon::Exclamation, QString());
        datUpdate.refresh();
        ds->refresh();
        *tabCount(tab) = ds->recordset().recordCount();
        showUnboundBoxes(tab);
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
        if (ds->isOpen())
            ds->updateControls();
    }
}

void frmConfig::mnuDeleteUpdate_Click()
{
    try {
        if (datUpdate.recordset().recordCount() == 0) {
            ui::beep();
            ui::msgBox(QStringLiteral("The Update List Is Empty!"), ui::Buttons::OK, ui::Icon::Information,
                       QStringLiteral("Transmit Updates"));
            return;
        }
        if (ui::msgBox(QStringLiteral("Update List Is For ALL Sites and Profiles. If it is deleted, you will not "
                                      "be able to update the ZEK system. Are you sure?"),
                       ui::Buttons::YesNo, ui::Icon::None)
            != ui::Answer::Yes)
            return;
        // Every site's rows in one transaction, so the list is emptied whole or not at all.
        db::Database &d = datUpdate.database();
        db::inTransaction(d, [&] { d.execute(QStringLiteral("DELETE FROM [Update]")); });
        datUpdate.refresh();
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    }
}

// ============================================================== Transmit flags

namespace {

bool askTransmit(const char *question)
{
    return ui::msgBox(QString::fromLatin1(question), ui::Buttons::YesNo, ui::Icon::None,
                      QStringLiteral("Are You Sure?"))
        == ui::Answer::Yes;
}

// The Transmit flags of the table on the current tab, after the question.
void setCurrentTableFlags(frmConfig &form, const char *question, bool value)
{
    if (!askTransmit(question))
        return;
    const int tab = form.tabConfig->currentTab();
    if (config::configTab(tab).transmitFlags.isEmpty()) {
        ui::msgBox(QStringLiteral("Function not available for this table"), ui::Buttons::OK, ui::Icon::Information,
                   QString());
        return;
    }
    form.Check_Transmit(tab, value);
}

} // namespace

void frmConfig::mnuCheckTable_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    setCurrentTableFlags(*this, "This will check all Transmit boxes for this table. Are you sure?", true);
}

void frmConfig::mnuClearTable_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    setCurrentTableFlags(*this, "This will Clear all Transmit boxes for this table. Are you sure?", false);
}

void frmConfig::mnuCheckTransmitAll_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    if (!askTransmit("This will check all Transmit boxes for all tables. Are you sure?"))
        return;
    for (int kind : {3, 4, 5, 7, 8})
        Check_Transmit(kind, true);
}

void frmConfig::mnuUncheckTransmitAll_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    if (!askTransmit("This will clear all Transmit boxes for all tables. Are you sure?"))
        return;
    for (int kind : {3, 4, 5, 7, 8})
        Check_Transmit(kind, false);
}

// Sets or clears the table's flags and queues every record, flags and rows in
// one transaction over the table's file with siteconfig.mdb attached: a
// failure leaves the table and the list as they were.
void frmConfig::Check_Transmit(int tabnum, bool b)
{
    const config::TabSpec &t = config::configTab(tabnum);
    if (t.transmitFlags.isEmpty())
        return;
    frmProgress &progress = frmProgress::instance();
    struct Restore {
        frmConfig *form;
        frmProgress &progress;
        ~Restore()
        {
            form->setEnabled(true);
            progress.hide();
        }
    } restore{this, progress};
    progress.show();
    setEnabled(false);
    try {
        const QStringList sites = config::ChangeSites(tabnum);
        db::Database d = db::Database::open(config::TableFilePath(tabnum));
        const QString table = db::quoteIdentifier(t.table);
        const int n = d.queryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
        progress.ProgressBar1->setMaximum(n);
        progress.setLabelText(t.flagProgress + vb::Str(n) + QStringLiteral(" Records\r\n"));

        config::AttachSiteConfig(d);
        db::inTransaction(d, [&] {
            config::SetTableFlags(d, tabnum, b);
            config::AppendTableUpdateRows(d, tabnum, sites);
        });
        progress.ProgressBar1->setValue(n);
        progress.ProgressBar1->repaint();
        d.detach(config::kSiteConfigAlias);
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    }
    if (tabDataSource(tabnum))
        showRecord(tabnum);
    datUpdate.refresh();
}
