/*
 * A dialog that finds a record on the config editor's current tab or adds one or a block of them.
 * FindCfgMode picks the mode (0 finds, any other value adds), and Form_Load shapes the boxes,
 * labels and title from the tab's AddTable entry. OK runs FindConfigRecord or AddConfigRecord
 * once, or runBlock, which calls AddConfigRecord for each key in a range while pumping events so
 * that CANCEL or the close box can stop it between keys. A RecordAdder is created on the first add
 * and kept for the rest of a block; it is reset after each OK run. The editor, through
 * CheckedSave, VClassRepositionSuppressed and LastInBlock, shares state with the add.
 */
#include "config/changes/frmFindCfg.h"

#include "config/changes/AddRecord.h"
#include "config/changes/UpdateList.h"
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigState.h"
#include "config/editor/Core.h"
#include "config/editor/frmConfig.h"
#include "platform/db/Error.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kEnterNumber = QStringLiteral("Please enter a record number in the input box");

// CheckedSave (and for a Vehicle Class its reposition suppression) for the
// span of one store, cleared on every way out.
struct AddScope {
    bool vclass;
    explicit AddScope(bool v) : vclass(v)
    {
        CheckedSave = true;
        // Only a Vehicle Class add (tab 6) touches the suppression flag, so adds on other tabs
        // leave it as they found it.
        if (vclass)
            VClassRepositionSuppressed = true;
    }
    ~AddScope()
    {
        CheckedSave = false;
        if (vclass)
            VClassRepositionSuppressed = false;
    }
};

} // namespace

frmFindCfg::frmFindCfg(frmConfig *editor) : QDialog(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("frmFindCfg"));
    setWindowTitle(QStringLiteral("Find"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::CustomizeWindowHint);
    setFixedSize(ui::twipsToPixels(4305), ui::twipsToPixels(3645));
    // Each masked box highlights and resets itself on focus and drops the highlight on leaving.
    // Enter (13) is zeroed and runs cmdOK_Click as if OK were clicked.
    auto box = [this](const char *name, const QRect &r, const QString &mask) {
        auto *m = new ui::MaskedEdit(this);
        m->setObjectName(QString::fromLatin1(name));
        m->setGeometry(r);
        m->setMask(mask);
        auto &ev = ui::ControlEvents::of(m);
        ev.onGotFocus = [this, m] { boxGotFocus(m); };
        ev.onLostFocus = [m] { SetFieldHighlight(m, false); };
        ev.onKeyPress = [this](int &keyAscii) {
            if (keyAscii == 13) {
                keyAscii = 0;
                cmdOK_Click();
            }
        };
        return m;
    };
    // The six-digit masks only hold until Form_Load puts the table's own mask on the boxes; the
    // block end box gets its mask there too.
    mebAddNew = box("mebAddNew", ui::twipsRect(2160, 0, 1935, 375), QStringLiteral("999999"));
    mebFind = box("mebFind", ui::twipsRect(2160, 480, 1935, 375), QStringLiteral("999999"));
    mebBlockEnd = box("mebBlockEnd", ui::twipsRect(2160, 960, 1935, 375), QString());
    chkBlock = new QCheckBox(QStringLiteral("Insert Block of Records"), this);
    chkBlock->setObjectName(QStringLiteral("chkBlock"));
    chkBlock->setGeometry(ui::twipsRect(1440, 1560, 1695, 375));
    // Its whole caption, whatever the font.
    chkBlock->resize(chkBlock->size().expandedTo(chkBlock->sizeHint()));
    // Only ticking acts: chkBlock_Click disables the box, so block mode cannot be left once
    // chosen.
    ui::ControlEvents::of(chkBlock).onClick = [this] {
        if (chkBlock->isChecked())
            chkBlock_Click();
    };
    auto label = [this](const char *name, const char *caption, const QRect &r) {
        auto *l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(r);
        return l;
    };
    lblFind = label("lblFind", "Find", ui::twipsRect(120, 600, 1815, 255));
    // It has the same place as lblFind; chkBlock_Click moves lblFind up to 120 twips so that both
    // labels show.
    lblBlockStart = label("lblBlockStart", "Starting Record", ui::twipsRect(120, 600, 1815, 255));
    lblBlockStart->hide();
    lblBlockEnd = label("lblBlockEnd", "Ending Record", ui::twipsRect(120, 1080, 1815, 255));
    lblWorking = label("lblWorking", "", ui::twipsRect(240, 2280, 3735, 375));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(14.25);
    lblWorking->setFont(f);
    cmdCancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(ui::twipsRect(240, 3120, 1815, 375));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(ui::twipsRect(2160, 3120, 1815, 375));
    // With autoDefault off, Enter presses no button as well; the boxes' own key handler already
    // runs OK once.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmFindCfg::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFindCfg::cmdCancel_Click);
    ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
    Form_Load();
    // The title names the table, known once loaded.
    ui::fitTitle(this);
}

