// Two office seats on one folder, through the whole program: this seat runs
// commands and jobs on site 1 while the other changes site 1's Sites row (its
// port, its connection type, its profile, its description, or the row itself,
// deleted and stored again under its number or another) before a command or
// at a frame the units take during it. After every step a small model written
// from the rule says what may have happened: no unit got anything meant for
// another site, nothing was stored into a profile the site no longer uses,
// every message was true, and the status bar shows the operator's row as it
// stands. Seeded random sequences run over fixed seeds; a failure prints its
// seed and the shortest sequence found that still fails. By hand:
// ZEK_TWO_SEATS_SEEDS=<n> or <first>:<n>, and ZEK_TWO_SEATS_STEPS=<steps>.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTrans.h"
#include "link/MessageTypes.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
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

#include <algorithm>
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
enum class Edit { Port, Type, Profile, Replace, Description, Number };
constexpr int kCommands = 7;
constexpr int kEdits = 6;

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
    static const char *const names[] = {"port", "type", "profile", "replace", "description", "number"};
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
        const auto command = Command(random() % kCommands);
        const auto edit = Edit(random() % kEdits);
        // Often none, else before the command or at one of its first frames.
        const int at = int(random() % 6) - 2;
        steps.push_back({command, edit, at < 0 ? -1 : at});
    }
    return steps;
}

// ---------------------------------------------------------------- the model

// Site 1's row as the rule sees it (id: the row as stored; a row deleted and
// stored again is another), and the operator's site: the row it was taken
// from, with its number (none: no site).
struct Row {
    int id = 0;
    int number = 1;
    bool depot = false;   // its description: "Depot", else "Default"
    int port = 1;
    bool direct = true;
    int profile = 0;

    QString description() const { return depot ? QStringLiteral("Depot") : QStringLiteral("Default"); }
};

struct Site {
    int id;
    int number;
};

struct Model {
    Row row;
    std::optional<Site> operators = Site{0, 1};

    void apply(Edit e)
    {
        switch (e) {
        case Edit::Port: row.port = 3 - row.port; break;
        case Edit::Type: row.direct = !row.direct; break;
        case Edit::Profile: row.profile = 1 - row.profile; break;
        case Edit::Replace: ++row.id; break;
        case Edit::Description: row.depot = !row.depot; break;
        case Edit::Number:
            ++row.id;
            row.number = 6 - row.number;
            break;
        }
    }
    bool operatorsSiteStands() const
    {
        return operators && operators->id == row.id && operators->number == row.number;
    }
    void operatorPicks() { operators = Site{row.id, row.number}; }
};

// Whether an edit gives the row another unit, line or profile: a command
// that took the row before it acts no further.
bool movesTheSite(Edit e)
{
    return e != Edit::Description;
}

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

// The first step of a sequence that broke the rule (none: -1), and how.
struct Outcome {
    int step = -1;
    std::string why;
    int edits = 0;   // the other seat's changes made
    bool failed() const { return step >= 0; }
};

class Run {
public:
    Run() : m_program(WholeProgram::Line::Memory) {}

    // The first step that broke the rule, and how.
    Outcome play(const std::vector<Step> &steps);

private:
    void spyOn(UnitEmulator &unit, int port);
    void edit(Edit e);
    void editWhenUnlocked(Edit e, int tries);
    void arm(const Step &step);
    // operatorsGone: the operator's row is gone by the step's end (a job
    // then says so as it puts the operator's site back).
    std::string check(const Step &step, const Taken &taken, const QStringList &before, int frames0,
                      const QStringList &said, bool operatorsGone);
    // The main window's status bar at its next tick, against the model.
    std::string statusBar();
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
    int m_edits = 0;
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
    const Row &row = m_model.row;
    const QString number = QString::number(row.number);
    const QString where = QStringLiteral(" WHERE trim(\"Site Number\") = '%1'").arg(number);
    // Deleted, and a row with these values stored (as Delete Site and Add
    // New Site in that seat's Sites window leave it).
    const auto storeAgain = [&](const QString &as) {
        db::inTransaction(siteconfig, [&] {
            siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\"") + where);
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\", \"Connection Type\", \"Comm Port\", \"Init String\", "
                                              "\"Phone Number\") VALUES (?, ?, ?, ?, ?, 'ATZ', '')"),
                               {as, row.description(), kProfiles[row.profile],
                                row.direct ? QStringLiteral("Direct") : QStringLiteral("Not Connected"),
                                QString::number(row.port)});
        });
    };
    switch (e) {
    case Edit::Port:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Comm Port\" = ?") + where,
                           {QString::number(3 - row.port)});
        break;
    case Edit::Type:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = ?") + where,
                           {row.direct ? QStringLiteral("Not Connected") : QStringLiteral("Direct")});
        break;
    case Edit::Profile: {
        // As that seat's Sites window moves a site: its notes go along.
        const QString to = kProfiles[1 - row.profile];
        StoreSiteRowWithNotes(siteconfig, number, to, [&] {
            siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = ?") + where, {to});
        });
        break;
    }
    case Edit::Replace:
        storeAgain(number);
        break;
    case Edit::Description:
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Site Description\" = ?") + where,
                           {row.depot ? QStringLiteral("Default") : QStringLiteral("Depot")});
        break;
    case Edit::Number:
        storeAgain(QString::number(6 - row.number));
        break;
    }
    m_model.apply(e);
    m_editSeq = ++m_seq;
    ++m_edits;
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
        m_model.operators.reset();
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
    const bool selected = !m_model.row.depot;
    taken.refused = !selected || !m_model.row.direct;
    const bool operatorsSite = bool(m_model.operators);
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
    // With no site of the operator's, the job's stays current (none when
    // no row had its description); the operator's, put back, is none once
    // its row is gone.
    if (!operatorsSite && selected)
        m_model.operators = Site{taken.row.id, taken.row.number};
    else if (!m_model.operatorsSiteStands())
        m_model.operators.reset();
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
            m_model.operators.reset();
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
        m_program.open(kSiteConfig)
            .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                    "VALUES ('Department', '012', 'Add', ?)"),
                     {QString::number(m_model.row.number)});
        job(QStringLiteral("Transmit Updates"), step, taken);
        break;
    case Command::Pick:
        if (step.at == 0)
            edit(step.edit);
        m_program.whenShown<frmSitePick>([this](frmSitePick &w) {
            if (SharedLineOpen())
                m_program.desktop().queueAnswer(ui::Answer::Yes);
            m_program.clickItem(w.List1, m_model.row.description());
            m_program.click(w.cmdFinished);
        });
        m_program.choose(QStringLiteral("mnuSelectSite"));
        m_model.operatorPicks();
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
    const bool changed = m_editSeq.has_value() && step.at > 0 && movesTheSite(step.edit);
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

