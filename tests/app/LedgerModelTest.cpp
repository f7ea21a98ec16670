// What each unit holds of the one-shot values of a department, through the
// whole program and three emulated units (one per port), checked against a
// small model written from the rule alone: a gated value goes to a unit
// exactly when the office does not know it to hold the record's value.
//
// The model. Per unit, per record, per gated field: the value the office may
// count the unit as holding ("known"), or nothing. A frame the unit takes
// must carry the field's value exactly when it is not known to hold it;
// once the take is noted it is known. The operator's new values are known
// to no unit; a Delete the unit took, a record missing from a table download,
// and a site new to its number leave nothing known; F9 and a download make
// the unit's own values the record's and known; a site that moves keeps what
// its unit is known to hold. A program killed at an acknowledgement has not
// noted that take. What each unit holds is compared after every step.
//
// The sequences come from a seed: eight fixed seeds of 250 steps run in the
// suite; set ZEK_LEDGER_SEEDS (a count, or a first seed and a count as
// "first:count") and ZEK_LEDGER_STEPS to run others by hand. A divergence prints the seed
// and the shortest sequence found that still diverges; ZEK_LEDGER_SEQUENCE
// set to it runs that sequence alone (ZEK_LEDGER_TRACE: each step and the
// boxes it showed).

#include "config/editor/frmConfig.h"
#include "config/changes/frmFindCfg.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/MaskedEdit.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "templates/Templates.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/Fork.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using namespace programroutes;

const QString kSiteConfig = QStringLiteral("siteconfig.mdb");
// Profile2.mdb is of the earlier layout: it has no notes table.
const QStringList kProfiles = {QStringLiteral("Profile0.mdb"), QStringLiteral("Profile1.mdb"),
                               QStringLiteral("Profile2.mdb")};
const QStringList kKeys = {QStringLiteral("011"), QStringLiteral("012")};
constexpr int kSites = 3;

// A department's two gated values as they go on the wire: totalizer, allocation.
using Values = std::array<QString, 2>;
using Known = std::array<std::optional<QString>, 2>;

QString describe(const Values &v) { return v[0] + u'/' + v[1]; }
QString describe(const Known &k)
{
    return (k[0] ? *k[0] : QStringLiteral("?")) + u'/' + (k[1] ? *k[1] : QStringLiteral("?"));
}

// ------------------------------------------------------------------ the model

struct Model {
    std::map<QString, std::map<QString, Values>> records;   // profile -> key -> values
    std::map<int, QString> profileOf;                        // site -> profile; a deleted site has none
    std::map<int, std::map<QString, Known>> known;           // unit -> key
    std::map<int, std::map<QString, Values>> holds;          // unit -> key (what the unit holds)
    QStringList divergences;

    // Site s is on port s: its unit is unit s.
    static int unitOf(int site) { return site; }

    // The operator stores values of a record, each with its Transmit box
    // ticked or not, and ticked before or not. A ticked value is news to
    // every unit of the profile: a unit is still known to hold what it held
    // (a new value is news to it), but the value the box was ticked anew on
    // is news even to a unit known to hold it, and a new record's to all. A
    // box left clear is news to none.
    void operatorStores(const QString &profile, const QString &key, const Values &v, std::array<bool, 2> ticked,
                        std::array<bool, 2> tickedBefore, bool newRecord = false)
    {
        const Values was = records[profile][key];
        records[profile][key] = v;
        for (const auto &[site, p] : profileOf)
            if (p == profile)
                for (size_t f = 0; f < 2; ++f) {
                    std::optional<QString> &k = known[unitOf(site)][key][f];
                    if (!ticked[f])
                        k = v[f];
                    else if (newRecord || (!tickedBefore[f] && was[f] == v[f]))
                        k.reset();
                }
    }
    // A frame for record `key` of `profile` (the one the command works on,
    // wherever another seat has put the site since) that unit `unit` took,
    // carrying the gated fields `sent` ("-" for one kept): it must carry
    // exactly what the unit is not known to hold. noted: the program lived
    // to note it.
    void took(int unit, const QString &profile, const QString &key, const Values &sent, bool noted)
    {
        const Values *record = nullptr;
        if (const auto r = records[profile].find(key); r != records[profile].end())
            record = &r->second;
        Known &k = known[unit][key];
        const bool heldBefore = holds[unit].count(key) > 0;
        Values &h = holds[unit][key];
        for (int f = 0; f < 2; ++f) {
            const bool carried = sent[size_t(f)] != QLatin1String("-");
            const bool owed = !record || !k[size_t(f)] || *k[size_t(f)] != (*record)[size_t(f)];
            // The first divergences tell; later frames add nothing.
            if (divergences.size() < 2 && record && carried != owed)
                divergences << QStringLiteral("unit %1 was sent %2 of %3 (field %4) where %5 (it is known to hold %6, "
                                              "the record holds %7)")
                                   .arg(unit)
                                   .arg(sent[size_t(f)], key)
                                   .arg(f)
                                   .arg(owed ? QStringLiteral("the value was owed") : QStringLiteral("it was not"),
                                        describe(k), describe(*record));
            if (divergences.size() < 2 && record && carried && sent[size_t(f)] != (*record)[size_t(f)])
                divergences << QStringLiteral("unit %1 was sent %2 of %3, the record holds %4")
                                   .arg(unit)
                                   .arg(sent[size_t(f)], key, describe(*record));
            if (carried)
                h[size_t(f)] = sent[size_t(f)];
            else if (!heldBefore)
                h[size_t(f)].clear();
            if (noted && carried)
                k[size_t(f)] = sent[size_t(f)];
        }
    }
    void deleted(int unit, const QString &key, bool noted)
    {
        holds[unit].erase(key);
        if (noted)
            known[unit][key] = Known{};
    }
    // F9 (one key) or a table download (every key of the profile) of the
    // unit of `site`, each key with its Transmit boxes as they were: the
    // values the unit reported are the record's, which is news to the other
    // units under a ticked box, as the operator's values would be, and to
    // none under a clear one.
    // `stored`: the record as the office stored what the unit sent (a field
    // the unit holds empty is stored as the office reads it).
    void unitReported(int site, const QStringList &keys, const std::map<QString, std::array<bool, 2>> &tickedBefore,
                      const std::map<QString, Values> &stored)
    {
        const int unit = unitOf(site);
        const QString profile = profileOf.at(site);
        for (const QString &key : keys) {
            const auto held = holds[unit].find(key);
            if (held == holds[unit].end()) {
                known[unit][key] = Known{};
                continue;
            }
            const std::array<bool, 2> ticked = tickedBefore.at(key);
            const Values &now = stored.at(key);
            for (const auto &[other, p] : profileOf)
                if (p == profile && unitOf(other) != unit)
                    for (size_t f = 0; f < 2; ++f)
                        if (!ticked[f])
                            known[unitOf(other)][key][f] = now[f];
            records[profile][key] = now;
            known[unit][key] = Known{now[0], now[1]};
        }
    }
    void siteAddedAgain(int site)
    {
        profileOf[site] = kProfiles[0];
        known[unitOf(site)].clear();
    }
};

