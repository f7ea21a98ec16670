#include "config/changes/UpdateList.h"

#include "config/transfer/RecordLayouts.h"
#include "platform/vb/Runtime.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "templates/Templates.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace config {

namespace {

// What a LedgerRun keeps while it lasts.
struct RunState {
    int depth = 0;
    std::map<QString, db::Database> files;   // by path
    QHash<QString, bool> sameProfileFile;    // by the two names, as UsesProfile read the folder
};
RunState &runState()
{
    static RunState state;
    return state;
}

// Whether two names of the folder name one file (a link under another name);
// read once per pair in a run.
bool sameProfileFile(const QString &a, const QString &b)
{
    if (!files::isBareFileName(a) || !files::isBareFileName(b))
        return false;
    RunState &run = runState();
    const QString pair = a + QLatin1Char('\n') + b;
    if (run.depth > 0) {
        if (const auto it = run.sameProfileFile.constFind(pair); it != run.sameProfileFile.cend())
            return *it;
    }
    const bool same = files::sameFile(files::programPath(a), files::programPath(b));
    if (run.depth > 0)
        run.sameProfileFile.insert(pair, same);
    return same;
}

} // namespace

bool NamesProfileFile(const QString &rowProfile, const QString &profile)
{
    const QString row = vb::Trim(rowProfile);
    const QString mine = vb::Trim(profile);
    return row == mine || sameProfileFile(row, mine);
}

bool UsesProfile(const QString &rowProfile, const QString &profile)
{
    const QString row = vb::Trim(rowProfile);
    const QString mine = vb::Trim(profile);
    return vb::UCase(row) == vb::UCase(mine) || sameProfileFile(row, mine);
}

QStringList ProfileSiteNumbers(const std::vector<SiteRow> &sites, const QString &profile)
{
    QStringList numbers;
    for (const SiteRow &row : sites)
        if (UsesProfile(row.profile, profile))
            numbers << vb::Trim(row.number);
    return numbers;
}

QStringList ChangeSites(int kind)
{
    if (!IsProfileKind(kind))
        return {SiteNumber};
    db::Database siteconfig = OpenSiteConfig();
    return ProfileSiteNumbers(ReadSites(siteconfig), ProfileDbName);
}

QString TableFilePath(int kind)
{
    return dataFilePath(IsProfileKind(kind) ? ProfileDbName : SiteDbName);
}

void AttachSiteConfig(db::Database &d)
{
    d.attach(files::programPath(kSiteConfigDb), kSiteConfigAlias);
}