std::string Run::statusBar()
{
    frmMain &main = m_program.main();
    main.Timer1_Timer();
    const Row &row = m_model.row;
    const bool shows = m_model.operatorsSiteStands();
    const QString site = shows ? row.description() : kNotSelected;
    const QString line = shows ? frmMain::connectionPanelText(row.direct ? QStringLiteral("Direct")
                                                                         : QStringLiteral("Not Connected"),
                                                              int16_t(row.port))
                               : kNotSelected;
    if (main.panelText(3) != site || main.panelText(4) != line)
        return "the status bar shows \"" + main.panelText(3).toStdString() + "\", \""
            + main.panelText(4).toStdString() + "\", not \"" + site.toStdString() + "\", \"" + line.toStdString()
            + "\"";
    return {};
}

Outcome Run::play(const std::vector<Step> &steps)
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
        return {0, "the program did not start"};
    for (int port = 1; port <= 2; ++port) {
        ConfigStore &store = port == 1 ? m_program.store() : m_program.storeOnPort(port);
        store.put(MessageType::DepartmentRecord, QByteArray("012,") + kUnitTotalizer[port] + ",0000,1,00040.00,0, 3");
    }
    addDepartment(m_program, QStringLiteral("012"));
    m_program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
    QFile::copy(m_program.path(kProfiles[0]), m_program.path(kProfiles[1]));
    // The site's database under its other number, as Add New Site makes it.
    QFile::copy(m_program.path(SiteDbFileName(QStringLiteral("1"))), m_program.path(SiteDbFileName(QStringLiteral("5"))));

    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const QStringList before = {totalizer(0), totalizer(1)};
        const int frames0 = int(m_frames.size());
        const qsizetype boxes0 = m_program.boxes().size();
        const qsizetype log0 = jobLog(m_program).size();
        m_editSeq.reset();
        const bool hadSite = bool(m_model.operators);
        const int failuresBefore = failures();
        Taken taken;
        give(step, taken);
        const int at = int(i);
        if (failures() != failuresBefore)
            return {at, std::string(name(step.command)) + ": the program did not go as the model has it (above)",
                    m_edits};
        const bool operatorsGone = hadSite && !m_model.operatorsSiteStands();
        // An edit armed for a frame that never came is not made.
        m_armed.reset();
        const QStringList said = m_program.boxes().mid(boxes0) + jobLog(m_program).mid(log0);
        std::string broken = check(step, taken, before, frames0, said, operatorsGone);
        if (broken.empty())
            broken = statusBar();
        if (!broken.empty())
            return {at, broken, m_edits};
    }
    return {-1, {}, m_edits};
}

Outcome play(const std::vector<Step> &steps)
{
    Run run;
    return run.play(steps);
}

// The shortest sequence found that still breaks the rule: the steps after
// the failing one dropped, then earlier ones left out one at a time while it
// keeps failing (a bounded number of tries: each is a whole run).
std::vector<Step> shrink(std::vector<Step> steps, const Outcome &failed)
{
    steps.resize(size_t(failed.step) + 1);
    int tries = 0;
    for (size_t i = steps.size() - 1; i-- > 0 && tries < 40; ++tries) {
        std::vector<Step> shorter = steps;
        shorter.erase(shorter.begin() + qsizetype(i));
        const Outcome o = play(shorter);
        if (o.failed()) {
            shorter.resize(size_t(o.step) + 1);
            steps = shorter;
            i = std::min(i, steps.size() - 1);
        }
    }
    return steps;
}

