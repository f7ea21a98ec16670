#pragma once

#include <QString>
#include <functional>

// File operations with the semantics the program relies on: names match without
// regard to case, and errors carry the run-time's numbers (as vb::Error):
// 53 "File not found", 57 "Device I/O error" (a file or a folder entry the
// disk did not confirm), 58 "File already exists", 61 "Disk full",
// 75 "Path/File access error", 76 "Path not found".
namespace files {

// `path` with each part matched without regard to case against what is on disk.
// Parts that exist in exactly that spelling are kept; a part with no match, and
// everything after it, stays as given. "\" separators are read as "/".
QString resolvePath(const QString &path);

// A name that comes from data (a profile, a site number, a setting) must be a bare
// file name before it is joined to a folder: not empty, no "/" or "\", no drive
// ("C:"), not "." or "..", no ".." inside, no NUL or other control character.
bool isBareFileName(const QString &name);

bool exists(const QString &path);
// Whether the path names a plain file (through links): not a folder, a pipe,
// a socket or a device.
bool isPlainFile(const QString &path);

// Whether both paths name one existing file, whatever the spelling, link or
// folder they reach it by; false when either is missing.
bool sameFile(const QString &a, const QString &b);

// The names of `folder`'s entries that differ from `name` in letter case at
// most, `name` itself among them when it is there: twins in one order, run
// after run (by name with letter case ignored, then by character code).
QStringList caseTwins(const QString &folder, const QString &name);

// The name, in its folder, of the backup the programs keep of the file `name`
// when they replace it: its base name and ".bak"; or, where a case twin of it
// (a file of the folder whose name differs from it in letter case only) that
// comes first takes that name in any letter case, its whole name and ".bak".
// Twins come in name order, then by character code, so each keeps its backup
// name run after run. Empty when neither name is free (three twins or more).
QString backupName(const QString &folder, const QString &name);
// Why a file without a backup name is left as it is.
QString noFreeBackupNameText();

// Copies `from` to `to`, both through the gate (OwnFile.h: a pipe or a device
// as `from` is refused at once, 75). An existing `to` of this user's is
// replaced (written beside it as the shared writer writes, OutputFile.h, and
// renamed over it, so a failed copy leaves it as it was, and a killed one a
// leftover the writer's sweep removes) and its access kept (as takeAccessOf);
// another user's keeps its owner (placementOf): written in place, never
// emptied first (OutputFile.h, endInPlace), or refused.
// A new `to` gets what the folder gives a new file, and the engine's files
// left beside its name (the journal of a database deleted before) go first.
void copyFile(const QString &from, const QString &to);
// Removes the engine's files beside the database `path` (its journal, ...);
// 75, saying why, when one cannot be removed.
void removeSideFiles(const QString &path);

// Other users of a shared folder keep what they could do with a file the
// programs replace or make:
// - a new file gets what the folder gives a file made with read and write for
//   all (its default access list, else what the user's umask leaves) and, in
//   a folder that hands its group down (setgid), its group: as every file the
//   writer (OutputFile) makes;
void giveNewFileAccess(const QString &path);
// - a file put in place of another gets the replaced file's mode, and its
//   group where this user may give it (a member of the group, or the
//   superuser). Nothing when `replaced` does not exist.
void takeAccessOf(const QString &replaced, const QString &replacement);
// How new contents take the place of an existing file, which keeps its owner
// or is not replaced: a file of this user's own (or none) gets a new one
// renamed over it; another user's is written where it is, when this user may
// write it, and is otherwise refused (`refusal` then names the file, its owner
// and this user).
enum class Placement { Rename, InPlace, Refused };
Placement placementOf(const QString &path, QString *refusal = nullptr);
// Whether the folder lets this user put another file under the name of the
// existing `path` (or remove it): it may write the folder, and a sticky
// folder (mode +t) lets only the file's or the folder's owner do so.
// Otherwise `refusal` says which of the two stops it, naming the file.
bool mayReplaceByName(const QString &path, QString *refusal = nullptr);
// A system error (errno) on a file, for the operator: its name and the
// system's text.
QString systemText(const QString &path, int err);

// Deletes the file, and the engine's files beside it (removeSideFiles); 53
// when it does not exist. A name the programs keep text in that holds a
// database (OwnFile.h) is refused and the database kept.
void deleteFile(const QString &path);
// Renames `from` to `to`; 58 when `to` already exists (a change of letter case
// alone is allowed), 53 when `from` does not. 57 when the folder's new entry
// could not be flushed to the disk (the file then has its new name).
void renameFile(const QString &from, const QString &to);
// Renames `from` to `to` in one step, replacing an existing `to`, whose access
// it takes (takeAccessOf): there is never a moment without a file under `to`'s
// name once it had one. 53 when `from` does not exist, 57 as renameFile.
void replaceFile(const QString &from, const QString &to);

// Gives the database backup `backup` new contents through `copy` (which
// writes them into the empty file it is given), after removing the engine's
// files a crash left beside its name. A backup of this user's, or none, is
// made beside its name and renamed over it once whole; another user's keeps
// its owner: emptied and written where it is, or, when this user may not
// write it, refused (75, naming it and its owner) before anything is done.
void writeBackup(const QString &backup, const std::function<void(const QString &to)> &copy);

// Puts a newly written database file in place of an existing one without ever being
// without a complete file under the original's name: the new file (`replacement`,
// written beside `target` by the caller) is flushed to disk and checked with `check`;
// then `backup` (none when empty) gets the original's contents (a hard link, or a
// copy where links are not possible, replacing an older backup in one rename) and
// `replacement` is renamed over `target` in one step. A failure, or a kill, at any
// point leaves `target` with either the original or the new contents. The
// replacement takes the original's access (takeAccessOf). With no existing
// `target`, the replacement simply takes its name.
// Another user's `target` keeps its owner (placementOf): where this user may
// write it, `inPlace.contents` writes the replacement's contents into it in
// one step (which leaves it whole, old or new, whatever stops it), the backup
// is a copy and the replacement goes; otherwise, or without `inPlace`,
// nothing is done and the result names the file and its owner (step
// Refused). A backup of another user's is written in place too, or refused
// before anything is done. A backup that is a copy is made through
// `inPlace.copyOriginal` when given. A `target` that is a link the gate lets
// through (OwnFile.h) is written in place too, and the link stays; any other
// name the gate refuses, under `target` or `backup`, is refused at once.
enum class ReplaceStep { None, Refused, Check, Backup, Install };

struct ReplaceResult
{
    ReplaceStep failedStep = ReplaceStep::None;
    QString error;   // what went wrong, naming the step; empty on success
    bool ok() const { return failedStep == ReplaceStep::None; }
};

// What the caller writes itself where the target keeps its place (a held
// database is read and written through the engine, so that its lock stays).
// Each throws on failure.
struct InPlace
{
    // The replacement's contents into the target, where it is, in one step.
    std::function<void(const QString &replacement)> contents;
    // A copy of the target's contents into `to`, an empty file.
    std::function<void(const QString &to)> copyOriginal;
};

ReplaceResult safeReplace(const QString &target, const QString &replacement,
                          const QString &backup,
                          const std::function<bool(const QString &path)> &check,
                          const InPlace &inPlace = {});

// For tests that stop a replacement as a kill would: called after each completed
// step; a hook that throws ends everything there, with nothing undone. An empty
// hook switches it off.
using ReplaceInterruption = std::function<void(ReplaceStep completed)>;
void setReplaceInterruption(ReplaceInterruption hook);

// For tests: a disk with no room left for the files `full` names (it is given a
// file's full path). Copies into such a file, and the writers' writes
// (OutputFile, AppendFile), fail with 61; the tests' file layer
// under the database engine fails the writes that would make such a file (or its
// journal) grow, as the engine fails on a full disk. An empty function gives the
// room back.
using FullDisk = std::function<bool(const QString &path)>;
void setFullDisk(FullDisk full);
// Whether a write that grows `path` finds no room (never, unless a test says so).
bool noRoomFor(const QString &path);

// Flushes a written file's data to disk. Returns false when the file cannot be
// opened or flushed.
bool syncFile(const QString &path);
// Flushes a folder's entries, so that a file made or renamed in it survives a
// power cut. False when the folder cannot be opened or flushed: what was made
// or renamed in it is then not known to be on the disk, and is not reported
// as written.
[[nodiscard]] bool syncFolder(const QString &folder);

} // namespace files
