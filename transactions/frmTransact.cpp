#include "transactions/frmTransact.h"

#include "download/TransactionRecord.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PendingEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "transactions/NumericDateTime.h"
#include "transactions/frmFindTrans.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace transactions;

namespace {

const QString &kTransMdb = files::kTransDb;
const QString kTitleEdit = QStringLiteral("Edit Transactions");
// What each description column of Transactions stores.
constexpr int kDescriptionLength = 50;

// A stored Date or Time the masked box can show: exactly the mask's length,
// a digit in every digit place and the separators where the mask has them.
bool fitsMask(const QString &mask, const QString &value)
{
    if (value.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (ui::MaskedEdit::isEditPosition(mask[i])) {
            if (!ui::MaskedEdit::accepts(mask[i], value[i]))
                return false;
        } else if (value[i] != mask[i]) {
            return false;
        }
    }
    return true;
}

QString valueText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

frmTransact::frmTransact(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTransact"));
    setWindowTitle(kTitleEdit);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    buildControls();
    wireFieldRules();
    Form_Load();
}

frmTransact::~frmTransact()
{
    Form_Unload();
}

void frmTransact::ShowModal(QWidget *owner)
{
    frmTransact form(owner);
    // A table the editor could not open has been reported: nothing to edit.
    if (form.loaded())
        form.exec();
}

// ------------------------------------------------------------------ controls

void frmTransact::buildControls()
{
    auto line = [this](QLineEdit *&edit, const QString &name) {
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        m_boxes.insert(name, edit);
    };
    auto masked = [this](ui::MaskedEdit *&edit, const QString &name, const QString &mask) {
        edit = new ui::MaskedEdit(this);
        edit->setObjectName(name);
        edit->setMask(mask);
        edit->setPromptChar(QLatin1Char('_'));
        m_boxes.insert(name, edit);
    };
    line(Transaction, QStringLiteral("Transaction"));
    line(Site, QStringLiteral("Site"));
    line(Unit, QStringLiteral("Unit"));
    masked(InsertDate, QStringLiteral("InsertDate"), QStringLiteral("##/##/####"));
    masked(InsertTime, QStringLiteral("InsertTime"), QStringLiteral("##:##"));
    line(Cardkey, QStringLiteral("Cardkey"));
    line(cardkey2, QStringLiteral("cardkey2"));
    line(Vehicle, QStringLiteral("Vehicle"));
    line(VehicleDesc, QStringLiteral("VehicleDesc"));
    line(Odometer, QStringLiteral("Odometer"));
    line(Misc, QStringLiteral("Misc"));
    line(VehicleDept, QStringLiteral("VehicleDept"));
    line(VehDeptDesc, QStringLiteral("VehDeptDesc"));
    line(VehicleClass, QStringLiteral("VehicleClass"));
    line(VehClassDesc, QStringLiteral("VehClassDesc"));
    line(Driver, QStringLiteral("Driver"));
    line(DriverDesc, QStringLiteral("DriverDesc"));
    line(FuelType, QStringLiteral("FuelType"));
    line(FTDesc, QStringLiteral("FTDesc"));
    line(DriverDept, QStringLiteral("DriverDept"));
    line(DrvDeptDesc, QStringLiteral("DrvDeptDesc"));
    line(FuelPOs, QStringLiteral("FuelPOs"));
    Tax = new QCheckBox(QStringLiteral("Taxable"), this);
    Tax->setObjectName(QStringLiteral("Tax"));
    Tax->setLayoutDirection(Qt::RightToLeft); // the box on the right of its caption
    m_boxes.insert(QStringLiteral("Tax"), Tax);
    line(Quantity, QStringLiteral("Quantity"));
    line(PricePerUnit, QStringLiteral("PricePerUnit"));
    line(Sale, QStringLiteral("Sale"));
    line(MilesPerGallon, QStringLiteral("MilesPerGallon"));
    line(CostPerMile, QStringLiteral("CostPerMile"));
    line(TermCode, QStringLiteral("TermCode"));

    auto button = [this](QPushButton *&b, const QString &name, const QString &caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
    };
    button(cmdSave, QStringLiteral("cmdSave"), QStringLiteral("Save Record"));
    button(cmdFirst, QStringLiteral("cmdFirst"), QStringLiteral("First"));
    button(cmdPrevious, QStringLiteral("cmdPrevious"), QStringLiteral("Previous"));
    button(cmdNext, QStringLiteral("cmdNext"), QStringLiteral("Next"));
    button(cmdLast, QStringLiteral("cmdLast"), QStringLiteral("Last"));
    button(cmdDone, QStringLiteral("cmdDone"), QStringLiteral("Finished"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // Its line is kept when empty, so that the window keeps its size.
    lblStatus->setMinimumHeight(lblStatus->fontMetrics().height());
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdFirst, &QPushButton::clicked, this, [this] { cmdFirst_Click(); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdLast, &QPushButton::clicked, this, [this] { cmdLast_Click(); });
    connect(cmdDone, &QPushButton::clicked, this, [this] { cmdDone_Click(); });

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    auto item = [this](QAction *&a, const QString &name, const QString &caption, void (frmTransact::*slot)()) {
        a = mnuFile->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    item(mnuFind, QStringLiteral("mnuFind"), QStringLiteral("&Find First"), &frmTransact::mnuFind_Click);
    item(mnuFindNext, QStringLiteral("mnuFindNext"), QStringLiteral("Find &Next"), &frmTransact::mnuFindNext_Click);
    item(mnuInsert, QStringLiteral("mnuInsert"), QStringLiteral("&Insert New Record"), &frmTransact::mnuInsert_Click);
    item(mnuSave, QStringLiteral("mnuSave"), QStringLiteral("&Save Record"), &frmTransact::mnuSave_Click);
    item(mnuDelete, QStringLiteral("mnuDelete"), QStringLiteral("&Delete Current Record"),
         &frmTransact::mnuDelete_Click);
    item(mnuExit, QStringLiteral("mnuExit"), QStringLiteral("&Exit"), &frmTransact::mnuExit_Click);

    // Rows as the tab order runs: each label above its box.
    auto *fields = new QVBoxLayout;
    const QHash<QString, QString> captions = {
        {QStringLiteral("Transaction"), QStringLiteral("Transaction Number")},
        {QStringLiteral("Site"), QStringLiteral("Site Number")},
        {QStringLiteral("Unit"), QStringLiteral("Unit")},
        {QStringLiteral("InsertDate"), QStringLiteral("Date")},
        {QStringLiteral("InsertTime"), QStringLiteral("Time")},
        {QStringLiteral("Cardkey"), QStringLiteral("Card/Key#")},
        {QStringLiteral("cardkey2"), QStringLiteral("Card/Key# 2")},
        {QStringLiteral("Vehicle"), QStringLiteral("Vehicle")},
        {QStringLiteral("VehicleDesc"), QStringLiteral("Vehicle Desc.")},
        {QStringLiteral("Odometer"), QStringLiteral("Odometer")},
        {QStringLiteral("Misc"), QStringLiteral("Misc")},
        {QStringLiteral("VehicleDept"), QStringLiteral("Vehicle      Dept")},
        {QStringLiteral("VehDeptDesc"), QStringLiteral("Veh. Dept. Desc.")},
        {QStringLiteral("VehicleClass"), QStringLiteral("Vehicle Class")},
        {QStringLiteral("VehClassDesc"), QStringLiteral("Veh. Class Desc.")},
        {QStringLiteral("Driver"), QStringLiteral("Driver")},
        {QStringLiteral("DriverDesc"), QStringLiteral("Driver Desc.")},
        {QStringLiteral("FuelType"), QStringLiteral("FuelType")},
        {QStringLiteral("FTDesc"), QStringLiteral("Fuel Type Desc")},
        {QStringLiteral("DriverDept"), QStringLiteral("Driver   Dept")},
        {QStringLiteral("DrvDeptDesc"), QStringLiteral("Drv Dept Desc")},
        {QStringLiteral("FuelPOs"), QStringLiteral("Fuel Position")},
        {QStringLiteral("Quantity"), QStringLiteral("Quantity")},
        {QStringLiteral("PricePerUnit"), QStringLiteral("Price Per  Unit")},
        {QStringLiteral("Sale"), QStringLiteral("Sale")},
        {QStringLiteral("MilesPerGallon"), QStringLiteral("Miles Per Gallon")},
        {QStringLiteral("CostPerMile"), QStringLiteral("Cost/  Mile")},
        {QStringLiteral("TermCode"), QStringLiteral("Termination Code")},
    };
    const QList<QStringList> rows = {
        {QStringLiteral("Transaction"), QStringLiteral("Site"), QStringLiteral("Unit"), QStringLiteral("InsertDate"),
         QStringLiteral("InsertTime")},
        {QStringLiteral("Cardkey"), QStringLiteral("cardkey2")},
        {QStringLiteral("Vehicle"), QStringLiteral("VehicleDesc"), QStringLiteral("Odometer"), QStringLiteral("Misc")},
        // Two descriptions of 50 characters do not fit side by side on a
        // small screen: each pair takes two rows.
        {QStringLiteral("VehicleDept"), QStringLiteral("VehDeptDesc")},
        {QStringLiteral("VehicleClass"), QStringLiteral("VehClassDesc")},
        {QStringLiteral("Driver"), QStringLiteral("DriverDesc")},
        {QStringLiteral("FuelType"), QStringLiteral("FTDesc")},
        {QStringLiteral("DriverDept"), QStringLiteral("DrvDeptDesc"), QStringLiteral("FuelPOs"), QStringLiteral("Tax")},
        {QStringLiteral("Quantity"), QStringLiteral("PricePerUnit"), QStringLiteral("Sale")},
        {QStringLiteral("MilesPerGallon"), QStringLiteral("CostPerMile"), QStringLiteral("TermCode")},
    };
    // Each row lays out on its own, so that a long description in one row
    // widens no column of another and the window stays within a small screen.
    for (const QStringList &row : rows) {
        auto *line = new QHBoxLayout;
        for (const QString &name : row) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(1);
            if (captions.contains(name))
                cell->addWidget(new QLabel(captions.value(name), this));
            cell->addWidget(m_boxes.value(name), 0, Qt::AlignLeft);
            line->addLayout(cell);
        }
        line->addStretch(1);
        fields->addLayout(line);
    }

    auto *moves = new QGroupBox(this);
    auto *movesLayout = new QHBoxLayout(moves);
    movesLayout->addWidget(cmdFirst);
    movesLayout->addWidget(cmdPrevious);
    movesLayout->addWidget(cmdNext);
    movesLayout->addWidget(cmdLast);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdSave);
    buttons->addWidget(moves);
    buttons->addWidget(cmdDone);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(lblStatus);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order: the boxes as listed by the field rules, then the buttons.
    QWidget *previous = nullptr;
    auto chain = [&previous](QWidget *w) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (const TransactionBox &b : TransactionBoxes())
        chain(m_boxes.value(b.control));
    for (QWidget *w : {static_cast<QWidget *>(cmdSave), static_cast<QWidget *>(cmdFirst),
                       static_cast<QWidget *>(cmdPrevious), static_cast<QWidget *>(cmdNext),
                       static_cast<QWidget *>(cmdLast), static_cast<QWidget *>(cmdDone)})
        chain(w);
}

QWidget *frmTransact::box(const QString &control) const
{
    return m_boxes.value(control);
}

QString frmTransact::boxText(const QString &control) const
{
    QWidget *w = m_boxes.value(control);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<ui::MaskedEdit *>(w))
        return m->text();
    return {};
}

void frmTransact::setBoxText(const QString &control, const QString &text)
{
    QWidget *w = m_boxes.value(control);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *m = qobject_cast<ui::MaskedEdit *>(w))
        m->setText(text);
}