frmFindCfg::~frmFindCfg() = default;

void frmFindCfg::ShowModal(frmConfig *editor)
{
    // The dialog lives on the stack; exec blocks until accept or reject ends it.
    frmFindCfg dialog(editor);
    dialog.exec();
}

void frmFindCfg::Form_Load()
{
    CenterOnScreen(this);
    // The tab is taken once here, and every later step works on m_tab even if CurrentTable
    // changes.
    m_tab = CurrentTable;
    const config::AddTable *t = config::addTable(m_tab);
    if (FindCfgMode == 0) {
        mebAddNew->hide();
        mebFind->show();
        chkBlock->hide();
        mebBlockEnd->hide();
        lblBlockEnd->hide();
        setWindowTitle(QStringLiteral("Find"));
        if (t) {
            lblFind->setText(t->lookupCaption);
            mebFind->setMask(t->mask);
            setWindowTitle(t->findCaption);
        }
    } else {
        mebFind->hide();
        // The find box is hidden in add mode, so the add box moves up to the find box's row at 480
        // twips.
        mebAddNew->move(mebAddNew->x(), ui::twipsToPixels(480));
        mebAddNew->show();
        setWindowTitle(QStringLiteral("Add New Record"));
        chkBlock->show();
        chkBlock->setEnabled(true);
        mebBlockEnd->hide();
        lblBlockEnd->hide();
        if (t) {
            lblFind->setText(t->lookupCaption);
            mebFind->setMask(t->mask);
            mebBlockEnd->setMask(t->mask);
            mebAddNew->setMask(t->mask);
            setWindowTitle(t->addCaption);
        }
    }
    // With no AddTable entry the find box is left with no mask and no text.
    if (!t) {
        mebFind->setMask(QString());
        mebFind->setText(QString());
    }
}

void frmFindCfg::Form_Activate()
{
    (FindCfgMode == 0 ? mebFind : mebAddNew)->setFocus();
}

// Puts back the table's mask and blank text; used on focus, on entering block mode and after a
// refused key.
void frmFindCfg::resetBox(ui::MaskedEdit *box)
{
    const config::AddTable *t = config::addTable(m_tab);
    box->setMask(t ? t->mask : QString());
    box->setText(t ? t->blank : QString());
}

void frmFindCfg::boxGotFocus(ui::MaskedEdit *box)
{
    SetFieldHighlight(box, true);
    resetBox(box);
    // Selecting the whole width means typing replaces the old key.
    box->setSelStart(0);
    box->setSelLength(box->maxLength());
}

// Block mode is read from the end box being shown, which only chkBlock_Click does.
bool frmFindCfg::blockMode() const { return !mebBlockEnd->isHidden(); }

void frmFindCfg::chkBlock_Click()
{
    mebBlockEnd->show();
    lblBlockEnd->show();
    chkBlock->setEnabled(false);
    lblFind->move(lblFind->x(), ui::twipsToPixels(120));
    lblBlockStart->show();
    mebAddNew->setFocus();
    resetBox(mebAddNew);
}

void frmFindCfg::cmdCancel_Click()
{
    // While a block runs, CANCEL only asks the loop to stop; runBlock closes the dialog itself
    // when it ends.
    if (m_running) {
        m_stop = true;
        return;
    }
    reject();
}