void AppendUpdateRows(db::Database &d, const QString &word, const QString &key, const QString &action,
                      const QStringList &sites)
{
    const QString sql = QStringLiteral("INSERT INTO %1.\"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                       "VALUES (?, ?, ?, ?)")
                            .arg(db::quoteIdentifier(kSiteConfigAlias));
    for (const QString &site : sites)
        d.execute(sql, {word, key, action, site});
}

namespace {

// SQL's names of UsesProfile and NamesProfileFile on a connection that
// openWithSites made.
const QString kUsesProfileFunction = QStringLiteral("zek_uses_profile");
const QString kNamesProfileFileFunction = QStringLiteral("zek_names_profile_file");

// A connection of a table kind's file; a profile's with siteconfig.mdb
// attached, so that which sites are on the profile is read in the statement
// or transaction that acts on it: another seat may move a site onto or off
// the profile at any moment, also during a run.
db::Database openWithSites(int kind, const QString &path)
{
    db::Database d = db::Database::open(path);
    if (IsProfileKind(kind)) {
        AttachSiteConfig(d);
        d.createFunction(kUsesProfileFunction, 2, [](const QVariantList &args) -> QVariant {
            return UsesProfile(args.value(0).toString(), args.value(1).toString());
        });
        d.createFunction(kNamesProfileFileFunction, 2, [](const QVariantList &args) -> QVariant {
            return NamesProfileFile(args.value(0).toString(), args.value(1).toString());
        });
    }
    return d;
}

// The trimmed numbers (column s) of the sites that the attached siteconfig.mdb
// puts on the profile bound as ?<profile>, but for the site bound as ?<except>
// when given.
QString profileSitesSql(int profile, std::optional<int> except = std::nullopt)
{
    QString sql = QStringLiteral("SELECT trim(x.\"Site Number\", ' ') AS s FROM %1.%2 AS x WHERE %3(x.\"Profile\", ?%4)")
                      .arg(db::quoteIdentifier(kSiteConfigAlias), db::quoteIdentifier(kSitesTable),
                           kUsesProfileFunction)
                      .arg(profile);
    if (except)
        sql += QStringLiteral(" AND trim(x.\"Site Number\", ' ') <> ?%1").arg(*except);
    return sql;
}

// SQL true while the attached siteconfig.mdb's row of the current site (as
// CurrentSiteRowAmong picks it), whose number is bound as ?<site>, names the
// file of the profile bound as ?<profile>; the row's id goes to `params`.
QString currentSiteStillOnSql(int profile, int site, QVariantList &params)
{
    QString row;
    if (CurrentSiteRow != 0) {
        row = QStringLiteral("h.rowid = ?%1 AND ").arg(params.size() + 1);
        params << CurrentSiteRow;
    }
    return QStringLiteral("EXISTS (SELECT 1 FROM %1.%2 AS h WHERE %3trim(h.\"Site Number\", ' ') = ?%4 AND "
                          "%5(h.\"Profile\", ?%6))")
        .arg(db::quoteIdentifier(kSiteConfigAlias), db::quoteIdentifier(kSitesTable), row)
        .arg(site)
        .arg(kNamesProfileFileFunction)
        .arg(profile);
}

// The sites of the current profile (besides the current one unless asked):
// read on `d` when openWithSites made it (inside the caller's transaction),
// else from siteconfig.mdb.
QStringList profileSites(db::Database &d, bool sitesOnD, bool withCurrent = false)
{
    const QString site = vb::Trim(SiteNumber);
    if (!sitesOnD) {
        QStringList sites = ChangeSites(int(ConfigTable::Card));
        if (!withCurrent)
            sites.removeAll(site);
        return sites;
    }
    QStringList sites;
    d.readForward(profileSitesSql(1, withCurrent ? std::nullopt : std::optional<int>(2)),
                  withCurrent ? QVariantList{ProfileDbName} : QVariantList{ProfileDbName, site},
                  [&sites](const QVariantList &row) {
                      sites << row.value(0).toString();
                      return true;
                  });
    return sites;
}

// The file of a table kind (openWithSites): the run's connection, or one
// opened into `own`.
db::Database &ledgerFile(int kind, db::Database &own)
{
    const QString path = TableFilePath(kind);
    RunState &run = runState();
    if (run.depth == 0) {
        own = openWithSites(kind, path);
        return own;
    }
    auto it = run.files.find(path);
    if (it == run.files.end())
        it = run.files.emplace(path, openWithSites(kind, path)).first;
    return it->second;
}

// A transaction of a connection that openWithSites made: the table's file is
// taken for writing, siteconfig.mdb only read.
template <typename Work> void inLedgerTransaction(db::Database &d, bool sitesOnD, Work &&work)
{
    if (sitesOnD)
        db::inTransaction(d, QStringList{QStringLiteral("main")}, work);
    else
        db::inTransaction(d, work);
}

// Every row of the Sites table of the attached siteconfig.mdb (number,
// profile and row alone), in the table's order.
std::vector<SiteRow> attachedSites(db::Database &d)
{
    std::vector<SiteRow> rows;
    d.readForward(QStringLiteral("SELECT rowid, \"Site Number\", \"Profile\" FROM %1.%2 ORDER BY rowid")
                      .arg(db::quoteIdentifier(kSiteConfigAlias), db::quoteIdentifier(kSitesTable)),
                  {}, [&rows](const QVariantList &r) {
                      SiteRow row;
                      row.row = r.value(0).toLongLong();
                      row.number = r.value(1).toString();
                      row.profile = r.value(2).toString();
                      rows.push_back(std::move(row));
                      return true;
                  });
    return rows;
}

// The other sites of the profile `name` among `rows`.
QStringList othersOn(const std::vector<SiteRow> &rows, const QString &name)
{
    QStringList others = ProfileSiteNumbers(rows, name);
    others.removeAll(vb::Trim(SiteNumber));
    return others;
}

// Reads the attached siteconfig.mdb's Sites table in the caller's
// transaction: while the current site's row names the profile's file, the
// other sites of the profile go to `others`; else where the row went.
std::optional<SiteLeftTheProfile> othersWhileOnTheProfile(db::Database &d, QStringList &others)
{
    const std::vector<SiteRow> rows = attachedSites(d);
    const std::optional<SiteRow> row = CurrentSiteRowAmong(rows);
    if (!row || !NamesProfileFile(row->profile, ProfileDbName))
        return SiteLeftTheProfile(row ? std::optional<QString>(row->profile) : std::nullopt);
    others = othersOn(rows, ProfileDbName);
    return std::nullopt;
}

// The notes of one flag of one record; words compare exactly, keys and site
// numbers without their blanks.
const QString kNotesOf = QStringLiteral("\"Table\" = ? COLLATE BINARY AND trim(\"Key Field\", ' ') = trim(?, ' ') AND "
                                        "\"Transmit Flag\" = ?");
// ... that hold the value whose text is bound next, or no value of their own.
const QString kHoldingValue =
    QStringLiteral("(\"Transmitted Value\" IS NULL OR \"Transmitted Value\" = ? COLLATE BINARY)");

// Whether the notes of the file on the connection under `schema` keep their
// values: a file of the layout before holds the table without that field
// until verify adds it, and its notes still count, as notes of the value the
// record holds.
bool notesKeepValues(db::Database &d, const QString &schema = QStringLiteral("main"))
{
    try {
        d.readForward(QStringLiteral("SELECT %1 FROM %2.%3 LIMIT 0")
                          .arg(db::quoteIdentifier(kTransmittedValue), db::quoteIdentifier(schema),
                               db::quoteIdentifier(kTransmittedValues)),
                      {}, [](const QVariantList &) { return false; });
        return true;
    } catch (const db::Error &e) {
        if (e.number() != db::ErrItemNotFound)
            throw;
        return false;
    }
}

// Adds one note to `notes` (the table's quoted name): with the value it
// stands for, or none in a file whose notes keep no values.
void insertNote(db::Database &d, const QString &notes, const QString &word, const QString &key, const QString &flag,
                const QString &site, const std::optional<QString> &value)
{
    if (value)
        d.execute(QStringLiteral("INSERT INTO %1 (\"Table\", \"Key Field\", \"Transmit Flag\", \"Site Number\", "
                                 "\"Transmitted Value\") VALUES (?, ?, ?, ?, ?)")
                      .arg(notes),
                  {word, key, flag, site, *value});
    else
        d.execute(QStringLiteral("INSERT INTO %1 (\"Table\", \"Key Field\", \"Transmit Flag\", \"Site Number\") "
                                 "VALUES (?, ?, ?, ?)")
                      .arg(notes),
                  {word, key, flag, site});
}

// The cost of an acknowledgement while other sites of the profile are still
// to get its values: one statement, its own transaction, notes that this
// site's unit holds each of `values` of the record whose key is `key`, each
// note in place of the one the site had. It writes nothing when every other
// site has had one of the values (the caller then settles the record).
// Returns whether it wrote. withValues: the file's notes keep their values.
// The other sites are `others`, or without them those the attached
// siteconfig.mdb puts on the current profile as the statement runs; it then
// writes nothing either once the current site's row is no longer on the
// profile (the caller finds where it went).
bool noteHeldUnlessEveryOtherHad(db::Database &d, bool withValues, const QString &word, const QString &key,
                                 const OneShotValues &values, const QString &site,
                                 const std::optional<QStringList> &others)
{
    // ?1 the word, ?2 the key, ?3 this site; then each value's flag and
    // text, then the other sites (or the profile).
    QVariantList params{word, vb::Trim(key), site};
    QStringList valueRows;
    for (const OneShotValue &v : values) {
        valueRows << QStringLiteral("SELECT ?%1 AS f, ?%2 AS v").arg(params.size() + 1).arg(params.size() + 2);
        params << v.flag << v.text;
    }
    QStringList siteRows;
    QString stillHere;
    if (others) {
        for (const QString &other : *others) {
            siteRows << QStringLiteral("SELECT ?%1 AS s").arg(params.size() + 1);
            params << other;
        }
    } else {
        const int profile = int(params.size() + 1);
        siteRows << profileSitesSql(profile, 3);
        params << ProfileDbName;
        stillHere = currentSiteStillOnSql(profile, 3, params) + QStringLiteral(" AND ");
    }
    const QString notes = db::quoteIdentifier(kTransmittedValues);
    const QString sent = QLatin1Char('(') + valueRows.join(QStringLiteral(" UNION ALL ")) + QLatin1Char(')');
    const auto noteOf = [](const char *n, const char *w) {
        return QStringLiteral("%1.\"Table\" = ?1 COLLATE BINARY AND trim(%1.\"Key Field\", ' ') = ?2 AND "
                              "%1.\"Transmit Flag\" = %2.f")
            .arg(QLatin1String(n), QLatin1String(w));
    };
    const QString holding =
        withValues ? QStringLiteral(" AND (m.\"Transmitted Value\" IS NULL OR m.\"Transmitted Value\" = a.v COLLATE BINARY)")
                   : QString();
    const QString sql =
        QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, \"Table\", \"Key Field\", \"Transmit Flag\", \"Site Number\"%2) "
                       "SELECT (SELECT n.rowid FROM %1 AS n WHERE %3 AND trim(n.\"Site Number\", ' ') = ?3), "
                       "?1, ?2, w.f, ?3%4 FROM %5 AS w "
                       "WHERE %9NOT EXISTS (SELECT 1 FROM %5 AS a WHERE NOT EXISTS (SELECT 1 FROM (%6) AS o "
                       "WHERE NOT EXISTS (SELECT 1 FROM %1 AS m WHERE %7 AND trim(m.\"Site Number\", ' ') = o.s%8)))")
            .arg(notes, withValues ? QStringLiteral(", \"Transmitted Value\"") : QString(), noteOf("n", "w"),
                 withValues ? QStringLiteral(", w.v") : QString(), sent, siteRows.join(QStringLiteral(" UNION ALL ")),
                 noteOf("m", "a"), holding, stillHere);
    return d.execute(sql, params) > 0;
}

} // namespace