// ------------------------------------------------------------------ load, unload

void frmTransact::Form_Load()
{
    CenterOnScreen(this);

    // How many rows could be archived, on a connection of its own.
    const int32_t cutoff = NumericDate(QDate::currentDate().addDays(-90).toString(QStringLiteral("MM/dd/yyyy")));
    try {
        db::Database counter = db::Database::open(files::programPath(kTransMdb), db::Database::OpenMode::ReadOnly);
        const qint64 old = counter
                               .queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\" WHERE \"Numeric Date\" <= ?"),
                                           {cutoff})
                               .toLongLong();
        counter.close();
        if (old > 0)
            ui::msgBox(QStringLiteral("There Are %1 Records At least Ninety Days Old Which May Be Archived").arg(old),
                       ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Transactions"));
    } catch (const db::Error &) {
        // The editor's own opening below reports a file it cannot use.
    }

    InsertMode = false;
    showToday();
    TransactionRecordset.reset();
    try {
        m_workDatabase = db::Database::open(files::programPath(kTransMdb));
        openRecordset();
        TransactionRecordset->moveLast();
        ShowTransactionRecord();
        m_loaded = true;
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation, kTitleEdit);
        // Nothing is left half open for a handler to reach.
        TransactionRecordset.reset();
        m_workDatabase.close();
    }
    setBrowseControls(m_loaded);
    cmdSave->setEnabled(m_loaded);
    mnuSave->setEnabled(m_loaded);
}

