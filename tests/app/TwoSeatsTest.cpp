// Two office seats on one folder, through the whole program: this seat runs
// commands and jobs on site 1 while the other changes site 1's Sites row (its
// port, its connection type, its profile, or the row itself, deleted and
// stored again) before a command or at a frame the units take during it.
// After every step a small model written from the rule says what may have
// happened: no unit got anything meant for another site, nothing was stored
// into a profile the site no longer uses, and every message was true. Seeded
// random sequences run over fixed seeds; a failure prints its seed and the
// shortest sequence that still fails. ZEK_TWO_SEATS_SEEDS=<n> runs n seeds.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTrans.h"
#include "link/MessageTypes.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using unitemu::OfficeFrame;
using unitemu::UnitEmulator;
using namespace programroutes;

const QString kSiteConfig = QStringLiteral("siteconfig.mdb");
const QString kProfiles[] = {QStringLiteral("Profile0.mdb"), QStringLiteral("Profile1.mdb")};
// What each unit's Department 012 counted to: whose value a profile holds
// tells which unit it came from.
const char *const kUnitTotalizer[] = {"", "0000011111.1", "0000022222.2"};

// ---------------------------------------------------------------- the sequences

enum class Command { F5, F9, F11, Download, TableJob, UpdatesJob, Pick };
enum class Edit { Port, Type, Profile, Replace };

struct Step {
    Command command;
    Edit edit;
    int at;   // 0: before the command starts; n: once the units took the command's n-th frame; -1: no edit
};

const char *name(Command c)
{
    static const char *const names[] = {"F5", "F9", "F11", "Download", "TableJob", "UpdatesJob", "Pick"};
    return names[int(c)];
}
const char *name(Edit e)
{
    static const char *const names[] = {"port", "type", "profile", "replace"};
    return names[int(e)];
}

std::string describe(const std::vector<Step> &steps)
{
    std::string out;
    for (const Step &s : steps) {
        out += std::string(name(s.command));
        if (s.at >= 0)
            out += std::string("+") + name(s.edit) + "@" + std::to_string(s.at);
        out += ' ';
    }
    return out;
}

std::vector<Step> randomSteps(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        const auto command = Command(random() % 7);
        const auto edit = Edit(random() % 4);
        // Often none, else before the command or at one of its first frames.
        const int at = int(random() % 6) - 2;
        steps.push_back({command, edit, at < 0 ? -1 : at});
    }
    return steps;
}

// ---------------------------------------------------------------- the model

// Site 1's row as the rule sees it, and the operator's site: the row it was
// taken from (no id: none).
struct Row {
    int id = 0;
    int port = 1;
    bool direct = true;
    int profile = 0;
};

struct Model {
    Row row;
    std::optional<int> operatorsRow = 0;

    void apply(Edit e)
    {
        switch (e) {
        case Edit::Port: row.port = 3 - row.port; break;
        case Edit::Type: row.direct = !row.direct; break;
        case Edit::Profile: row.profile = 1 - row.profile; break;
        case Edit::Replace: ++row.id; break;
        }
    }
    bool operatorsSiteStands() const { return operatorsRow && *operatorsRow == row.id; }
};

// What a command may do, as the model has it when the command starts.
struct Taken {
    bool refused = true;
    Row row;
};

// ---------------------------------------------------------------- one run

// The failures the running test has noted so far (the fixture notes a route
// that did not go as the operator's would).
int failures()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

class Run {
public:
    Run() : m_program(WholeProgram::Line::Memory) {}

    // The first step that broke the rule, described; empty when none did.
    std::string play(const std::vector<Step> &steps);

private:
    void spyOn(UnitEmulator &unit, int port);
    void edit(Edit e);
    void editWhenUnlocked(Edit e, int tries);
    void arm(const Step &step);
    // operatorsGone: the operator's row is gone by the step's end (a job
    // then says so as it puts the operator's site back).
    std::string check(const Step &step, const Taken &taken, const QStringList &before, int frames0,
                      const QStringList &said, bool operatorsGone);
    QString totalizer(int profile);
    QString unitTotalizer(int port, Command c);
    // The commands as the operator gives them; `taken` is filled in when the
    // command starts (the model's prediction at that moment).
    void give(const Step &step, Taken &taken);
    void inEditor(int key, const Step &step, Taken &taken);
    void job(const QString &name, const Step &step, Taken &taken);