// ------------------------------------------------------------------ the steps

enum class Kind {
    Pick,          // select another site (the editor closed first)
    Flag,          // type new values into 012 or 011 and tick both Transmit boxes, Save Changes
    SendRecord,    // F5 on 012
    SendTable,     // F6
    SendAll,       // F7
    SendUpdates,   // F8
    ReadBack,      // F9 on 012
    Download,      // F11
    CountOn,       // the unit of the current site counts on
    Replaced,      // the unit of the current site is emptied, then F11
    DeleteAdd,     // Delete Current Record 012, Insert New Record 012, then F8
    Move,          // another seat gives a site another profile
    MoveDuring,    // ... the current site, at an acknowledgement of the next send
    ReAdd,         // another seat deletes a site and adds its number again
    HeldDuring,    // another program holds siteconfig.mdb or the profile from an acknowledgement on
    KillDuring,    // the program is killed at an acknowledgement, then started again
    Save,          // Edit Record and Save Changes on 012, nothing changed (its Update rows go in)
};
struct Step {
    Kind kind = Kind::Pick;
    int site = 1;          // Pick, Move, ReAdd
    int profile = 0;       // Move, MoveDuring
    int key = 1;           // Flag: kKeys index
    int ack = 0;           // *During: which acknowledgement of the send
    int send = 0;          // *During: F5, F6, F8
    bool holdProfile = false;
    // MoveDuring: the other seat deletes the site and adds its number again
    // instead of the move; and holds siteconfig.mdb after it.
    bool reAdd = false;
    bool holdAfter = false;
};

std::string text(const Step &s)
{
    static const char *names[] = {"Pick",     "Flag",     "SendRecord", "SendTable", "SendAll",   "SendUpdates",
                                  "ReadBack", "Download", "CountOn",    "Replaced",  "DeleteAdd", "Move",
                                  "MoveDuring", "ReAdd",  "HeldDuring", "KillDuring", "Save"};
    std::ostringstream out;
    out << names[int(s.kind)];
    switch (s.kind) {
    case Kind::Pick:
    case Kind::ReAdd: out << '(' << s.site << ')'; break;
    case Kind::Flag: out << '(' << kKeys[s.key].toStdString() << ')'; break;
    case Kind::Move: out << '(' << s.site << "->P" << s.profile << ')'; break;
    case Kind::MoveDuring:
        out << (s.reAdd ? "(re-add" : "(->P") << (s.reAdd ? "" : std::to_string(s.profile)) << ", ack " << s.ack
            << ", send " << s.send << (s.holdAfter ? ", held after" : "") << ')';
        break;
    case Kind::HeldDuring:
        out << '(' << (s.holdProfile ? "profile" : "siteconfig") << ", ack " << s.ack << ", send " << s.send << ')';
        break;
    case Kind::KillDuring: out << "(ack " << s.ack << ", send " << s.send << ')'; break;
    default: break;
    }
    return out.str();
}

std::string text(const std::vector<Step> &steps)
{
    std::string out;
    for (const Step &s : steps)
        out += (out.empty() ? "" : ", ") + text(s);
    return out;
}

// A sequence as text() writes it (the shortest one a failure printed), read
// back to run it again.
std::vector<Step> parse(const QString &written)
{
    static const QStringList names = {"Pick",     "Flag",     "SendRecord", "SendTable", "SendAll",   "SendUpdates",
                                      "ReadBack", "Download", "CountOn",    "Replaced",  "DeleteAdd", "Move",
                                      "MoveDuring", "ReAdd",  "HeldDuring", "KillDuring", "Save"};
    std::vector<Step> steps;
    const QRegularExpression one(QStringLiteral("(\\w+)(?:\\(([^)]*)\\))?"));
    for (auto it = one.globalMatch(written); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Step s;
        s.kind = Kind(names.indexOf(m.captured(1)));
        const QString args = m.captured(2);
        const auto number = [&](const QString &after) {
            const qsizetype at = args.indexOf(after);
            return at < 0 ? 0 : QStringView(args).mid(at + after.size()).split(u',').first().trimmed().toInt();
        };
        s.site = args.section(u'-', 0, 0).toInt();
        s.profile = number(QStringLiteral("P"));
        s.key = kKeys.indexOf(args);
        if (s.key < 0)
            s.key = 1;
        s.ack = number(QStringLiteral("ack "));
        s.send = number(QStringLiteral("send "));
        s.holdProfile = args.startsWith(QStringLiteral("profile"));
        s.reAdd = args.startsWith(QStringLiteral("re-add"));
        s.holdAfter = args.contains(QStringLiteral("held after"));
        steps.push_back(s);
    }
    return steps;
}

