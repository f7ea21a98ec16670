#pragma once
// "Format - <heading>": the export settings of one column of the export grid:
// whether it is exported, its width, its leading and trailing characters and
// the general flags that belong to it. Writes export.ini on OK.

#include "export/ExportSettings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmFormat : public QDialog
{
    Q_OBJECT

public:
    // heading: the grid's tag text when the dialog opens. setMark is called
    // on OK with true when the column is not exported (its heading gets the
    // mark) and false when it is. exportWindow is enabled again on OK and on Cancel.
    frmFormat(const QString &heading, QWidget *exportWindow, std::function<void(bool)> setMark);

    QString heading() const { return m_heading; }

    // ---- Controls.
    QCheckBox *chkExportColumn = nullptr;
    QLabel *lblDataLength = nullptr;
    QLineEdit *txtDataLength = nullptr;
    QGroupBox *fraLead = nullptr;
    QLabel *lblLeadQuantity = nullptr;
    QLineEdit *txtLeadQuantity = nullptr;
    QCheckBox *chkLeadSpace = nullptr;
    QLabel *lblLeadOther = nullptr;
    QLineEdit *txtLeadOther = nullptr;
    QGroupBox *fraTrail = nullptr;
    QLabel *lblTrailQuantity = nullptr;
    QLineEdit *txtTrailQuantity = nullptr;
    QCheckBox *chkTrailSpace = nullptr;
    QLabel *lblTrailOther = nullptr;
    QLineEdit *txtTrailOther = nullptr;
    QCheckBox *chkDateFourDigit = nullptr;
    QCheckBox *chkDateSlash = nullptr;
    QCheckBox *chkSortableDate = nullptr;
    QCheckBox *chkTimeColon = nullptr;
    QCheckBox *chkQuantityDecimal = nullptr;
    QCheckBox *chkExportZeroQuantity = nullptr;
    QCheckBox *chkEncloseDescription = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // ---- Handlers.
    void chkExportColumn_Click();
    void chkLeadSpace_Click();
    void chkTrailSpace_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void reject() override { cmdCancel_Click(); }

private:
    void Form_Load();
    void exportRule();
    void spacesRule(QCheckBox *spaces, QLabel *label, QLineEdit *box);
    static void setBoxEnabled(QLineEdit *box, bool enabled);
    void finish();

    QString m_heading;
    QWidget *m_exportWindow = nullptr;
    std::function<void(bool)> m_setMark;
    ExportSettings Init;
};