bool frmTransact::recordsetOpen() const
{
    return TransactionRecordset && TransactionRecordset->isOpen();
}

void frmTransact::openRecordset()
{
    db::Recordset rs = m_workDatabase.openTable(QStringLiteral("Transactions"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
    TransactionRecordset = std::make_shared<db::Recordset>(std::move(rs));
}

void frmTransact::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // Closing drops any edit or new row not yet written.
    TransactionRecordset.reset();
    m_workDatabase.close();
}

void frmTransact::done(int result)
{
    // The close box and Escape leave the row as Finished does.
    if (result == QDialog::Rejected && recordsetOpen() && !leaveRecord())
        return;
    Form_Unload();
    QDialog::done(result);
}

void frmTransact::Form_Activate()
{
    if (Transaction->isEnabled())
        Transaction->setFocus();
    InsertMode = false;
}

void frmTransact::showToday()
{
    const QDateTime now = QDateTime::currentDateTime();
    InsertDate->setText(now.toString(QStringLiteral("MM/dd/yyyy")));
    InsertTime->setText(now.toString(QStringLiteral("HH:mm")));
}

void frmTransact::setBrowseControls(bool enabled)
{
    for (QPushButton *b : {cmdFirst, cmdPrevious, cmdNext, cmdLast})
        b->setEnabled(enabled);
    for (QAction *a : {mnuFind, mnuFindNext, mnuInsert, mnuDelete})
        a->setEnabled(enabled);
}

// ------------------------------------------------------------------ show, fill, clear

void frmTransact::ShowTransactionRecord()
{
    db::Recordset &rs = *TransactionRecordset;
    const QVariantList row = rs.values();
    auto value = [&](const QString &column) { return row.value(rs.fieldIndex(column)); };

    Transaction->setText(valueText(value(QStringLiteral("Transaction Number"))));
    Site->setText(valueText(value(QStringLiteral("Site Number"))));
    Unit->setText(valueText(value(QStringLiteral("Unit Number"))));

    // A Date or Time the mask cannot show (Null among them) shows the empty
    // mask, never the previous row's value.
    const QString date = vb::Trim(valueText(value(QStringLiteral("Date"))));
    InsertDate->setText(fitsMask(InsertDate->mask(), date) ? date : QString());
    const QString time = vb::Trim(valueText(value(QStringLiteral("Time"))));
    InsertTime->setText(fitsMask(InsertTime->mask(), time) ? time : QString());

    // The required boxes after the key, Date and Time; a blank value shows an
    // empty box.
    for (const QString &name : RequiredTransactionBoxes().mid(5)) {
        const QString v = valueText(value(FindTransactionBox(name)->column));
        setBoxText(name, vb::Trim(v).isEmpty() ? QString() : v);
    }
    Tax->setChecked(valueText(value(QStringLiteral("Tax/No Tax"))) == QLatin1String("1"));
    for (const QString &name : DescriptionBoxes())
        setBoxText(name, valueText(value(FindTransactionBox(name)->column)));
    // Sale shows the product even when Quantity and Price kept their texts.
    recomputeSale();
    m_shownRow = rs.bookmark();
    m_shownValues = row;
    m_shownTexts = boxTexts();
    lblStatus->clear();
}

QHash<QString, QString> frmTransact::boxTexts() const
{
    QHash<QString, QString> texts;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it)
        texts.insert(it.key(), it.value() == Tax ? QString::number(int(Tax->isChecked())) : boxText(it.key()));
    return texts;
}

