#pragma once
// The Update list: one row per pending change and per site whose unit is to
// receive it ("Table", "Key Field", "Action", "Site Number" of the Update
// table of siteconfig.mdb). Plain module: which sites a change concerns, the
// table words, and the tidying of list texts before a store.

#include "shell/SitesTable.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace config {

inline const QString kActionAdd = QStringLiteral("Add");
inline const QString kActionDelete = QStringLiteral("Delete");

// The Update list's word for a table kind 1..8 ("SConfig", "Card", ...).
QString TableWord(int kind);
// Card, Vehicle, Driver, Department and Vehicle Class: the profile's tables.
bool IsProfileKind(int kind);
// A Sites row's profile names the profile: both trimmed and upper-cased.
bool UsesProfile(const QString &rowProfile, const QString &profile);
// The trimmed site numbers of the rows that use the profile, in table order.
QStringList ProfileSiteNumbers(const std::vector<SiteRow> &sites, const QString &profile);
// The sites a change of a table kind goes to: for a profile table every site
// of the current profile (the Sites table read once), else the current site.
// Database errors leave as db::Error.
QStringList ChangeSites(int kind);

// A list text cut at its first "-" (trimmed first); a text without "-" as it is.
QString CutAtDash(const QString &text);
// A text that reads as a number written with at least `width` digits; an
// empty or other text as it is.
QString FormatDigits(const QString &text, int width);

} // namespace config
