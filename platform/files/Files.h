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

// Copies `from` to `to`; an existing `to` is replaced (written beside it as the
// shared writer writes, OutputFile.h, and renamed over it, so a failed copy
// leaves it as it was, and a killed one a leftover the writer's sweep removes)
// and its access kept (as takeAccessOf); a new `to` gets a new file's
// (giveNewFileAccess). A pipe or a device as `from` is refused at once (75).
void copyFile(const QString &from, const QString &to);

// Other users of a shared folder keep what they could do with a file the
// programs replace or make:
// - a new file gets what the user's umask leaves of read and write for all,
//   as every file the writer (OutputFile) makes;
void giveNewFileAccess(const QString &path);
// - a file put in place of another gets the replaced file's mode, and its
//   group where this user may give it (a member of the group, or the
//   superuser). Nothing when `replaced` does not exist.
void takeAccessOf(const QString &replaced, const QString &replacement);
// Deletes the file; 53 when it does not exist.
void deleteFile(const QString &path);
// Renames `from` to `to`; 58 when `to` already exists (a change of letter case
// alone is allowed), 53 when `from` does not. 57 when the folder's new entry
// could not be flushed to the disk (the file then has its new name).
void renameFile(const QString &from, const QString &to);
// Renames `from` to `to` in one step, replacing an existing `to`, whose access
// it takes (takeAccessOf): there is never a moment without a file under `to`'s
// name once it had one. 53 when `from` does not exist, 57 as renameFile.
void replaceFile(const QString &from, const QString &to);

// Puts a newly written database file in place of an existing one without ever being
// without a complete file under the original's name: the new file (`replacement`,
// written beside `target` by the caller) is flushed to disk and checked with `check`;
// then `backup` gets the original's contents (a hard link, or a copy where links are
// not possible, replacing an older backup in one rename) and `replacement` is renamed
// over `target` in one step. A failure, or a kill, at any point leaves `target` with
// either the original or the new contents. The replacement takes the original's
// access (takeAccessOf). With no existing `target`, the replacement simply takes
// its name.
enum class ReplaceStep { None, Check, Backup, Install };

struct ReplaceResult
{
    ReplaceStep failedStep = ReplaceStep::None;
    QString error;   // what went wrong, naming the step; empty on success
    bool ok() const { return failedStep == ReplaceStep::None; }
};

ReplaceResult safeReplace(const QString &target, const QString &replacement,
                          const QString &backup,
                          const std::function<bool(const QString &path)> &check);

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