void frmTransact::showStoredKeepingTyping()
{
    db::Recordset &rs = *TransactionRecordset;
    const QHash<QString, QString> typed = boxTexts();
    const QHash<QString, QString> shown = m_shownTexts;
    rs.syncWithFile();
    if (rs.eof() || rs.bof() || rs.bookmark() != *m_shownRow)
        rs.setBookmark(*m_shownRow);
    ShowTransactionRecord();
    // The typed inputs go back in tab order; Sale is never put back as it
    // was typed, since it follows Quantity and Price Per Unit, which may now
    // differ from what it was computed from.
    for (const TransactionBox &b : TransactionBoxes()) {
        const QString &name = b.control;
        if (name == QLatin1String("Sale") || typed.value(name) == shown.value(name))
            continue;
        if (name == QLatin1String("Tax"))
            Tax->setChecked(typed.value(name) == QLatin1String("1"));
        else
            setBoxText(name, typed.value(name));
    }
    recomputeSale();
}

void frmTransact::FillRecordFromForm()
{
    TransactionEntry entry;
    const QStringList &names = RequiredTransactionBoxes();
    for (int i = 0; i < names.size(); ++i)
        entry.boxes[size_t(i)] = boxText(names[i]);
    entry.tax = Tax->isChecked();
    const QStringList &descs = DescriptionBoxes();
    for (int i = 0; i < descs.size(); ++i)
        entry.descriptions[size_t(i)] = boxText(descs[i]);
    FillRecordFromEntry(*TransactionRecordset, entry);
}