    struct Frame {
        int seq;
        int port;
        int type;
    };

    WholeProgram m_program;
    Model m_model;
    int m_seq = 0;
    std::vector<Frame> m_frames;
    std::optional<int> m_editSeq;   // when the armed edit was made
    std::optional<Step> m_armed;
    int m_framesSeen = 0;
    int m_jobMinute = 0;
};

void Run::spyOn(UnitEmulator &unit, int port)
{
    unit.on([this, port](const OfficeFrame &f) {
        if (f.type == MessageType::TokenPass)
            return false;
        m_frames.push_back({++m_seq, port, f.type});
        if (m_armed && m_armed->at > 0 && ++m_framesSeen == m_armed->at) {
            const Edit e = m_armed->edit;
            m_armed.reset();
            // The other seat's change lands while this seat waits on the unit.
            serial::VirtualClock &clock = m_program.memoryLine()->clock();
            clock.at(clock.now(), [this, e] { editWhenUnlocked(e, 50); });
        }
        return false;
    });
}

void Run::editWhenUnlocked(Edit e, int tries)
{
    try {
        edit(e);
    } catch (const db::Error &) {
        // This seat holds the file for a moment: the other seat tries again.
        if (tries > 0) {
            serial::VirtualClock &clock = m_program.memoryLine()->clock();
            clock.at(clock.now() + 20, [this, e, tries] { editWhenUnlocked(e, tries - 1); });
        }
    }
}

void Run::edit(Edit e)
{
    db::Database siteconfig = m_program.open(kSiteConfig);
    const QString where = QStringLiteral(" WHERE trim(\"Site Number\") = '1'");
    Row next = m_model.row;
    switch (e) {
    case Edit::Port:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Comm Port\" = ?") + where,
                           {QString::number(3 - next.port)});
        break;
    case Edit::Type:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = ?") + where,
                           {next.direct ? QStringLiteral("Not Connected") : QStringLiteral("Direct")});
        break;
    case Edit::Profile: {
        // As that seat's Sites window moves a site: its notes go along.
        const QString to = kProfiles[1 - next.profile];
        StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), to, [&] {
            siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = ?") + where, {to});
        });
        break;
    }
    case Edit::Replace:
        db::inTransaction(siteconfig, [&] {
            siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\"") + where);
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\", \"Connection Type\", \"Comm Port\", \"Init String\", "
                                              "\"Phone Number\") VALUES ('1', 'Default', ?, ?, ?, 'ATZ', '')"),
                               {kProfiles[next.profile],
                                next.direct ? QStringLiteral("Direct") : QStringLiteral("Not Connected"),
                                QString::number(next.port)});
        });
        break;
    }
    m_model.apply(e);
    m_editSeq = ++m_seq;
}

void Run::arm(const Step &step)
{
    m_framesSeen = 0;
    m_editSeq.reset();
    m_armed.reset();
    if (step.at > 0)
        m_armed = step;
}

QString Run::totalizer(int profile)
{
    return m_program.open(kProfiles[profile])
        .queryValue(QStringLiteral("SELECT \"Department Totalizer\" FROM \"Department\" WHERE \"Department\" = '012'"))
        .toString();
}

// What a store from the unit behind the port would write.
QString Run::unitTotalizer(int port, Command c)
{
    if (c != Command::F9)
        return QString::fromLatin1(kUnitTotalizer[port]);
    ConfigStore &store = port == 1 ? m_program.store() : m_program.storeOnPort(port);
    return store.wire(ConfigStore::Department, QStringLiteral("12"), QStringLiteral("Department Totalizer"))
        .value_or(QString());
}

void Run::inEditor(int key, const Step &step, Taken &taken)
{
    // The main window takes the row as it stands; a row gone leaves no site.
    const bool opens = m_model.operatorsSiteStands();
    const Row atOpen = m_model.row;
    if (!opens)
        m_model.operatorsRow.reset();
    frmConfig *editor = openEditor(m_program, 5);
    if (bool(editor) != opens) {
        ADD_FAILURE() << "the editor " << (editor ? "opened" : "did not open");
        return;
    }
    if (!editor)
        return;
    if (step.at == 0)
        edit(step.edit);
    arm(step);
    // The link items stay off for a site that was Not Connected as the editor opened.
    const Row &now = m_model.row;
    taken.refused = !atOpen.direct || now.id != atOpen.id || !now.direct || now.profile != atOpen.profile;
    taken.row = now;
    m_program.key(key);
    m_program.closeBox(editor);
}

