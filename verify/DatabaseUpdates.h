#pragma once
// The updates verify makes to the databases of the program folder besides the
// scans, run by the main sequence (Start.h). They report through message boxes and
// the error flag.

#include "verify/Start.h"

// The legacy single database: makes each missing working database from its
// template so that zekadmin finds the current set of files.
void SplitLegacyDatabase();

// Makes sure siteconfig.mdb holds the table "Software Version" (one text
// field of the same name, no row), keeping a copy in siteconfig.bak first.
void CreateSoftwareVersionTable();

// Replaces the job queue's primary key by a plain index on the job name.
void UpgradeJobQueueIndex();

// Make the Totalizer table in Trans.mdb and archive.mdb where it is missing.
void CreateTotalizerTable();
void CreateArchiveTotalizerTable();

// Checks the stored values of the site and profile configuration tables.
void VerifyFieldValues();