void frmTransact::ClearTransactionForm()
{
    for (const QString &name : RequiredTransactionBoxes())
        if (name != QLatin1String("InsertDate") && name != QLatin1String("InsertTime"))
            setBoxText(name, QString());
    Tax->setChecked(false);
    for (const QString &name : DescriptionBoxes())
        setBoxText(name, QString());
    showToday();
}

// ------------------------------------------------------------------ navigation

// A button's move: only a beep when the position is already past that end of
// the rows, or when the move goes past it.
void frmTransact::navigate(bool (db::Recordset::*pastEnd)() const, void (db::Recordset::*move)())
{
    if (!recordsetOpen() || !leaveRecord())
        return;
    db::Recordset &rs = *TransactionRecordset;
    if ((rs.*pastEnd)()) {
        ui::beep();
        return;
    }
    const bool forward = move == &db::Recordset::moveFirst || move == &db::Recordset::moveNext;
    (rs.*move)();
    if (stepOverDeleted(forward))
        ShowTransactionRecord();
    else
        ui::beep();
}

bool frmTransact::currentDeleted()
{
    return db::currentRowGone(*TransactionRecordset);
}

// Rows another connection deleted (the scheduled archive, another program)
// keep their places in the recordset's keys: they are stepped over in the
// move's direction, so that the window always shows the row the recordset
// stands on.
bool frmTransact::stepOverDeleted(bool forward)
{
    return db::stepOverGone(*TransactionRecordset, forward);
}

void frmTransact::cmdFirst_Click() { navigate(&db::Recordset::bof, &db::Recordset::moveFirst); }
void frmTransact::cmdPrevious_Click() { navigate(&db::Recordset::bof, &db::Recordset::movePrevious); }
void frmTransact::cmdNext_Click() { navigate(&db::Recordset::eof, &db::Recordset::moveNext); }
void frmTransact::cmdLast_Click() { navigate(&db::Recordset::eof, &db::Recordset::moveLast); }

// ------------------------------------------------------------------ insert, save, delete