std::vector<Step> generate(unsigned seed, int count)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // How often each kind comes, sends and the operator's values most.
    const std::vector<std::pair<Kind, int>> weights = {
        {Kind::Pick, 10},      {Kind::Flag, 12},     {Kind::SendRecord, 12}, {Kind::SendTable, 6},
        {Kind::SendAll, 2},    {Kind::SendUpdates, 8}, {Kind::ReadBack, 5},  {Kind::Download, 4},
        {Kind::CountOn, 12},   {Kind::Replaced, 2},  {Kind::DeleteAdd, 2},  {Kind::Move, 6},
        {Kind::MoveDuring, 3}, {Kind::ReAdd, 3},     {Kind::HeldDuring, 3}, {Kind::KillDuring, 3},
        {Kind::Save, 3},
    };
    int total = 0;
    for (const auto &w : weights)
        total += w.second;
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        int r = pick(total);
        Step s;
        for (const auto &w : weights) {
            if (r < w.second) {
                s.kind = w.first;
                break;
            }
            r -= w.second;
        }
        s.site = 1 + pick(kSites);
        s.profile = pick(int(kProfiles.size()));
        s.key = pick(int(kKeys.size()));
        s.ack = pick(2);
        s.send = pick(3);
        s.holdProfile = pick(2) == 1;
        s.reAdd = pick(3) == 0;
        s.holdAfter = pick(3) == 0;
        steps.push_back(s);
    }
    return steps;
}

// ------------------------------------------------------------------ the world

