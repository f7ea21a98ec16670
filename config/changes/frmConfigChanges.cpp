// The editor's changes: the save with its Update rows, the delete, and the
// Update list commands.

#include "config/editor/frmConfig.h"

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigState.h"
#include "platform/db/Error.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedState.h"

#include <QCheckBox>

namespace {

// CheckedSave for the span of one explicit store, cleared on every way out.
struct CheckedSaveScope {
    CheckedSaveScope() { CheckedSave = true; }
    ~CheckedSaveScope() { CheckedSave = false; }
    CheckedSaveScope(const CheckedSaveScope &) = delete;
    CheckedSaveScope &operator=(const CheckedSaveScope &) = delete;
};

void reportDatabaseError(const db::Error &e)
{
    ui::msgBox(vb::Trim(vb::Str(e.number())) + QLatin1Char(' ') + e.description(), ui::Buttons::OK,
               ui::Icon::Exclamation);
}

} // namespace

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
    try {
        // The lists keep only their numbers.
        auto tidy = [this](const char *name, int width) {
            const QString n = QString::fromLatin1(name);
            setText(n, config::FormatDigits(config::CutAtDash(text(n)), width));
        };
        switch (kind) {
        case 2: {
            const char *lists[] = {"mebPrimary", "mebSecondary1", "mebSecondary2", "mebSecondary3"};
            for (const char *l : lists)
                setText(QString::fromLatin1(l), config::CutAtDash(text(QString::fromLatin1(l))));
            for (const char *l : lists)
                setText(QString::fromLatin1(l), config::FormatDigits(text(QString::fromLatin1(l)), 10));
            break;
        }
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
        const QString keyField = kind == 1 ? QStringLiteral("Unit Number") : config::configTab(kind).keyField;
        const QString key = rs.value(keyField).toString();
        for (const QString &site : config::ChangeSites(kind))
            AddUpdateRow(config::TableWord(kind), key, config::kActionAdd, site);
    } catch (const db::Error &e) {
        reportDatabaseError(e);
        return false;
    }
    Disable_Tab(kind);
    bool stored = false;
    {
        CheckedSaveScope scope;
        stored = StoreCurrentRecord();
    }
    // Counted after the store, without moving off the record.
    if (int32_t *count = tabCount(kind); count && ds->isOpen())
        *count = ds->recordset().recordCount();
    return stored;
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
    try {
        if (rs.editMode() == db::Recordset::EditMode::None)
            rs.edit();
        auto copyBox = [&](const char *box, const char *field) {
            rs.setValue(QString::fromLatin1(field), ui::checkValue(check(QString::fromLatin1(box))) == 1);
        };
        switch (tab) {
        case 1:
            copyBox("chkResetTran", "Reset Transaction");
            copyBox("chkDriverKeypad", "Driver Keypad");
            break;
        case 3: copyBox("chkVkeypadEntry", "KeyPadEntry Allowed"); break;
        case 4: copyBox("chkDKeypadEntry", "KeyPadEntry Allowed"); break;
        default: break;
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
        reportDatabaseError(e);
        return false;
    }
}

void frmConfig::mnuFileDelete_Click()
{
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
    try {
        db::Recordset &rs = ds->recordset();
        if (rs.recordCount() < 2 || rs.absolutePosition() < 0) {
            ui::msgBox(QStringLiteral("Cannot delete the last record"), ui::Buttons::OK, ui::Icon::Exclamation,
                       QString());
            return;
        }
        const QString key = rs.value(config::configTab(tab).keyField).toString();
        for (const QString &site : config::ChangeSites(tab))
            AddUpdateRow(config::TableWord(tab), key, config::kActionDelete, site);
        ds->deleteCurrent();
        ds->refresh();
        *tabCount(tab) = ds->recordset().recordCount();
        setKeypadBox(tab);
    } catch (const db::Error &e) {
        reportDatabaseError(e);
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
        d.beginTrans();
        try {
            d.execute(QStringLiteral("DELETE FROM [Update]"));
            d.commitTrans();
        } catch (...) {
            d.rollback();
            throw;
        }
        datUpdate.refresh();
    } catch (const db::Error &e) {
        reportDatabaseError(e);
    }
}
