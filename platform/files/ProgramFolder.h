#pragma once

#include <QString>

namespace files {

// The program folder: where both programs, the templates and every working file live.
// Defaults to the executable's folder; tests set a temporary folder.
QString programFolder();
void setProgramFolder(const QString &folder);
// Forget a folder set by setProgramFolder and go back to the executable's folder.
void resetProgramFolder();

// Full path of `name` in the program folder, resolved as by resolvePath(): an existing
// "SITE1.MDB" is returned for "Site1.mdb"; when nothing matches, the name as given
// (so a new file is created under that spelling). `name` may name a sub-folder with
// "/" or "\" ("Reports\\report.rpt").
QString programPath(const QString &name);

// Whether writing to `path` would write over a file the programs read or
// write: in the program folder a database or prototype (.mdb) and its
// journal, an INI file, a log, the pending transactions (Trans.txt,
// Trans.pending), the record files (zek.err, Table.txt), a backup (.bak), a
// scratch copy (.tmp), the instance lock (.lock) or a program; any file of its
// Reports folder (the report templates); reached by any spelling, symbolic link
// or other name of the same file. A name of that kind counts even before it
// exists.
bool isWorkingFile(const QString &path);

// The names the programs give their own scratch files in the program folder,
// each used by one of them. A stored name that is one of these (isScratchName)
// would be deleted or overwritten by the program that uses it.
inline const QString kOlderCompactCopy = QStringLiteral("new.mdb");   // an older program's compaction
inline const QString kCompactCopy = QStringLiteral("compact.tmp");    // Repair and Compact
inline const QString kSplitCompacted = QStringLiteral("split.tmp");   // verify's split of zek.mdb
inline const QString kSplitCopy = QStringLiteral("legacy.tmp");
inline const QString kSplitSite1 = QStringLiteral("site1.tmp");
inline const QString kSplitSiteConfig = QStringLiteral("siteconfig.tmp");
inline const QString kVerifyCopy = QStringLiteral("copy.mdb");        // verify's checked copy
inline const QString kArchiveScratch = QStringLiteral("archive-new.mdb");
inline const QString kArchiveBackupScratch = QStringLiteral("atrans-new.mdb");
inline const QString kArchiveBackup = QStringLiteral("atrans.mdb");   // Archive's copy of Trans.mdb
// The copy kept of a file before a program replaces or changes it (backupName).
inline const QString kBackupSuffix = QStringLiteral(".bak");
inline const QString kInstanceLockName = QStringLiteral("instance.lock");
// Files made under their name plus this until they are whole (templates, the lock).
inline const QString kPendingSuffix = QStringLiteral(".tmp");
// Letter case, and blanks or dots at the end, are ignored as Windows ignores them.
bool isScratchName(const QString &name);

} // namespace files