// The program under test and its three units, with the model beside it.
class World
{
public:
    explicit World(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    // Runs the steps; the index of the first that diverged, or -1.
    int run()
    {
        if (!setUp()) {
            m_why += QStringLiteral(" the set-up failed");
            return 0;
        }
        const bool trace = qEnvironmentVariableIsSet("ZEK_LEDGER_TRACE");
        for (size_t i = 0; i < m_steps.size(); ++i) {
            const qsizetype shown = m_program.boxes().size();
            const bool stepped = runStep(m_steps[i]);
            if (trace) {
                std::fprintf(stderr, "%zu %s: %s\n   frames: %s\n   ledger: %s\n", i, text(m_steps[i]).c_str(),
                             m_program.boxes().mid(shown).join(u'|').toLocal8Bit().constData(),
                             m_frames.join(QStringLiteral(" | ")).toLocal8Bit().constData(),
                             ledger().toLocal8Bit().constData());
            }
            m_frames.clear();
            if (!stepped || !compare())
                return int(i);
            if (::testing::Test::HasFatalFailure())
                return int(i);
        }
        return -1;
    }
    QString why() const { return m_model.divergences.join(QStringLiteral("; ")) + m_why; }

private:
    WholeProgram m_program{WholeProgram::Line::Memory};
    std::vector<Step> m_steps;
    Model m_model;
    QString m_why;
    int m_current = 1;
    int m_counter = 0;
    // While a send runs: what happens at its acknowledgements.
    int m_acks = 0;
    std::function<void(int ack)> m_atAck;
    bool m_killed = false;
    QString m_sendProfile;   // the profile of the site as the command began

    ConfigStore &store() { return m_program.store(); }
    QString siteProfile(int site) { return m_model.profileOf.count(site) ? m_model.profileOf.at(site) : QString(); }

    bool setUp()
    {
        if (!m_program.start())
            return false;
        m_program.memoryLine()->onOpen([this](int port) { store().useUnit(port); });
        for (const QString &key : kKeys)
            addDepartment(m_program, key);
        db::Database siteconfig = m_program.open(kSiteConfig);
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = 'Direct', \"Comm Port\" = '1'"));
        for (int site = 2; site <= kSites; ++site)
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\", \"Connection Type\", \"Comm Port\") "
                                              "VALUES (?, ?, ?, 'Direct', ?)"),
                               {QString::number(site), QStringLiteral("Site %1").arg(site),
                                kProfiles[site == 3 ? 1 : 0], QString::number(site)});
        siteconfig.execute(QStringLiteral("DELETE FROM \"Update\""));
        for (int site = 2; site <= kSites; ++site)
            if (!QFile::copy(m_program.path(templates::kSiteProto), m_program.path(QStringLiteral("Site%1.mdb").arg(site))))
                return false;
        for (int p = 1; p < int(kProfiles.size()); ++p)
            if (!QFile::copy(m_program.path(kProfiles[0]), m_program.path(kProfiles[p])))
                return false;
        m_program.open(kProfiles[2]).dropTable(QStringLiteral("Transmitted Values"));
        for (const QString &profile : kProfiles)
            for (const QString &key : kKeys)
                m_model.records[profile][key] = stored(profile, key);
        for (int site = 1; site <= kSites; ++site)
            m_model.profileOf[site] = kProfiles[site == 3 ? 1 : 0];
        store().onTaken([this](const unitemu::OfficeFrame &f) { taken(f); });
        return pickSite(1);
    }

    Values stored(const QString &profile, const QString &key)
    {
        Values v;
        m_program.open(profile).readForward(
            QStringLiteral("SELECT \"Department Totalizer\", \"Allocation\" FROM \"Department\" WHERE \"Department\" = ?"),
            {key}, [&](const QVariantList &row) {
                v = {row.value(0).toString(), row.value(1).toString()};
                return false;
            });
        return v;
    }

    // The department frames of the step, and the flags and notes of each profile, for a trace.
    QStringList m_frames;
    QString ledger()
    {
        QStringList out;
        for (const QString &profile : kProfiles) {
            QStringList parts;
            db::Database d = m_program.open(profile);
            d.readForward(QStringLiteral("SELECT \"Department\", \"Dept Totalizer Transmit\", "
                                         "\"Department Allocation Transmit\" FROM \"Department\""),
                          {}, [&](const QVariantList &r) {
                              parts << r.value(0).toString() + u':' + QString::number(r.value(1).toBool())
                                           + QString::number(r.value(2).toBool());
                              return true;
                          });
            if (d.hasTable(QStringLiteral("Transmitted Values")))
                d.readForward(QStringLiteral("SELECT \"Key Field\", \"Transmit Flag\", \"Site Number\", "
                                             "\"Transmitted Value\" FROM \"Transmitted Values\""),
                              {}, [&](const QVariantList &r) {
                                  parts << QStringLiteral("note %1 %2 site %3 %4")
                                               .arg(r.value(0).toString(), r.value(1).toString().left(4),
                                                    r.value(2).toString(), r.value(3).toString());
                                  return true;
                              });
            out << profile.left(8) + u'[' + parts.join(u',') + u']';
        }
        QStringList sites;
        for (const auto &[site, profile] : m_model.profileOf)
            sites << QStringLiteral("%1:%2").arg(site).arg(profile.left(8));
        return out.join(u' ') + QStringLiteral(" sites ") + sites.join(u' ');
    }

    // Which Transmit boxes of the record are ticked.
    std::array<bool, 2> ticked(const QString &profile, const QString &key)
    {
        std::array<bool, 2> t{};
        m_program.open(profile).readForward(
            QStringLiteral("SELECT \"Dept Totalizer Transmit\", \"Department Allocation Transmit\" FROM \"Department\" "
                           "WHERE \"Department\" = ?"),
            {key}, [&](const QVariantList &row) {
                t = {row.value(0).toBool(), row.value(1).toBool()};
                return false;
            });
        return t;
    }

    // Each department of the current site's profile as stored.
    std::map<QString, Values> storedNow()
    {
        std::map<QString, Values> out;
        for (const QString &key : kKeys)
            out[key] = stored(siteProfile(m_current), key);
        return out;
    }

    // The Transmit boxes of each department of the current site's profile.
    std::map<QString, std::array<bool, 2>> boxes()
    {
        std::map<QString, std::array<bool, 2>> out;
        for (const QString &key : kKeys)
            out[key] = ticked(siteProfile(m_current), key);
        return out;
    }

    // Every department frame a unit takes goes through the model as it is taken.
    void taken(const unitemu::OfficeFrame &f)
    {
        const int unit = store().unitInUse();
        if (m_killed)
            return;
        const bool department = f.type == MessageType::DepartmentRecord;
        const bool erase = f.type == MessageType::DepartmentDelete;
        if (!department && !erase) {
            atAcknowledgement();
            return;
        }
        m_frames << QStringLiteral("unit %1: %2 %3").arg(unit).arg(f.type).arg(QString::fromLatin1(f.payload));
        const QStringList fields = QString::fromLatin1(f.payload).split(u',');
        QString key = fields.value(0).trimmed();
        while (key.size() < 3)
            key.prepend(u'0');
        // A kill here, or the profile held from here: the unit took the
        // frame, the program never noted it.
        const bool dies = m_atAck && (m_acks == m_killAck || m_acks == m_unnotedAck);
        if (department)
            m_model.took(unit, m_sendProfile, key, {fields.value(1), fields.value(4)}, !dies);
        else
            m_model.deleted(unit, key, !dies);
        atAcknowledgement();
    }
    int m_killAck = -1;
    int m_unnotedAck = -1;
    void atAcknowledgement()
    {
        const int ack = m_acks++;
        if (m_atAck)
            m_atAck(ack);
    }

    // ---- the operator's routes

    bool closeEditor()
    {
        frmConfig *editor = frmConfig::instance();
        return !editor || m_program.closeBox(editor);
    }
    frmConfig *editor()
    {
        if (frmConfig *open = frmConfig::instance())
            return open;
        frmConfig *e = openEditor(m_program, 5);
        if (e)
            m_program.click(e->cmdLast);
        return e;
    }
    // The editor on 012 (or 011).
    frmConfig *editorOn(const QString &key)
    {
        frmConfig *e = editor();
        if (!e)
            return nullptr;
        m_program.click(key == kKeys[0] ? e->cmdFirst : e->cmdLast);
        if (e->text(QStringLiteral("mebDeptNumber")) != key) {
            m_why += QStringLiteral(" the editor shows ") + e->text(QStringLiteral("mebDeptNumber"));
            return nullptr;
        }
        return e;
    }
    bool pickSite(int site)
    {
        if (!closeEditor())
            return false;
        const QString description = site == 1 ? QStringLiteral("Default") : QStringLiteral("Site %1").arg(site);
        m_program.whenShown<frmSitePick>([this, description](frmSitePick &w) {
            m_program.clickItem(w.List1, description);
            m_program.click(w.cmdFinished);
        });
        if (!m_program.choose(QStringLiteral("mnuSelectSite")))
            return false;
        m_current = site;
        return true;
    }
    // A box a run shows is answered as its first button.
    void send(int which)
    {
        frmConfig *e = editorOn(kKeys[1]);
        if (!e)
            return;
        m_sendProfile = siteProfile(m_current);
        switch (which) {
        case 0: m_program.key(Qt::Key_F5); break;
        case 1: m_program.key(Qt::Key_F6); break;
        case 2: m_program.choose(QStringLiteral("mnuTransmitUpdates")); break;
        default: m_program.key(Qt::Key_F7); break;
        }
        // A step left queued (no box came) goes.
    }

    QString fresh(int width, int decimals)
    {
        const qint64 n = ++m_counter + 1000;
        const QString digits = QString::number(n).rightJustified(width + decimals, u'0');
        return digits.left(width) + u'.' + digits.mid(width);
    }

    void flag(const QString &key)
    {
        frmConfig *e = editorOn(key);
        if (!e)
            return;
        const Values v = {fresh(10, 1), fresh(5, 2)};
        m_program.click(e->cmdEdit);
        e->setText(QStringLiteral("mebDeptTotalizer"), v[0]);
        e->setText(QStringLiteral("mebAllocation"), v[1]);
        std::array<bool, 2> before{};
        for (size_t f = 0; f < 2; ++f) {
            QCheckBox *check = e->check(QString::fromLatin1(f == 0 ? "chkDeptTotalizer" : "chkAllocation"));
            before[f] = check->checkState() == Qt::Checked;
            if (!before[f])
                m_program.click(check);
        }
        m_program.click(e->cmdSaveChanges);
        const QString profile = siteProfile(m_current);
        if (stored(profile, key) == v) {
            m_model.operatorStores(profile, key, v, {true, true}, before);
            return;
        }
        // Refused (another seat changed the record meanwhile): the typing goes.
        m_program.desktop().queueAnswer(ui::Answer::No);
        closeEditor();
        m_program.desktop().answers.clear();
    }

    void saveUnchanged()
    {
        frmConfig *e = editorOn(kKeys[1]);
        if (!e)
            return;
        m_program.click(e->cmdEdit);
        m_program.click(e->cmdSaveChanges);
        const QString profile = siteProfile(m_current);
        const std::array<bool, 2> t = ticked(profile, kKeys[1]);
        m_model.operatorStores(profile, kKeys[1], stored(profile, kKeys[1]), t, t);
    }

    void download()
    {
        frmConfig *e = editor();
        if (!e)
            return;
        // The unit sends each department it holds, then the end.
        store().useUnit(Model::unitOf(m_current));
        unitemu::Reaction &r = m_program.unit().on(MessageType::DepartmentDownloadRequest).ack();
        for (const QString &key : kKeys)
            if (store().has(ConfigStore::Department, key))
                r.sendFrame(0, MessageType::RecordReply, store().reply(ConfigStore::Department, key)).awaitAck();
        r.sendFrame(0, MessageType::TransferEnd, "");
        const std::map<QString, std::array<bool, 2>> before = boxes();
        m_program.choose(QStringLiteral("mnuDownloadCurrentTable"));
        m_model.unitReported(m_current, kKeys, before, storedNow());
    }

    void countOn()
    {
        const int unit = Model::unitOf(m_current);
        store().useUnit(unit);
        for (const QString &key : kKeys) {
            if (!store().has(ConfigStore::Department, key))
                continue;
            const Values v = {fresh(10, 1), fresh(5, 2)};
            store().put(MessageType::DepartmentRecord,
                        (key + u',' + v[0] + QStringLiteral(",0000,1,") + v[1] + QStringLiteral(",0, 3")).toLatin1());
            m_model.holds[unit][key] = v;
        }
    }

    void replaced()
    {
        const int unit = Model::unitOf(m_current);
        ConfigStore::Memory memory = store().memory();
        memory[unit].clear();
        store().setMemory(memory);
        m_model.holds[unit].clear();
        download();
    }

    void deleteAndAdd()
    {
        frmConfig *e = editorOn(kKeys[1]);
        if (!e)
            return;
        m_program.desktop().queueAnswer(ui::Answer::Yes);
        m_program.choose(QStringLiteral("mnuFileDelete"));
        m_program.whenShown<frmFindCfg>([this](frmFindCfg &w) {
            m_program.type(w.mebAddNew, kKeys[1]);
            m_program.click(w.cmdOK);
        });
        m_program.choose(QStringLiteral("mnuFileInsert"));
        m_program.desktop().answers.clear();
        const QString profile = siteProfile(m_current);
        m_model.operatorStores(profile, kKeys[1], stored(profile, kKeys[1]), ticked(profile, kKeys[1]), {}, true);
        send(2);
    }

    // ---- another seat

    bool move(int site, const QString &profile)
    {
        try {
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QString::number(site), profile, [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = ? WHERE trim(\"Site Number\") = ?"),
                                   {profile, QString::number(site)});
            });
        } catch (const db::Error &) {
            return false;
        }
        m_model.profileOf[site] = profile;
        return true;
    }

    // Delete Site and Add New Site of the same number, as another seat's
    // Sites window does them: the number's notes go, the new row is on
    // Profile0.mdb, then made Direct on its own port.
    bool reAdd(int site)
    {
        const QString number = QString::number(site);
        try {
            db::Database siteconfig = OpenSiteConfig();
            {
                ProfileNotes notes(ProfileNotes::Scope::EveryProfileFile);
                db::inTransaction(siteconfig, [&] {
                    siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = ?"), {number});
                    notes.forgetSite(number);
                });
                notes.commit();
            }
            if (siteMoveHooks().keepNotes)
                siteMoveHooks().keepNotes(files::programPath(kProfiles[0]));
            ProfileNotes notes(ProfileNotes::Scope::EveryProfileFile);
            db::inTransaction(siteconfig, [&] {
                const std::vector<SiteRow> rows = ReadSites(siteconfig);
                siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                                  "\"Profile\", \"Connection Type\", \"Comm Port\") "
                                                  "VALUES (?, ?, ?, 'Direct', ?)"),
                                   {number, site == 1 ? QStringLiteral("Default") : QStringLiteral("Site %1").arg(site),
                                    kProfiles[0], number});
                notes.forgetSite(number);
                if (db::Database *profile = notes.profile(kProfiles[0]); profile && siteMoveHooks().joinProfile)
                    siteMoveHooks().joinProfile(*profile, number, rows, kProfiles[0]);
                notes.commit();
            });
        } catch (const db::Error &e) {
            m_why += QStringLiteral(" the other seat could not add site %1 again: %2").arg(number, e.description());
            return false;
        }
        m_model.siteAddedAgain(site);
        return true;
    }

    // ---- kills

    struct Folder {
        QTemporaryDir dir;
        ConfigStore::Memory units;
    };
    std::unique_ptr<Folder> m_snapshot;

    void snapshot()
    {
        m_snapshot = std::make_unique<Folder>();
        const QDir folder(m_program.folder());
        for (const QString &name : folder.entryList(QDir::Files))
            QFile::copy(folder.filePath(name), m_snapshot->dir.filePath(name));
        m_snapshot->units = store().memory();
    }
    bool restartFromSnapshot()
    {
        const bool started = m_program.restart([this] {
            const QDir folder(m_program.folder());
            for (const QString &name : folder.entryList(QDir::Files))
                QFile::remove(folder.filePath(name));
            const QDir saved(m_snapshot->dir.path());
            for (const QString &name : saved.entryList(QDir::Files))
                QFile::copy(saved.filePath(name), folder.filePath(name));
        });
        store().setMemory(m_snapshot->units);
        m_snapshot.reset();
        m_killed = false;
        if (!started)
            return false;
        m_program.memoryLine()->onOpen([this](int port) { store().useUnit(port); });
        return pickSite(m_current);
    }

    // ---- one step

    bool runStep(const Step &s)
    {
        // The site of a step that needs the current one is on some profile.
        const bool current = m_model.profileOf.count(m_current) > 0;
        m_acks = 0;
        m_killAck = -1;
        m_unnotedAck = -1;
        switch (s.kind) {
        case Kind::Pick:
            if (m_model.profileOf.count(s.site))
                return pickSite(s.site);
            return true;
        case Kind::Flag:
            if (current)
                flag(kKeys[s.key]);
            break;
        case Kind::SendRecord:
        case Kind::SendTable:
        case Kind::SendUpdates:
        case Kind::SendAll:
            if (current)
                send(s.kind == Kind::SendRecord ? 0 : s.kind == Kind::SendTable ? 1 : s.kind == Kind::SendUpdates ? 2 : 3);
            break;
        case Kind::ReadBack:
            if (current && editorOn(kKeys[1])) {
                const std::map<QString, std::array<bool, 2>> before = boxes();
                m_program.key(Qt::Key_F9);
                m_model.unitReported(m_current, {kKeys[1]}, before, storedNow());
            }
            break;
        case Kind::Download:
            if (current)
                download();
            break;
        case Kind::CountOn:
            countOn();
            break;
        case Kind::Save:
            if (current)
                saveUnchanged();
            break;
        case Kind::Replaced:
            if (current)
                replaced();
            break;
        case Kind::DeleteAdd:
            if (current)
                deleteAndAdd();
            break;
        case Kind::Move:
            if (m_model.profileOf.count(s.site)) {
                if (s.site == m_current && !closeEditor())
                    return false;
                move(s.site, kProfiles[s.profile]);
            }
            break;
        case Kind::ReAdd:
            if (s.site == m_current && !closeEditor())
                return false;
            if (reAdd(s.site) && s.site == m_current)
                return pickSite(m_current);
            break;
        case Kind::MoveDuring:
            if (current) {
                std::optional<db::Database> holder;
                bool readded = false;
                m_atAck = [&](int ack) {
                    if (holder || ack != s.ack)
                        return;
                    if (s.reAdd)
                        readded = reAdd(m_current);
                    else
                        move(m_current, kProfiles[s.profile]);
                    holder = db::Database::open(m_program.path(kSiteConfig));
                    if (s.holdAfter)
                        holder->beginTransReadersOut();
                };
                send(s.send);
                m_atAck = nullptr;
                if (holder && holder->transactionDepth() > 0)
                    holder->rollback();
                holder.reset();
                // The notes that waited are written when the window goes.
                if (!closeEditor() || (readded && !pickSite(m_current)))
                    return false;
            }
            break;
        case Kind::HeldDuring:
            if (current) {
                if (s.holdProfile)
                    m_unnotedAck = s.ack;
                std::optional<db::Database> holder;
                m_atAck = [&](int ack) {
                    if (!holder && ack == s.ack) {
                        holder = db::Database::open(m_program.path(s.holdProfile ? siteProfile(m_current) : kSiteConfig));
                        holder->beginTransReadersOut();
                    }
                };
                send(s.send);
                m_atAck = nullptr;
                if (holder)
                    holder->rollback();
                holder.reset();
                // The notes that waited are written when the window goes.
                if (!closeEditor())
                    return false;
            }
            break;
        case Kind::KillDuring:
            if (current) {
                m_killAck = s.ack;
                m_atAck = [&](int ack) {
                    if (!m_killed && ack == s.ack) {
                        snapshot();
                        m_killed = true;
                    }
                };
                send(s.send);
                m_atAck = nullptr;
                if (m_killed && !restartFromSnapshot())
                    return false;
                m_killed = false;
            }
            break;
        }
        return true;
    }

    bool compare()
    {
        if (!m_model.divergences.isEmpty())
            return false;
        const ConfigStore::Memory memory = store().memory();
        for (int unit = 1; unit <= kSites; ++unit) {
            const ConfigStore::Tables tables = memory.value(unit);
            const auto department = tables.value(ConfigStore::Department);
            for (const QString &key : kKeys) {
                const QString k = QString::number(key.toInt());
                const auto it = m_model.holds[unit].find(key);
                const bool modelHas = it != m_model.holds[unit].end();
                if (modelHas != department.contains(k)) {
                    m_why += QStringLiteral(" unit %1 %2 department %3").arg(unit).arg(modelHas ? "lacks" : "holds", key);
                    return false;
                }
                if (!modelHas)
                    continue;
                const Values held = {department.value(k).value(QStringLiteral("Department Totalizer")),
                                     department.value(k).value(QStringLiteral("Allocation"))};
                if (held != it->second) {
                    m_why += QStringLiteral(" unit %1 holds %2 of %3, the model %4")
                                 .arg(unit)
                                 .arg(describe(held), key, describe(it->second));
                    return false;
                }
            }
        }
        return true;
    }
};

