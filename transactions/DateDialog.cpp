/*
 * Creates the shared date dialog's menu, masked date box, labels and buttons from the given texts
 * and lays them out; it connects no signals, so each dialog built on it wires its own.
 */
#include "transactions/DateDialog.h"

#include "platform/ui/MaskedEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace transactions {

DateDialog::DateDialog(QWidget *parent, const Texts &texts)
    : QDialog(parent)
{
    setObjectName(texts.objectName);
    setWindowTitle(texts.title);
    setModal(true);

    // The menu bar is parented here, then handed to the layout through setMenuBar so it sits above
    // the rows instead of being one.
    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    m_menuItem = mnuFile->addAction(texts.menuItem);

    m_dateBox = new ui::MaskedEdit(this);
    m_dateBox->setObjectName(texts.dateBoxName);
    // With "_" as prompt, the box text keeps the slashes and underscores of unfilled places.
    m_dateBox->setMask(QStringLiteral("##/##/####"));
    m_dateBox->setPromptChar(QLatin1Char('_'));
    Label1 = new QLabel(texts.dateLabel, this);
    Label2 = new QLabel(texts.explanation, this);
    Label2->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(texts.cancelCaption, this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    auto *date = new QHBoxLayout;
    date->addWidget(Label1);
    date->addWidget(m_dateBox);
    date->addStretch();
    layout->addLayout(date);
    // Stretch factor 1 gives the explanation the spare height.
    layout->addWidget(Label2, 1);
    auto *buttons = new QHBoxLayout;
    // Stretches on both sides keep OK and Cancel centred.
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
}

DateDialog::~DateDialog() = default;

} // namespace transactions
