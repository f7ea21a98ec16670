/*
 * Shows and edits the export settings of one grid column, named by the heading passed in. The
 * constructor builds the controls and wires the click handlers. Form_Load then fills them from
 * ExportSettings and calls exportRule and spacesRule, which decide which boxes can be used: the
 * export checkbox, the Spaces boxes and the heading (Date, Time, Quantity or one with a decimal
 * key) each play a part. OK writes everything as one settings batch and reports the column's new
 * mark through setMark. OK and Cancel both end in finish, which enables the export window again
 * and closes the dialog.
 */
#include "export/frmFormat.h"

#include "platform/ui/FormLook.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

using namespace exportkeys;

// The Character boxes: a typed character first empties the box, so that it
// replaces the one before. Tab, Enter, Escape and the moving keys leave the
// box as it is.
class ReplaceOnKey : public QObject
{
public:
    using QObject::QObject;
    // Returning false lets the key still reach the box after the clear, so the typed character
    // becomes the box's only content; with a maximum length of 1, a second character would
    // otherwise be refused.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString typed = static_cast<QKeyEvent *>(event)->text();
            // Tab, Enter, Escape and the arrow keys give empty or non-printable text, so they
            // never clear the box.
            if (!typed.isEmpty() && typed.front().isPrint())
                static_cast<QLineEdit *>(watched)->clear();
        }
        return false;
    }
};

// Holds at most two digits, and the box may also be left empty.
QLineEdit *digitsBox(QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setMaxLength(2);
    // The pattern "[0-9]*" also accepts an empty box; cmdOK stores an empty box as 0.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    return box;
}

QLineEdit *characterBox(QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setMaxLength(1);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    QPalette p = box->palette();
    p.setColor(QPalette::Text, Qt::blue);
    box->setPalette(p);
    // The filter is parented to the box, so it is deleted with it.
    box->installEventFilter(new ReplaceOnKey(box));
    return box;
}

} // namespace

