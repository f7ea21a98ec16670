#pragma once
// verify's main sequence and its module state, without the window: the steps run
// one after another and write their report lines to a sink, which the window lists
// and a windowless run (the start-up tests' stand-in) collects.

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// Set by any step that met an error; selects the final status text.
inline bool ErrorsEncountered = false;

// Set when a file was left short of this version: a file that is there could not be
// brought up to its layout or its values, a table upgrade of it failed, or legacy
// data reached no working file. The exit status then tells zekadmin that the update
// is not done. Warnings that leave every file usable do not set it.
inline bool UpdateIncomplete = false;

// Set when the main sequence has run to its end.
inline bool SequenceFinished = false;

// verify's exit status: 0 when the main sequence ran to its end and no file was left
// short, 1 when a file was, 2 when the run was cut short (closed early, or no
// profile prototype).
enum VerifyExit : int { ExitDone = 0, ExitFileLeftShort = 1, ExitCutShort = 2 };
int VerifyExitCode();

// The full path of the database file the current step works on.
inline QString DatabasePath;

// Where the steps write their report lines (verify's List1).
class ReportSink
{
public:
    virtual ~ReportSink() = default;
    virtual void addLine(const QString &line) = 0;
};

// Collects the lines, for windowless runs.
class LineCollector : public ReportSink
{
public:
    void addLine(const QString &line) override { lines << line; }
    QStringList lines;
};

// The sink of the running sequence; lines written with none set are dropped.
void setReportSink(ReportSink *sink);
void ReportLine(const QString &line);
// A line for an error that leaves the files usable: also sets ErrorsEncountered.
void ReportError(const QString &line);
// A line for a file left short of this version: also sets ErrorsEncountered and
// UpdateIncomplete.
void ReportFileLeftShort(const QString &line);

// The message of a run started while zekadmin runs on its own.
QString AdministratorRunningText();

// The final status text for the flag's state.
QString FinalStatusText();

// The description of a failure of the database layer, the file operations or the
// run-time, for report lines.
QString ErrorText(const std::exception &e);

// Steps 2 to 13 of verify's start-up with the given sink: clears the flags, splits a
// legacy database, scans the site, profile and transaction databases, runs the
// upgrades and the field-value validator. False when the sequence ended early (no
// profile prototype, or zekadmin running without having started this run): its
// message has been shown and the program is to end.
bool RunMainSequence(ReportSink &sink);

// ---- The scans through the working copy.

// Called at named points of a step with the file it works on: the scans ("copy",
// "definition <table>", "index <table>", "pin", "replace"), the legacy split
// ("copy", "drop", "compact", "replace" per file, then "install" of site1.mdb) and
// the field-value walk ("values <table>", after each table). A test may throw from
// it to make the step fail there, or end the process to stand for a crash.
using FaultHook = std::function<void(const QString &fileName, const QString &point)>;
void SetFaultHook(FaultHook hook);

// Scans every site database ("site*.mdb" except the prototypes and siteconfig.mdb)
// against site-proto.mdb, every profile database against profile-proto.mdb, and
// Trans.mdb against Trans-proto.mdb.
void ScanSiteDatabases();
void ScanProfileDatabases();
void ScanTransactionDatabase();

// Deletes a working copy that an interrupted run left behind, with its journal; a
// copy that cannot be deleted is reported.
void DeleteWorkingCopy();

void FaultPoint(const QString &fileName, const QString &point);

// The names of the program folder's files that match a wildcard pattern, letter
// case ignored, in name order without regard to case (names that differ in case
// only, in one fixed order).
QStringList FolderListing(const QString &pattern);
// `names` without those in `skipped`, compared without regard to case.
QStringList WithoutNames(const QStringList &names, const QStringList &skipped);

// Copies a database file through the database layer while nobody else may write
// it (3218 when another connection is writing it); a change a crash left
// unfinished is rolled back first. `to` must not exist (3204).
void CopyDatabaseFile(const QString &from, const QString &to);

// Makes `backup` a copy of the database `from` (taken as CopyDatabaseFile
// takes it) without ever being without a whole one: the copy is written
// beside it under a partial name the start-up's sweep knows, flushed to the
// disk and renamed over it only when whole. Until then an older backup stays
// as it was. Fails as CopyDatabaseFile, or with the file errors of
// files::PartialFile.
void BackUpDatabaseFile(const QString &from, const QString &backup);

// The backups of this run: a step that finds one for its file keeps it, as it
// holds the file as it was before the run, and makes none of its own.
void NoteBackupOfThisRun(const QString &path);
bool IsBackupOfThisRun(const QString &path);

// A file is complete and opens as one of our databases; for files::safeReplace.
// Keeps the reason in *error when it does not.
bool OpensAsOurs(const QString &path, QString *error);

namespace db {
class Database;
}
// Drops the triggers and views of `database` (a working copy, or a file being
// changed in place in one transaction): code another program stored there,
// which files of ours never hold. The lines that say what went, to report
// once the change is in place.
QStringList DropStoredCode(db::Database &database, const QString &fileName);

class CheckContext;
// The PIN Result of the copy's System Configuration row brought from the one-character
// code to "<code>, <text>".
void UpgradePinResult(CheckContext &ctx);
