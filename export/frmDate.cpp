/*
 * A modal dialog that asks for a From and a To date, picks the file through a save dialog and runs
 * the range writer, with the writer's steps shown in the bar. The OK handler checks the dates,
 * asks for the file, builds the request from the window's own and lets events through between
 * chunks, so both buttons can be clicked while rows go out; each handler returns at once while a
 * writer runs. A finished run closes the dialog as accepted even when it failed, keeping the file
 * and the count of rows gone on success, and a failure or a cancel sets ExportCancelled.
 */
#include "export/frmDate.h"

#include "platform/ui/FormLook.h"
#include "platform/ui/MaskedEdit.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

ui::MaskedEdit *dateBox(QWidget *parent)
{
    auto *box = new ui::MaskedEdit(parent);
    // Ten positions, the exact length CheckExportRangeDates requires of each text.
    box->setMask(QStringLiteral("##/##/####"));
    box->setPromptChar(QLatin1Char('_'));
    return box;
}

// Title of the messages about the run itself; the date check's message carries a title of its own.
const QString kTitle = QStringLiteral("Transactions Export");

} // namespace

frmDate::frmDate(ExportWindow window, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_window(std::move(window))
{
    setObjectName(QStringLiteral("frmDate"));
    setWindowTitle(QStringLiteral("Enter Date Range"));
    setModal(true);
    txtFrom = dateBox(this);
    txtTo = dateBox(this);
    ProgressBar1 = new QProgressBar(this);
    // The writer's steps 5, 60, 70, 80 and 100 are read as percent, and its last step, 0, empties
    // the bar again after a completed run.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmkOK = new QPushButton(QStringLiteral("OK"), this);
    cmkOK->setDefault(true);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    layout->addWidget(txtFrom, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    layout->addWidget(txtTo, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Example: 04/01/1998"), this), 2, 0, 1, 2);
    auto *progress = new QHBoxLayout;
    progress->addWidget(new QLabel(QStringLiteral("0%"), this));
    progress->addWidget(ProgressBar1, 1);
    progress->addWidget(new QLabel(QStringLiteral("100%"), this));
    layout->addLayout(progress, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmkOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
    // A fixed dialog at the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ui::fitTitle(this);

    connect(cmkOK, &QPushButton::clicked, this, [this] { cmkOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    Form_Load();
}

void frmDate::Form_Load()
{
    // Sized before it is centered, so the centering uses the final size.
    adjustSize();
    CenterOnScreen(this);
}

void frmDate::cmkOK_Click()
{
    // A click that arrives through the events the running writer lets through ends here and is
    // ignored.
    if (ExportRunning())
        return;
    ui::setBusyCursor(true);
    const ExportRangeDates dates = CheckExportRangeDates(txtFrom->text(), txtTo->text());
    if (dates.check != ExportRangeDates::Valid) {
        ui::setBusyCursor(false);
        ui::attendedMsgBox(dates.check == ExportRangeDates::InvalidFrom ? QStringLiteral("Invalid Starting Date")
                                                                        : QStringLiteral("Invalid Ending Date"),
                           ui::Buttons::OK, ui::Icon::None, QStringLiteral("Export Range"));
        // The dialog stays open on its dates so they can be corrected.
        return;
    }
    if (m_window.setRedraw)
        m_window.setRedraw(false);
    ui::SaveDialogRequest cd = m_window.cd;
    // The request is a local copy, so clearing its default name leaves the window's own untouched.
    cd.defaultName.clear();
    const QString file = ui::saveFileName(cd);
    // An empty name is taken as a cancelled save dialog: the dates stay and the dialog stays open.
    if (file.isEmpty()) {
        ui::setBusyCursor(false);
        return;
    }

    ExportRequest request = m_window.request();
    request.file = file;
    request.rows.dates = std::make_pair(dates.from, dates.to);
    request.progress = [this](int step) { ProgressBar1->setValue(step); };
    request.yield = [] { QApplication::processEvents(); };
    const ExportOutcome outcome = RunRangeExport(*m_window.Init, request);
    ui::setBusyCursor(false);
    switch (outcome.result) {
    // Another writer was running; nothing is shown and the dialog stays open.
    case ExportOutcome::Busy:
        return;
    case ExportOutcome::Refused:
        // Nothing was written: back to the dates, as after a cancelled save dialog.
        ui::attendedMsgBox(outcome.description, ui::Buttons::OK, ui::Icon::Exclamation, kTitle);
        return;
    case ExportOutcome::Done:
        m_file = file;
        m_rowsGone = outcome.rowsGone;
        break;
    // A failure is told with what the file's name now holds, then closes the dialog like a
    // finished run, with ExportCancelled set.
    case ExportOutcome::DiskFull:
        ui::attendedMsgBox(withNameNote(QStringLiteral("Disk is full - Try Again"), outcome), ui::Buttons::OK,
                           ui::Icon::Critical, kTitle);
        ExportCancelled = true;
        break;
    case ExportOutcome::Failed:
        ui::attendedMsgBox(withNameNote(QStringLiteral("Irrecoverable Error"), outcome), ui::Buttons::OK,
                           ui::Icon::Critical, kTitle);
        ExportCancelled = true;
        break;
    }
    done(QDialog::Accepted);
}

void frmDate::cmdCancel_Click()
{
    // A writer that lets events through must not have its dialog closed under it.
    if (ExportRunning())
        return;
    ExportCancelled = true;
    done(QDialog::Rejected);
}

void frmDate::closeEvent(QCloseEvent *event)
{
    // The dialog has no control box: it closes only through its buttons.
    event->ignore();
}