namespace {

// Sets these flags of the record whose key is `key` (the one System
// Configuration row whatever its key; every record without a key) in one
// bound UPDATE of those columns.
void setRecordFlags(db::Database &d, int kind, const std::optional<QString> &key, const QStringList &flags, bool value,
                    const QString &schema = QStringLiteral("main"))
{
    const TabSpec &t = configTab(kind);
    QStringList sets;
    QVariantList params;
    for (const QString &flag : flags) {
        sets << db::quoteIdentifier(flag) + QStringLiteral(" = ?");
        params << value;
    }
    QString sql = QStringLiteral("UPDATE %1.%2 SET %3")
                      .arg(db::quoteIdentifier(schema), db::quoteIdentifier(t.table), sets.join(QStringLiteral(", ")));
    if (key && kind != int(ConfigTable::SConfig)) {
        sql += QStringLiteral(" WHERE trim(%1, ' ') = trim(?, ' ')").arg(db::quoteIdentifier(t.keyField));
        params << *key;
    }
    d.execute(sql, params);
}

} // namespace

QStringList FlagsHadHere(int kind, const QString &key, const OneShotValues &values)
{
    if (!IsProfileKind(kind))
        return {};
    // A note still waiting is what its unit holds: nothing is read before it.
    FlushPendingNotes();
    db::Database own;
    db::Database &d = ledgerFile(kind, own);
    const auto left = [&] {
        const std::optional<SiteRow> row = CurrentSiteRowAmong(attachedSites(d));
        return SiteLeftTheProfile(row ? std::optional<QString>(row->profile) : std::nullopt);
    };
    if (values.isEmpty() || !d.hasTable(kTransmittedValues)) {
        // No note to read, but a "-" still says the unit holds the value:
        // only while the site's row names this profile.
        QVariantList params{vb::Trim(SiteNumber), ProfileDbName};
        bool stillHere = false;
        d.readForward(QStringLiteral("SELECT ") + currentSiteStillOnSql(2, 1, params), params,
                      [&](const QVariantList &row) {
                          stillHere = row.value(0).toLongLong() != 0;
                          return false;
                      });
        if (!stillHere)
            throw left();
        return {};
    }
    const bool withValues = notesKeepValues(d);
    QStringList had;
    const QString site = vb::Trim(SiteNumber);
    for (const OneShotValue &v : values) {
        QVariantList params{configTab(kind).updateWord, key, v.flag, site};
        if (withValues)
            params << v.text;
        params << ProfileDbName;
        const int profile = int(params.size());
        // The note and the site's row in one statement: a move of the site to
        // another profile takes its notes away in the commit that changes its
        // row, so a note missing here may only mean the site left.
        const QString here = currentSiteStillOnSql(profile, 4, params);
        const QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 AND trim(\"Site Number\", ' ') = ?%3), %4")
                                .arg(db::quoteIdentifier(kTransmittedValues), kNotesOf,
                                     withValues ? QStringLiteral(" AND ") + kHoldingValue : QString(), here);
        bool noted = false;
        bool stillHere = false;
        d.readForward(sql, params, [&](const QVariantList &row) {
            noted = row.value(0).toLongLong() != 0;
            stillHere = row.value(1).toLongLong() != 0;
            return false;
        });
        if (!stillHere)
            throw left();
        if (noted)
            had << v.flag;
    }
    return had;
}

namespace {

// This site's note of a flag of the record whose key is `key`, in place of
// the one it had: its unit holds `v`.
void noteSiteHolds(db::Database &d, const QString &word, const QString &key, const OneShotValue &v,
                   const QString &site, bool withValues)
{
    const QString notes = db::quoteIdentifier(kTransmittedValues);
    d.execute(QStringLiteral("DELETE FROM %1 WHERE %2 AND trim(\"Site Number\", ' ') = ?").arg(notes, kNotesOf),
              {word, key, v.flag, site});
    insertNote(d, notes, word, vb::Trim(key), v.flag, site, withValues ? std::optional<QString>(v.text) : std::nullopt);
}

// NoteUnitHolds; sitesOnD: openWithSites made `d`.
void noteUnitHolds(db::Database &d, int kind, const QString &key, const OneShotValues &values, bool sitesOnD)
{
    const TabSpec &t = configTab(kind);
    if (values.isEmpty() || t.table.isEmpty())
        return;
    const bool profile = IsProfileKind(kind);
    const QString site = vb::Trim(SiteNumber);
    if (profile && sitesOnD) {
        // The sites are read by the statement itself.
        if (d.hasTable(kTransmittedValues)
            && noteHeldUnlessEveryOtherHad(d, notesKeepValues(d), t.updateWord, key, values, site, std::nullopt))
            return;
    } else if (profile) {
        const QStringList others = profileSites(d, false);
        if (!others.isEmpty())
            KeepNotes(d);
        if (!others.isEmpty()
            && noteHeldUnlessEveryOtherHad(d, notesKeepValues(d), t.updateWord, key, values, site, others))
            return;
    }
    // Some value every other site has had too: its flag clears and its notes
    // go, the facts read again in the transaction that acts on them.
    const QString notes = db::quoteIdentifier(kTransmittedValues);
    std::optional<SiteLeftTheProfile> left;
    inLedgerTransaction(d, profile && sitesOnD, [&] {
        QStringList others;
        if (profile && sitesOnD) {
            // Read with the site's own row: the statement above also wrote
            // nothing if another seat moved the site off this profile.
            if ((left = othersWhileOnTheProfile(d, others)))
                return;
        } else if (profile) {
            others = profileSites(d, false);
        }
        if (!others.isEmpty())
            KeepNotes(d);
        const bool withValues = !others.isEmpty() && notesKeepValues(d);
        QStringList done;   // every site now on the profile has had these
        for (const OneShotValue &v : values) {
            if (others.isEmpty()) {
                done << v.flag;
                continue;
            }
            QStringList had;
            QVariantList params{t.updateWord, key, v.flag};
            if (withValues)
                params << v.text;
            d.readForward(QStringLiteral("SELECT trim(\"Site Number\", ' ') FROM %1 WHERE %2%3")
                              .arg(notes, kNotesOf, withValues ? QStringLiteral(" AND ") + kHoldingValue : QString()),
                          params, [&had](const QVariantList &row) {
                              had << row.value(0).toString();
                              return true;
                          });
            bool all = true;
            for (const QString &other : others)
                all = all && had.contains(other);
            if (all) {
                done << v.flag;
                continue;
            }
            noteSiteHolds(d, t.updateWord, key, v, site, withValues);
        }
        if (done.isEmpty())
            return;
        setRecordFlags(d, kind, key, done, false);
        ForgetTransmittedValues(d, kind, key, done);
    });
    if (left)
        throw *left;
}

std::optional<QString> noteWhereTheSiteIsNow(int kind, const QString &key, const OneShotValues &values,
                                             QString profile);
using WorkWhereNow = std::function<void(db::Database &d, const std::vector<SiteRow> &rows, const QString &name)>;
std::optional<QString> inFileWhereTheSiteIsNow(int kind, QString profile, const WorkWhereNow &work);

} // namespace

