/*
 * Keeps the Diagnostic Log window's text and its capture buttons. Each appended piece goes into
 * m_text with its CR LF line ends, and the box shows the same text with the CRs removed. Once
 * m_text passes kMaxLogText characters it is cut to its newest kKeptLogText and the box is
 * refilled from it; otherwise the piece is inserted at the end of the box. Start and Stop open and
 * close the capture file and note each step in the box. Any way of closing ends the capture,
 * clears CaptureOn and LogViewActive and enables the monitor again.
 */
#include "link/frmLog.h"

#include "link/NetworkMonitor.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The box never grows without bound: past this many characters it keeps
// only its tail.
constexpr int kMaxLogText = 4096;
// Example: at 4090 characters, appending 10 more makes 4100, past 4096, so only the newest 1024
// characters remain.
constexpr int kKeptLogText = 1024;

// The box breaks lines on LF alone; m_text keeps CR LF, so text() returns the characters as they
// were appended.
QString shown(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('\r'));
    return s;
}

} // namespace

frmLog::frmLog(QWidget *monitor, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_monitor(monitor)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Diagnostic Log"));

    diagnostics = new QPlainTextEdit(this);
    diagnostics->setObjectName(QStringLiteral("diagnostics"));
    diagnostics->setFrameShape(QFrame::NoFrame);
    diagnostics->setLineWrapMode(QPlainTextEdit::NoWrap);
    diagnostics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    diagnostics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The operator may scroll and select, never change the text.
    diagnostics->setReadOnly(true);
    diagnostics->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    diagnostics->setMinimumSize(464, 260);

    cmdCapture = new QPushButton(QStringLiteral("Start Data Capture"), this);
    cmdCapture->setObjectName(QStringLiteral("cmdCapture"));
    cmdStop = new QPushButton(QStringLiteral("Stop Data Capture"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    auto *buttons = new QHBoxLayout;
    // With auto-default off, no button becomes the dialog's default when it takes focus, so Enter
    // presses none of them.
    for (QPushButton *b : {cmdCapture, cmdStop, cmdFinished}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(diagnostics);
    layout->addLayout(buttons);
    // A fixed window at the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCapture, &QPushButton::clicked, this, &frmLog::cmdCapture_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmLog::cmdStop_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmLog::CmdFinished_Click);

    // The heading goes in before anything the raw reader appends.
    appendText(QStringLiteral("CommBuffer\r\n"));
    Form_Load();
}

frmLog::~frmLog()
{
    Form_Unload();
}

void frmLog::Form_Load()
{
    CenterOnScreen(this);
    cmdStop->setEnabled(false);
    cmdCapture->setEnabled(true);
}

void frmLog::appendText(const QString &more)
{
    m_text += more;
    // Past the limit, nothing is inserted here: diagnostics_Change trims m_text, which already
    // holds the new piece, and refills the whole box from it.
    if (m_text.size() > kMaxLogText) {
        diagnostics_Change();
        return;
    }
    QTextCursor end = diagnostics->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(shown(more));
    RollScroll(diagnostics);
}

void frmLog::diagnostics_Change()
{
    if (m_text.size() > kMaxLogText) {
        m_text = m_text.right(kKeptLogText);
        diagnostics->setPlainText(shown(m_text));
    }
    RollScroll(diagnostics);
}

void frmLog::RollScroll(QPlainTextEdit *Text1)
{
    if (!Text1)
        return;
    QScrollBar *bar = Text1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void frmLog::cmdCapture_Click()
{
    // On failure the buttons are left as they were, so Start stays available for another try.
    if (!OpenCaptureFile()) {
        ui::msgBox(QStringLiteral("Unable to open Comm.log for the data capture"), ui::Buttons::OK,
                   ui::Icon::Exclamation, ui::NoTitle);
        return;
    }
    appendText(QStringLiteral("* Data Capture Started *\r\n"));
    cmdCapture->setEnabled(false);
    cmdStop->setEnabled(true);
}

void frmLog::cmdStop_Click()
{
    // CloseCaptureFile reports whether all the captured data was written, and the second note says
    // which.
    const bool written = CloseCaptureFile();
    appendText(QStringLiteral("* Data Capture Finished *\r\n"));
    appendText(written ? QStringLiteral("* Data written to: Comm.log *\r\n")
                       : QStringLiteral("* Data could not all be written to: Comm.log *\r\n"));
    cmdCapture->setEnabled(true);
    cmdStop->setEnabled(false);
}

void frmLog::CmdFinished_Click()
{
    CloseCaptureFile();
    // The monitor is held through a QPointer: if it is already gone, nothing is enabled.
    if (m_monitor)
        m_monitor->setEnabled(true);
    CaptureOn = false;
    LogViewActive = false;
    close();
}

void frmLog::Form_Unload()
{
    // Runs once only, since both closeEvent and the destructor call it.
    if (m_unloaded)
        return;
    m_unloaded = true;
    CloseCaptureFile();
    CaptureOn = false;
    LogViewActive = false;
    if (m_monitor)
        m_monitor->setEnabled(true);
}

void frmLog::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}
