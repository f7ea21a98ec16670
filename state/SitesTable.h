#pragma once
// The Sites table of siteconfig.mdb as the site windows and the site selection
// read it, and the step every selection ends with: pointing the shared serial
// port at the site's port and keeping that port in ZEK.ini for the next start.

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "state/SharedState.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// One Sites row, every field as stored (null reads as "").
struct SiteRow {
    QString number;
    QString description;
    QString profile;
    QString connectionType;
    QString commPort;
    QString initString;
    QString phoneNumber;
    // The row as stored: its number is never given to another row, so a row
    // deleted and stored again under the same Site Number is told apart.
    db::Bookmark row = 0;
};

inline const QString kSitesTable = QStringLiteral("Sites");
inline const QString &kSiteConfigDb = files::kSiteConfigDb;

// siteconfig.mdb of the program folder.
db::Database OpenSiteConfig();

// The table of a profile file noting what each site's unit holds of the
// profile's one-shot values, by Site Number.
inline const QString kTransmittedValuesTable = QStringLiteral("Transmitted Values");

// The profile files of the program folder that hold the notes, each on a
// connection of its own (one connection attaches only a few files) held while
// this lives, readers kept out too, so that no other program's read can stop
// the commit; taken in the order of the file names (letter case aside) by
// every program: a busy file fails the constructor (after the busy wait)
// before anything changed. The Sites table is
// taken after them, never before. The notes forgotten are
// written by commit(): a delete runs it once the Sites row is gone (otherwise
// they are rolled back, so the notes of a site that still exists never go);
// the add of a site runs it before the row names the new unit.
class ProfileNotes
{
public:
    enum class Scope {
        // The profiles the Sites rows name and Profile0.mdb to Profile9.mdb.
        NamedProfiles,
        // Every database of the folder under a name a Sites row may give as
        // its profile: a profile no row names any more may still hold the
        // notes of a unit deleted from it, and a row may be moved onto it.
        // The programs' own databases are never a profile.
        EveryProfileFile,
    };
    explicit ProfileNotes(Scope scope = Scope::NamedProfiles);
    ~ProfileNotes();
    ProfileNotes(const ProfileNotes &) = delete;
    ProfileNotes &operator=(const ProfileNotes &) = delete;
    // The number no longer stands for that unit: its notes go from every
    // profile, so that a site given the number later is sent every one-shot
    // value. Database errors leave as db::Error.
    void forgetSite(const QString &number);
    // The connection held on the file that `name` names in the program
    // folder, if it keeps notes.
    db::Database *profile(const QString &name);
    void commit();

private:
    std::vector<db::Database> m_profiles;
};

// The notes of a unit live in the profile its site is on. A site given
// another profile takes them along: the configuration subsystem, which knows
// what they hold, fills carryNotes at start-up (config::CarrySiteNotes: the
// connection, the site number, the aliases of the old and the new profile,
// empty for one that keeps no notes).
struct SiteMoveHooks {
    std::function<void(db::Database &, const QString &number, const QString &fromAlias, const QString &toAlias)>
        carryNotes;
    // A profile file of the earlier layout is given its (empty) notes table
    // before a site moves onto or off it, or is added on it (config::KeepNotes).
    std::function<void(const QString &path)> keepNotes;
    // Site `number`, new, is added on the profile `name` (its connection, in
    // its transaction; `rows` the other rows of the Sites table).
    std::function<void(db::Database &profile, const QString &number, const std::vector<SiteRow> &rows,
                       const QString &name)>
        joinProfile;
};
SiteMoveHooks &siteMoveHooks();

// Stores a change of site `number`'s Sites row through `store` (on
// `siteconfig`) that gives it `toProfile` in place of the profile the row
// names as the transaction starts, and carries its notes, in one transaction
// across siteconfig.mdb and the two profile files (nothing to carry when both
// name one file). Database errors leave as db::Error, with nothing changed
// (3197 when other seats keep moving the site).
void StoreSiteRowWithNotes(db::Database &siteconfig, const QString &number, const QString &toProfile,
                           const std::function<void()> &store);