void Run::job(const QString &jobName, const Step &step, Taken &taken)
{
    if (step.at == 0)
        edit(step.edit);
    arm(step);
    // The job's site is the row with its description, as it stands.
    taken.row = m_model.row;
    taken.refused = !m_model.row.direct;
    const bool operatorsSite = bool(m_model.operatorsRow);
    const QTime at = QTime(7, 0).addSecs(60 * ++m_jobMinute);
    m_program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                "\"Time\", \"Status\") VALUES (?, 'Daily', 'Default', '', ?, 'Pending')"),
                 {jobName, at.toString(QStringLiteral("HH:mm:ss"))});
    if (!m_program.choose(QStringLiteral("Toolbar1_JOBQUEUE")))
        return;
    const QDateTime now(QDate::currentDate(), at);
    scheduler::SetClock([now] { return now; });
    m_program.tick();
    m_program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); }, jobName);
    m_program.choose(QStringLiteral("Toolbar1_JOBQUEUE"));
    m_program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM jobqueue"));
    // With no site of the operator's, the job's stays current; the
    // operator's, put back, is none once its row is gone.
    if (!operatorsSite)
        m_model.operatorsRow = taken.row.id;
    else if (!m_model.operatorsSiteStands())
        m_model.operatorsRow.reset();
}

void Run::give(const Step &step, Taken &taken)
{
    switch (step.command) {
    case Command::F5: inEditor(Qt::Key_F5, step, taken); break;
    case Command::F9: inEditor(Qt::Key_F9, step, taken); break;
    case Command::F11: inEditor(Qt::Key_F11, step, taken); break;
    case Command::Download: {
        const bool opens = m_model.operatorsSiteStands() && m_model.row.direct;
        if (!m_model.operatorsSiteStands())
            m_model.operatorsRow.reset();
        const Row atOpen = m_model.row;
        if (opens) {
            m_program.whenShown<frmDownloadTrans>([this, step, &taken, atOpen](frmDownloadTrans &w) {
                if (step.at == 0)
                    edit(step.edit);
                arm(step);
                const Row &now = m_model.row;
                taken.refused = now.id != atOpen.id || !now.direct || now.profile != atOpen.profile;
                taken.row = now;
                m_program.click(w.Command1);
                m_program.click(w.cmdFinished);
            });
        }
        m_program.choose(QStringLiteral("mnuTransactDownload"));
        break;
    }
    case Command::TableJob: job(QStringLiteral("Download Table Department"), step, taken); break;
    case Command::UpdatesJob:
        m_program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
        m_program.open(kSiteConfig).execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", "
                                                          "\"Action\", \"Site Number\") VALUES ('Department', "
                                                          "'012', 'Add', '1')"));
        job(QStringLiteral("Transmit Updates"), step, taken);
        break;
    case Command::Pick:
        if (step.at == 0)
            edit(step.edit);
        m_program.whenShown<frmSitePick>([this](frmSitePick &w) {
            if (SharedLineOpen())
                m_program.desktop().queueAnswer(ui::Answer::Yes);
            m_program.clickItem(w.List1, QStringLiteral("Default"));
            m_program.click(w.cmdFinished);
        });
        m_program.choose(QStringLiteral("mnuSelectSite"));
        m_model.operatorsRow = m_model.row.id;
        break;
    }
}

const char *const kUntrue[] = {"Unable to open the line", "Communications Error", "Communication Error",
                               "Token was not received", "not acknowledging", "Did Not Acknowledge",
                               "Request timed out", "Data Transmission Error", "Error transmitting data"};
const char *const kRefusals[] = {"no longer in the site list", "now uses the profile", "another connection",
                                 "Please select an ZEK Connection first.", "Please select a site first.",
                                 "Is No Longer Configured"};
const char *const kSuccesses[] = {"Data was transmitted successfully", "Record Received", "Transmission complete.",
                                  "records were received and saved", "downloaded successfully",
                                  "transactions downloaded"};

