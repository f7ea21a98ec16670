/*
 * Builds three fixed-size report dialogs in code and gives them one look: gray, bold 8.25-point
 * text, title bar only. Each reports its outcome through its Tag text rather than an accept or
 * reject result: frmOptions and frmSelectPrinter set Tag and hide, while frmPreviewButtons sets
 * Tag and emits command with it for every button click and zoom change. frmSelectPrinter also
 * writes PrintOrientation each time it shows and whenever an orientation button is clicked.
 */
#include "reports/ReportDialogs.h"

#include "reports/ReportState.h"

#include "platform/ui/FieldWidth.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace reports {

void applyReportDialogLook(QWidget *form)
{
    // Only a title bar is shown, without system buttons, and the dialog cannot be resized; a later
    // setWindowFlags call replaces these flags entirely.
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    ui::paintFormBackground(form, QColor(0xC0, 0xC0, 0xC0));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    // Set on the form, the font passes to every child widget that does not set its own.
    form->setFont(f);
}

// ---------------------------------------------------------------- frmOptions

frmOptions::frmOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Report Options"));
    applyReportDialogLook(this);
    auto *grid = new QGridLayout(this);
    txtDate = new QLineEdit(this);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    grid->addWidget(new QLabel(QStringLiteral("Print Date:"), this), 0, 0);
    grid->addWidget(txtDate, 0, 1, 1, 3);

    lblPages = new QLabel(QStringLiteral("Pages:"), this);
    txtPageFrom = new QLineEdit(this);
    txtPageFrom->setObjectName(QStringLiteral("txtPageFrom"));
    lblTo = new QLabel(QStringLiteral("to"), this);
    txtPageTo = new QLineEdit(this);
    txtPageTo->setObjectName(QStringLiteral("txtPageTo"));
    chkPageAll = new QCheckBox(QStringLiteral("All"), this);
    chkPageAll->setObjectName(QStringLiteral("chkPageAll"));
    grid->addWidget(lblPages, 1, 0);
    grid->addWidget(txtPageFrom, 1, 1);
    grid->addWidget(lblTo, 1, 2);
    grid->addWidget(txtPageTo, 1, 3);
    grid->addWidget(chkPageAll, 1, 4);

    txtCopies = new QLineEdit(this);
    txtCopies->setObjectName(QStringLiteral("txtCopies"));
    grid->addWidget(new QLabel(QStringLiteral("Copies:"), this), 2, 0);
    grid->addWidget(txtCopies, 2, 1);
    cmbCollation = new QComboBox(this);
    cmbCollation->setObjectName(QStringLiteral("cmbCollation"));
    cmbCollation->setEditable(false);
    // Item order fixes the indexes 0 Default, 1 Uncollated and 2 Collated that any reader of
    // currentIndex depends on.
    cmbCollation->addItems({QStringLiteral("Default"), QStringLiteral("Uncollated"), QStringLiteral("Collated")});
    grid->addWidget(new QLabel(QStringLiteral("Collation:"), this), 2, 2);
    grid->addWidget(cmbCollation, 2, 3, 1, 2);

    auto *frame = new QGroupBox(QStringLiteral("Print Margins in Twips (1 inch = 1440 Twips) "), this);
    auto *mg = new QGridLayout(frame);
    auto margin = [&](const char *name, const char *caption, int row, int col) {
        auto *e = new ui::MaskedEdit(frame);
        e->setObjectName(QLatin1String(name));
        // Five digit places with "_" prompts cap a margin at 99999 twips, about 69 inches.
        e->setMask(QStringLiteral("#####"));
        e->setPromptChar(QLatin1Char('_'));
        mg->addWidget(new QLabel(QLatin1String(caption), frame), row, col);
        mg->addWidget(e, row, col + 1);
        return e;
    };
    txtLeft = margin("txtLeft", "Left:", 0, 0);
    txtRight = margin("txtRight", "Right:", 0, 2);
    txtTop = margin("txtTop", "Top:", 1, 0);
    txtBottom = margin("txtBottom", "Bottom:", 1, 2);
    grid->addWidget(frame, 3, 0, 1, 5);

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 4, 0, 1, 5);
    // A fixed window at the size its content needs: a date, page numbers and
    // copies of up to five digits.
    ui::fitText(txtDate, QStringLiteral("00/00/0000"));
    for (QLineEdit *box : {txtPageFrom, txtPageTo, txtCopies})
        ui::fitText(box, QStringLiteral("00000"));
    // SetFixedSize makes the window take its layout's size hint and keeps it from being resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(chkPageAll, &QCheckBox::clicked, this, &frmOptions::chkPageAll_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmOptions::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
}

