/*
 * Implements the add-and-edit job editor that the job list opens modally; ShowModal builds a new
 * editor parented to the list for each use and destroys it once exec returns. In edit mode
 * (JobEditMode 1), Form_Load fills the lists, selects the values the list copied into the shared
 * EditedJob fields, and keeps those values in m_loaded. cmdOK_Click checks the time, the spacing
 * against the other rows, duplicate name and site, and the weekly day. It then adds a row or, for
 * an edit, writes only the fields changed since m_loaded. Escape and the close button go through
 * leaveEditor, which weighs the shown values against m_loaded before leaving, and Form_Unload
 * resets JobEditMode to 0 once per editor.
 */
#include "scheduler/frmNewJob.h"

#include "platform/db/Database.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PendingEdit.h"
#include "platform/ui/Ui.h"
#include "scheduler/JobEditor.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobRunner.h"
#include "scheduler/frmJobQueue.h"
#include "state/SharedProcedures.h"
#include "state/SitesTable.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <optional>

using namespace scheduler;

namespace {

// The editor being shown, null once it is destroyed; loadedInstance reads it.
QPointer<frmNewJob> &shown()
{
    static QPointer<frmNewJob> editor;
    return editor;
}

const QStringList kFrequencies = {kHourly, kDaily, kWeekly};
const QStringList kDays = {
    QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
    QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("Sunday"),
};
const QStringList kStatuses = {kPending, kInactive};
// The job that JobnameCombo_Click ties to Daily, with the frequency and site lists locked.
const QString kExportJob = QStringLiteral("Export Yesterdays Transactions");

// Selects the entry equal to text; false when the list has none.
bool selectEntry(QComboBox *combo, const QString &text)
{
    // Whole-text, exact match; a miss leaves the current selection as it was.
    const int i = combo->findText(text, Qt::MatchExactly);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    return true;
}

// The row of the picked job.
db::Criteria pickedJobCriteria()
{
    // Finds the job the list copied into the EditedJob fields by name, frequency, site and time,
    // the same four values the list's delete uses.
    return ListedJobCriteria(EditedJobName, EditedJobFrequency, EditedJobSite, EditedJobTime);
}

} // namespace

void frmNewJob::ShowModal(QWidget *list)
{
    // A fresh editor for each showing, parented to the list; the QPointer becomes null if the
    // editor is destroyed while exec runs, for example with its parent.
    QPointer<frmNewJob> editor = new frmNewJob(list);
    shown() = editor;
    editor->exec();
    if (editor) {
        // Form_Unload is guarded, so it does not run twice when unloadEditor has already run it.
        editor->Form_Unload();
        delete editor.data();
    }
}

frmNewJob *frmNewJob::loadedInstance()
{
    return shown().data();
}