// Every row, in the order the table yields them.
std::vector<SiteRow> ReadSites(db::Database &siteconfig);

// Whether a stored Site Number or Site Description is the given one. Blanks
// around either are no part of it, as they are no part of the file name a
// number makes (older programs stored some); letter case counts as the
// database counts it.
bool SameSiteText(const QString &stored, const QString &wanted);

// The row stored under exactly this Site Number (as a list of the rows holds
// it), else the first whose number is the same by SameSiteText.
std::optional<SiteRow> FindSiteByNumber(db::Database &siteconfig, const QString &number);
// The row that stores `name` as its profile (letter case aside), if any: older
// data may give a site a name now refused, and the file is then its only copy.
std::optional<SiteRow> SiteWithProfile(const std::vector<SiteRow> &rows, const QString &name);
// The first row whose Site Description is exactly this one, else the first
// whose trimmed description is, else the first the same by SameSiteText: of
// descriptions that differ only by letter case, each finds its own row.
std::optional<SiteRow> FindSiteByDescription(db::Database &siteconfig, const QString &description);
// The row as it was read (SiteRow::row), if it is still stored.
std::optional<SiteRow> FindSiteByRow(db::Database &siteconfig, db::Bookmark row);

// "Comm Port" as a port number: its numeric value as a 16-bit integer; a value
// that does not fit gives 0 (no port).
int16_t SitePortNumber(const QString &commPort);

// The current-site values a row gives.
SiteSelection SelectionFromRow(const SiteRow &row);

// The message that refuses a row whose site number or profile cannot name a file,
// or "" when both can.
QString SiteRowProblem(const SiteRow &row);

// Points MSComm1 at the port and stores it under "CommPort" in ZEK.ini.
void ApplySitePort(int16_t port);

// The port number of MSComm1, the program's one serial port (it applies at its next open).
void SetSharedPortNumber(int16_t port);
// Whether the line of MSComm1 is open.
bool SharedLineOpen();

// No site is current any more: "Not Selected", no site or profile database, no port.
// MSComm1 and ZEK.ini keep the last selected site's port.
void ClearCurrentSiteState();

// The current site's row as stored now, if it is still its row (the one it
// was read from, holding its number). Database errors leave as db::Error.
std::optional<SiteRow> CurrentSiteRowNow(db::Database &siteconfig);
// The same among rows read otherwise (every row, in the table's order).
std::optional<SiteRow> CurrentSiteRowAmong(const std::vector<SiteRow> &rows);

// The current site is the Sites row it was read from (CurrentSiteRow). Once
// that row is gone, or holds another number, no site is current
// (ClearCurrentSiteState) until the operator picks one: a row stored later
// under the same number is another unit, with a profile of its own. Without
// a row (CurrentSiteRow 0) the site stands while a row holds its number.
// A row changed since (by another seat: its profile, port, connection type
// or description) is taken up as RefreshCurrentSite does: the unit's values
// are kept in that profile now, and its line is that port. Only where no
// window works on the site's files (the main window); a command takes its
// site through CommandSite (state/CommandSite.h). Database errors leave as
// db::Error.
void ForgetCurrentSiteIfGone(db::Database &siteconfig);

// After the current site's row was saved: every current-site value afresh
// from the row as stored (its profile too), as a pick would set them;
// NoConnection stays, and so does the firmware version unless the port or
// connection type changed. A row that is gone, or holds
// another number, leaves no site current. Database errors leave as db::Error.
void RefreshCurrentSite(db::Database &siteconfig);

// "<description> <number>", the way a database error is reported.
QString DbErrorText(const db::Error &e);
// The same for a file error (vb::Error); any other exception by its text.
QString ExceptionText(const std::exception &e);
