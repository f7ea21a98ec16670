/*
 * Shows a fixed-size modal About box with the program's title, version, revision and build, and an
 * OK button and a System Info button. The constructor builds the widgets and then runs Form_Load.
 * Form_Load locks the owner's menus through the callback, fills in the texts, calls CloseLink and
 * unlocks the menus again. System Info reads the Windows registry through the virtual GetKeyValue,
 * which can be overridden, to find the program to start, and shows a message when none starts.
 */
#include "logon/frmAbout.h"

#include "logon/BuildId.h"

#include "link/LinkControl.h"
#include "platform/files/Files.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {

// Width and height of the box, in twips.
constexpr int kWidth = 5730;
constexpr int kHeight = 3555;

const QString kSysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kSysInfoValue = QStringLiteral("PATH");
const QString kSysInfoLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString kSysInfoLocationValue = QStringLiteral("MSINFO");

QFrame *separatorLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);   // grey over white
    return line;
}

} // namespace

frmAbout::frmAbout(QWidget *owner, LockMenus lockMenus)
    : QDialog(owner)
    , m_lockMenus(std::move(lockMenus))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // Without an owner the box shows its own window icon.
    const QIcon icon = owner ? owner->windowIcon() : windowIcon();
    picIcon->setPixmap(icon.pixmap(32, 32));

    lblTitle = new QLabel(QStringLiteral("Tolvane Z.E.K. Administrator"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Arial Black"));
    titleFont.setPointSize(12);
    lblTitle->setFont(titleFont);

    QFont bold = font();
    bold.setBold(true);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(bold);
    lblRevision = new QLabel(this);
    lblRevision->setObjectName(QStringLiteral("lblRevision"));
    lblRevision->setFont(bold);
    lblBuild = new QLabel(this);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);   // Esc closes the box as well (QDialog's reject)
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    // Keeps focus on this button from making it the default, so Enter still presses OK.
    cmdSysInfo->setAutoDefault(false);

    auto *texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addWidget(lblRevision);
    texts->addWidget(lblBuild);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    // Set after the top row is added, yet it applies to the whole layout: the only gap around the
    // separator is the 6 pixels added below it.
    layout->setSpacing(0);
    layout->addWidget(separatorLine(this));
    layout->addSpacing(6);
    layout->addLayout(bottom);
    setFixedSize(ui::twipsToPixels(kWidth), ui::twipsToPixels(kHeight));

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    Form_Load();
}

frmAbout::~frmAbout() = default;

void frmAbout::ShowModal(QWidget *owner, LockMenus lockMenus)
{
    // The box lives on the stack: exec blocks until it closes, and the box is destroyed on return.
    frmAbout box(owner, std::move(lockMenus));
    box.exec();
}

void frmAbout::Form_Load()
{
    // The lock lasts only while Form_Load runs inside the constructor, not while the box is open.
    if (m_lockMenus)
        m_lockMenus(true);
    CenterOnScreen(this);
    setWindowTitle(QStringLiteral("About ") + ui::applicationTitle());
    lblVersion->setText(QStringLiteral("Version: %1.%2").arg(ZEK_VERSION_MAJOR).arg(ZEK_VERSION_MINOR));
    lblRevision->setText(QStringLiteral("Revision %1").arg(ZEK_VERSION_REVISION));
    lblBuild->setText(QStringLiteral("Build: ") + QStringLiteral(ZEK_BUILD_ID));
    CloseLink();
    if (m_lockMenus)
        m_lockMenus(false);
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    QString value;
    // The location key is read only when the first key cannot be read. If the first key names a
    // program that does not start, the second key is not tried and the message follows.
    if (GetKeyValue(kLocalMachine, kSysInfoKey, kSysInfoValue, value)) {
        // Started as named, without looking for the file first.
        if (ui::startProgram(value))
            return;
    } else if (GetKeyValue(kLocalMachine, kSysInfoLocationKey, kSysInfoLocationValue, value)) {
        // The location value is taken as a folder and joined with a backslash.
        const QString program = value + QStringLiteral("\\MSINFO32.EXE");
        if (files::exists(program) && ui::startProgram(program))
            return;
    }
    // Reached whenever neither lookup starts a program, including on systems without a registry.
    ui::msgBox(QStringLiteral("System Information Is Unavailable At This Time"), ui::Buttons::OK, ui::Icon::None,
               ui::NoTitle);
}

bool frmAbout::GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    // Cleared first, so every false return leaves KeyVal empty.
    KeyVal.clear();
#ifdef Q_OS_WIN
    // Any root other than kLocalMachine is read as not found.
    if (KeyRoot != kLocalMachine)
        return false;
    // QSettings in native format on Windows reads the registry key under the given full path.
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\") + KeyName, QSettings::NativeFormat);
    const QVariant value = key.value(SubKeyRef);
    // A missing value gives an invalid QVariant.
    if (!value.isValid())
        return false;
    KeyVal = value.toString();
    // A registry string can hold its terminating NUL. Chopping it keeps the program path usable
    // for files::exists and for starting.
    if (KeyVal.endsWith(QChar(u'\0')))
        KeyVal.chop(1);
    return true;
#else
    // No registry here: the system-information program is never found.
    Q_UNUSED(KeyRoot);
    Q_UNUSED(KeyName);
    Q_UNUSED(SubKeyRef);
    return false;
#endif
}