frmNewJob::frmNewJob(QWidget *list)
    : QDialog(list, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                        | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_list(list)
{
    setObjectName(QStringLiteral("frmNewJob"));
    setWindowTitle(QStringLiteral("Job Queue - Add A New Job To Queue"));
    setModal(true);

    // Labels and lists down the left, the time and the status on the right.
    auto *grid = new QGridLayout(this);
    auto label = [this, grid](const QString &caption, int row, int col) {
        auto *l = new QLabel(caption, this);
        grid->addWidget(l, row, col);
        return l;
    };
    auto combo = [this, grid](QComboBox *&c, const char *name, int row, int col, int span = 1) {
        c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(false);
        grid->addWidget(c, row, col, 1, span);
    };
    label(QStringLiteral("Job Name:"), 0, 0);
    combo(JobnameCombo, "JobnameCombo", 0, 1, 3);
    label(QStringLiteral("Frequency:"), 1, 0);
    combo(FrequencyCombo, "FrequencyCombo", 1, 1);
    label(QStringLiteral("Site Description:"), 2, 0);
    combo(SiteCombo, "SiteCombo", 2, 1);
    label(QStringLiteral("Day:"), 3, 0);
    combo(DayCombo, "DayCombo", 3, 1);
    label(QStringLiteral("Status:"), 3, 2);
    combo(StatusCombo, "StatusCombo", 3, 3);

    Label5 = new QLabel(QStringLiteral("Time:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    // Room for its longer caption, so that Hourly moves nothing.
    Label5->setMinimumWidth(Label5->fontMetrics().horizontalAdvance(QStringLiteral("Minutes After Hour:")));
    grid->addWidget(Label5, 1, 2, 1, 2);
    txtTime = new ui::MaskedEdit(this);
    txtTime->setObjectName(QStringLiteral("txtTime"));
    txtTime->setMask(QStringLiteral("##:##"));
    txtTime->setPromptChar(QLatin1Char('_'));
    TxtMinutes = new ui::MaskedEdit(this);
    TxtMinutes->setObjectName(QStringLiteral("TxtMinutes"));
    TxtMinutes->setMask(QStringLiteral("##"));
    TxtMinutes->setPromptChar(QLatin1Char('_'));
    TxtMinutes->hide();
    // The minutes box takes the time box's place.
    grid->addWidget(txtTime, 2, 3, Qt::AlignLeft);
    grid->addWidget(TxtMinutes, 2, 3, Qt::AlignLeft);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter in the boxes and lists saves; on a button that has the focus it
    // presses that button, so Enter on Cancel saves nothing.
    cmdOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 0, 1, 4);
    // Tab follows the rows, left to right: the time beside the site comes
    // before the day and the status below them.
    const QList<QWidget *> order = {JobnameCombo, FrequencyCombo, SiteCombo, txtTime, TxtMinutes,
                                    DayCombo,     StatusCombo,    cmdOK,     cmdCancel};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Site descriptions of up to twenty characters come from the Sites table.
    ui::fitItems(SiteCombo, ui::widestText(SiteCombo->font(), 20));
    // A fixed window at the size its content needs.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    ui::fitTitle(this);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Change, Click and DblClick of a list all do the same.
    connect(FrequencyCombo, &QComboBox::currentIndexChanged, this, [this] { FrequencyCombo_Click(); });
    connect(JobnameCombo, &QComboBox::currentIndexChanged, this, [this] { JobnameCombo_Click(); });

    // Form_Load runs after the list signals are connected, so filling and selecting the lists can
    // already run the Click handlers.
    Form_Load();
}

frmNewJob::~frmNewJob()
{
    if (shown() == this)
        shown() = nullptr;
}

// ------------------------------------------------------------------ load and unload

void frmNewJob::Form_Load()
{
    // Step 1: the lists, their first entries selected.
    bool failed = false;
    JobnameCombo->addItems(OfferedJobNames());
    FrequencyCombo->addItems(kFrequencies);
    DayCombo->addItems(kDays);
    // No day is selected at first; cmdOK_Click refuses a weekly job saved without one.
    DayCombo->setCurrentIndex(-1);
    StatusCombo->addItems(kStatuses);
    try {
        db::Database siteconfig = OpenSiteConfig();
        for (const SiteRow &site : ReadSites(siteconfig))
            SiteCombo->addItem(site.description.trimmed());
    } catch (const db::Error &) {
        // A database error and an empty Sites table both end in the invalid-entries message below.
        failed = true;
    }
    JobnameCombo->setCurrentIndex(0);
    FrequencyCombo->setCurrentIndex(0);
    StatusCombo->setCurrentIndex(0);
    if (SiteCombo->count() > 0)
        SiteCombo->setCurrentIndex(0);
    else
        failed = true;
    // Sets the time box, its label and the Day state for the first frequency, even when no index
    // change signalled it.
    FrequencyCombo_Click();
    if (failed)
        invalidEntries();

    // Step 2: the picked job.
    if (JobEditMode == 1) {
        setWindowTitle(QStringLiteral("JobQueue - Edit A Job"));
        // Each selectEntry is evaluated before the && ok, so every list is tried even after a
        // miss, and ok ends false if any value has no entry.
        bool ok = selectEntry(JobnameCombo, EditedJobName);
        ok = selectEntry(FrequencyCombo, EditedJobFrequency) && ok;
        // An empty day, as stored for hourly and daily jobs, is not looked up and so counts as
        // valid.
        if (!EditedJobDay.isEmpty())
            ok = selectEntry(DayCombo, EditedJobDay) && ok;
        ok = selectEntry(StatusCombo, EditedJobStatus) && ok;
        ok = selectEntry(SiteCombo, EditedJobSite) && ok;
        if (FrequencyCombo->currentText() == kHourly) {
            // The minutes are the two characters from index 3: a listed time of 00:25 gives 25.
            TxtMinutes->setText(EditedJobTime.mid(3, 2));
        } else {
            // The first five characters, so a listed 08:30:00 gives 08:30.
            txtTime->setText(EditedJobTime.left(5));
        }
        // Applies the time box and Day state for the frequency that was just selected.
        FrequencyCombo_Click();
        if (!ok)
            invalidEntries();
        // The values are kept as listed and trimmed, not as the window shows them, so a value that
        // found no entry in its list counts as changed when leaving.
        m_loaded = {EditedJobName.trimmed(),   EditedJobFrequency.trimmed(), EditedJobSite.trimmed(),
                    EditedJobStatus.trimmed(), EditedJobDay.trimmed(),       EditedJobTime.trimmed()};
    } else {
        // A new job starts from the defaults shown, so closing without touching anything finds no
        // change.
        m_loaded = shownJob();
    }

    // Step 3: over the job list.
    CenterOverForm(m_list, this);
}

void frmNewJob::invalidEntries()
{
    ui::beep();
    ui::msgBox(QStringLiteral("This Job Contains Invalid Entries - Please reconfigure the job."),
               ui::Buttons::OKCancel, ui::Icon::None, QStringLiteral("Edit Jobs"));
    CenterOverForm(m_list, this);
}

void frmNewJob::Form_Unload()
{
    // Runs once per editor; later calls return at once.
    if (m_unloaded)
        return;
    m_unloaded = true;
    JobEditMode = 0;
}

void frmNewJob::unloadEditor()
{
    Form_Unload();
    // QDialog::done ends exec directly, without going through the overridden reject, so leaving
    // this way never weighs unsaved changes.
    QDialog::done(QDialog::Rejected);
}

void frmNewJob::reject()
{
    // Escape arrives here and goes through the same check for unsaved changes as the close button.
    leaveEditor();
}

void frmNewJob::closeEvent(QCloseEvent *e)
{
    e->ignore();
    leaveEditor();
}

// Compares the shown job with m_loaded. When settlePendingEdit returns true and no save has
// already unloaded the editor, it leaves as Cancel does, which also unloads the list when the
// queue is empty.
void frmNewJob::leaveEditor()
{
    // A refused save keeps the window and what was typed; No is Cancel.
    if (ui::settlePendingEdit(shownJob() != m_loaded, ui::BeforeLeaving::Ask,
                              [this] {
                                  // Saving is OK, and it counts as done only if cmdOK_Click
                                  // reached unloadEditor; every refusal returns earlier and leaves
                                  // m_unloaded false.
                                  cmdOK_Click();
                                  return m_unloaded;
                              },
                              [] {})
        && !m_unloaded)
        cmdCancel_Click();
}

// ------------------------------------------------------------------ lists

void frmNewJob::FrequencyCombo_Click()
{
    const QString choice = FrequencyCombo->currentText().trimmed();
    // Day is enabled only for frequencies other than Hourly and Daily, which among the three
    // offered is Weekly.
    DayCombo->setEnabled(choice != kHourly && choice != kDaily);
    if (choice == kHourly) {
        Label5->setText(QStringLiteral("Minutes After Hour:"));
        txtTime->hide();
        TxtMinutes->move(ui::twipsToPixels(4320), ui::twipsToPixels(1320));
        TxtMinutes->show();
    } else {
        Label5->setText(QStringLiteral("Time:"));
        txtTime->show();
        TxtMinutes->hide();
    }
}

void frmNewJob::JobnameCombo_Click()
{
    // Selecting Daily here runs FrequencyCombo_Click through the signal when the frequency
    // actually changes.
    if (JobnameCombo->currentText() == kExportJob) {
        selectEntry(FrequencyCombo, kDaily);
        FrequencyCombo->setEnabled(false);
        SiteCombo->setEnabled(false);
    } else {
        FrequencyCombo->setEnabled(true);
        SiteCombo->setEnabled(true);
    }
}

// ------------------------------------------------------------------ OK and Cancel

frmNewJob::Job frmNewJob::shownJob() const
{
    // The day is kept only for Weekly, and the time comes from whichever box the frequency uses,
    // so a hidden box never reaches the job or the comparison with m_loaded.
    const QString frequency = FrequencyCombo->currentText().trimmed();
    return {JobnameCombo->currentText().trimmed(),
            frequency,
            SiteCombo->currentText().trimmed(),
            StatusCombo->currentText().trimmed(),
            frequency == kWeekly ? DayCombo->currentText().trimmed() : QString(""),
            composedTime()};
}

QString frmNewJob::composedTime() const
{
    // Hourly builds the time from the minutes box; every other frequency builds it from the hh:mm
    // box.
    if (FrequencyCombo->currentText() == kHourly)
        return ComposeHourlyTime(TxtMinutes->text());
    return ComposeDailyTime(txtTime->text());
}

void frmNewJob::refuse(const QString &text, const QString &title, QWidget *focus)
{
    ui::msgBox(text, ui::Buttons::OK, ui::Icon::Critical, title);
    // With a focus widget given, the refused entry gets the focus back after the message.
    if (focus)
        focus->setFocus();
}

// Collects the Time of every queued row except, in edit mode, the picked job's own row, found by
// bookmark, so a job is not measured against itself. If that row is not found, every row is
// compared.
bool frmNewJob::Overlapp(const QString &TimeText, const QString &Frequency)
{
    std::vector<QString> others;
    try {
        db::Database siteconfig = OpenSiteConfig();
        db::Recordset rs = siteconfig.openTable(kJobQueueTable);
        std::optional<db::Bookmark> edited;
        if (JobEditMode == 1 && rs.findFirst(pickedJobCriteria()))
            edited = rs.bookmark();
        const int time = rs.fieldIndex(kTime);
        const int count = rs.recordCount();
        const std::vector<QVariantList> rows = rs.page(0, count);
        for (int i = 0; i < count; ++i)
            if (!edited || rs.rowidAt(i) != *edited)
                others.push_back(time < 0 ? QString() : rows[size_t(i)][time].toString());
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Add A New Job"));
        // Nothing is saved when the queue cannot be read.
        return true;
    }
    // The spacing rule itself is scheduler::Overlapp, given the new time, its frequency and the
    // other rows' times.
    return scheduler::Overlapp(TimeText, Frequency, others);
}

void frmNewJob::cmdOK_Click()
{
    const bool hourly = FrequencyCombo->currentText() == kHourly;
    // The box that gets the focus back if the spacing check refuses.
    QWidget *timeBox = hourly ? static_cast<QWidget *>(TxtMinutes) : static_cast<QWidget *>(txtTime);

    // 1. The time.
    if (hourly) {
        if (!IsValidMinute(TxtMinutes->text())) {
            refuse(QStringLiteral("Enter A Valid Minute (0 - 59)"), QStringLiteral("Job Queue Edit/Add"), TxtMinutes);
            return;
        }
    } else if (!IsValidComposedTime(composedTime())) {
        ui::beep();
        refuse(QStringLiteral("Please Enter A Valid Time"), QStringLiteral("Add A New Job"), txtTime);
        return;
    }
    const QString time = composedTime();

    // 2. The spacing.
    if (Overlapp(time, FrequencyCombo->currentText())) {
        refuse(QStringLiteral("Jobs Must Be spaced By At Least 6 Minutes"), QStringLiteral("Overlapping Jobs"),
               timeBox);
        return;
    }

    // The job is read once here, and every check and write below uses this snapshot.
    const Job job = shownJob();
    const QString &name = job.name;
    const QString &site = job.site;
    try {
        db::Database siteconfig = OpenSiteConfig();
        db::Recordset rs = siteconfig.openTable(kJobQueueTable);

        // 4. The picked job's row, and no other job of the new name and site.
        db::Bookmark row = 0;
        // An edited job that has gone from the table since the list was filled ends the editor
        // with Job Not Found, and nothing is saved.
        if (JobEditMode == 1) {
            if (!rs.findFirst(pickedJobCriteria())) {
                refuse(QStringLiteral("Job Not Found"), QStringLiteral("Edit A Job"), nullptr);
                unloadEditor();
                return;
            }
            row = rs.bookmark();
            // Duplicates are looked for only when the name or the site changed; any row other than
            // the picked one with the new name and site refuses the save.
            if (name != EditedJobName.trimmed() || site != EditedJobSite.trimmed()) {
                const db::Criteria same = {{kJobName, db::Op::Equal, name},
                                           {kSiteDescription, db::Op::Equal, site}};
                for (bool found = rs.findFirst(same); found; found = rs.findNext(same)) {
                    if (rs.bookmark() != row) {
                        refuse(QStringLiteral("This Job Already Exists in Queue"), QStringLiteral("Add A New Job"),
                               JobnameCombo);
                        return;
                    }
                }
            }
        }

        // 5. A weekly job's day.
        if (job.frequency == kWeekly && DayCombo->currentIndex() < 0) {
            refuse(QStringLiteral("Please Enter Day Field"), QStringLiteral("Add A New Job"), DayCombo);
            return;
        }

        // 6. The row.
        if (JobEditMode == 1) {
            // findFirst and findNext above may have moved the cursor, so the picked row is made
            // current again before editing.
            rs.setBookmark(row);
            rs.edit();
        } else {
            rs.addNew();
            // Only a new job gets a Last Run, one month before now; an edit keeps the stored
            // stamp.
            rs.setValue(kLastRun, Now().addMonths(-1));
        }
        // A job edited takes only what the window changed: a value another
        // program stored meanwhile in any other field stands.
        const auto put = [&](const QString &field, QString Job::*value) {
            // Add mode writes every field; edit mode writes only those whose shown value differs
            // from m_loaded. Example: changing only the status from Pending to Inactive writes
            // just the Status field.
            if (JobEditMode != 1 || job.*value != m_loaded.*value)
                rs.setValue(field, job.*value);
        };
        put(kJobName, &Job::name);
        put(kFrequency, &Job::frequency);
        put(kSiteDescription, &Job::site);
        put(kStatus, &Job::status);
        put(kDay, &Job::day);
        put(kTime, &Job::time);
        // Nothing is stored before update; a database error anywhere above leaves the editor open
        // with what was typed.
        rs.update();
    } catch (const db::Error &e) {
        refuse(DbErrorText(e), QStringLiteral("Add A New Job"), nullptr);
        return;
    }

    // 7. The list shows the change when it is active again.
    if (auto *list = qobject_cast<frmJobQueue *>(m_list))
        list->jqgrid->viewport()->update();
    // Saved, so the editor ends without weighing unsaved changes.
    unloadEditor();
}

void frmNewJob::cmdCancel_Click()
{
    // A table that cannot be read counts as not empty, so the list stays loaded.
    bool empty = false;
    try {
        db::Database siteconfig = OpenSiteConfig();
        empty = siteconfig.openTable(kJobQueueTable).recordCount() == 0;
    } catch (const db::Error &) {
    }
    if (empty) {
        // The first-job editor: without a job the list would only ask again.
        hide();
        frmJobQueue::Unload();
    }
    // Ends this editor's exec, after which ShowModal destroys it.
    unloadEditor();
}