void frmFindCfg::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The block ends after the key in hand, then the dialog closes.
        m_stop = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmFindCfg::cmdOK_Click()
{
    // processEvents in runBlock can deliver Enter from a box even though OK is disabled, so a
    // second run is refused here.
    if (m_running)
        return;
    if (!blockMode()) {
        const int result = FindCfgMode == 0 ? FindConfigRecord() : AddConfigRecord();
        m_adder.reset();
        // 0 closes the dialog; 1 leaves it open with the focus back on the box.
        if (result == 0)
            accept();
        return;
    }
    runBlock();
}

void frmFindCfg::runBlock()
{
    QString first = mebAddNew->text(), last = mebBlockEnd->text();
    mebAddNew->setText(NormalizeNumericText(first));
    mebBlockEnd->setText(NormalizeNumericText(last));
    const double from = TextValue(mebAddNew->text());
    const double to = TextValue(mebBlockEnd->text());
    // The start must be strictly below the end, so a block holds at least two keys; 5 to 5 or 9 to
    // 3 is refused.
    if (!(from < to)) {
        ui::msgBox(QStringLiteral("Incorrect block entry"), ui::Buttons::OK, ui::Icon::Exclamation);
        return;
    }
    m_running = true;
    m_stop = false;
    cmdOK->setEnabled(false);
    int result = 0;
    QString lastAdded;
    bool lastShown = false;
    const int width = mebAddNew->maxLength();
    for (double n = from; n <= to; n += 1) {
        // Keys are zero-padded to the start box's width: n = 42 with width 6 gives "000042".
        const QString key = QString::number(qulonglong(n)).rightJustified(width, QLatin1Char('0'));
        lblWorking->setText(QStringLiteral("Adding Record ") + key);
        lblWorking->repaint();
        // CANCEL and the close box are heard between keys.
        QCoreApplication::processEvents();
        if (onBlockKey)
            onBlockKey(key);
        mebAddNew->setText(key);
        // -1 marks the final key. AddConfigRecord refreshes the tab only for it, so a block shows
        // the table once and not after each key.
        LastInBlock = n == to ? -1 : 0;
        result = AddConfigRecord();
        // A failed key ends the block and the end message reports the error.
        if (result != 0)
            break;
        lastAdded = key;
        // True only when the final key itself was added; a stop before it leaves the tab to be
        // shown here for the last key that was added.
        lastShown = n == to;
        if (m_stop)
            break;
    }
    if (!lastAdded.isEmpty() && !lastShown) {
        // Stopped early: the table shows the keys added as after a last key.
        try {
            showAdded(lastAdded);
        } catch (const db::Error &) {
        }
    }
    m_adder.reset();
    m_running = false;
    cmdOK->setEnabled(true);
    if (result != 0)
        ui::msgBox(QStringLiteral("Error creating record"), ui::Buttons::OK, ui::Icon::Exclamation);
    else if (!m_stop)
        ui::msgBox(QStringLiteral("All records have been added"), ui::Buttons::OK, ui::Icon::Information);
    // The dialog closes however the block ended, even after an error.
    reject();
}

int frmFindCfg::FindConfigRecord()
{
    QString t = mebFind->text();
    mebFind->setText(NormalizeNumericText(t));
    const QString key = mebFind->text();
    // An empty box or all zeros counts as no number at all.
    if (TextValue(key) == 0) {
        ui::msgBox(kEnterNumber, ui::Buttons::OK, ui::Icon::Information, QString());
        resetBox(mebFind);
        mebFind->setFocus();
        return 1;
    }
    const config::AddTable *table = config::addTable(m_tab);
    ui::DataSource *ds = m_editor->tabDataSource(m_tab);
    // With no table entry or data source the dialog just closes, having found nothing.
    if (!table || !ds)
        return 0;
    try {
        const config::TabSpec &t = config::configTab(m_tab);
        // The tab's recordset is searched first, and the file is asked only if that search misses.
        if (ds->findFirst({{t.keyField, db::Op::Equal, key}})) {
            m_editor->showUnboundBoxes(m_tab);
            return 0;
        }
        // A record another program stored after the tab was read: the file
        // is asked as the add asks it, and the tab reads the table again so
        // that it holds the record and counts it.
        if (config::RecordAdder(m_tab).exists(key)) {
            ds->setRecordSource(t.recordSource);
            ds->refresh();
            *frmConfig::tabCount(m_tab) = ds->recordset().recordCount();
            if (ds->findFirst({{t.keyField, db::Op::Equal, key}})) {
                m_editor->showUnboundBoxes(m_tab);
                return 0;
            }
        }
    } catch (const db::Error &e) {
        // The error is reported and the not-found message follows, with the dialog kept open.
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Exclamation);
    }
    ui::msgBox(table->notFound + key + QStringLiteral(" was not found"), ui::Buttons::OK, ui::Icon::Exclamation,
               QString());
    resetBox(mebFind);
    mebFind->setFocus();
    return 1;
}

