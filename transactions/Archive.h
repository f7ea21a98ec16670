#pragma once
// Archiving old transactions and totalizer readings from Trans.mdb into
// archive.mdb, and importing transactions back. No window here: the archive
// and import dialogs and the archive job call these.
//
// No row is ever lost or doubled, also when the program is killed:
// - archive.mdb is made empty from Trans.mdb's table definitions under a
//   scratch name and named only when complete;
// - atrans.mdb, the backup taken before each move, is a consistent copy made
//   through the database layer under a scratch name and renamed over the old
//   one; when it cannot be made nothing moves;
// - a move is one transaction over both files (both keep a rollback journal):
//   the rows are counted, those whose key is not yet in the target are
//   appended by field name, the counted rows are deleted, and it commits only
//   when as many were deleted as counted (readings, having no key: and
//   appended); anything else rolls both files back;
// - Trans.mdb is compacted by RepairAndCompactFiles, which never leaves it
//   without a complete file under its name.
//
// Messages go through ui::msgBox (to jobs.log in an unattended run, where no
// question is asked and the answer is Yes). The busy pointer shows while the
// work runs and is restored on every way out.

#include <QDate>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <optional>

namespace transactions {

enum class ArchiveResult {
    Moved,    // rows moved (and Trans.mdb compacted, when archiving)
    Nothing,  // nothing qualified, or the operator answered No
    Failed,   // a step failed; its message was given and nothing of it is half done
};

// Moves the transactions with Numeric Date up to ArchiveCutoff (yyyymmdd).
ArchiveResult ArchiveTransactions();
// Moves the totalizer readings taken up to TotalizerCutoff.
ArchiveResult ArchiveTotalizer();
// Recomputes Numeric Date and Numeric Time of the well-formed rows of
// Trans.mdb's Transactions; an empty table gives "There Are No Records to
// Archive". Raises db::Error with nothing changed.
void FillNumericDateTime();

// Registers ArchiveTransactions as the target of the job "Archive
// Transactions": it succeeds unless a step failed (nothing to move counts as
// done). `waiting` (optional) gives the jobs.log line while the archive must
// not start (an export is reading Trans.mdb); the job then stays due.
void RegisterArchiveJobTarget(std::function<QString()> waiting = {});

// The import dialog's first question: the Date range of each file's
// transactions, by their lowest and highest Numeric Date, followed by
// ". Do You Want To Continue?". Raises db::Error when a file cannot be read.
QString ImportRangeQuestion();
// Moves the transactions of archive.mdb with Numeric Date on or after
// `cutoff` (yyyymmdd) back into Trans.mdb, after asking the count.
ArchiveResult ImportFromArchive(int32_t cutoff);

// The move under both: the rows of `table` in the file `fromPath` that meet
// `condition` (our own SQL text over the table's fields, "?" for the bound
// values) go to the same table of `toPath`, in one transaction over both
// files, which takes both files' write locks at its start. A row whose key
// already stands in the target is not appended again, nor a second row of one
// key; the target keeps its row. The key is the target's primary key (of an
// older target without one: the source's). Returns the rows that left the
// source. Raises db::Error, or std::runtime_error when the counts disagree,
// with both files unchanged.
// With `kept`, every row the target refuses (a key part that is Null, a key
// the target holds already, a second row of one key, a value its field rules
// refuse) stays in the source instead, and their number is written there; the
// rest move.
qint64 MoveRows(const QString &fromPath, const QString &toPath, const QString &table, const QString &condition,
                const QVariantList &params, qint64 *kept = nullptr);

// The archive dialog's date from the digits typed into its box (mmddyyyy):
// none unless they rebuild to a ten-character month/day/year date.
std::optional<QDate> ArchiveDateFromDigits(const QString &digits);
// The import dialog's date from its box text "mm/dd/yyyy" (prompts included).
std::optional<QDate> ImportDateFromText(const QString &text);

// For tests that stop or fail the work at a file step: called with the name
// of each step as it is reached ("archive written", "archive named", "backup
// written", "backup named", "appended" between the append and the delete of
// a move, "moved" after its commit). A hook that throws fails that step; an
// empty hook switches it off.
using ArchiveFaultHook = std::function<void(const QString &point)>;
void SetArchiveFaultHook(ArchiveFaultHook hook);

} // namespace transactions
