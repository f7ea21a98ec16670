#pragma once
// The job editor: adds a job to the queue or changes one. The job list shows
// it modally, in add mode (JobEditMode 0) or in edit mode (1, with the picked
// job's cells in EditedJobName and its companions, JobEditor.h). Every way
// out unloads it.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
namespace ui { class MaskedEdit; }

class frmNewJob : public QDialog
{
    Q_OBJECT

public:
    // Loads the editor over the job list (Form_Load).
    explicit frmNewJob(QWidget *list = nullptr);
    ~frmNewJob() override;

    // Loads the editor, shows it modally and unloads it once it has closed.
    static void ShowModal(QWidget *list);
    // The editor while it is shown, else nullptr.
    static frmNewJob *loadedInstance();

    // ---- Controls.
    QComboBox *JobnameCombo = nullptr;
    QComboBox *FrequencyCombo = nullptr;
    QComboBox *SiteCombo = nullptr;
    QComboBox *DayCombo = nullptr;
    QComboBox *StatusCombo = nullptr;
    ui::MaskedEdit *txtTime = nullptr;     // "##:##"
    ui::MaskedEdit *TxtMinutes = nullptr;  // "##", in txtTime's place for Hourly jobs
    QLabel *Label5 = nullptr;              // "Time:" or "Minutes After Hour:"
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // True when a queued job other than the one being edited lies within five
    // minutes of the composed time TimeText.
    bool Overlapp(const QString &TimeText, const QString &Frequency);

    // ---- Handlers.
    void Form_Load();
    void Form_Unload();
    void cmdOK_Click();
    void cmdCancel_Click();
    void FrequencyCombo_Click();
    void JobnameCombo_Click();

    // Escape and the close box leave as Cancel does, once a job changed in
    // the window is saved or the operator has said to drop it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    // What OK stores, as the window shows it.
    struct Job {
        QString name, frequency, site, status, day, time;
        bool operator==(const Job &) const = default;
    };
    Job shownJob() const;
    void leaveEditor();
    QString composedTime() const;
    void invalidEntries();
    void refuse(const QString &text, const QString &title, QWidget *focus);
    void unloadEditor();

    QWidget *m_list = nullptr;
    bool m_unloaded = false;
    // The job as the window was loaded with it: the picked job's cells, or
    // a new job's first entries.
    Job m_loaded;
};
