/*
 * Lists the "*.log" files of the program folder in a fixed-size modal window and opens the chosen
 * one in the text viewer. The constructor builds the widgets and runs Form_Load, which fills the
 * list. VIEW FILE joins the selected name to the program folder again, and FINISHED closes the
 * window.
 */
#include "logon/frmLogFile.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Width and height of the window, in twips.
constexpr int kWidth = 4680;
constexpr int kHeight = 3765;

} // namespace

frmLogFile::frmLogFile(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLogFile"));
    setWindowTitle(QStringLiteral("View Log Files"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Please select a communications log file to view and Click OK:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont labelFont(QStringLiteral("MS Sans Serif"));
    labelFont.setPointSizeF(9.75);
    Label1->setFont(labelFont);
    Label1->setWordWrap(true);

    FileList = new QListWidget(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    // Only one file can be chosen, which is the one VIEW FILE opens.
    FileList->setSelectionMode(QAbstractItemView::SingleSelection);

    CmdView = new QPushButton(QStringLiteral("VIEW FILE"), this);
    CmdView->setObjectName(QStringLiteral("CmdView"));
    CmdFinished = new QPushButton(QStringLiteral("FINISHED"), this);
    CmdFinished->setObjectName(QStringLiteral("CmdFinished"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CmdView);
    buttons->addWidget(CmdFinished);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(FileList, 1);
    layout->addLayout(buttons);
    setFixedSize(ui::twipsToPixels(kWidth), ui::twipsToPixels(kHeight));

    connect(CmdView, &QPushButton::clicked, this, &frmLogFile::CmdView_Click);
    connect(CmdFinished, &QPushButton::clicked, this, &frmLogFile::CmdFinished_Click);

    // The list is filled once, while the window is built. Files created later appear only in a new
    // window.
    Form_Load();
}

frmLogFile::~frmLogFile() = default;

void frmLogFile::ShowModal(QWidget *owner)
{
    // The viewer lives on the stack and is destroyed when exec returns.
    frmLogFile viewer(owner);
    viewer.exec();
}

void frmLogFile::Form_Load()
{
    CenterOnScreen(this);
    // Name filters match without regard to letter case, as the names do on the
    // system the program comes from.
    const QDir folder(files::programFolder());
    // Cleared first, so loading again does not list a name twice.
    FileList->clear();
    // Only files are listed, not folders whose names end in ".log", sorted by name without regard
    // to letter case.
    FileList->addItems(folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void frmLogFile::CmdView_Click()
{
    // An item can be current without being selected, for example right after the list is filled.
    const QListWidgetItem *item = FileList->currentItem();
    // Without a chosen file there is nothing to show.
    if (!item || !item->isSelected())
        return;
    // The list holds bare names, so the folder is joined back on here.
    ui::openInTextViewer(QDir(files::programFolder()).filePath(item->text()));
}

void frmLogFile::CmdFinished_Click()
{
    accept();
}
