#include "transactions/frmFindTrans.h"

#include "platform/ui/ControlEvents.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "transactions/frmTransact.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// A number is written with at least `pattern`'s digits; other text stays.
void formatNumber(QLineEdit *box, const QString &pattern)
{
    const QString text = box->text();
    if (vb::IsNumeric(text))
        box->setText(vb::Format(vb::CDbl(text), pattern));
}

void selectTrimmed(QLineEdit *box)
{
    box->setSelection(0, int(vb::Trim(box->text()).size()));
}

} // namespace

frmFindTrans::frmFindTrans(frmTransact *editor)
    : QDialog(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("frmFindTrans"));
    setWindowTitle(QStringLiteral("Find A Transaction"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto line = [this](QLineEdit *&e, const QString &name) {
        e = new QLineEdit(this);
        e->setObjectName(name);
    };
    line(Transaction, QStringLiteral("Transaction"));
    line(Site, QStringLiteral("Site"));
    line(Unit, QStringLiteral("Unit"));
    line(InsertDate, QStringLiteral("InsertDate"));
    line(InsertTime, QStringLiteral("InsertTime"));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter presses OK, or the button that has the focus (Cancel too).
    cmdOK->setDefault(true);
    cmdCancel->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Transaction"), Transaction);
    form->addRow(QStringLiteral("Site"), Site);
    form->addRow(QStringLiteral("Unit"), Unit);
    form->addRow(QStringLiteral("Date (Format mm/dd/yyyy):"), InsertDate);
    form->addRow(QStringLiteral("Time      (hh:mm):"), InsertTime);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    wireEvents();
}

void frmFindTrans::Form_Activate()
{
    CenterOnScreen(this);
    FindCriteria.clear();
}

void frmFindTrans::Transaction_GotFocus()
{
    Transaction->selectAll();
}

void frmFindTrans::Transaction_LostFocus()
{
    formatNumber(Transaction, QStringLiteral("000#"));
}

void frmFindTrans::Site_LostFocus()
{
    formatNumber(Site, QStringLiteral("00#"));
}

void frmFindTrans::Unit_LostFocus()
{
    formatNumber(Unit, QStringLiteral("00#"));
}

void frmFindTrans::InsertDate_GotFocus()
{
    selectTrimmed(InsertDate);
}

void frmFindTrans::InsertTime_GotFocus()
{
    selectTrimmed(InsertTime);
}

void frmFindTrans::InsertDate_LostFocus()
{
    const QString text = vb::Trim(InsertDate->text());
    if (text.isEmpty())
        return;
    if (!vb::IsDate(text)) {
        ui::msgBox(QStringLiteral("Invalid Date Format"));
        InsertDate->selectAll();
        InsertDate->setFocus();
        return;
    }
    InsertDate->setText(vb::Format(vb::CDate(text), QStringLiteral("mm/dd/yyyy")));
}

db::Criteria frmFindTrans::criteria() const
{
    const std::pair<const char *, QLineEdit *> fields[] = {
        {"Transaction Number", Transaction}, {"Site Number", Site}, {"Unit Number", Unit},
        {"Date", InsertDate},                {"Time", InsertTime},
    };
    db::Criteria c;
    for (const auto &[field, box] : fields) {
        const QString value = vb::Trim(box->text());
        if (!value.isEmpty())
            c.push_back({QString::fromLatin1(field), db::Op::Equal, value});
    }
    return c;
}

void frmFindTrans::cmdOK_Click()
{
    // Enter presses OK with the focus still in a box: it leaves the box first,
    // as a click on OK does, so that 7 is searched as 0007 and a bad date is
    // told. A box that takes the focus back stops the search.
    QWidget *const boxes[] = {Transaction, Site, Unit, InsertDate, InsertTime};
    if (std::find(std::begin(boxes), std::end(boxes), QApplication::focusWidget()) != std::end(boxes)) {
        cmdOK->setFocus(Qt::OtherFocusReason);
        if (QApplication::focusWidget() != cmdOK)
            return;
    }
    const db::Criteria c = criteria();
    if (c.empty()) {
        ui::beep();
        ui::msgBox(QStringLiteral("Please Enter At Least One Field To Initiate Search"), ui::Buttons::OK,
                   ui::Icon::Information, QStringLiteral("Find Transactions"));
        Transaction->setFocus();
        return;
    }
    FindCriteria = c;
    if (!TransactionRecordset || !findInRecordsetOrFile()) {
        ui::msgBox(QStringLiteral("Transaction Record  Not Found"));
        Transaction->setFocus();
        return;
    }
    m_editor->ShowTransactionRecord();
    accept();
}

// The recordset holds the rows of the table as it was opened; a row another
// program stored since (also one stored again) is looked for in the table as
// it is now, and then stays in the recordset. Without a match the position is
// put back on the row it was on.
bool frmFindTrans::findInRecordsetOrFile()
{
    db::Recordset &rs = *TransactionRecordset;
    if (rs.findFirst(FindCriteria))
        return true;
    const std::optional<db::Bookmark> was = rs.hasCurrent() ? std::optional<db::Bookmark>(rs.bookmark()) : std::nullopt;
    rs.requery();
    if (rs.findFirst(FindCriteria))
        return true;
    if (was) {
        try {
            rs.setBookmark(*was);
        } catch (const db::Error &) {
            // Gone from the table: the position stays where the search left it.
        }
    }
    return false;
}

void frmFindTrans::cmdCancel_Click()
{
    FindCriteria.clear();
    reject();
}

void frmFindTrans::wireEvents()
{
    ui::ControlEvents::of(Transaction).onGotFocus = [this] { Transaction_GotFocus(); };
    ui::ControlEvents::of(Transaction).onLostFocus = [this] { Transaction_LostFocus(); };
    ui::ControlEvents::of(Site).onLostFocus = [this] { Site_LostFocus(); };
    ui::ControlEvents::of(Unit).onLostFocus = [this] { Unit_LostFocus(); };
    ui::ControlEvents::of(InsertDate).onGotFocus = [this] { InsertDate_GotFocus(); };
    ui::ControlEvents::of(InsertDate).onLostFocus = [this] { InsertDate_LostFocus(); };
    ui::ControlEvents::of(InsertTime).onGotFocus = [this] { InsertTime_GotFocus(); };
    ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
}