void frmOptions::chkPageAll_Click()
{
    // Runs only on clicked, which setChecked from code does not emit, so ticking All from code
    // leaves the page boxes and labels enabled.
    const bool enable = !chkPageAll->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(txtPageFrom), static_cast<QWidget *>(txtPageTo),
                       static_cast<QWidget *>(lblPages), static_cast<QWidget *>(lblTo)})
        w->setEnabled(enable);
}

void frmOptions::cmdOk_Click()
{
    // When checkOk is set and returns false, the dialog stays open and Tag keeps its previous
    // value.
    if (checkOk && !checkOk())
        return;
    // Callers read the outcome from Tag once the dialog has hidden.
    Tag = QStringLiteral("Ok");
    hide();
}

void frmOptions::cmdCancel_Click()
{
    Tag = QStringLiteral("Cancel");
    hide();
}

// ---------------------------------------------------------------- frmPreviewButtons

QString frmPreviewButtons::commandName(int index)
{
    // Indexes 5 and 6 have no button and give an empty name; every other name is its button's
    // caption without the &.
    switch (index) {
    case 0: return QStringLiteral("Last Page");
    case 1: return QStringLiteral("Prev Page");
    case 2: return QStringLiteral("Next Page");
    case 3: return QStringLiteral("First Page");
    case 4: return QStringLiteral("Goto Page");
    case 7: return QStringLiteral("Print");
    case 8: return QStringLiteral("Export");
    case 9: return QStringLiteral("Close");
    default: return {};
    }
}

frmPreviewButtons::frmPreviewButtons(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmPreviewButtons"));
    setWindowTitle(QStringLiteral("Report Preview Buttons"));
    applyReportDialogLook(this);
    // Replaces the flags applyReportDialogLook set: a tool window that stays on top, with a title
    // bar only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    auto *row = new QHBoxLayout(this);

    auto *zoomFrame = new QGroupBox(this);
    auto *zl = new QGridLayout(zoomFrame);
    Slider1 = new QSlider(Qt::Horizontal, zoomFrame);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(50, 400);
    // The start value is set before valueChanged is connected, so building the window sends no Set
    // Zoom command; the zoom box gets its first text explicitly further down.
    Slider1->setValue(50);
    // Long enough to pick a zoom to a few percent.
    Slider1->setMinimumWidth(ui::twipsToPixels(3600));
    txtZoom = new QLineEdit(zoomFrame);
    txtZoom->setObjectName(QStringLiteral("txtZoom"));
    txtZoom->setEnabled(false);
    zl->addWidget(new QLabel(QStringLiteral("Zoom %"), zoomFrame), 0, 0);
    zl->addWidget(txtZoom, 0, 1);
    zl->addWidget(new QLabel(QStringLiteral("50%"), zoomFrame), 1, 0);
    zl->addWidget(Slider1, 1, 1);
    zl->addWidget(new QLabel(QStringLiteral("400%"), zoomFrame), 1, 2);
    row->addWidget(zoomFrame);

    auto *pageFrame = new QGroupBox(this);
    auto *pl = new QGridLayout(pageFrame);
    const char *captions[] = {"&Last Page", "&Prev Page", "&Next Page", "&First Page", "&Goto Page"};
    // Created in the order First, Prev, Next, Last, Goto so the default tab order, which follows
    // construction, matches the row from left to right; Export, Print and Close come after them.
    for (int i : {3, 1, 2, 0, 4}) {
        auto *b = new QPushButton(QLatin1String(captions[i]), pageFrame);
        b->setObjectName(QStringLiteral("cmdPreviewButton_%1").arg(i));
        cmdPreviewButton[i] = b;
    }
    pl->addWidget(cmdPreviewButton[3], 0, 0);
    pl->addWidget(cmdPreviewButton[1], 0, 1);
    pl->addWidget(cmdPreviewButton[2], 0, 2);
    pl->addWidget(cmdPreviewButton[0], 0, 3);
    txtPage = new QLineEdit(pageFrame);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    pl->addWidget(cmdPreviewButton[4], 1, 0);
    pl->addWidget(txtPage, 1, 1);
    auto *lower = new QHBoxLayout;
    const char *lowerCaptions[] = {"&Export", "&Print", "&Close"};
    const int lowerIndexes[] = {8, 7, 9};
    for (int k = 0; k < 3; ++k) {
        auto *b = new QPushButton(QLatin1String(lowerCaptions[k]), pageFrame);
        b->setObjectName(QStringLiteral("cmdPreviewButton_%1").arg(lowerIndexes[k]));
        cmdPreviewButton[lowerIndexes[k]] = b;
        lower->addWidget(b);
    }
    pl->addLayout(lower, 2, 0, 1, 4);
    row->addWidget(pageFrame);

    // cmdPreviewButton is keyed by index; each lambda captures its own copy of the index, so a
    // click sends that button's command.
    for (auto &[i, b] : cmdPreviewButton) {
        const int index = i;
        connect(b, &QPushButton::clicked, this, [this, index] { cmdPreviewButton_Click(index); });
    }
    connect(Slider1, &QSlider::valueChanged, this, &frmPreviewButtons::Slider1_Change);
    txtZoom->setText(QString::number(Slider1->value()));
    ui::fitText(txtZoom, QStringLiteral("400"));
    ui::fitText(txtPage, QStringLiteral("00000"));
    // No button becomes an auto-default, so Enter typed in the page or zoom box presses none of
    // them.
    for (auto &[i, b] : cmdPreviewButton)
        b->setAutoDefault(false);
    row->setSizeConstraint(QLayout::SetFixedSize);
}