// Steps per seed in the suite, and the seeds and steps asked for by hand.
constexpr int kSuiteSteps = 250;
struct Plan {
    unsigned first = 1;
    unsigned count = 0;
    int steps = kSuiteSteps;
};
Plan plan()
{
    Plan p;
    if (const QByteArray seeds = qgetenv("ZEK_LEDGER_SEEDS"); !seeds.isEmpty()) {
        const QList<QByteArray> parts = seeds.split(':');
        if (parts.size() == 2) {
            p.first = parts[0].toUInt();
            p.count = parts[1].toUInt();
        } else {
            p.count = seeds.toUInt();
        }
    }
    if (const QByteArray steps = qgetenv("ZEK_LEDGER_STEPS"); !steps.isEmpty())
        p.steps = steps.toInt();
    return p;
}

// Runs a sequence on a program of its own: the failing step's index, or -1.
int diverges(const std::vector<Step> &steps, QString *why = nullptr)
{
    World world(steps);
    const int at = world.run();
    if (why)
        *why = world.why();
    return at;
}

// The shortest sequence found that still diverges: runs of steps dropped,
// long runs first, while it does (a bounded number of tries).
std::vector<Step> shortest(std::vector<Step> steps)
{
    int tries = 0;
    for (size_t run = std::max<size_t>(1, steps.size() / 2); tries < 60;) {
        bool dropped = false;
        for (size_t from = 0; from + 1 < steps.size() && tries < 60;) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + qsizetype(from),
                        fewer.begin() + qsizetype(std::min(from + run, steps.size() - 1)));
            ++tries;
            const int at = diverges(fewer);
            if (at >= 0) {
                fewer.resize(size_t(at) + 1);
                steps = fewer;
                dropped = true;
            } else {
                from += run;
            }
        }
        if (!dropped) {
            if (run == 1)
                break;
            run /= 2;
        }
    }
    return steps;
}

