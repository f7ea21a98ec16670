#pragma once
// The three small windows of the report runners: the print options
// (frmOptions), the preview's command panel (frmPreviewButtons) and the printer
// chooser (frmSelectPrinter). Each answers through its Tag; the panel also
// signals every command, so the preview takes them as they come.

#include <QDialog>
#include <QString>
#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSlider;

namespace ui { class MaskedEdit; }

namespace reports {

// The look the three share: fixed border, no control box, grey, bold 8.25 point.
void applyReportDialogLook(QWidget *form);

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget *parent = nullptr);

    QString Tag;
    QLineEdit *txtDate = nullptr;
    QLabel *lblPages = nullptr;
    QLineEdit *txtPageFrom = nullptr;
    QLabel *lblTo = nullptr;
    QLineEdit *txtPageTo = nullptr;
    QCheckBox *chkPageAll = nullptr;
    QLineEdit *txtCopies = nullptr;
    QComboBox *cmbCollation = nullptr;
    ui::MaskedEdit *txtLeft = nullptr;
    ui::MaskedEdit *txtRight = nullptr;
    ui::MaskedEdit *txtTop = nullptr;
    ui::MaskedEdit *txtBottom = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;

    void chkPageAll_Click();
    void cmdOk_Click();
    void cmdCancel_Click();
    // Answers Ok only when checkOk (if set) accepts the values; it shows its
    // own message when it does not, and the dialog stays open.
    std::function<bool()> checkOk;
};

// A tool window beside the preview. Only its runner closes it: Escape does
// nothing, and Enter presses no button.
class frmPreviewButtons : public QDialog {
    Q_OBJECT
public:
    explicit frmPreviewButtons(QWidget *parent = nullptr);
    void reject() override {}

    QString Tag;
    std::map<int, QPushButton *> cmdPreviewButton;  // 0-4, 7, 8, 9
    QSlider *Slider1 = nullptr;
    QLineEdit *txtZoom = nullptr;
    QLineEdit *txtPage = nullptr;

    void cmdPreviewButton_Click(int index);
    void Slider1_Change();
    // The command name of a button index ("Last Page", ...), "" for none.
    static QString commandName(int index);

signals:
    void command(const QString &name);
};

class frmSelectPrinter : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectPrinter(QWidget *parent = nullptr);

    QString Tag;
    QListWidget *lstPrintList = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdCancel = nullptr;
    QRadioButton *optPortrait = nullptr;
    QRadioButton *optLandscape = nullptr;

    void Form_Activate();
    void cmdPrint_Click();
    void cmdCancel_Click();
    void lstPrintList_DblClick();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace reports
