/*
 * An editable grid over the Transactions table of the trans database, with a key filter per
 * column. Form_Load installs the model's hooks before the table is opened. On every row write, the
 * hooks keep Numeric Date and Numeric Time in step with a typed Date or Time. Done stores any
 * pending edit, shows a yellow wait label, recomputes both numeric columns for every row and
 * closes the window. The numeric columns stay hidden because they are always derived.
 */
#include "transactions/frmEditTrans.h"

#include "download/TransactionRecord.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "transactions/NumericDateTime.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString &kTransMdb = files::kTransDb;

} // namespace

frmEditTrans::frmEditTrans(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditTrans"));
    setWindowTitle(QStringLiteral("ZEK - Edit Transactions"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    fa = new QTableView(this);
    fa->setObjectName(QStringLiteral("fa"));
    Data1 = new ui::PagedTableModel(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1Bar = new ui::DataControlBar(this);
    Data1Bar->setObjectName(QStringLiteral("Data1Bar"));
    Data1Bar->setCaption(QStringLiteral("Data1"));
    cmdDone = new QPushButton(QStringLiteral("Done"), this);
    cmdDone->setObjectName(QStringLiteral("cmdDone"));
    cmdDone->setAutoDefault(false);
    connect(cmdDone, &QPushButton::clicked, this, [this] { cmdDone_Click(); });

    Label1 = new QLabel(QStringLiteral("Recalculating Table Data, Please Wait"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFrameShape(QFrame::Box);
    Label1->setAutoFillBackground(true);
    QPalette p = Label1->palette();
    p.setColor(QPalette::Window, Qt::yellow);
    Label1->setPalette(p);
    Label1->hide();

    // The grid takes the window's width and all its height but the bar and
    // the centred Done button below it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fa, 1);
    layout->addWidget(Data1Bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(ui::twipsToPixels(11400), ui::twipsToPixels(6600));

    Form_Load();
}

frmEditTrans::~frmEditTrans() = default;

void frmEditTrans::ShowModal(QWidget *owner)
{
    frmEditTrans form(owner);
    form.exec();
}

void frmEditTrans::Form_Load()
{
    CenterOnScreen(this);
    Data1->setEditable(true);
    // The added 1 turns the model's 0-based column into the Col numbering of fa_KeyPressEdit,
    // where 0 is the row header. For example, model column 3 is filtered as Col 4.
    Data1->onKeyPressEdit = [this](int row, int col, int &keyAscii) { fa_KeyPressEdit(row, col + 1, keyAscii); };
    // A Date or Time typed takes its Numeric Date or Numeric Time along in
    // the same write, by Done's rule: every range (archive, import, export,
    // reports) places the row by its day at once, whether or not Done follows.
    Data1->onWriteRow = [](db::Recordset &rs, const QList<int> &typed) {
        // The helper does nothing unless the source column exists, was among the typed columns and
        // the derived column exists. A null source writes 0, and so does a text the rule cannot
        // read.
        const auto derive = [&](const QString &source, const QString &derived,
                                std::optional<int32_t> (*rule)(const QString &)) {
            const int at = rs.fieldIndex(source);
            if (at < 0 || !typed.contains(at) || rs.fieldIndex(derived) < 0)
                return;
            const QVariant v = rs.value(at);
            rs.setValue(derived, v.isNull() ? 0 : rule(v.toString()).value_or(0));
        };
        derive(QStringLiteral("Date"), QStringLiteral("Numeric Date"), &StrictNumericDate);
        derive(QStringLiteral("Time"), QStringLiteral("Numeric Time"), &StrictNumericTime);
    };
    // On failure, the description is shown followed by the error number. The grid is still set up
    // afterwards.
    if (!Data1->setTable(files::programPath(kTransMdb), QStringLiteral("Transactions"))) {
        const db::Error e = *Data1->lastError();
        ui::msgBox(e.description() + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
    }
    ui::showPagedTable(fa, Data1);
    Data1Bar->setGrid(fa);
    ui::hideColumns(fa, {QStringLiteral("Numeric Date"), QStringLiteral("Numeric Time")});
    // The window is sized to the grid's columns only after the table is shown and the numeric
    // columns are hidden.
    ui::fitGridWindow(fa, *Data1);
}

bool frmEditTrans::AcceptsKey(int col, int keyAscii)
{
    // Columns outside 1 to 23, and column 16, take any key. Everywhere else, digits, backspace
    // (8), '-' and '.' pass. '/' passes only in column 4, and ':' only in column 5. For example,
    // ':' typed in column 4 returns false.
    if (col < 1 || col > 23 || col == 16)
        return true;
    const bool digit = keyAscii >= '0' && keyAscii <= '9';
    if (digit || keyAscii == 8 || keyAscii == '-' || keyAscii == '.')
        return true;
    if (col == 4)
        return keyAscii == '/';
    if (col == 5)
        return keyAscii == ':';
    return false;
}

void frmEditTrans::fa_KeyPressEdit(int row, int Col, int &KeyAscii)
{
    Q_UNUSED(row);
    if (AcceptsKey(Col, KeyAscii))
        return;
    // Setting the key to 0 drops the keystroke before the grid editor sees it.
    KeyAscii = 0;
    ui::beep();
}

void frmEditTrans::cmdDone_Click()
{
    // An edit still pending is stored first, as leaving its row would. One
    // the file refused for now stays pending, and the window with it.
    Data1->submit();
    if (Data1->pendingRow() >= 0)
        return;
    // The label is 300 by 40 pixels, centred on the grid's middle.
    Label1->setGeometry(fa->geometry().center().x() - 150, fa->geometry().center().y() - 20, 300, 40);
    Label1->raise();
    Label1->show();
    // The label is painted at once, because the recompute that follows blocks the event loop until
    // it ends.
    Label1->repaint();
    ui::setBusyCursor(true);
    try {
        db::Database d = db::Database::open(files::programPath(kTransMdb));
        transactions::RecomputeNumericDateTime(d, transactions::NumericRule::EveryRowZeroWhenUnreadable);
    } catch (const db::Error &e) {
        ui::setBusyCursor(false);
        ui::msgBox(e.description() + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
    }
    ui::setBusyCursor(false);
    Label1->hide();
    close();
}

void frmEditTrans::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // While the wait label is showing, it is moved back to the grid's centre on each resize.
    if (Label1->isVisible())
        Label1->move(fa->geometry().center() - QPoint(Label1->width() / 2, Label1->height() / 2));
}
