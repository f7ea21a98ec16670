#pragma once
// Names of the database files a Sites row leads to. Site numbers and profile names
// come from the Sites table, which the operator and older data fill, so each is
// checked before it is joined to the program folder to open, copy, delete or
// compact a file: a row may never lead to a file outside the program folder, to a
// template or to the site-configuration database itself.

#include "platform/files/OutputFile.h"
#include "state/SitesTable.h"

#include <QString>
#include <optional>

// A site number as it may name a site database: one to three digits.
bool IsValidSiteNumber(const QString &number);

// A profile database name: a bare file name that is no file of the programs'
// own (files::isOwnFileName: a template, siteconfig.mdb, Trans.mdb, a site
// database, a scratch copy, a log, an INI file, a program, ...).
bool IsValidProfileName(const QString &name);

// "Site<number>.mdb".
QString SiteDbFileName(const QString &number);

// A site database name as SiteDbFileName makes it from a valid number.
bool IsValidSiteDbName(const QString &name);

// The path of a database named by the current site's data (SiteDbName,
// ProfileDbName): only a bare file name of the program folder is ever opened;
// anything else is 3024.
QString dataFilePath(const QString &fileName);

// The messages that refuse such a row.
QString InvalidSiteNumberMessage(const QString &number);
QString InvalidProfileMessage(const QString &name);

// The site whose Sites row (siteconfig.mdb of the program folder) stores the
// file at `path` as its profile: its name there by any spelling, whether or
// not the file exists yet, or another name or link of the same file. None
// when no Sites table can be read.
std::optional<SiteRow> SiteWithProfileFile(const QString &path);

// Why a file named by the operator may not be written: what the one writer
// refuses (files::refusalOf), or a site's profile, which may bear any name
// that is no file of the programs' own and is theirs all the same.
files::Refusal OperatorFileRefusal(const QString &path);