std::string Run::check(const Step &step, const Taken &taken, const QStringList &before, int frames0,
                       const QStringList &said, bool operatorsGone)
{
    const std::string what = std::string(name(step.command)) + ": ";
    const bool changed = m_editSeq.has_value() && step.at > 0;
    int sent = 0;
    for (size_t i = size_t(frames0); i < m_frames.size(); ++i) {
        const Frame &f = m_frames[i];
        if (taken.refused)
            return what + "a refused command sent frame type " + std::to_string(f.type) + " to COM"
                + std::to_string(f.port);
        if (f.port != taken.row.port)
            return what + "COM" + std::to_string(f.port) + " got frame type " + std::to_string(f.type)
                + ", another site's unit";
        if (changed && f.seq > *m_editSeq)
            return what + "frame type " + std::to_string(f.type) + " went after the row changed";
        ++sent;
    }
    const bool stores = step.command == Command::F9 || step.command == Command::F11 || step.command == Command::TableJob;
    for (int p = 0; p < 2; ++p) {
        const QString now = totalizer(p);
        if (now == before[p])
            continue;
        if (!stores || taken.refused || changed)
            return what + "Profile" + std::to_string(p) + " was given " + now.toStdString()
                + (changed ? " after the row changed" : " by a refused command");
        if (p != taken.row.profile)
            return what + "Profile" + std::to_string(p) + " was given " + now.toStdString()
                + ", a profile the site does not use";
        if (now != unitTotalizer(taken.row.port, step.command))
            return what + "Profile" + std::to_string(p) + " holds " + now.toStdString()
                + ", not the value of the unit on COM" + std::to_string(taken.row.port);
    }
    const QString text = said.join(u'|');
    for (const char *untrue : kUntrue)
        if (text.contains(QLatin1String(untrue)))
            return what + "said \"" + untrue + "\": " + text.toStdString();
    for (const char *refusal : kRefusals)
        if (text.contains(QLatin1String(refusal)) && !taken.refused && !changed && step.command != Command::Pick
            && !(operatorsGone && QLatin1String(refusal) == QLatin1String("Is No Longer Configured")))
            return what + "refused with nothing changed: " + text.toStdString();
    for (const char *success : kSuccesses)
        if (text.contains(QLatin1String(success)) && (taken.refused || sent == 0))
            return what + "said it succeeded: " + text.toStdString();
    return {};
}

std::string Run::play(const std::vector<Step> &steps)
{
    // Spies first: each sees every frame before its unit answers it.
    spyOn(m_program.unit(), 1);
    spyOn(m_program.unitOnPort(2), 2);
    for (int port = 1; port <= 2; ++port) {
        UnitEmulator &unit = port == 1 ? m_program.unit() : m_program.unitOnPort(port);
        const QByteArray record = QByteArray("12,") + kUnitTotalizer[port] + ",0,1,00040.00,0, 3";
        unit.on(MessageType::DepartmentDownloadRequest)
            .ack()
            .sendFrame(0, MessageType::RecordReply, record)
            .awaitAck()
            .sendFrame(0, MessageType::TransferEnd, "")
            .always();
        unit.on(MessageType::NewTransactionsRequest).ack().sendFrame(0, MessageType::TransferEnd, "").always();
    }
    if (!m_program.start())
        return "the program did not start";
    for (int port = 1; port <= 2; ++port) {
        ConfigStore &store = port == 1 ? m_program.store() : m_program.storeOnPort(port);
        store.put(MessageType::DepartmentRecord, QByteArray("012,") + kUnitTotalizer[port] + ",0000,1,00040.00,0, 3");
    }
    addDepartment(m_program, QStringLiteral("012"));
    m_program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
    QFile::copy(m_program.path(kProfiles[0]), m_program.path(kProfiles[1]));

    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const QStringList before = {totalizer(0), totalizer(1)};
        const int frames0 = int(m_frames.size());
        const qsizetype boxes0 = m_program.boxes().size();
        const qsizetype log0 = jobLog(m_program).size();
        m_editSeq.reset();
        const std::optional<int> operatorsRow = m_model.operatorsRow;
        const int failuresBefore = failures();
        Taken taken;
        give(step, taken);
        if (failures() != failuresBefore)
            return "step " + std::to_string(i + 1) + ", " + name(step.command)
                + ": the program did not go as the model has it (above)";
        const bool operatorsGone = operatorsRow && *operatorsRow != m_model.row.id;
        // An edit armed for a frame that never came is not made.
        m_armed.reset();
        const QStringList said = m_program.boxes().mid(boxes0) + jobLog(m_program).mid(log0);
        const std::string broken = check(step, taken, before, frames0, said, operatorsGone);
        if (!broken.empty())
            return "step " + std::to_string(i + 1) + ", " + broken;
    }
    return {};
}