void frmPreviewButtons::cmdPreviewButton_Click(int index)
{
    // Tag is set before the signal, so a receiver can read the command from the dialog as well as
    // from the argument.
    Tag = commandName(index);
    emit command(Tag);
}

void frmPreviewButtons::Slider1_Change()
{
    // With the slider's default tracking this runs at every step of a drag; each step sends Set
    // Zoom with txtZoom already showing the new percent.
    txtZoom->setText(QString::number(Slider1->value()));
    Tag = QStringLiteral("Set Zoom");
    emit command(Tag);
}

// ---------------------------------------------------------------- frmSelectPrinter

frmSelectPrinter::frmSelectPrinter(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectPrinter"));
    setWindowTitle(QStringLiteral("-"));
    applyReportDialogLook(this);
    auto *l = new QVBoxLayout(this);
    lstPrintList = new QListWidget(this);
    lstPrintList->setObjectName(QStringLiteral("lstPrintList"));
    // As wide as the longest printer line; the window follows the list.
    lstPrintList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The list grows with its longest line but stops at 4500 twips high and scrolls beyond that.
    lstPrintList->setMaximumHeight(ui::twipsToPixels(4500));
    l->addWidget(lstPrintList);
    optPortrait = new QRadioButton(QStringLiteral("Portrait"), this);
    optLandscape = new QRadioButton(QStringLiteral("Landscape"), this);
    // The orientation buttons stay hidden, so in practice Form_Activate's Landscape is what every
    // showing leaves in PrintOrientation.
    optPortrait->setVisible(false);
    optLandscape->setVisible(false);
    cmdPrint = new QPushButton(QStringLiteral("&Print"), this);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdCancel);
    l->addLayout(buttons);
    l->setSizeConstraint(QLayout::SetFixedSize);
    connect(cmdPrint, &QPushButton::clicked, this, &frmSelectPrinter::cmdPrint_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSelectPrinter::cmdCancel_Click);
    connect(lstPrintList, &QListWidget::itemDoubleClicked, this, &frmSelectPrinter::lstPrintList_DblClick);
    // Each click writes PrintOrientation, 1 for Portrait and 2 for Landscape, the same values as
    // kPortrait and kLandscape.
    connect(optPortrait, &QRadioButton::clicked, this, [] { PrintOrientation = 1; });
    connect(optLandscape, &QRadioButton::clicked, this, [] { PrintOrientation = 2; });
}

void frmSelectPrinter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs after the base handler on every show, so each showing starts in Landscape whatever was
    // picked before.
    Form_Activate();
}

void frmSelectPrinter::Form_Activate()
{
    optLandscape->setChecked(true);
    PrintOrientation = 2;
}

void frmSelectPrinter::cmdPrint_Click()
{
    Tag = QStringLiteral("Print");
    hide();
}

void frmSelectPrinter::cmdCancel_Click()
{
    Tag = QStringLiteral("Cancel");
    hide();
}

// A double-click on a printer acts as the Print button: Tag becomes Print and the dialog hides.
void frmSelectPrinter::lstPrintList_DblClick() { cmdPrint_Click(); }

} // namespace reports