// ---- fixed sequences: the cases reviews confirmed

Step at(Kind kind, int site = 1, int profile = 0)
{
    Step s;
    s.kind = kind;
    s.site = site;
    s.profile = profile;
    s.key = 1;
    return s;
}
// Another seat acts at the first acknowledgement of the send (0 F5, 2 F8),
// then holds siteconfig.mdb until the send is over.
Step during(int send, bool reAdd)
{
    Step s = at(Kind::MoveDuring, 1, 1);
    s.send = send;
    s.reAdd = reAdd;
    s.holdAfter = true;
    return s;
}

// Another program holds siteconfig.mdb from the first acknowledgement of the send on.
Step held(int send)
{
    Step s = at(Kind::HeldDuring);
    s.send = send;
    return s;
}

struct FixedCase {
    const char *name;
    std::vector<Step> steps;
};
std::ostream &operator<<(std::ostream &os, const FixedCase &c) { return os << c.name; }

class LedgerCaseTest : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(LedgerCaseTest, EveryUnitIsAsTheRuleSays)
{
    const int busy = db::setBusyTimeout(20);
    QString why;
    const int at = diverges(GetParam().steps, &why);
    EXPECT_LT(at, 0) << "diverged at step " << at << " of " << text(GetParam().steps) << ": " << why.toStdString();
    db::setBusyTimeout(busy);
}