void frmTransact::mnuInsert_Click()
{
    if (!recordsetOpen() || !leaveRecord())
        return;
    InsertMode = true;
    TransactionRecordset->addNew();
    ClearTransactionForm();
    // Only what is typed into the empty row counts as a change of it.
    m_shownTexts = boxTexts();
    setBrowseControls(false);
    Transaction->setFocus();
}

void frmTransact::mnuSave_Click()
{
    saveRecord();
}

bool frmTransact::saveRecord()
{
    if (!recordsetOpen())
        return false;
    CheckTransactionFields();
    if (ValidationFailed) {
        ui::beep();
        return false;
    }
    for (const QString &name : RequiredTransactionBoxes()) {
        if (vb::Trim(boxText(name)).isEmpty()) {
            ui::msgBox(QStringLiteral("On This Form All Fields Except 6 Description Fields Are Required"),
                       ui::Buttons::OK, ui::Icon::Information, kTitleEdit);
            return false;
        }
    }
    bool saved = false;
    db::Recordset &rs = *TransactionRecordset;
    // A row begun by Insert is still the one being entered, whatever an
    // activation of the window made of the flag meanwhile.
    if (rs.editMode() == db::Recordset::EditMode::AddNew)
        InsertMode = true;
    try {
        if (InsertMode) {
            if (rs.editMode() != db::Recordset::EditMode::AddNew)
                rs.addNew();
        } else {
            // The row shown, wherever the position went since.
            if (!m_shownRow)
                throw db::Error(db::ErrNoCurrentRecord, QStringLiteral("No current record."));
            if (rs.eof() || rs.bof() || rs.bookmark() != *m_shownRow)
                rs.setBookmark(*m_shownRow);
            rs.edit(m_shownValues);
        }
        FillRecordFromForm();
        rs.update();
        InsertMode = false;
        // The row written is current and in its place in key order, also
        // when its key changed or it is new; reading the keys afresh costs one
        // window of them.
        const db::Bookmark written = rs.lastModified();
        rs.requery();
        rs.setBookmark(written);
        m_shownRow = written;
        // What the window shows is what was just written.
        ShowTransactionRecord();
        saved = true;
    } catch (const std::exception &e) {
        // A row being edited is dropped; a new row stays new, to be corrected.
        // The boxes keep what was typed, so that nothing is lost to a save
        // the file refused for now.
        if (!InsertMode && rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
        QString text = QStringLiteral("Error in Updating Table - Function Cancelled");
        const auto *dbError = dynamic_cast<const db::Error *>(&e);
        const int number = dbError ? dbError->number() : 0;
        if (number == db::ErrLocked) {
            text += QChar(13) + QStringLiteral("The file is in use by another program. Try again.");
        } else if (number == db::ErrDataChanged && m_shownRow) {
            text += QChar(13) + QStringLiteral("This record was changed by another program after it was shown. "
                                               "The window now shows it as stored, with your changes; "
                                               "save again to store them.");
            try {
                showStoredKeepingTyping();
            } catch (const db::Error &) {
                // Gone meanwhile: the window keeps what it shows.
            }
        } else if (number == db::ErrRecordDeleted && !InsertMode) {
            text += QChar(13) + QStringLiteral("This Record Was Already Deleted By Another Program Or Job");
        }
        ui::msgBox(text, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Update Transaction Table"));
    }
    setBrowseControls(!InsertMode);
    return saved;
}

bool frmTransact::editPending() const
{
    return boxTexts() != m_shownTexts;
}

bool frmTransact::leaveRecord()
{
    return ui::settlePendingEdit(editPending(), ui::BeforeLeaving::Ask, [this] { return saveRecord(); },
                                 [this] { dropEdit(); });
}

void frmTransact::dropEdit()
{
    db::Recordset &rs = *TransactionRecordset;
    try {
        if (rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
        InsertMode = false;
        setBrowseControls(true);
        rs.syncWithFile();
        if (m_shownRow && (rs.eof() || rs.bof() || rs.bookmark() != *m_shownRow))
            rs.setBookmark(*m_shownRow);
        ShowTransactionRecord();
    } catch (const db::Error &) {
        // The row shown is gone meanwhile: the move that follows shows another.
    }
}

void frmTransact::cmdSave_Click()
{
    if (!recordsetOpen())
        return;
    // Only a save that wrote reads the table afresh: after any other the
    // window keeps what was typed, to be corrected or saved again.
    if (!saveRecord())
        return;
    // Read the table afresh and show its last row. A new row still being
    // entered is dropped by this, so the window leaves insert mode with it.
    try {
        openRecordset();
        InsertMode = false;
        setBrowseControls(true);
        TransactionRecordset->moveLast();
        ShowTransactionRecord();
        // The saved record may be another: say which one is shown now.
        lblStatus->setText(QStringLiteral("Record saved. Now showing the last record, Transaction ")
                           + vb::Trim(Transaction->text()) + QLatin1Char('.'));
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation, kTitleEdit);
    }
}

bool frmTransact::tableHoldsMoreThan(int rows)
{
    // Reads no more rows than it needs to know.
    return m_workDatabase
               .queryValue(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM \"Transactions\" LIMIT ?)"),
                           {rows + 1})
               .toInt()
           > rows;
}

void frmTransact::mnuDelete_Click()
{
    if (!recordsetOpen() || !leaveRecord())
        return;
    db::Recordset &rs = *TransactionRecordset;
    const QString title = QStringLiteral("Transactions Edit");
    try {
        // Counted in the file: the recordset's count is of the rows it opened with.
        if (!tableHoldsMoreThan(2))
            return;
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation, title);
        return;
    }
    if (rs.bof() || rs.eof()) {
        // No current row to delete: the window shows the row last shown only.
        ui::beep();
        return;
    }
    try {
        // The row shown may be gone already (the scheduled archive, another
        // program): nothing to ask about.
        bool deleted = false;
        if (!currentDeleted()) {
            if (ui::msgBox(QStringLiteral("Dou You Want To Delete The Current Record"), ui::Buttons::YesNo,
                           ui::Icon::Question, title)
                != ui::Answer::Yes)
                return;
            // The row goes by its number, which no other row is ever given,
            // and the rule is asked of the file again inside the delete: the
            // question gave others time to delete rows (this one too).
            const db::RowDelete r = db::deleteRowKeeping(m_workDatabase, QStringLiteral("Transactions"), rs.bookmark(), 2);
            if (r == db::RowDelete::TooFewLeft)
                return;
            deleted = r == db::RowDelete::Deleted;
        }
        if (!deleted)
            ui::msgBox(QStringLiteral("This Record Was Already Deleted By Another Program Or Job"), ui::Buttons::OK,
                       ui::Icon::Information, title);
        // The previous row that exists, else the next one.
        rs.movePrevious();
        bool onRow = stepOverDeleted(false);
        if (!onRow) {
            rs.moveNext();
            onRow = stepOverDeleted(true);
        }
        if (onRow)
            ShowTransactionRecord();
        else
            ui::beep();
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation, title);
    }
}