namespace {

void forgetUnitHolds(int kind, const QString &key);

// A take acknowledged while the site list (or the file) was held: the site,
// its row and files as they were then, and what its unit took.
struct PendingNote {
    int kind = 0;
    QString key;
    OneShotValues values;   // none: the unit holds nothing of the record
    QString siteNumber, siteDb, profile;
    db::Bookmark row = 0;
};
std::vector<PendingNote> &pendingNotes()
{
    static std::vector<PendingNote> notes;
    return notes;
}

// The site of a pending note is the current one while it is written.
class AsSiteOf
{
public:
    explicit AsSiteOf(const PendingNote &n)
        : m_number(std::exchange(SiteNumber, n.siteNumber)), m_db(std::exchange(SiteDbName, n.siteDb)),
          m_profile(std::exchange(ProfileDbName, n.profile)), m_row(std::exchange(CurrentSiteRow, n.row))
    {
    }
    ~AsSiteOf()
    {
        SiteNumber = m_number;
        SiteDbName = m_db;
        ProfileDbName = m_profile;
        CurrentSiteRow = m_row;
    }
    AsSiteOf(const AsSiteOf &) = delete;
    AsSiteOf &operator=(const AsSiteOf &) = delete;

private:
    QString m_number, m_db, m_profile;
    db::Bookmark m_row;
};

// Whether siteconfig.mdb's Sites table can be read now.
bool siteListReadable()
{
    try {
        OpenSiteConfig().readForward(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(db::quoteIdentifier(kSitesTable)), {},
                                     [](const QVariantList &) { return false; });
        return true;
    } catch (const db::Error &e) {
        if (e.number() != db::ErrLocked)
            throw;
        return false;
    }
}

// What the current site's unit took, noted where its row names.
void noteTaken(int kind, const QString &key, const OneShotValues &values)
{
    try {
        db::Database own;
        noteUnitHolds(ledgerFile(kind, own), kind, key, values, true);
    } catch (const SiteLeftTheProfile &left) {
        if (!left.profile)
            throw;
        throw SiteLeftTheProfile(noteWhereTheSiteIsNow(kind, key, values, *left.profile));
    }
}

} // namespace

bool NotesPending()
{
    return !pendingNotes().empty();
}

void DropPendingNotes()
{
    pendingNotes().clear();
}

void FlushPendingNotes()
{
    std::vector<PendingNote> &pending = pendingNotes();
    while (!pending.empty()) {
        const PendingNote &n = pending.front();
        try {
            AsSiteOf as(n);
            if (n.values.isEmpty())
                forgetUnitHolds(n.kind, n.key);
            else
                noteTaken(n.kind, n.key, n.values);
        } catch (const SiteLeftTheProfile &) {
            // Written where the site is now, or nowhere once its row went.
        }
        pending.erase(pending.begin());
    }
}

void ClearSentFlags(int kind, const QString &key, const OneShotValues &values)
{
    if (values.isEmpty() || configTab(kind).table.isEmpty())
        return;
    try {
        FlushPendingNotes();
        noteTaken(kind, key, values);
    } catch (const db::Error &e) {
        // The site list held by another program: the note waits for it here,
        // never written where the site's row was not read. The note's own
        // file held: the run stops, as for any note that cannot be written.
        if (e.number() != db::ErrLocked || !IsProfileKind(kind) || siteListReadable())
            throw;
        pendingNotes().push_back({kind, key, values, SiteNumber, SiteDbName, ProfileDbName, CurrentSiteRow});
    }
}

void NoteUnitHolds(db::Database &d, int kind, const QString &key, const OneShotValues &values)
{
    noteUnitHolds(d, kind, key, values, false);
}

