#pragma once
// Repair and compaction of the databases the current site works with: its
// profile database, its site database and trans.mdb, in that order. The menu
// item Utilities > Repair/Compact Database and the job "Repair/Compact DB" run it.
//
// A database is never without a complete copy: each file is checked, compacted
// into a copy beside it, the copy is checked against the original, the original
// is kept as <name>.bak and only then does the copy take the original's name. The
// file's write lock is held from the check to the swap, so another program's
// change waits for the new file (or is refused) instead of staying behind in the
// old one. The first failure stops the run with the failed file as it was. A file
// that a connection of the program holds open (a window, a job) is passed over as
// it is: replaced, it would leave that connection on the old file, and its next
// save nowhere.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct RepairResult {
    bool ok = true;
    QString failedFile;  // the database that failed
    QString error;       // what went wrong
    QStringList repaired; // repaired and compacted
    QStringList skipped;  // held open by the program, so left as they were
};

// A database to repair and the template its working file is made from.
struct RepairFile {
    QString name;          // in the program folder
    QString templateName;  // "profile-proto.mdb", "site-proto.mdb", "Trans-proto.mdb"
};

// Checks and compacts the named files of the program folder in turn (each name
// once, without regard to case). A new.mdb, which an older program's interrupted
// compaction leaves (this one never makes it), is first put back under the name
// of a missing one of these files when its tables show it is a copy of that one
// (it holds every table of that file's template, and of no other missing
// file's); it goes when a database of the folder holds the same tables and rows;
// otherwise it is kept and reported, and nothing is compacted.
RepairResult RepairAndCompactFiles(const std::vector<RepairFile> &files);

// The work of mnuRepairDB_Click once a site is selected: the current site's
// profile and site databases and trans.mdb, with the busy pointer meanwhile and
// one closing message ("Databases Repaired And Compacted", or which file failed).
// A profile or site number of the current site that cannot name a database file
// is refused before anything is touched. In an unattended run the closing message
// goes to jobs.log; so does the list of databases passed over as held open.
// Returns whether every database was repaired and compacted.
bool RepairSiteDatabases();

// The steps of one file, for tests that make a step fail.
enum class RepairStep { CheckOriginal, Compact, CheckCompacted };
// Called before each step with the file's name; a hook that throws makes that step fail.
using RepairFaultHook = std::function<void(const QString &fileName, RepairStep step)>;
void SetRepairFaultHook(RepairFaultHook hook);
