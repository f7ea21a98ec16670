#include "verify/StartUp.h"

#include "platform/ui/FormLook.h"
#include "platform/ui/Ui.h"
#include "verify/Start.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The longest text of the status box.
const QString kScanning = QStringLiteral("Scanning ZEK Administrator Databases. Please Wait...");

} // namespace

StartUp::StartUp(QWidget *parent)
    : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("StartUp"));
    setWindowTitle(QStringLiteral("Verify ZEK Administrator Database"));

    lblStatus = new QLabel(QStringLiteral("Current Status"), this);
    lblStatus->setAlignment(Qt::AlignCenter);

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two lines high, so that the final text shows whole in any font.
    const QFontMetrics fm(Text1->font());
    Text1->setFixedHeight(2 * fm.lineSpacing() + 2 * Text1->frameWidth()
                          + 2 * int(Text1->document()->documentMargin()));
    // Each of its texts on one line however narrow the window is made.
    Text1->setMinimumWidth(fm.horizontalAdvance(kScanning) + 2 * Text1->frameWidth()
                           + 2 * int(Text1->document()->documentMargin()) + 1);

    lblJob = new QLabel(QStringLiteral("Updates being performed"), this);
    lblJob->setAlignment(Qt::AlignCenter);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    // Every report line whole: a long one wraps at the list's width.
    List1->setWordWrap(true);
    List1->setResizeMode(QListView::Adjust);
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    // Enter presses it once it is enabled, wherever the focus is.
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &StartUp::OK_Click);

    // The list takes what the window gains as it grows.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(Text1);
    layout->addWidget(lblJob);
    layout->addWidget(List1, 1);
    layout->addWidget(OK, 0, Qt::AlignHCenter);
    resize(QSize(ui::twipsToPixels(4755), ui::twipsToPixels(5055)).expandedTo(minimumSizeHint()));
    // Wide enough for the window manager to show the whole title.
    ui::fitTitle(this);
}

void StartUp::reject()
{
    if (OK->isEnabled())
        OK_Click();
}

void StartUp::OK_Click()
{
    close();
}

void StartUp::Form_Unload()
{
    // Closing the window ends the program at once, also while the updates run;
    // the exit status tells zekadmin whether they are done.
    ui::endProgram(VerifyExitCode());
}

void StartUp::closeEvent(QCloseEvent *e)
{
    e->accept();
    Form_Unload();
}

namespace {

// Lists each line in List1 and lets the window repaint before the next step.
class ListSink : public ReportSink
{
public:
    explicit ListSink(StartUp &form) : m_form(form) {}
    void addLine(const QString &line) override
    {
        m_form.List1->addItem(line);
        m_form.List1->scrollToBottom();
        QCoreApplication::processEvents();
    }

private:
    StartUp &m_form;
};

} // namespace

void Main(StartUp &form)
{
    form.show();
    QCoreApplication::processEvents();

    form.OK->setEnabled(false);
    form.Text1->setPlainText(kScanning);
    QCoreApplication::processEvents();

    ListSink sink(form);
    if (!RunMainSequence(sink)) {
        ui::endProgram(VerifyExitCode());
        return;
    }

    form.OK->setEnabled(true);
    form.OK->setFocus();
    form.Text1->setPlainText(FinalStatusText());
}