// Sites 1 and 2 start on Profile0.mdb, site 3 on Profile1.mdb (a copy);
// Profile2.mdb is a copy of the earlier layout. Both departments flagged.
INSTANTIATE_TEST_SUITE_P(
    Reviewed, LedgerCaseTest,
    ::testing::Values(
        // Site 1 alone on Profile0 takes the values (the flags clear); site 2
        // is deleted and added again on Profile0: its new unit gets them.
        FixedCase{"NewSiteOnTheProfileF5",
                  {at(Kind::Move, 2, 1), at(Kind::Pick, 1), at(Kind::SendRecord), at(Kind::ReAdd, 2), at(Kind::Pick, 2),
                   at(Kind::SendRecord)}},
        FixedCase{"NewSiteOnTheProfileF7",
                  {at(Kind::Move, 2, 1), at(Kind::Pick, 1), at(Kind::SendRecord), at(Kind::ReAdd, 2), at(Kind::Pick, 2),
                   at(Kind::SendAll)}},
        // Add, Delete, Add of 012 in the Update list of site 1, alone on its
        // profile: the last Add sends the values.
        FixedCase{"AddDeleteAdd", {at(Kind::Move, 2, 1), at(Kind::Pick, 1), at(Kind::Flag), at(Kind::DeleteAdd)}},
        // The unit is emptied; a download lists nothing; F5 sends the values.
        FixedCase{"EmptiedUnitDownloaded",
                  {at(Kind::Pick, 1), at(Kind::SendRecord), at(Kind::Replaced), at(Kind::SendRecord)}},
        // Off Profile0 onto the earlier layout, values taken there, and back.
        FixedCase{"AwayToTheEarlierLayoutAndBack",
                  {at(Kind::Move, 2, 1), at(Kind::Pick, 1), at(Kind::SendRecord), at(Kind::Move, 1, 2), at(Kind::Flag),
                   at(Kind::SendRecord), at(Kind::Move, 1, 0), at(Kind::SendRecord)}},
        // Onto the earlier layout, whose flags are clear over other values.
        FixedCase{"OntoTheEarlierLayout",
                  {at(Kind::Move, 3, 2), at(Kind::Pick, 3), at(Kind::Flag), at(Kind::SendRecord), at(Kind::Pick, 1),
                   at(Kind::SendRecord), at(Kind::Move, 1, 2), at(Kind::SendRecord)}},
        // Away to a profile whose flags are clear over other values, and
        // back: the unit still holds what it took here.
        FixedCase{"AwayOverAClearFlagAndBack",
                  {at(Kind::Move, 3, 2), at(Kind::Pick, 3), at(Kind::Flag), at(Kind::SendRecord), at(Kind::Pick, 1),
                   at(Kind::SendRecord), at(Kind::Move, 1, 2), at(Kind::Move, 1, 0), at(Kind::SendRecord)}},
        // A Delete the unit took while another program held the site list.
        FixedCase{"DeleteTakenWhileTheListHeld",
                  {at(Kind::DeleteAdd), at(Kind::Pick, 2), held(2), at(Kind::SendRecord)}},
        // Moved to Profile1 (a copy) by another seat that then holds the
        // site list while the unit acknowledges: F5 there sends "-".
        FixedCase{"TakenWhileMovedAndTheListHeldF5", {at(Kind::Pick, 1), during(0, false), at(Kind::SendRecord)}},
        FixedCase{"TakenWhileMovedAndTheListHeldF8",
                  {at(Kind::Pick, 1), at(Kind::Save), during(2, false), at(Kind::SendRecord)}},
        // Deleted and added again instead: the new unit gets the values.
        FixedCase{"TakenWhileAddedAgainAndTheListHeld", {at(Kind::Pick, 1), during(0, true), at(Kind::SendRecord)}}),
    [](const ::testing::TestParamInfo<FixedCase> &info) { return std::string(info.param.name); });

