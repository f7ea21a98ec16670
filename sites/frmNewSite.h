#pragma once
// The "Add New Site" dialog: a Sites row and the site's database, made from
// the site template.

#include <QDialog>

class QLabel;
class QPushButton;
namespace ui { class MaskedEdit; }

class frmNewSite : public QDialog
{
    Q_OBJECT

public:
    explicit frmNewSite(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    ui::MaskedEdit *mebSiteNumber = nullptr;       // "###", prompt "_"
    QLabel *Label2 = nullptr;
    ui::MaskedEdit *mebSiteDescription = nullptr;  // twenty "a" positions, prompt blank
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdFinished = nullptr;

    void Form_Load();
    void cmdCancel_Click();
    // Adds the site; on any refusal the dialog stays open and nothing is created.
    void CmdFinished_Click();
};
