#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace files {

// The program folder: where every working file lives, and in a single user's
// installation both programs and the templates too. Defaults to the
// executable's folder, taken from the bytes of the program file's own path;
// where a folder is shared, the programs and templates are installed where
// only their installer writes, and a file kDataFolderFile beside them names
// the shared folder (its full path, one line), which then holds the data
// alone. Tests set a temporary folder. Empty when the folder cannot be used
// (programFolderProblem says why): never the current folder or the root in
// its place. Both programs refuse to start then.
QString programFolder();
// The same, but empty while this thread is still finding it (the file naming
// a shared folder is read through the gate, which asks for it).
QString programFolderOnceFound();
// Why the program folder cannot be used; "" when it can.
QString programFolderProblem();
// The file beside the programs that names the shared folder they work on.
inline const QString kDataFolderFile = QStringLiteral("data-folder");
// Where the programs and the files the build ships with them lie (the
// template databases, export-proto.ini, the report templates): the
// executable's folder, the program folder itself unless kDataFolderFile
// names another.
QString installFolder();
// Full path of a file the build ships (a template, a program), resolved in
// the install folder as programPath() resolves a name in the program folder.
QString shippedPath(const QString &name);
// The folder the file kDataFolderFile in `folder` names; empty, with
// `problem` set when it names none that can be used, and with `problem`
// empty when `folder` holds no such file.
QString dataFolderNamedIn(const QString &folder, QString *problem);
// The folder of the program file at `programFile` (the bytes of its full
// path); empty, with `problem` set, when its name is no text a file name of
// this system's may be given back as (not valid UTF-8) or the path is no full one.
QString folderOfProgramFile(const QByteArray &programFile, QString *problem);
// Tests: the program folder, and the install folder when it is another.
void setProgramFolder(const QString &folder, const QString &installFolder = QString());
// Forget a folder set by setProgramFolder and go back to the executable's folder.
void resetProgramFolder();

// Full path of `name` in the program folder, resolved as by resolvePath(): an existing
// "SITE1.MDB" is returned for "Site1.mdb"; when nothing matches, the name as given
// (so a new file is created under that spelling). `name` may name a sub-folder with
// "/" or "\\" ("Reports\\report.rpt"). 76 "Path not found" while there is
// no program folder.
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

// The programs' own databases under the one spelling both programs give each
// wherever they name it, so that the name leads to one file in every window.
inline const QString kTransDb = QStringLiteral("Trans.mdb");
inline const QString kArchiveDb = QStringLiteral("archive.mdb");
inline const QString kSiteConfigDb = QStringLiteral("siteconfig.mdb");
// The first site's and the first profile's, as a new folder (or a split of the
// legacy zek.mdb) makes them.
inline const QString kFirstSiteDb = QStringLiteral("Site1.mdb");
inline const QString kFirstProfileDb = QStringLiteral("Profile0.mdb");

// What the database engine adds to a database's name for the files it keeps
// beside it: the rollback journal, and the log and index of the write-ahead
// mode, which it looks for on every open.
inline constexpr const char *kEngineSideSuffixes[] = {"-journal", "-wal", "-shm"};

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

// Whether the programs give a file of their own this name in their folder,
// letter case and blanks or dots at the end ignored: a database they keep
// under a name of their own (siteconfig.mdb, Trans.mdb, archive.mdb, zek.mdb,
// a site database, or any name verify scans as one: "site*.mdb"), a template,
// a scratch copy or backup, a journal, an INI file, a log, the pending and
// record files, the lock, or a program. A name from data that is to name a
// file of another kind (a profile) must be none of these.
bool isOwnFileName(const QString &name);

// The program files of `folder` (its databases, INI files, logs, record and
// pending files, programs: not backups, scratch copies or journals) that
// another entry's name matches in all but letter case, each group with its
// twins (caseTwins). A name resolves to one file in every window of both
// programs only while there are none: where there are, the programs do not
// start (twinsText says which).
std::vector<QStringList> programFileTwins(const QString &folder);
// What the start-up of either program tells of such twins.
QString twinsText(const std::vector<QStringList> &twins);

} // namespace files
