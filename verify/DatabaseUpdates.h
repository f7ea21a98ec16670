#pragma once
// The upgrades of the site-configuration, transaction and archive databases, made
// in place after a backup (named by files::backupName; an older backup is
// replaced once the new one is whole); run by the main sequence (Start.h). A failed table upgrade asks for the
// backup to be copied back only when the change may have reached the database.

#include "verify/Start.h"

// Replaces the job queue's primary key by a plain index on the job name that
// refuses a row without one, in one transaction; a table that cannot take the index
// is left as it was, reported with a line and the flag.
void UpgradeJobQueueIndex();

// Makes sure siteconfig.mdb holds the table "Software Version" (one text
// field of the same name, no row), keeping a backup first (siteconfig.bak).
void CreateSoftwareVersionTable();

// Make the Totalizer table, with the prototype's indexes, in Trans.mdb and in
// archive.mdb (when there) where it is missing, each after a backup; all or nothing.
void CreateTotalizerTable();
void CreateArchiveTotalizerTable();

// Numbers the rows of the tables of siteconfig.mdb and of archive.mdb (when
// there) that an older version wrote without (Database::numberRows), in place
// after the backup, all or nothing; the scanned files take it in their copies.
// The same transaction drops the file's triggers and views (DropStoredCode),
// as the scans drop them from their copies.
void NumberSiteConfigRows();
void NumberArchiveRows();
