#pragma once
// What the archive and import dialogs share: a File menu with one item, a
// "##/##/####" date box with its label, an explanation, and OK and Cancel
// buttons, laid out on the dialog. The dialogs connect them.

#include <QDialog>

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
namespace ui {
class MaskedEdit;
}

namespace transactions {

class DateDialog : public QDialog
{
    Q_OBJECT

public:
    struct Texts {
        QString objectName;
        QString title;
        QString menuItem;      // caption of the File menu's item
        QString dateBoxName;
        QString dateLabel;
        QString explanation;
        QString cancelCaption;
    };

    DateDialog(QWidget *parent, const Texts &texts);
    ~DateDialog() override;

    // ---- Controls.
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFile = nullptr;
    QLabel *Label1 = nullptr;   // beside the date box
    QLabel *Label2 = nullptr;   // the explanation
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    QAction *m_menuItem = nullptr;
    ui::MaskedEdit *m_dateBox = nullptr;
};

} // namespace transactions