// Site 1, alone on Profile0.mdb, took Department 012's values (their flags
// cleared). In the Sites window the operator adds site 2 (File > Add New
// Site puts it on Profile0.mdb) and makes it Direct on port 2, selects it
// and sends the department: the new unit gets the values.
TEST(LedgerSitesWindowTest, ASiteAddedOnTheProfileGetsWhatTheEarlierSitesTook)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    program.memoryLine()->onOpen([&](int port) { program.store().useUnit(port); });
    addDepartment(program, kKeys[1]);
    program.open(kSiteConfig).execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = 'Direct', \"Comm Port\" = '1'"));
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_TRUE(program.closeBox(frmConfig::instance()));
    ASSERT_EQ(program.open(kProfiles[0])
                  .queryValue(QStringLiteral("SELECT \"Dept Totalizer Transmit\" FROM \"Department\""))
                  .toBool(),
              false)
        << "site 1 alone took the values";

    addDepotSite2(program, [&](frmSiteConfiguration &w) {
        program.clickItem(w.List1, QStringLiteral("2,"));
        program.pick(w.cmbConnectionType, QStringLiteral("Direct"));
        program.click(w.radSerial[2]);
        program.click(w.cmdSave);
    });
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        program.clickItem(w.List1, QStringLiteral("Depot"));
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    EXPECT_EQ(program.store().unitInUse(), 2);
    EXPECT_EQ(program.store().wire(ConfigStore::Department, QStringLiteral("12"), QStringLiteral("Department Totalizer")),
              QStringLiteral("0000012345.6"))
        << payloads(program.unit(), MessageType::DepartmentRecord).join(u'|').toStdString() << "; "
        << program.boxes().join(u'|').toStdString();
}

// Department 012 flagged on Profile0.mdb, site 1 noted without a value (as
// the earlier layout's notes are), site 2 still to get the values. The
// operator types a new totalizer and saves; the program is killed at the
// first write to Profile0.mdb after the save's first commit (if one comes).
// Started again, F5 to site 1 sends the new totalizer: its unit holds the
// one before.
TEST(LedgerSaveTest, ASaveKilledAfterItsFirstCommitLeavesTheNotesWithTheRecord)
{
    testsupport::installKillingVfs(/*skipSyncs=*/true);
    testsupport::killAtFileOperation(0);
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, kKeys[1]);
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                "\"Connection Type\", \"Comm Port\") VALUES ('2', 'Depot', 'Profile0.mdb', 'Direct', '1')"));
    for (const char *flag : {"Dept Totalizer Transmit", "Department Allocation Transmit"})
        program.open(kProfiles[0])
            .execute(QStringLiteral("INSERT INTO \"Transmitted Values\" (\"Table\", \"Key Field\", \"Transmit Flag\", "
                                    "\"Site Number\") VALUES ('Department', '012', ?, '1')"),
                     {QString::fromLatin1(flag)});
    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(QStringLiteral("mebDeptNumber")), kKeys[1]);
    ASSERT_TRUE(program.click(editor->cmdEdit));
    editor->setText(QStringLiteral("mebDeptTotalizer"), QStringLiteral("0000022222.2"));

    ASSERT_TRUE(saveKilledAfterFirstCommit(program, editor));
    ASSERT_EQ(program.open(kProfiles[0])
                  .queryValue(QStringLiteral("SELECT \"Department Totalizer\" FROM \"Department\""))
                  .toString(),
              QStringLiteral("0000022222.2"))
        << "the record was committed";

    ASSERT_TRUE(program.restart());
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        program.clickItem(w.List1, QStringLiteral("Default"));
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    const QStringList sent = payloads(program.unit(), MessageType::DepartmentRecord);
    ASSERT_FALSE(sent.isEmpty()) << program.boxes().join(u'|').toStdString();
    EXPECT_TRUE(sent.last().startsWith(QStringLiteral("012,0000022222.2,"))) << sent.last().toStdString();
}

// One seed's sequence: on a divergence the seed, the step, and the shortest
// sequence found that still diverges.
void expectNoDivergence(unsigned seed, int count)
{
    const std::vector<Step> steps = generate(seed, count);
    QString why;
    const int at = diverges(steps, &why);
    if (at < 0)
        return;
    std::fprintf(stderr, "seed %u diverged at step %d: %s\n", seed, at, why.toLocal8Bit().constData());
    const std::vector<Step> least = shortest(std::vector<Step>(steps.begin(), steps.begin() + at + 1));
    QString leastWhy;
    diverges(least, &leastWhy);
    ADD_FAILURE() << "seed " << seed << " diverged at step " << at << ": " << why.toStdString()
                  << "\nshortest sequence found: " << text(least) << "\n  " << leastWhy.toStdString();
}

class LedgerSeedTest : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(LedgerSeedTest, RandomSequenceKeepsEveryUnitAsTheRuleSays)
{
    const int busy = db::setBusyTimeout(20);
    expectNoDivergence(GetParam(), kSuiteSteps);
    db::setBusyTimeout(busy);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LedgerSeedTest, ::testing::Range(1u, 9u));

// By hand: ZEK_LEDGER_SEEDS and ZEK_LEDGER_STEPS, or ZEK_LEDGER_SEQUENCE.
TEST(LedgerModelTest, AsAskedByHand)
{
    const QString written = qEnvironmentVariable("ZEK_LEDGER_SEQUENCE");
    const Plan p = plan();
    if (written.isEmpty() && p.count == 0)
        GTEST_SKIP() << "set ZEK_LEDGER_SEEDS or ZEK_LEDGER_SEQUENCE";
    const int busy = db::setBusyTimeout(20);
    if (!written.isEmpty()) {
        QString why;
        const int at = diverges(parse(written), &why);
        EXPECT_LT(at, 0) << "diverged at step " << at << ": " << why.toStdString();
    }
    for (unsigned seed = p.first; seed < p.first + p.count && !HasFailure(); ++seed)
        expectNoDivergence(seed, p.steps);
    db::setBusyTimeout(busy);
}

} // namespace