// Steps per seed in the suites; the seeds and steps asked for by hand.
constexpr int kSuiteSteps = 50;

void expectNoBreak(unsigned seed, int count)
{
    const std::vector<Step> steps = randomSteps(seed, count);
    const Outcome outcome = play(steps);
    if (!outcome.failed())
        return;
    const std::vector<Step> shortest = shrink(steps, outcome);
    ADD_FAILURE() << "seed " << seed << ", step " << outcome.step + 1 << ": " << outcome.why
                  << "\n  sequence: " << describe(steps) << "\n  shortest found: " << describe(shortest) << " -> "
                  << play(shortest).why;
}

class TwoSeatsSeedTest : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(TwoSeatsSeedTest, RandomSequencesKeepEveryCommandOnItsSitesRow)
{
    expectNoBreak(GetParam(), kSuiteSteps);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TwoSeatsSeedTest, ::testing::Range(1u, 5u));

TEST(TwoSeatsTest, AsAskedByHand)
{
    const QByteArray seeds = qgetenv("ZEK_TWO_SEATS_SEEDS");
    if (seeds.isEmpty())
        GTEST_SKIP() << "set ZEK_TWO_SEATS_SEEDS=<n> or <first>:<n> (and ZEK_TWO_SEATS_STEPS)";
    const QList<QByteArray> parts = seeds.split(':');
    const unsigned first = parts.size() == 2 ? parts[0].toUInt() : 1;
    const unsigned count = parts.last().toUInt();
    int steps = kSuiteSteps;
    if (const QByteArray n = qgetenv("ZEK_TWO_SEATS_STEPS"); !n.isEmpty())
        steps = n.toInt();
    for (unsigned seed = first; seed < first + count && !HasFailure(); ++seed)
        expectNoBreak(seed, steps);
}

// ---------------------------------------------------------------- fixed cases

// Sequences reviews confirmed, and ones the random sequences found, as steps
// of the same model.
struct FixedSequence {
    const char *name;
    std::vector<Step> steps;
};
std::ostream &operator<<(std::ostream &os, const FixedSequence &f) { return os << f.name; }

Step at(Command c, Edit e, int frame) { return {c, e, frame}; }
Step plain(Command c) { return {c, Edit::Port, -1}; }

class TwoSeatsFixedTest : public ::testing::TestWithParam<FixedSequence>
{
};

TEST_P(TwoSeatsFixedTest, KeepsEveryCommandOnItsSitesRow)
{
    const std::vector<Step> &steps = GetParam().steps;
    const Outcome outcome = play(steps);
    EXPECT_FALSE(outcome.failed()) << "step " << outcome.step + 1 << ": " << outcome.why;
    EXPECT_EQ(outcome.edits, std::count_if(steps.begin(), steps.end(), [](const Step &s) { return s.at >= 0; }))
        << "every change of the row was made where the sequence puts it";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TwoSeatsFixedTest,
    ::testing::Values(
        // The site moved to COM2 before F5, the download or a Transmit
        // Updates job: each goes to COM2's unit, and the status bar says so.
        FixedSequence{"MovedBeforeF5", {at(Command::F5, Edit::Port, 0)}},
        FixedSequence{"MovedBeforeTheDownload", {at(Command::Download, Edit::Port, 0)}},
        FixedSequence{"MovedBeforeTheUpdatesJob", {at(Command::UpdatesJob, Edit::Port, 0)}},
        // Made "Not Connected": the jobs talk to no unit.
        FixedSequence{"NotConnectedTableJob", {at(Command::TableJob, Edit::Type, 0)}},
        FixedSequence{"NotConnectedUpdatesJob", {at(Command::UpdatesJob, Edit::Type, 0)}},
        // Moved, made Not Connected or stored again while the read-back or the
        // table download waits on the unit: nothing is stored.
        FixedSequence{"MovedUnderF9", {at(Command::F9, Edit::Profile, 1)}},
        FixedSequence{"StoredAgainUnderF11", {at(Command::F11, Edit::Replace, 2)}},
        FixedSequence{"NumberedAgainUnderTheTableJob", {at(Command::TableJob, Edit::Number, 1)}},
        // The operator's site given another description: a job for the
        // description it had finds no site, and the operator's stays.
        FixedSequence{"RenamedBeforeAJobForItsOldName",
                      {at(Command::Pick, Edit::Type, 0), at(Command::F9, Edit::Type, 0),
                       at(Command::TableJob, Edit::Description, 0)}},
        // A job on a site renumbered since the operator picked it: the
        // operator's site is gone afterwards, and the bar says so.
        FixedSequence{"RenumberedThenAJob", {plain(Command::Pick), at(Command::TableJob, Edit::Number, 0)}}),
    [](const ::testing::TestParamInfo<FixedSequence> &info) { return std::string(info.param.name); });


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