// ------------------------------------------------------------------ find

void frmTransact::mnuFind_Click()
{
    if (!recordsetOpen() || !leaveRecord())
        return;
    frmFindTrans find(this);
    find.exec();
}

void frmTransact::mnuFindNext_Click()
{
    if (!recordsetOpen() || !leaveRecord())
        return;
    if (FindCriteria.empty()) {
        ui::beep();
        ui::msgBox(QStringLiteral("Set Find Criteria By Selecting FINDFIRST"), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Find Transactions"));
        return;
    }
    if (TransactionRecordset->findNext(FindCriteria))
        ShowTransactionRecord();
    else
        ui::msgBox(QStringLiteral("No More Records Found"), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Find Transactions"));
}

// ------------------------------------------------------------------ finished

void frmTransact::cmdDone_Click()
{
    if (recordsetOpen() && !leaveRecord())
        return;
    const bool open = recordsetOpen();
    // A new row not saved is dropped with the recordset.
    TransactionRecordset.reset();
    try {
        if (open)
            RecomputeNumericDateTime(m_workDatabase);
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Update Transaction Table"));
    }
    done(QDialog::Accepted);
}

void frmTransact::mnuExit_Click()
{
    cmdDone_Click();
}

// ------------------------------------------------------------------ field rules

void frmTransact::CheckTransactionFields()
{
    ValidationFailed = false;
    const std::optional<FieldCheck> failed = RunFieldChecks(
        [this](const QString &control) { return boxText(control); },
        [this](const QString &control, const QString &text) { setBoxText(control, text); });
    if (!failed)
        return;
    ui::msgBox(failed->message, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("transaction Edit"));
    if (QWidget *w = box(failed->control))
        w->setFocus();
    ValidationFailed = true;
}

void frmTransact::recomputeSale()
{
    Sale->setText(SaleFor(Quantity->text(), PricePerUnit->text()));
}

void frmTransact::Quantity_Change()
{
    recomputeSale();
}

void frmTransact::PricePerUnit_Change()
{
    recomputeSale();
}

void frmTransact::Box_GotFocus(const QString &control)
{
    const TransactionBox *b = FindTransactionBox(control);
    if (!b)
        return;
    const QString text = boxText(control);
    const int length = b->selectTrimmed ? int(vb::Trim(text).size()) : int(text.size());
    if (auto *e = qobject_cast<QLineEdit *>(box(control)))
        e->setSelection(0, length);
    else if (auto *m = qobject_cast<ui::MaskedEdit *>(box(control))) {
        m->setSelStart(0);
        m->setSelLength(length);
    }
}

void frmTransact::Box_LostFocus(const QString &control)
{
    const TransactionBox *b = FindTransactionBox(control);
    if (!b || (b->kind != BoxKind::Whole && b->kind != BoxKind::Decimal))
        return;
    const QString text = boxText(control);
    const QString filled = ZeroFill(text, b->intDigits, b->decimals);
    if (filled != text)
        setBoxText(control, filled);
}

void frmTransact::Box_KeyDown(const QString &control, int &keyCode, int shift)
{
    Q_UNUSED(shift);
    if (keyCode == ui::vbKeyReturn)
        ui::sendTab(box(control)); // Enter moves on as Tab does
}

void frmTransact::Box_KeyPress(const QString &control, int &keyAscii)
{
    const TransactionBox *b = FindTransactionBox(control);
    if (!b || AcceptsKey(b->kind, keyAscii))
        return;
    keyAscii = 0;
    ui::beep();
}

void frmTransact::wireFieldRules()
{
    for (const TransactionBox &b : TransactionBoxes()) {
        const QString name = b.control;
        ui::ControlEvents &ev = ui::ControlEvents::of(box(name));
        ev.onKeyDown = [this, name](int &keyCode, int shift) { Box_KeyDown(name, keyCode, shift); };
        if (b.kind == BoxKind::Check)
            continue;
        ev.onGotFocus = [this, name] { Box_GotFocus(name); };
        if (auto *line = qobject_cast<QLineEdit *>(box(name))) {
            ev.setTypingLimit(b.typingLimit);
            // As wide as all it may hold: a description as much as its
            // column stores in any characters, also where typing is not
            // limited; a number its digits, with room to spare.
            if (b.kind == BoxKind::Description)
                ui::fitLength(line, std::max(b.typingLimit, kDescriptionLength));
            else if (b.typingLimit > 0)
                ui::fitText(line, QString(b.typingLimit, QLatin1Char('X')));
            if (b.kind == BoxKind::Description || b.typingLimit > 0)
                line->setMaximumWidth(line->minimumWidth());
        }
        if (b.kind == BoxKind::Whole || b.kind == BoxKind::Decimal) {
            ev.onKeyPress = [this, name](int &keyAscii) { Box_KeyPress(name, keyAscii); };
            ev.onLostFocus = [this, name] { Box_LostFocus(name); };
        }
    }
    ui::ControlEvents::of(Quantity).onChange = [this] { Quantity_Change(); };
    ui::ControlEvents::of(PricePerUnit).onChange = [this] { PricePerUnit_Change(); };
    ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
}
