#pragma once
// The Update list: one row per pending change and per site whose unit is to
// receive it ("Table", "Key Field", "Action", "Site Number" of the Update
// table of siteconfig.mdb). Plain module: which sites a change concerns, and the
// tidying of list texts before a store.

#include "config/editor/ConfigTables.h"
#include "platform/db/Database.h"
#include "shell/SitesTable.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace config {

inline const QString kActionAdd = QStringLiteral("Add");
inline const QString kActionDelete = QStringLiteral("Delete");

// A Sites row's profile names the profile: both trimmed and upper-cased.
bool UsesProfile(const QString &rowProfile, const QString &profile);
// The trimmed site numbers of the rows that use the profile, in table order.
QStringList ProfileSiteNumbers(const std::vector<SiteRow> &sites, const QString &profile);
// The sites a change of a table kind goes to: for a profile table every site
// of the current profile (the Sites table read once), else the current site.
// Database errors leave as db::Error.
QStringList ChangeSites(int kind);

// The file of a table kind: the current site's or its profile's.
QString TableFilePath(int kind);

// siteconfig.mdb attached to a connection of a table's file under this name,
// so that a record and its Update rows change in one transaction.
inline const QString kSiteConfigAlias = QStringLiteral("cfg");
void AttachSiteConfig(db::Database &d);
// Appends one Update row per site to the attached siteconfig.mdb, in the
// sites' order. Database errors leave as db::Error.
void AppendUpdateRows(db::Database &d, const QString &word, const QString &key, const QString &action,
                      const QStringList &sites);

// ---- One-shot values of a shared profile. A flagged value of a profile
// record goes to each site of the profile once: the table "Transmitted
// Values" of the profile file notes, per record, flag and site, the sites
// whose units have had it since the flag was set. A profile of one site
// notes nothing there.
inline const QString kTransmittedValues = QStringLiteral("Transmitted Values");

// Those of `flags` (set flags of the record whose key is `key`) whose values
// the current site's unit has had while another site of the profile has
// not; empty for a site table and for a profile of no other site. Database
// errors leave as db::Error.
QStringList FlagsHadHere(int kind, const QString &key, const QStringList &flags);

// The current site's unit took (or had) the values of these one-shot
// Transmit flags of the record whose key is `key` (the one System
// Configuration row whatever its key). A flag every site of the profile has
// now had is set to False, in one bound UPDATE of those columns alone through
// a connection of its own, and its notes go; a flag another site of the
// profile is still to get stays set and the current site is noted as having
// had it. A site table's flags are cleared at once. Database errors leave as
// db::Error (3078 for a shared profile whose file lacks the table).
void ClearSentFlags(int kind, const QString &key, const QStringList &flags);

// Forgets which sites have had the values of these flags (all the table's
// when empty) of the record whose key is `key` (every record when empty), on
// a connection of the profile file: the values go to every site again. Does
// nothing for a table without flags and for a file without the table.
void ForgetTransmittedValues(db::Database &d, int kind, const QString &key, const QStringList &flags = {});

// A list text cut at its first "-" (trimmed first); a text without "-" as it is.
QString CutAtDash(const QString &text);
// A text that reads as a number written with at least `width` digits; an
// empty or other text as it is.
QString FormatDigits(const QString &text, int width);

} // namespace config