void frmFindCfg::showAdded(const QString &key)
{
    const config::TabSpec &t = config::configTab(m_tab);
    ui::DataSource *ds = m_editor->tabDataSource(m_tab);
    ds->setRecordSource(t.recordSource);
    ds->refresh();
    // The tab's count is set from the refreshed recordset, and the record shown is then the added
    // key if the find matches it.
    const int32_t count = ds->recordset().recordCount();
    if (count > 0)
        ds->moveLast();
    *frmConfig::tabCount(m_tab) = count;
    ds->findFirst({{t.keyField, db::Op::Equal, key}});
    m_editor->showUnboundBoxes(m_tab);
}

int frmFindCfg::AddConfigRecord()
{
    const config::AddTable *t = config::addTable(m_tab);
    if (!t)
        return 1;
    QString text = mebAddNew->text();
    mebAddNew->setText(NormalizeNumericText(text));
    const QString key = mebAddNew->text();
    const double value = TextValue(key);
    if (value == 0) {
        ui::msgBox(kEnterNumber, ui::Buttons::OK, ui::Icon::Information, QString());
        resetBox(mebAddNew);
        mebAddNew->setFocus();
        return 1;
    }
    // A key above the table's largest allowed value is refused with that table's own message.
    if (value > t->largest) {
        ui::msgBox(t->rangeMessage, ui::Buttons::OK, ui::Icon::Exclamation, QString());
        mebAddNew->setFocus();
        return 1;
    }
    try {
        // An empty Drivers tab: a single add prepares the new Driver on the
        // tab for the save to complete; a block stores every key.
        if (m_tab == 4 && !blockMode() && TextValue(m_editor->text(QStringLiteral("mebDriverNumber"))) == 0) {
            ui::DataSource &ds = m_editor->datPIN;
            ds.addNew();
            m_editor->setText(QStringLiteral("mebDriverNumber"), key);
            m_editor->setText(QStringLiteral("mebD_Department"), QStringLiteral("000"));
            const int width = ds.recordset().field(ds.recordset().fieldIndex(QStringLiteral("Security Number"))).size;
            // For example, a Security Number field of size 4 gives "0000".
            m_editor->setText(QStringLiteral("mebDriverSecurity"), QString(width, QLatin1Char('0')));
            ui::setCheckValue(m_editor->check(QStringLiteral("chkDriverGlobal")), 1);
            ui::setCheckValue(m_editor->check(QStringLiteral("chkDKeypadEntry")), 1);
            m_editor->setText(QStringLiteral("txtDriver1"), QStringLiteral(" "));
            return 0;
        }
        // Made on the first add and reused for every key of a block; cmdOK_Click and runBlock drop
        // it when they finish.
        if (!m_adder)
            m_adder = std::make_unique<config::RecordAdder>(m_tab);
        if (m_adder->exists(key)) {
            ui::msgBox(config::ExistsMessage(*t), ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral(" "));
            resetBox(mebAddNew);
            mebAddNew->setFocus();
            // Returning 1 for a key that already exists also ends a block at that key.
            return 1;
        }
        {
            // The scope's flags are cleared when the insert returns or throws.
            AddScope scope(m_tab == 6);
            m_adder->insert(key);
        }
        // The record and its rows are stored; what follows only shows them.
        try {
            m_editor->datUpdate.refresh();
            // A single add always shows its record; in a block only the final key does.
            if (!blockMode() || LastInBlock == -1)
                showAdded(key);
        } catch (const db::Error &e) {
            ReportConfigDatabaseError(e);
        }
        resetBox(mebAddNew);
        return 0;
    } catch (const db::Error &) {
        ui::msgBox(QStringLiteral("Error Adding Records To  This Table"), ui::Buttons::OK, ui::Icon::None);
        return 1;
    }
}
