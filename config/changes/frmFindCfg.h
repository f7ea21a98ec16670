#pragma once
// The find and add dialog of the configuration editor: finds a record of the
// current tab's table by its key, or adds one record or a numbered block of
// records with default values, each queued in the Update list. FindCfgMode
// (0 find, 1 add) chooses the mode before it opens.

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class frmConfig;

namespace config {
class RecordAdder;
}

namespace ui {
class MaskedEdit;
}

class frmFindCfg : public QDialog
{
    Q_OBJECT

public:
    explicit frmFindCfg(frmConfig *editor);
    ~frmFindCfg() override;

    // Shows the dialog modally over the editor.
    static void ShowModal(frmConfig *editor);

    void Form_Load();
    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();
    void chkBlock_Click();
    // 0 when the dialog may close, 1 when it stays open.
    int FindConfigRecord();
    // 0 added (or a new Driver prepared on an empty Drivers tab), 1 refused
    // or failed after its message.
    int AddConfigRecord();

    ui::MaskedEdit *mebAddNew = nullptr;
    ui::MaskedEdit *mebFind = nullptr;
    ui::MaskedEdit *mebBlockEnd = nullptr;
    QCheckBox *chkBlock = nullptr;
    QLabel *lblFind = nullptr;
    QLabel *lblBlockStart = nullptr;
    QLabel *lblBlockEnd = nullptr;
    QLabel *lblWorking = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdOK = nullptr;

    int16_t LastInBlock = 0;
    // Called once per key of a block, after lblWorking shows it (tests stop a
    // block from here).
    std::function<void(const QString &key)> onBlockKey;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool blockMode() const;
    void resetBox(ui::MaskedEdit *box);
    void boxGotFocus(ui::MaskedEdit *box);
    void runBlock();
    // The requery, count and position of a single add or a block's last key.
    void showAdded(const QString &key);

    frmConfig *m_editor;
    int m_tab = 0;
    std::unique_ptr<config::RecordAdder> m_adder;
    bool m_running = false;
    bool m_stop = false;
};
