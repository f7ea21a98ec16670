#include "link/frmDiagnostic.h"

#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "link/NetworkMonitor.h"
#include "link/frmLog.h"
#include "platform/files/ProgramFolder.h"
#include "platform/serial/LinkClock.h"
#include "platform/ui/WindowCommand.h"
#include "state/CommandSite.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

QLineEdit *box(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QGroupBox *framed(const QString &caption, QWidget *content, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(content);
    return frame;
}

// How often a monitor without its line looks whether the line is back.
constexpr qint64 kReopenMs = 1000;

// The one reader behind PutLog: a line it has not finished stays with it.
RawLineReader &rawReader()
{
    static RawLineReader reader;
    return reader;
}

} // namespace

frmDiagnostic::frmDiagnostic(QWidget *mainWindow, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmDiagnostic"));
    setWindowTitle(QStringLiteral("Diagnostic"));

    auto *grid = new QGridLayout(this);

    Label1 = new QLabel(QStringLiteral("ZEK Network Diagnostic Utility"), this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(QFont(QStringLiteral("Arial"), 24));
    grid->addWidget(Label1, 0, 0, 1, 2);

    Text_PC = box("Text_PC", this);
    Text_JournalPrinter = box("Text_JournalPrinter", this);
    Text_JournalPrinter->setFont(QFont(QStringLiteral("Small Fonts"), 6));
    Text_Receipt = box("Text_Receipt", this);
    Text_PhoneAdapter = box("Text_PhoneAdapter", this);
    Text_Slave1 = box("Text_Slave1", this);
    Text_Terminal = box("Text_Terminal", this);
    Text_Terminal->installEventFilter(this);
    setTerminalColor(Qt::red);

    grid->addWidget(framed(QStringLiteral("PC Data"), Text_PC, this), 1, 0);
    grid->addWidget(framed(QStringLiteral("Journal Printer Data"), Text_JournalPrinter, this), 1, 1);
    grid->addWidget(framed(QStringLiteral("Receipt Printer Data"), Text_Receipt, this), 2, 0);
    grid->addWidget(framed(QStringLiteral("Phone Adapter Data"), Text_PhoneAdapter, this), 2, 1);
    grid->addWidget(framed(QStringLiteral("Slave 1 Data"), Text_Slave1, this), 3, 0);
    grid->addWidget(framed(QStringLiteral("Incoming ZEK Network Packets"), Text_Terminal, this), 3, 1);

    auto *stats = new QGroupBox(QStringLiteral("Reliability Statistics"), this);
    auto *statsGrid = new QGridLayout(stats);
    Text1 = box("Text1", stats);
    Text2 = box("Text2", stats);
    Text3 = box("Text3", stats);
    int column = 0;
    for (auto [caption, edit] : {std::pair{"# of Packets", Text1}, std::pair{"# of Errors", Text2},
                                 std::pair{"% Errors", Text3}}) {
        edit->setText(QStringLiteral("0"));
        statsGrid->addWidget(new QLabel(QString::fromLatin1(caption), stats), 0, column);
        statsGrid->addWidget(edit, 1, column);
        ++column;
    }
    grid->addWidget(stats, 4, 0);

    auto *functions = new QGroupBox(QStringLiteral("Functions"), this);
    auto *functionsLayout = new QVBoxLayout(functions);
    Command3 = new QPushButton(QStringLiteral("View Comm Buffer"), functions);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command2 = new QPushButton(QStringLiteral("Finished"), functions);
    Command2->setObjectName(QStringLiteral("Command2"));
    functionsLayout->addWidget(Command3);
    functionsLayout->addWidget(Command2);
    grid->addWidget(functions, 4, 1);

    Command1 = new QPushButton(QStringLiteral("Clear All Windows"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    grid->addWidget(Command1, 5, 0, 1, 2);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    for (QPushButton *b : {Command1, Command2, Command3})
        b->setAutoDefault(false);

    connect(Command1, &QPushButton::clicked, this, &frmDiagnostic::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmDiagnostic::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmDiagnostic::Command3_Click);
}

frmDiagnostic::~frmDiagnostic()
{
    Form_Unload();
}

frmDiagnostic *frmDiagnostic::ShowMonitor(QWidget *mainWindow)
{
    auto *monitor = new frmDiagnostic(mainWindow);
    monitor->m_deleteOnClose = true;
    monitor->Form_Load();
    monitor->show();
    return monitor;
}

void frmDiagnostic::Form_Load()
{
    CenterOnScreen(this);
    // A link that cannot be opened leaves the port closed: the operator is
    // told, and the monitor waits for the line (or Finished). So does a site
    // whose row changed since the main window took it (told at once).
    try {
        if (!OpenLink())
            ReportLineNotOpened();
    } catch (const SiteChanged &e) {
        stopForTheSite();
        TellSiteRefusal(e.why);
    }
}

void frmDiagnostic::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The window system activates the window before the click that activated
    // it arrives: what the activation does is done now, and only the loop,
    // which runs until the monitor closes, waits for the event loop.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        activated();
        QMetaObject::invokeMethod(this, &frmDiagnostic::MonitorNetwork, Qt::QueuedConnection);
    }
}

void frmDiagnostic::Form_Activate()
{
    activated();
    MonitorNetwork();
}

void frmDiagnostic::activated()
{
    if (m_unloaded)
        return;
    if (m_mainWindow)
        m_mainWindow->hide();
    LogViewActive = false;
    CaptureFilePath = files::programPath(QStringLiteral("comm.log"));
    closeLogWindow();
}

QLineEdit *frmDiagnostic::stationBox(int address) const
{
    switch (StationOfAddress(address)) {
    case Station::PC: return Text_PC;
    case Station::JournalPrinter: return Text_JournalPrinter;
    case Station::ReceiptPrinter: return Text_Receipt;
    case Station::PhoneAdapter: return Text_PhoneAdapter;
    case Station::Slave1: return Text_Slave1;
    case Station::None: break;
    }
    return nullptr;
}

void frmDiagnostic::setTerminalColor(Qt::GlobalColor color)
{
    QPalette palette = Text_Terminal->palette();
    palette.setColor(QPalette::Text, color);
    Text_Terminal->setPalette(palette);
}

bool frmDiagnostic::monitorRunning() const
{
    return ui::RunsCommand(this);
}

void frmDiagnostic::MonitorNetwork()
{
    if (m_unloaded || m_siteRefused)
        return;
    // The loop owns the window: its buttons work between its steps, and a
    // close (or Escape) ends it as Finished does, the window closing once
    // the loop has let go of the line.
    bool closeWhenStopped = false;
    {
        const ui::WindowCommand loop(this, {Command1, Command2, Command3, Text_Terminal}, [this, &closeWhenStopped] {
            closeWhenStopped = true;
            Form_Unload();
        });
        if (!loop.started())
            return;
        // The loop listens to the site's unit: the row as it stands now, read
        // again at every step. A row changed since stops it for good (told
        // once): the line may lead to another site's unit.
        const CommandSite site(SiteUse::Unit);
        if (!site.taken()) {
            stopForTheSite();
        } else {
            try {
                listen();
            } catch (const SiteChanged &e) {
                stopForTheSite();
                TellSiteRefusal(e.why);
            }
        }
    }
    if (closeWhenStopped)
        close();
}

void frmDiagnostic::stopForTheSite()
{
    m_siteRefused = true;
    CloseLink();
}

void frmDiagnostic::listen()
{
    serial::LinkClock &clock = serial::LinkClock::instance();
    int32_t packets = 0;
    int32_t errors = 0;
    // A frame under way when the raw view opens (or the monitor closes) is
    // left there: the log window shows the characters from the click on.
    SetLinkWaitCancel([this] { return LogViewActive || m_unloaded; });
    const auto over = qScopeGuard([] { SetLinkWaitCancel({}); });
    // A closed monitor stops: the port it closed may already be open again
    // for another conversation by the time this loop looks, and must not be
    // read from here.
    while (!m_unloaded) {
        CheckCommandSite();
        if (!lineUp()) {
            // A modem line is not dialled again unasked: the monitor waits for Finished.
            if (ConnectionType == QLatin1String("Modem"))
                break;
            clock.waitYielding(kReopenMs);
            continue;
        }
        if (LogViewActive) {
            PutLog();
        } else {
            const int16_t result = ReceiveFrame(0);
            if (result == -1 && (LogViewActive || m_unloaded))
                continue;
            ++packets;
            if (result == 1) {
                setTerminalColor(Qt::black);
                Text1->setText(QString::number(packets));
                Text3->setText(ErrorPercentText(errors, packets));
                if (QLineEdit *station = stationBox(ReceivedAddress))
                    station->setText(ReceivedPayload);
                Text_Terminal->setText(ReceivedPayload);
            } else if (result == 0) {
                // A frame that failed its check is the monitor's one kind of error.
                ++errors;
                Text2->setText(QString::number(errors));
                Text3->setText(ErrorPercentText(errors, packets));
            }
        }
        // Let the buttons work between steps.
        clock.waitYielding(0);
    }
}

bool frmDiagnostic::lineUp()
{
    if (LineLost())
        ReportLineFailure(LineFailure::Lost);
    if (MSComm1().portOpen())
        return true;
    // A direct line comes back by itself (an adapter plugged in again).
    return ConnectionType != QLatin1String("Modem") && OpenLink();
}

int16_t frmDiagnostic::PutLog()
{
    return rawReader().readLine(
        [this](const QString &text) {
            if (m_log)
                m_log->appendText(text);
        },
        [this] { return LogViewActive && !m_unloaded; });
}

void frmDiagnostic::Command1_Click()
{
    for (QLineEdit *station : {Text_PC, Text_JournalPrinter, Text_Receipt, Text_PhoneAdapter, Text_Slave1})
        station->clear();
}

void frmDiagnostic::Text_Terminal_Click()
{
    Text_Terminal->clear();
}

void frmDiagnostic::Command3_Click()
{
    // A log window still open would clear the raw mode as it closes: close it
    // before entering raw mode.
    closeLogWindow();
    LogViewActive = true;
    // The new window starts empty, and so does the line it captures.
    rawReader().clear();
    m_log = new frmLog(this);
    m_log->setAttribute(Qt::WA_DeleteOnClose);
    m_log->show();
    setEnabled(false);
}

void frmDiagnostic::Command2_Click()
{
    Form_Unload();
    close();
}

void frmDiagnostic::Form_Unload()
{
    if (m_unloaded)
        return;
    CloseLink();
    if (CaptureOn)
        CloseCaptureFile();
    LogViewActive = false;
    closeLogWindow();
    showMainWindow();
    m_unloaded = true;
}

void frmDiagnostic::closeEvent(QCloseEvent *event)
{
    // Never while the loop runs (its cancel comes here once it has ended).
    Form_Unload();
    event->accept();
    if (m_deleteOnClose)
        deleteLater();
}

bool frmDiagnostic::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text_Terminal && event->type() == QEvent::MouseButtonRelease)
        Text_Terminal_Click();
    return QDialog::eventFilter(watched, event);
}

void frmDiagnostic::closeLogWindow()
{
    if (m_log) {
        frmLog *log = m_log;
        m_log = nullptr;
        log->close();
    }
}

void frmDiagnostic::showMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->show();
}
