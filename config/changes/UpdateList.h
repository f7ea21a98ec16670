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

// The one-shot Transmit flags of the record whose key is `key` (the one
// System Configuration row whatever its key) set to False, in one bound
// UPDATE of those columns alone through a connection of its own. A flag of a
// profile record stays set while another site of the profile still has an
// "Add" row of that record queued: its unit is still to get the value.
// Database errors leave as db::Error.
void ClearSentFlags(int kind, const QString &key, const QStringList &flags);

// A list text cut at its first "-" (trimmed first); a text without "-" as it is.
QString CutAtDash(const QString &text);
// A text that reads as a number written with at least `width` digits; an
// empty or other text as it is.
QString FormatDigits(const QString &text, int width);

} // namespace config