void ForgetTransmittedValues(db::Database &d, int kind, const QString &key, const QStringList &flags)
{
    const TabSpec &t = configTab(kind);
    if (!IsProfileKind(kind) || t.transmitFlags.isEmpty() || !d.hasTable(kTransmittedValues))
        return;
    QString sql = QStringLiteral("DELETE FROM %1 WHERE \"Table\" = ? COLLATE BINARY")
                      .arg(db::quoteIdentifier(kTransmittedValues));
    QVariantList params{t.updateWord};
    if (!key.isEmpty()) {
        sql += QStringLiteral(" AND trim(\"Key Field\", ' ') = trim(?, ' ')");
        params << key;
    }
    if (!flags.isEmpty()) {
        QStringList marks;
        for (const QString &flag : flags) {
            marks << QStringLiteral("?");
            params << flag;
        }
        sql += QStringLiteral(" AND \"Transmit Flag\" IN (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    d.execute(sql, params);
}

void KeepValuesHad(db::Database &d, int kind, const QString &key, const OneShotValues &earlier)
{
    if (earlier.isEmpty() || !IsProfileKind(kind) || !d.hasTable(kTransmittedValues))
        return;
    if (!notesKeepValues(d)) {
        QStringList flags;
        for (const OneShotValue &v : earlier)
            flags << v.flag;
        ForgetTransmittedValues(d, kind, key, flags);
        return;
    }
    const QString sql = QStringLiteral("UPDATE %1 SET \"Transmitted Value\" = ? WHERE %2 AND \"Transmitted Value\" IS NULL")
                            .arg(db::quoteIdentifier(kTransmittedValues), kNotesOf);
    for (const OneShotValue &v : earlier)
        d.execute(sql, {v.text, configTab(kind).updateWord, key, v.flag});
}

namespace {

// The stored field a Transmit flag gates, and how its value goes on the wire.
const LayoutField *gatedField(int kind, const QString &flag)
{
    for (const RecordLayout *layout : {&FirstFrameLayout(ConfigTable(kind)), SecondFrameLayout(ConfigTable(kind))}) {
        if (!layout)
            continue;
        for (const LayoutField &f : layout->fields)
            if (!f.gate.isEmpty() && db::compareText(f.gate, flag) == 0)
                return &f;
    }
    return nullptr;
}

// The wire text of the field of the record whose key is `key` in the file
// attached as `schema`; no value when there is no such record.
std::optional<QString> recordValue(db::Database &d, const QString &schema, int kind, const QString &key,
                                   const LayoutField &field)
{
    const TabSpec &t = configTab(kind);
    std::optional<QString> out;
    d.readForward(QStringLiteral("SELECT %1 FROM %2.%3 WHERE trim(%4, ' ') = trim(?, ' ')")
                      .arg(db::quoteIdentifier(field.field), db::quoteIdentifier(schema), db::quoteIdentifier(t.table),
                           db::quoteIdentifier(t.keyField)),
                  {key}, [&](const QVariantList &row) {
                      out = EncodeValue(field.encoding, row.value(0));
                      return false;
                  });
    return out;
}

// Notes that every site of `sites` holds `had` under the flag of the record
// whose key is `key` (no value: in a file whose notes keep none, the one the
// record holds), in the file on the connection under `schema`.
void noteSitesHold(db::Database &d, const QString &schema, int kind, const QString &key, const QString &flag,
                   const QStringList &sites, const std::optional<QString> &had)
{
    const QString notes = db::quoteIdentifier(schema) + QLatin1Char('.') + db::quoteIdentifier(kTransmittedValues);
    for (const QString &site : sites)
        insertNote(d, notes, configTab(kind).updateWord, vb::Trim(key), flag, site, had);
}

// The flags of the record whose key is `key` that are clear.
QStringList clearFlagsOf(db::Database &d, int kind, const QString &key)
{
    const TabSpec &t = configTab(kind);
    QStringList columns;
    for (const QString &flag : t.transmitFlags)
        columns << db::quoteIdentifier(flag);
    QStringList clear;
    d.readForward(QStringLiteral("SELECT %1 FROM %2 WHERE trim(%3, ' ') = trim(?, ' ')")
                      .arg(columns.join(QStringLiteral(", ")), db::quoteIdentifier(t.table),
                           db::quoteIdentifier(t.keyField)),
                  {key}, [&](const QVariantList &row) {
                      for (int i = 0; i < int(t.transmitFlags.size()); ++i)
                          if (!row.value(i).toBool())
                              clear << t.transmitFlags.at(i);
                      return false;
                  });
    return clear;
}

// Per record of a table (in stored order), per flag that gates a field (by
// the layout's name of it), whether it is set and the wire text of the value
// it gates; looked up by the key without its blanks (the first record of a key).
struct TableFlags {
    struct Record {
        QString key;
        RecordOneShots flags;
    };
    std::vector<Record> records;
    QHash<QString, size_t> byKey;
    Record *find(const QString &key)
    {
        const auto it = byKey.constFind(vb::Trim(key));
        return it == byKey.cend() ? nullptr : &records[*it];
    }
};

// The table of a kind in the file on the connection under `schema`, read once.
TableFlags readTableFlags(db::Database &d, const QString &schema, int kind)
{
    const TabSpec &t = configTab(kind);
    std::vector<std::pair<QString, const LayoutField *>> gated;
    QStringList columns{db::quoteIdentifier(t.keyField)};
    for (const QString &flag : t.transmitFlags) {
        if (const LayoutField *field = gatedField(kind, flag)) {
            gated.emplace_back(field->gate, field);
            columns << db::quoteIdentifier(flag) << db::quoteIdentifier(field->field);
        }
    }
    TableFlags out;
    if (gated.empty())
        return out;
    d.readForward(QStringLiteral("SELECT %1 FROM %2.%3")
                      .arg(columns.join(QStringLiteral(", ")), db::quoteIdentifier(schema), db::quoteIdentifier(t.table)),
                  {}, [&](const QVariantList &row) {
                      TableFlags::Record record{row.value(0).toString(), {}};
                      for (size_t i = 0; i < gated.size(); ++i)
                          record.flags[gated[i].first] = {row.value(int(2 * i + 1)).toBool(),
                                                          EncodeValue(gated[i].second->encoding, row.value(int(2 * i + 2)))};
                      const QString trimmed = vb::Trim(record.key);
                      if (!out.byKey.contains(trimmed))   // a later twin leaves the first as it is
                          out.byKey.insert(trimmed, out.records.size());
                      out.records.push_back(std::move(record));
                      return true;
                  });
    return out;
}

// How a profile keeps that a site's unit holds `held` under a flag whose
// record there is `there` (none: the profile has no such record), the site
// being new to it (none of its notes there). withValues: the profile's notes
// keep their values.
enum class Kept {
    NoNote,             // the value goes to the unit
    Note,               // a note of `held`
    NoteWithoutValue,   // a note of the value the record holds, which is `held`
    ByTheClearFlag,     // every site holds the record's value, which is `held`
    FlagSetAgain,       // the clear flag's value goes to the unit; the other sites hold it
};
Kept keptThere(const OneShotState *there, const QString &held, bool withValues)
{
    if (there && !there->set)
        return there->text == held ? Kept::ByTheClearFlag : Kept::FlagSetAgain;
    if (withValues)
        return Kept::Note;
    return there && there->text == held ? Kept::NoteWithoutValue : Kept::NoNote;
}

} // namespace

namespace {

// The current site's unit holds nothing of the record whose key is `key`:
// on `d` (the table's file, main) in the caller's transaction; `others` the
// other sites of a profile.
void forgetHeld(db::Database &d, int kind, const QString &key, const QStringList &others)
{
    const TabSpec &t = configTab(kind);
    if (!IsProfileKind(kind)) {
        setRecordFlags(d, kind, key, t.transmitFlags, true);
        return;
    }
    if (d.hasTable(kTransmittedValues))
        d.execute(QStringLiteral("DELETE FROM %1 WHERE \"Table\" = ? COLLATE BINARY AND trim(\"Key Field\", ' ') "
                                 "= trim(?, ' ') AND trim(\"Site Number\", ' ') = ?")
                      .arg(db::quoteIdentifier(kTransmittedValues)),
                  {t.updateWord, key, vb::Trim(SiteNumber)});
    // A clear flag says every site of the profile holds the value: this
    // unit no longer does, so the flag is set again with every other site
    // noted as holding what the record holds.
    const QStringList clear = clearFlagsOf(d, kind, key);
    if (clear.isEmpty())
        return;
    if (!others.isEmpty()) {
        KeepNotes(d);
        const bool withValues = notesKeepValues(d);
        const QString main = QStringLiteral("main");
        for (const QString &flag : clear) {
            const LayoutField *field = gatedField(kind, flag);
            noteSitesHold(d, main, kind, key, flag, others,
                          withValues && field ? recordValue(d, main, kind, key, *field) : std::nullopt);
        }
    }
    setRecordFlags(d, kind, key, clear, true);
}

} // namespace

void ForgetUnitHoldsRecord(int kind, const QString &key)
{
    if (configTab(kind).transmitFlags.isEmpty())
        return;
    try {
        FlushPendingNotes();
        forgetUnitHolds(kind, key);
    } catch (const db::Error &e) {
        // As a note of a take: it waits for a held site list.
        if (e.number() != db::ErrLocked || !IsProfileKind(kind) || siteListReadable())
            throw;
        pendingNotes().push_back({kind, key, {}, SiteNumber, SiteDbName, ProfileDbName, CurrentSiteRow});
    }
}

namespace {

void forgetUnitHolds(int kind, const QString &key)
{
    const bool profile = IsProfileKind(kind);
    db::Database own;
    db::Database &d = ledgerFile(kind, own);
    std::optional<SiteLeftTheProfile> left;
    inLedgerTransaction(d, profile, [&] {
        QStringList others;
        // Read with the site's own row: a site another seat moved took its
        // notes to the profile its row names now.
        if (profile && (left = othersWhileOnTheProfile(d, others)))
            return;
        forgetHeld(d, kind, key, others);
    });
    if (!left)
        return;
    if (left->profile)
        left->profile = inFileWhereTheSiteIsNow(
            kind, *left->profile, [&](db::Database &there, const std::vector<SiteRow> &rows, const QString &name) {
                forgetHeld(there, kind, key, othersOn(rows, name));
            });
    throw *left;
}

} // namespace

void UnitHoldsOnlyRecords(db::Database &d, int kind, const QStringList &keys)
{
    const TabSpec &t = configTab(kind);
    if (t.transmitFlags.isEmpty() || kind == int(ConfigTable::SConfig))
        return;
    // The unit keys its records by the number they spell.
    const auto number = [](const QString &key) {
        QString k = vb::Trim(key);
        while (k.size() > 1 && k.startsWith(QLatin1Char('0')))
            k.remove(0, 1);
        return k;
    };
    QSet<QString> listed;
    for (const QString &key : keys)
        listed.insert(number(key));
    QStringList absent;
    d.readForward(QStringLiteral("SELECT %1 FROM %2").arg(db::quoteIdentifier(t.keyField), db::quoteIdentifier(t.table)),
                  {}, [&](const QVariantList &row) {
                      const QString key = row.value(0).toString();
                      if (!listed.contains(number(key)))
                          absent << key;
                      return true;
                  });
    if (absent.isEmpty())
        return;
    const QStringList others = IsProfileKind(kind) ? profileSites(d, false) : QStringList();
    for (const QString &key : absent)
        forgetHeld(d, kind, key, others);
}

void KeepNotes(db::Database &d)
{
    if (d.hasTable(kTransmittedValues))
        return;
    if (const db::TableDef *def = templates::tableLayout(templates::kProfileProto, kTransmittedValues))
        d.createTable(*def);
}

void KeepNotes(const QString &path)
{
    db::Database d = db::Database::open(path);
    if (d.hasTable(kTransmittedValues))
        return;
    db::inTransaction(d, [&] { KeepNotes(d); });
}

namespace {

// Each table of a file read once, by kind.
using FileTables = std::map<int, TableFlags>;
TableFlags &tableOf(FileTables &tables, db::Database &d, const QString &schema, int kind)
{
    auto it = tables.find(kind);
    if (it == tables.end())
        it = tables.emplace(kind, readTableFlags(d, schema, kind)).first;
    return it->second;
}

// A note's place in a lookup: the Update word, the flag by the layout's name
// of it, the key without its blanks.
QString noteKey(const QString &word, const QString &gate, const QString &key)
{
    return word + QLatin1Char('\n') + gate + QLatin1Char('\n') + vb::Trim(key);
}

// A site arrives on the profile file under `schema`: a clear flag there says
// every site on it holds the record's value. Unless `held` says the arriving
// unit holds it too, the flag is set again with the other sites of the
// profile (`others`, read once when first needed) noted as holding it.
void setClearFlagsAgain(db::Database &d, const QString &schema, FileTables &tables, const QSet<QString> &held,
                        const std::function<QStringList()> &others)
{
    const bool withValues = notesKeepValues(d, schema);
    std::optional<QStringList> othersThere;
    for (int kind = 1; kind <= 8; ++kind) {
        const TabSpec &t = configTab(kind);
        if (!IsProfileKind(kind) || t.transmitFlags.isEmpty())
            continue;
        TableFlags &table = tableOf(tables, d, schema, kind);
        for (TableFlags::Record &record : table.records) {
            if (table.find(record.key) != &record)
                continue;   // a twin, set along with the first of its key
            for (auto it = record.flags.begin(); it != record.flags.end(); ++it) {
                if (it->set || held.contains(noteKey(t.updateWord, it.key(), record.key)))
                    continue;
                if (!othersThere)
                    othersThere = others();
                noteSitesHold(d, schema, kind, record.key, it.key(), *othersThere,
                              withValues ? std::optional<QString>(it->text) : std::nullopt);
                setRecordFlags(d, kind, record.key, {it.key()}, true, schema);
                it->set = true;
            }
        }
    }
}

QString notesOf(const QString &schema)
{
    return db::quoteIdentifier(schema) + QLatin1Char('.') + db::quoteIdentifier(kTransmittedValues);
}

const QString kBySite = QStringLiteral(" WHERE trim(\"Site Number\", ' ') = trim(?, ' ')");

} // namespace

void JoinProfile(db::Database &d, const QString &number, const QStringList &others)
{
    const QString site = vb::Trim(number);
    KeepNotes(d);
    const QString main = QStringLiteral("main");
    d.execute(QStringLiteral("DELETE FROM %1").arg(notesOf(main)) + kBySite, {site});
    FileTables tables;
    setClearFlagsAgain(d, main, tables, {}, [&] {
        QStringList there;
        for (const QString &other : others)
            if (vb::Trim(other) != site)
                there << vb::Trim(other);
        return there;
    });
}

void CarrySiteNotes(db::Database &d, const QString &number, const QString &fromAlias, const QString &toAlias)
{
    const QString site = vb::Trim(number);
    if (!toAlias.isEmpty())
        d.execute(QStringLiteral("DELETE FROM %1").arg(notesOf(toAlias)) + kBySite, {site});
    if (!toAlias.isEmpty()) {
        struct Note {
            QString word, key, flag;
            QVariant value;
        };
        std::vector<Note> notes;
        FileTables fromTables, toTables;
        // A note's flag by the layout's name of it: none for a flag that gates nothing.
        const auto gateOf = [](const Note &n) {
            const int kind = tabOfUpdateWord(n.word);
            const LayoutField *field = kind > 0 ? gatedField(kind, n.flag) : nullptr;
            return field ? field->gate : QString();
        };
        size_t fromNotes = 0;
        if (!fromAlias.isEmpty()) {
            const bool fromValues = notesKeepValues(d, fromAlias);
            d.readForward(QStringLiteral("SELECT \"Table\", \"Key Field\", \"Transmit Flag\"%1 FROM %2")
                                  .arg(fromValues ? QStringLiteral(", \"Transmitted Value\"") : QString(),
                                       notesOf(fromAlias))
                              + kBySite,
                          {site}, [&](const QVariantList &row) {
                              notes.push_back({row.value(0).toString(), row.value(1).toString(),
                                               row.value(2).toString(), fromValues ? row.value(3) : QVariant()});
                              return true;
                          });
            QSet<QString> noted;
            for (const Note &n : notes)
                noted.insert(noteKey(n.word, gateOf(n), n.key));
            // A clear flag of the old profile says every site on it, this one
            // too, holds the value its record holds: noted as such here.
            fromNotes = notes.size();
            for (int kind = 1; kind <= 8; ++kind) {
                const TabSpec &t = configTab(kind);
                if (!IsProfileKind(kind) || t.transmitFlags.isEmpty())
                    continue;
                for (const TableFlags::Record &record : tableOf(fromTables, d, fromAlias, kind).records)
                    for (auto it = record.flags.cbegin(); it != record.flags.cend(); ++it)
                        if (!it->set && !noted.contains(noteKey(t.updateWord, it.key(), record.key)))
                            notes.push_back({t.updateWord, record.key, it.key(), QVariant()});
            }
        }
        const bool toValues = notesKeepValues(d, toAlias);
        QSet<QString> heldThere;   // clear flags here over the value this unit holds
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            const QString gate = gateOf(n);
            if (gate.isEmpty())
                continue;
            const int kind = tabOfUpdateWord(n.word);
            // What the unit holds: the note's value, else what the old record holds.
            std::optional<QString> held;
            if (!n.value.isNull())
                held = n.value.toString();
            else if (TableFlags::Record *was = tableOf(fromTables, d, fromAlias, kind).find(n.key))
                held = was->flags.value(gate).text;
            if (!held)
                continue;
            TableFlags::Record *there = tableOf(toTables, d, toAlias, kind).find(n.key);
            if (!there && i >= fromNotes)
                continue;   // a record this profile does not have
            switch (keptThere(there ? &there->flags[gate] : nullptr, *held, toValues)) {
            case Kept::Note:
                insertNote(d, notesOf(toAlias), n.word, n.key, n.flag, site, held);
                break;
            case Kept::NoteWithoutValue:
                insertNote(d, notesOf(toAlias), n.word, n.key, n.flag, site, std::nullopt);
                break;
            case Kept::ByTheClearFlag:
                heldThere.insert(noteKey(n.word, gate, n.key));
                break;
            case Kept::FlagSetAgain:
                // Set again below; the note keeps what the unit holds for a later move.
                if (toValues)
                    insertNote(d, notesOf(toAlias), n.word, n.key, n.flag, site, held);
                break;
            case Kept::NoNote:
                break;
            }
        }
        setClearFlagsAgain(d, toAlias, toTables, heldThere, [&] {
            const std::optional<SiteRow> row = FindSiteByNumber(d, site);
            QStringList others = row ? ProfileSiteNumbers(ReadSites(d), row->profile) : QStringList();
            others.removeAll(site);
            return others;
        });
    }
    if (!fromAlias.isEmpty())
        d.execute(QStringLiteral("DELETE FROM %1").arg(notesOf(fromAlias)) + kBySite, {site});
}

namespace {

// Notes in the profile `profile` names (its file on `d`, made by
// openWithSites, in the caller's transaction), which the current site was
// moved onto, that the site's unit took `values` of the record whose key is
// `key`: as CarrySiteNotes would have carried a note of them.
void noteMovedUnitHolds(db::Database &d, int kind, const QString &key, const OneShotValues &values,
                        const std::vector<SiteRow> &rows, const QString &profile)
{
    const QString word = configTab(kind).updateWord;
    const QString site = vb::Trim(SiteNumber);
    const QString notes = db::quoteIdentifier(kTransmittedValues);
    const bool withValues = notesKeepValues(d);
    TableFlags table = readTableFlags(d, QStringLiteral("main"), kind);
    TableFlags::Record *record = table.find(key);
    for (const OneShotValue &v : values) {
        const LayoutField *field = gatedField(kind, v.flag);
        if (!field)
            continue;
        d.execute(QStringLiteral("DELETE FROM %1 WHERE %2 AND trim(\"Site Number\", ' ') = ?").arg(notes, kNotesOf),
                  {word, key, v.flag, site});
        OneShotState *there = record ? &record->flags[field->gate] : nullptr;
        switch (keptThere(there, v.text, withValues)) {
        case Kept::Note:
            insertNote(d, notes, word, vb::Trim(key), v.flag, site, v.text);
            break;
        case Kept::NoteWithoutValue:
            insertNote(d, notes, word, vb::Trim(key), v.flag, site, std::nullopt);
            break;
        case Kept::FlagSetAgain: {
            QStringList others = ProfileSiteNumbers(rows, profile);
            others.removeAll(site);
            noteSitesHold(d, QStringLiteral("main"), kind, record->key, v.flag, others,
                          withValues ? std::optional<QString>(there->text) : std::nullopt);
            setRecordFlags(d, kind, record->key, {v.flag}, true);
            there->set = true;
            // What the unit holds, for a later move.
            if (withValues)
                insertNote(d, notes, word, vb::Trim(key), v.flag, site, v.text);
            break;
        }
        case Kept::NoNote:
        case Kept::ByTheClearFlag:
            break;
        }
    }
}

// The current site's row names `profile` now (not the profile the command
// began on): `work` writes there, on a connection of that file made by
// openWithSites, in a commit of its own that reads the row (`rows`, the site
// list; `name`, the file's name). The profile the row names as that commit
// is made (another seat may move the site on again meanwhile), or none once
// the row is gone.
std::optional<QString> inFileWhereTheSiteIsNow(int kind, QString profile, const WorkWhereNow &work)
{
    constexpr int kTries = 5;
    for (int tries = 0; tries < kTries; ++tries) {
        const QString name = vb::Trim(profile);
        // No such file: nothing of it to keep.
        if (!IsValidProfileName(name) || !files::exists(files::programPath(name)))
            return profile;
        db::Database d = openWithSites(kind, files::programPath(name));
        std::optional<SiteRow> row;
        bool done = false;
        inLedgerTransaction(d, true, [&] {
            const std::vector<SiteRow> rows = attachedSites(d);
            row = CurrentSiteRowAmong(rows);
            if (!row || !NamesProfileFile(row->profile, name))
                return;
            KeepNotes(d);
            work(d, rows, name);
            done = true;
        });
        if (!row)
            return std::nullopt;
        if (done)
            return row->profile;
        profile = row->profile;
    }
    throw db::makeError(db::ErrDataChanged);
}

std::optional<QString> noteWhereTheSiteIsNow(int kind, const QString &key, const OneShotValues &values,
                                             QString profile)
{
    return inFileWhereTheSiteIsNow(kind, std::move(profile),
                                   [&](db::Database &d, const std::vector<SiteRow> &rows, const QString &name) {
                                       noteMovedUnitHolds(d, kind, key, values, rows, name);
                                   });
}

} // namespace

RecordOneShots ReadRecordOneShots(int kind, const QString &key)
{
    const TabSpec &t = configTab(kind);
    if (!IsProfileKind(kind) || t.transmitFlags.isEmpty())
        return {};
    db::Database d = db::Database::open(TableFilePath(kind));
    return ReadRecordOneShots(d, kind, key);
}

RecordOneShots ReadRecordOneShots(db::Database &d, int kind, const QString &key)
{
    RecordOneShots out;
    const TabSpec &t = configTab(kind);
    if (!IsProfileKind(kind) || t.transmitFlags.isEmpty())
        return out;
    QStringList columns;
    std::vector<const LayoutField *> gated;
    for (const LayoutField &f : FirstFrameLayout(ConfigTable(kind)).fields) {
        if (f.gate.isEmpty())
            continue;
        gated.push_back(&f);
        columns << db::quoteIdentifier(f.gate) << db::quoteIdentifier(f.field);
    }
    d.readForward(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                      .arg(columns.join(QStringLiteral(", ")), db::quoteIdentifier(t.table),
                           db::quoteIdentifier(t.keyField)),
                  {key}, [&](const QVariantList &row) {
                      for (size_t i = 0; i < gated.size(); ++i)
                          out[gated[i]->gate] = {row.value(int(2 * i)).toBool(),
                                                 EncodeValue(gated[i]->encoding, row.value(int(2 * i + 1)))};
                      return false;
                  });
    return out;
}

namespace {

// SettleAfterSave; sitesOnD: openWithSites made `d`.
void settleAfterSave(db::Database &d, int kind, const QString &key, const RecordOneShots &before, bool sitesOnD)
{
    const RecordOneShots after = ReadRecordOneShots(d, kind, key);
    QStringList setAnew;
    OneShotValues earlier;
    OneShotValues heldBefore;   // flags set over another value than the one every site held
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto was = before.constFind(it.key());
        if (was == before.cend() || was->set != it->set) {
            setAnew << it.key();
            if (was != before.cend() && it->set && was->text != it->text)
                heldBefore.append({it.key(), was->text});
        } else if (was->text != it->text) {
            earlier.append({it.key(), was->text});
        }
    }
    if (!setAnew.isEmpty())
        ForgetTransmittedValues(d, kind, key, setAnew);
    // The notes stay, each with the value its site had; one that holds
    // no value takes the earlier one.
    if (!earlier.isEmpty())
        KeepValuesHad(d, kind, key, earlier);
    // The flag was clear: every site's unit holds the earlier value, and
    // keeps it until it takes the new one. Noted, so that a site given
    // another profile meanwhile takes along what its unit holds; a note of
    // another value than the record's counts as nothing had here.
    if (heldBefore.isEmpty() || !d.hasTable(kTransmittedValues) || !notesKeepValues(d))
        return;
    const QStringList sites = profileSites(d, sitesOnD, /*withCurrent=*/true);
    for (const OneShotValue &v : heldBefore)
        noteSitesHold(d, QStringLiteral("main"), kind, key, v.flag, sites, v.text);
}

} // namespace