std::string play(const std::vector<Step> &steps)
{
    Run run;
    return run.play(steps);
}

// The shortest sequence found that still breaks the rule: steps left out
// one at a time while it keeps failing.
std::vector<Step> shrink(std::vector<Step> steps)
{
    for (size_t i = steps.size(); i-- > 0;) {
        std::vector<Step> shorter;
        for (size_t j = 0; j < steps.size(); ++j)
            if (j != i)
                shorter.push_back(steps[j]);
        if (!play(shorter).empty())
            steps = shorter;
    }
    return steps;
}

TEST(TwoSeatsTest, RandomSequencesKeepEveryCommandOnItsSitesRow)
{
    unsigned seeds = 4;
    if (const QByteArray more = qgetenv("ZEK_TWO_SEATS_SEEDS"); !more.isEmpty())
        seeds = unsigned(more.toUInt());
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Step> steps = randomSteps(seed, 12);
        const std::string broken = play(steps);
        if (broken.empty())
            continue;
        const std::vector<Step> shortest = shrink(steps);
        ADD_FAILURE() << "seed " << seed << ": " << broken << "\n  sequence: " << describe(steps)
                      << "\n  shortest: " << describe(shortest) << " -> " << play(shortest);
        return;
    }
}

// ---------------------------------------------------------------- fixed cases

// Sites "1, Depot" (Profile0), "2, Depot" (Profile1, COM2) and "3, Other":
// the operator picks site 2, a job for site 3 runs; afterwards site 2 is
// current again, its own row, as the status bar, Select Site and the editor
// show it.
TEST(TwoSeatsTest, AJobPutsTheOperatorsOwnRowBackAmongTwinDescriptions)
{
    WholeProgram program(WholeProgram::Line::Memory);
    for (UnitEmulator *unit : {&program.unit(), &program.unitOnPort(2)})
        unit->on(MessageType::NewTransactionsRequest).ack().sendFrame(0, MessageType::TransferEnd, "").always();
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QFile::copy(program.path(kProfiles[0]), program.path(kProfiles[1])));
    for (const char *site : {"Site2.mdb", "Site3.mdb"})
        ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Site1.mdb")), program.path(QString::fromLatin1(site))));
    {
        db::Database siteconfig = program.open(kSiteConfig);
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Site Description\" = 'Depot'"));
        siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                          "\"Connection Type\", \"Comm Port\") VALUES "
                                          "('2', 'Depot', 'Profile1.mdb', 'Direct', '2'), "
                                          "('3', 'Other', 'Profile0.mdb', 'Direct', '3')"));
    }
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        program.clickItem(w.List1, QStringLiteral("Depot , Profile1"));
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    ASSERT_EQ(SiteNumber, QStringLiteral("2"));

    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO jobqueue (\"Job Name\", \"Frequency\", \"Site Description\", \"Day\", "
                                "\"Time\", \"Status\") VALUES ('Download Transactions', 'Daily', 'Other', '', "
                                "'07:00:00', 'Pending')"));
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    const QDateTime at(QDate::currentDate(), QTime(7, 0));
    scheduler::SetClock([at] { return at; });
    ASSERT_TRUE(program.tick());
    ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning; }, QStringLiteral("the job")));
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    EXPECT_EQ(program.memoryLine()->lastPortOpened(), 3) << "the job went to site 3's port";

    EXPECT_EQ(SiteNumber, QStringLiteral("2"));
    EXPECT_EQ(ProfileDbName, QStringLiteral("Profile1.mdb"));
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Depot"));
    EXPECT_EQ(program.main().panelText(4), QStringLiteral("Direct,  2"));
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        const QList<QListWidgetItem *> selected = w.List1->selectedItems();
        EXPECT_TRUE(!selected.isEmpty() && selected.first()->text().contains(QStringLiteral("Profile1")))
            << "Select Site shows site 2's entry";
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("ZEK Configuration - Profile Selected: Profile1"));
    program.closeBox(editor);
}

} // namespace