frmFormat::frmFormat(const QString &heading, QWidget *exportWindow, std::function<void(bool)> setMark)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::Tool),
      m_heading(heading), m_exportWindow(exportWindow), m_setMark(std::move(setMark))
{
    setObjectName(QStringLiteral("frmFormat"));
    // Modal, so the export window gets no input until finish runs.
    setModal(true);

    chkExportColumn = new QCheckBox(this);
    QFont bold = chkExportColumn->font();
    bold.setBold(true);
    chkExportColumn->setFont(bold);
    lblDataLength = new QLabel(QStringLiteral("Data Length:"), this);
    txtDataLength = digitsBox(this);

    // Both frames are built the same way; the reference parameters fill the Lead and Trail member
    // pointers.
    auto frame = [this](const QString &caption, QGroupBox *&fra, QLabel *&lblQty, QLineEdit *&txtQty,
                        QCheckBox *&chkSpace, QLabel *&lblOther, QLineEdit *&txtOther) {
        fra = new QGroupBox(caption, this);
        lblQty = new QLabel(QStringLiteral("How Many ?"), fra);
        txtQty = digitsBox(fra);
        chkSpace = new QCheckBox(QStringLiteral("Spaces"), fra);
        lblOther = new QLabel(QStringLiteral("Character:"), fra);
        txtOther = characterBox(fra);
        auto *g = new QGridLayout(fra);
        g->addWidget(lblQty, 0, 0);
        g->addWidget(txtQty, 0, 1);
        g->addWidget(chkSpace, 1, 0, 1, 2);
        g->addWidget(lblOther, 2, 0);
        g->addWidget(txtOther, 2, 1);
    };
    frame(QStringLiteral("Leading Characters"), fraLead, lblLeadQuantity, txtLeadQuantity, chkLeadSpace, lblLeadOther,
          txtLeadOther);
    frame(QStringLiteral("Trailing Characters"), fraTrail, lblTrailQuantity, txtTrailQuantity, chkTrailSpace,
          lblTrailOther, txtTrailOther);

    chkDateFourDigit = new QCheckBox(QStringLiteral("Use Four Digit Year"), this);
    chkDateSlash = new QCheckBox(QStringLiteral("Include Slashes in Date"), this);
    chkSortableDate = new QCheckBox(QStringLiteral("Use Sortable Date (year month day)"), this);
    chkTimeColon = new QCheckBox(QStringLiteral("Include Colon in Time"), this);
    chkQuantityDecimal = new QCheckBox(this);
    chkExportZeroQuantity = new QCheckBox(QStringLiteral("Include Transactions with Quantity of Zero"), this);
    chkEncloseDescription = new QCheckBox(QStringLiteral("Enclose Description Fields in Quotes"), this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto *layout = new QGridLayout(this);
    auto *lengthRow = new QHBoxLayout;
    lengthRow->addWidget(lblDataLength);
    lengthRow->addWidget(txtDataLength);
    lengthRow->addStretch();
    layout->addWidget(chkExportColumn, 0, 0, 1, 2);
    layout->addLayout(lengthRow, 1, 0, 1, 2);
    layout->addWidget(fraLead, 2, 0);
    layout->addWidget(fraTrail, 2, 1);
    auto *flags = new QVBoxLayout;
    for (QCheckBox *c : {chkDateFourDigit, chkDateSlash, chkSortableDate, chkTimeColon, chkQuantityDecimal,
                         chkExportZeroQuantity, chkEncloseDescription})
        flags->addWidget(c);
    // The column of flag checkboxes spans rows 0 to 2, beside the length row and both frames.
    layout->addLayout(flags, 0, 2, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 3, 0, 1, 3);

    connect(chkExportColumn, &QCheckBox::clicked, this, [this] { chkExportColumn_Click(); });
    connect(chkLeadSpace, &QCheckBox::clicked, this, [this] { chkLeadSpace_Click(); });
    connect(chkTrailSpace, &QCheckBox::clicked, this, [this] { chkTrailSpace_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // Runs after the connections are made, but setChecked does not emit clicked, so no handler
    // runs while the stored values are loaded.
    Form_Load();
}

void frmFormat::Form_Load()
{
    ui::setBusyCursor(true);
    Init.pointAtProgramFolder();
    const QString &h = m_heading;
    setWindowTitle(QStringLiteral("Format - ") + h);
    chkExportColumn->setText(QStringLiteral("Export ") + h);
    chkQuantityDecimal->setText(QStringLiteral("Include Decimal Point In ") + h);
    // A fixed border at the dialog's own size, or larger where the captions
    // need more room to show whole.
    setFixedSize(QSize(ui::twipsToPixels(7485), ui::twipsToPixels(4335)).expandedTo(sizeHint()));
    // Centred after the size is fixed, so the centring uses the final size.
    CenterOnScreen(this);
    // Every heading-specific flag starts disabled; exportRule enables only the ones that belong to
    // this heading. The quotes box is left out here because it depends only on the heading
    // containing "Description".
    for (QCheckBox *c : {chkDateFourDigit, chkDateSlash, chkSortableDate, chkTimeColon, chkQuantityDecimal,
                         chkExportZeroQuantity})
        c->setEnabled(false);
    chkEncloseDescription->setEnabled(h.contains(QLatin1String("Description")));

    // Per-column values are keyed by the heading through columnKey, while
    // EncloseDescriptionInQuotes is a single key shared by all columns.
    chkExportColumn->setChecked(Init.flag(ExportSettings::columnKey(Export, h)));
    txtDataLength->setText(Init.read(ExportSettings::columnKey(ExportLength, h)));
    txtLeadQuantity->setText(Init.read(ExportSettings::columnKey(ExportLeadNum, h)));
    chkLeadSpace->setChecked(Init.flag(ExportSettings::columnKey(ExportLeadSpace, h)));
    txtLeadOther->setText(Init.read(ExportSettings::columnKey(ExportLeadChar, h)));
    txtTrailQuantity->setText(Init.read(ExportSettings::columnKey(ExportTrailNum, h)));
    chkTrailSpace->setChecked(Init.flag(ExportSettings::columnKey(ExportTrailSpace, h)));
    txtTrailOther->setText(Init.read(ExportSettings::columnKey(ExportTrailChar, h)));
    chkEncloseDescription->setChecked(Init.flag(EncloseDescriptionInQuotes));

    spacesRule(chkLeadSpace, lblLeadOther, txtLeadOther);
    spacesRule(chkTrailSpace, lblTrailOther, txtTrailOther);
    // Also loads the Date, Time, Quantity and decimal flags, which is why they are not read above.
    exportRule();
    ui::setBusyCursor(false);
}

void frmFormat::setBoxEnabled(QLineEdit *box, bool enabled)
{
    box->setEnabled(enabled);
    // A disabled box gets a grey base, so its state shows even where the style does not grey it.
    ui::paintBoxBase(box, enabled ? QColor(Qt::white) : QColor(192, 192, 192));
}

void frmFormat::spacesRule(QCheckBox *spaces, QLabel *label, QLineEdit *box)
{
    // The Character box is usable only when the column is exported and Spaces is off. For example,
    // with Export checked and Spaces checked, on is false and the box is greyed.
    const bool on = !spaces->isChecked() && chkExportColumn->isChecked();
    label->setEnabled(on);
    setBoxEnabled(box, on);
}

void frmFormat::exportRule()
{
    const bool e = chkExportColumn->isChecked();
    const QString &h = m_heading;
    lblDataLength->setEnabled(e);
    setBoxEnabled(txtDataLength, e);
    fraLead->setEnabled(e);
    fraTrail->setEnabled(e);
    for (QLabel *l : {lblLeadQuantity, lblTrailQuantity})
        l->setEnabled(e);
    for (QLineEdit *b : {txtLeadQuantity, txtTrailQuantity})
        setBoxEnabled(b, e);
    chkLeadSpace->setEnabled(e);
    chkTrailSpace->setEnabled(e);
    spacesRule(chkLeadSpace, lblLeadOther, txtLeadOther);
    spacesRule(chkTrailSpace, lblTrailOther, txtTrailOther);

    // Date and Time have no data length, so that box stays disabled even when the column is
    // exported. Their flags are read again from the settings each time this runs, so clicking
    // Export resets any unsaved change to them.
    if (h == QLatin1String("Date")) {
        lblDataLength->setEnabled(false);
        setBoxEnabled(txtDataLength, false);
        chkDateFourDigit->setChecked(Init.flag(FourDigitYear));
        chkDateSlash->setChecked(Init.flag(IncludeDateSlash));
        chkSortableDate->setChecked(Init.flag(SortableDate));
        for (QCheckBox *c : {chkDateFourDigit, chkDateSlash, chkSortableDate})
            c->setEnabled(e);
    } else if (h == QLatin1String("Time")) {
        lblDataLength->setEnabled(false);
        setBoxEnabled(txtDataLength, false);
        chkTimeColon->setChecked(Init.flag(IncludeTimeColon));
        chkTimeColon->setEnabled(e);
    } else if (h == QLatin1String("Quantity")) {
        chkQuantityDecimal->setChecked(Init.flag(DecimalKeyOf(h)));
        chkExportZeroQuantity->setChecked(Init.flag(ExportZeroQuantities));
        chkQuantityDecimal->setEnabled(e);
        chkExportZeroQuantity->setEnabled(e);
    } else if (!DecimalKeyOf(h).isEmpty()) {
        chkQuantityDecimal->setEnabled(true);
        chkQuantityDecimal->setChecked(Init.flag(DecimalKeyOf(h)));
    }
}

void frmFormat::chkExportColumn_Click() { exportRule(); }

void frmFormat::chkLeadSpace_Click() { spacesRule(chkLeadSpace, lblLeadOther, txtLeadOther); }

void frmFormat::chkTrailSpace_Click() { spacesRule(chkTrailSpace, lblTrailOther, txtTrailOther); }

void frmFormat::cmdOK_Click()
{
    ui::setBusyCursor(true);
    const QString &h = m_heading;
    // Every write from here on belongs to this batch until close; close returns error text when
    // the settings could not be written.
    std::optional<ExportSettings::Batch> batch(std::in_place, Init);
    // Written whatever the export state of this column, because the key is shared by all
    // Description columns.
    Init.writeFlag(EncloseDescriptionInQuotes, chkEncloseDescription->isChecked());
    // toLongLong gives 0 for an empty or unreadable box, so an empty quantity is stored as 0.
    const auto number = [](QLineEdit *box) { return box->text().toLongLong(); };
    if (chkExportColumn->isChecked()) {
        Init.writeFlag(ExportSettings::columnKey(Export, h), true);
        // false takes the "not exported" mark off the heading.
        if (m_setMark)
            m_setMark(false);
        if (h == QLatin1String("Date")) {
            Init.writeFlag(FourDigitYear, chkDateFourDigit->isChecked());
            Init.writeFlag(IncludeDateSlash, chkDateSlash->isChecked());
            Init.writeFlag(SortableDate, chkSortableDate->isChecked());
        } else if (h == QLatin1String("Time")) {
            Init.writeFlag(IncludeTimeColon, chkTimeColon->isChecked());
        } else if (h == QLatin1String("Quantity")) {
            Init.writeFlag(DecimalKeyOf(h), chkQuantityDecimal->isChecked());
            Init.writeFlag(ExportZeroQuantities, chkExportZeroQuantity->isChecked());
        }
        // Date and Time never get a length written, in line with their disabled length box.
        if (h != QLatin1String("Time") && h != QLatin1String("Date"))
            Init.writeNumber(ExportSettings::columnKey(ExportLength, h), number(txtDataLength));
        Init.writeNumber(ExportSettings::columnKey(ExportLeadNum, h), number(txtLeadQuantity));
        Init.writeFlag(ExportSettings::columnKey(ExportLeadSpace, h), chkLeadSpace->isChecked());
        Init.write(ExportSettings::columnKey(ExportLeadChar, h), txtLeadOther->text());
        Init.writeNumber(ExportSettings::columnKey(ExportTrailNum, h), number(txtTrailQuantity));
        Init.writeFlag(ExportSettings::columnKey(ExportTrailSpace, h), chkTrailSpace->isChecked());
        Init.write(ExportSettings::columnKey(ExportTrailChar, h), txtTrailOther->text());
        // Quantity's decimal flag was already written in its own branch above.
        if (h != QLatin1String("Quantity") && !DecimalKeyOf(h).isEmpty())
            Init.writeFlag(DecimalKeyOf(h), chkQuantityDecimal->isChecked());
    } else {
        // Only the Export flag changes; the column's stored length and characters stay as they
        // were.
        Init.writeFlag(ExportSettings::columnKey(Export, h), false);
        if (m_setMark)
            m_setMark(true);
    }
    // Closed only after every write, and the error is shown after the busy cursor is restored.
    const std::optional<QString> failed = batch->close();
    ui::setBusyCursor(false);
    if (failed)
        ui::attendedMsgBox(*failed, ui::Buttons::OK, ui::Icon::Critical, windowTitle());
    finish();
}

void frmFormat::cmdCancel_Click() { finish(); }

// Reached from OK, from Cancel and from reject (Escape or the close box). All of them end with
// Accepted, so the result code does not tell them apart.
void frmFormat::finish()
{
    if (m_exportWindow)
        m_exportWindow->setEnabled(true);
    done(QDialog::Accepted);
}