void SettleAfterSave(db::Database &d, int kind, const QString &key, const RecordOneShots &before)
{
    settleAfterSave(d, kind, key, before, false);
}

void SettleAfterSave(int kind, const QString &key, const RecordOneShots &before)
{
    if (!IsProfileKind(kind) || configTab(kind).transmitFlags.isEmpty())
        return;
    db::Database d = openWithSites(kind, TableFilePath(kind));
    inLedgerTransaction(d, true, [&] { settleAfterSave(d, kind, key, before, true); });
}

void SetTableFlags(db::Database &d, int kind, bool value)
{
    const TabSpec &t = configTab(kind);
    if (t.transmitFlags.isEmpty())
        return;
    setRecordFlags(d, kind, std::nullopt, t.transmitFlags, value);
    ForgetTransmittedValues(d, kind, QString());
}

void AppendTableUpdateRows(db::Database &d, int kind, const QStringList &sites)
{
    if (sites.isEmpty())
        return;
    const TabSpec &t = configTab(kind);
    const QString key = db::quoteIdentifier(t.keyField);
    QStringList siteRows;
    QVariantList params{t.updateWord};
    for (int i = 0; i < sites.size(); ++i) {
        siteRows << QStringLiteral("SELECT ? AS site, %1 AS ord").arg(i);
        params << sites[i];
    }
    const QString keyText =
        IsProfileKind(kind) ? QStringLiteral("trim(t.%1, ' ')").arg(key) : QStringLiteral("t.%1").arg(key);
    d.execute(QStringLiteral("INSERT INTO %4.\"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                             "SELECT ?, %1, 'Add', s.site FROM %2 AS t CROSS JOIN (%3) AS s ORDER BY t.rowid, s.ord")
                  .arg(keyText, db::quoteIdentifier(t.table), siteRows.join(QStringLiteral(" UNION ALL ")),
                       db::quoteIdentifier(kSiteConfigAlias)),
              params);
}

LedgerRun::LedgerRun()
{
    ++runState().depth;
}

LedgerRun::~LedgerRun()
{
    RunState &run = runState();
    if (--run.depth == 0) {
        run.files.clear();
        run.sameProfileFile.clear();
    }
}

QString CutAtDash(const QString &text)
{
    const QString trimmed = vb::Trim(text);
    const qsizetype dash = trimmed.indexOf(QLatin1Char('-'));
    return dash < 0 ? text : trimmed.left(dash);
}

QString FormatDigits(const QString &text, int width)
{
    return vb::FormatIfNumeric(text, QString(width, QLatin1Char('0')));
}

} // namespace config
