#pragma once
// "Enter Date Range": the From and To dates of a range export and the
// date-range writer behind its OK button. Adds the rows of the range to the
// export grid's selection and writes the selected rows.

#include "export/ExportWriter.h"
#include "platform/ui/Ui.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
namespace ui { class MaskedEdit; }

class frmDate : public QDialog
{
    Q_OBJECT

public:
    // What the export window lends the writer: its settings, its save dialog,
    // and the grid's columns, order and selection at the moment of the export.
    struct ExportWindow {
        ExportSettings *Init = nullptr;
        ui::SaveDialogRequest cd;
        std::function<ExportRequest()> request;
        // Switches the grid's repainting off (false) and on (true).
        std::function<void(bool)> setRedraw;
    };

    explicit frmDate(ExportWindow window, QWidget *parent = nullptr);

    // The file written by OK; empty until then.
    QString writtenFile() const { return m_file; }
    // Rows of the written file's choice that were deleted before they were read.
    qint64 rowsGone() const { return m_rowsGone; }

    // ---- Controls.
    ui::MaskedEdit *txtFrom = nullptr;
    ui::MaskedEdit *txtTo = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmkOK = nullptr;

    // ---- Handlers.
    void cmkOK_Click();
    void cmdCancel_Click();

protected:
    void reject() override { cmdCancel_Click(); }
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();

    ExportWindow m_window;
    QString m_file;
    qint64 m_rowsGone = 0;
};
