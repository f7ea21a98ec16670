#pragma once
// The one writer of whole files: the files the operator names (an export, a
// report), and the program's own files that are written whole (settings,
// markers, templates). The run-time's file error numbers: 61 "Disk full", 76
// "Path not found", 75 "Path/File access error", 52 "Bad file name or
// number", 67 "Too many files", 57 "Device I/O error", raised as vb::Error.
// Writes are gathered in a buffer; close() writes what is left and reports a
// late failure.
//
// The file is written beside its name and renamed over it when whole, so a
// process killed meanwhile leaves the name as it was (the previous file, or
// none); the file, and after the rename its folder, are flushed to the disk
// before close() returns, so that what the caller then reports as done
// survives a power cut. Any failure (a full disk, a failed sync) removes the
// file beside the name and leaves the name as it was. Every name passes the
// gate of the programs' names first (OwnFile.h): a symbolic link the gate
// lets through writes the file the link names, and the link stays; one it
// refuses is refused with the rest of what it refuses. Where the folder
// cannot take a new file but a file the operator chose is writable, that file
// is written in place; a name the program chose (its own files, the daily
// export) is not. Another user's file keeps its owner: it is written in place
// where this user may write it, and is otherwise refused (Files.h,
// placementOf). A file written in place is never emptied first (endInPlace
// below): a write the disk cannot take leaves it as it was, and one that fails
// after part of the bytes went in leaves that part. A device the operator names is
// written directly, and opening it never waits. A folder, a pipe or a socket
// is refused at once (a pipe without a reader would hold the writer for
// ever).
//
// The file beside the name is ".<name>~<hex>" (of a name too long for that
// within the folder's limit on a name, as much of its start as fits), marked
// as our writer's (an extended attribute no other program writes, naming that
// file) from before it has that name until it has its final one, and held by
// its writer (an advisory lock) while it is written. Opening a name first removes what
// writers of that name killed before they finished left there: only files
// with that mark that no writer holds.

#include "platform/vb/Runtime.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace files {

// Removes from `folder` the hidden partial files of the names `isTarget`
// accepts (of a long name: the start its partial files carry) that carry our
// writer's mark and that no writer holds any more (its writer was killed). A partial file still being written, by this process or
// another, stays, and so does every file without the mark (another program's
// of the same shape of name), and every file not named as a partial file is.
void removeAbandonedOutput(const QString &folder, const std::function<bool(const QString &name)> &isTarget);
// Whether `entry` of `folder` has the shape of name our writer gives a
// partial file of `name`.
bool isPartialNameOf(const QString &folder, const QString &entry, const QString &name);

// Raises the run-time's file error `number` (52, 53, 57, 58, 61, 67, 75, 76;
// any other as 57) as vb::Error with its description.
[[noreturn]] void raiseFileError(int number);
// The run-time's number of a system error (errno): 61 for a full disk, ...
int fileErrorNumber(int err);

// A file written where it is (another user's, which keeps its owner) is never
// emptied first: the new bytes go over the old ones from its start, and the
// file is cut to their length only once they are all on the disk. A full
// disk, or a failure on the way, then leaves what the file held.
// reserveRoom takes the room for `length` bytes from `offset` before any of
// them is written (false, errno set, for a full disk; true where the file
// system takes no such request). endInPlace puts the written bytes on the
// disk and cuts the file to `length` (false, errno set, on failure).
bool reserveRoom(int fd, qint64 offset, qint64 length);
bool endInPlace(int fd, qint64 length);

// A file made beside `target` as the writer makes its own: under the hidden
// partial name, carrying the mark from before it has that name until it has
// the target's, and held while it is written, so that what a kill leaves of
// it is swept as the writer's leftover and nothing of anyone else's ever is.
// Until install() the target keeps what it had; an uninstalled file is
// removed when this goes.
class PartialFile
{
public:
    PartialFile() = default;
    ~PartialFile() { discard(); }
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // A new empty file, open for writing (file()); false, with errno set, when
    // the folder takes no new file.
    bool create(const QString &target);
    // A second name of the file `original` (a hard link), never opened, so
    // that no lock of this process on it is let go; false, with errno set,
    // where the file system has no links. Marked but not held: only a writer
    // of the same target, or a sweep while no program of the folder runs,
    // could take it for a leftover.
    bool link(const QString &original, const QString &target);
    bool isOpen() const { return !m_path.isEmpty(); }
    // The partial file's path, to write it by name.
    QString path() const { return m_path; }
    std::FILE *file() const { return m_file; }
    // Flushes the file to the disk, renames it over the target and flushes
    // the folder; the run-time's number of a failure, else 0. A failure before
    // the rename removes the file and the target keeps what it had (renamed()
    // false); after it, the target holds the new file, not known to be on the
    // disk (57).
    int install();
    bool renamed() const { return m_renamed; }
    // Removes the file: the target keeps what it had.
    void discard();

private:
    void release();

    QString m_target;
    QString m_path;
    std::FILE *m_file = nullptr;
    int m_lock = -1;         // holds a made file while it is written
    bool m_linked = false;   // a second name of another file: neither opened nor held
    bool m_renamed = false;
};

// A file of the program's own that lives only while it is used (the pages of
// a print, the document handed to a printer): made in a folder as the writer
// makes a file beside a name (a PartialFile of `name`), so that it is marked
// and held while it lives, never takes a name of anyone's and is removed when
// this goes; what a killed program left of one of the same name in that
// folder is removed at open().
class ScratchFile
{
public:
    // Removes what killed programs left in `folder` of scratch files of
    // these names; the files of programs still running stay.
    static void sweep(const QString &folder, const QStringList &names);
    // False, with errno set, when the folder takes no new file.
    bool open(const QString &folder, const QString &name);
    // Its path, to read it back or hand it on.
    QString path() const { return m_partial.path(); }
    // All of the bytes, or false with errno set (ENOSPC for a full disk).
    bool write(const void *data, size_t size);
    // Empties the file; false with errno set.
    bool clear();
    // Puts what was written on the disk; false with errno set.
    bool sync();

private:
    PartialFile m_partial;
};

// Why a name cannot take a file the operator asked for.
enum class Refusal {
    None,
    WorkingFile,   // a file the programs keep (isWorkingFile), by any spelling or link
    Folder,
    Pipe,
    Socket,
};

// What OutputFile::open would refuse `path` for. Only looks: never opens it.
Refusal refusalOf(const QString &path);
// What the operator is told: the name, why it cannot take the file, and to
// choose another.
QString refusalText(const QString &path, Refusal why);

// Raised by OutputFile::open for a refused name: number 75, with
// refusalText() as its description.
class RefusedName : public vb::Error
{
public:
    RefusedName(const QString &path, Refusal why);
    Refusal why() const { return m_why; }

private:
    Refusal m_why;
};

// Who chose the name a file is written to.
enum class Whose {
    Operators, // an export window's or a report's file
    Programs,  // a file it keeps, or one it names itself (the daily export)
};

class OutputFile
{
public:
    static constexpr int DiskFull = 61;

    OutputFile() = default;
    ~OutputFile();   // closes without reporting; the name keeps what it had
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // A folder, a pipe and a socket are refused (RefusedName), and so is a
    // working file of the programs when the operator gave the name. Only the
    // operator's file is written in place where its folder takes no new file.
    void open(const QString &path, Whose whose = Whose::Operators);
    bool isOpen() const { return m_file != nullptr; }
    void write(std::string_view bytes);
    // Gives the file being written the access of `file` (takeAccessOf) before
    // it has its name; nothing for a file written in place or a device.
    void giveAccessOf(const QString &file);
    // Writes the buffer out, closes the file, flushes it to the disk, gives
    // it its name and flushes the folder. When this (or an earlier write)
    // fails, the name keeps what it had.
    void close();
    // Closes without giving the file its name: the name keeps what it had.
    void abandon();
    // After a failure: what the name holds now, for the operator ("... was
    // left as it was."); empty when the file was written, and for a device.
    QString failureNote() const;

private:
    void flushBuffer();
    // Closes the file and, when it was written beside its name, renames it
    // over the name (`install`) or removes it; returns the run-time's number
    // of a failure, else 0.
    int finish(bool install);
    [[noreturn]] void fail(int error);

    enum class Left { AsItWas, Part, Written, NotOnDisk };

    std::FILE *m_file = nullptr;  // the partial file's, or the name's own (in place, a device)
    PartialFile m_partial;        // the file beside the name
    std::string m_buffer;
    QString m_path;    // the name as given
    bool m_hadFile = false;     // a file was under the name at open()
    bool m_device = false;      // the name is a device, written directly
    bool m_inPlace = false;     // the name's own plain file, written over from its start
    qint64 m_written = 0;       // bytes written so far
    Left m_left = Left::AsItWas;
    QString m_target;  // the file the name stands for (a link's file)
};

// Replaces a file of the program's own (settings, a marker, a template) with
// `bytes`, as OutputFile writes: whole or not at all, on the disk when this
// returns. Raises vb::Error as OutputFile does; on failure the file keeps its
// previous contents. Given `accessOf`, the file has that file's access from
// the moment it has its name (a file every user of a shared folder reads).
void writeWholeFile(const QString &path, QByteArrayView bytes, const QString &accessOf = QString());

// A file of the program's own that grows by whole records: a log, the records
// of a download. Each record is handed to the system as it is appended, so a
// killed program loses none. A record that cannot be written whole (a full
// disk) is cut off again, so that the file ends with its last whole record,
// and later appends fail too. sync() puts what was appended on the disk.
// The name passes the gate of the programs' names (OwnFile.h): a link it lets
// through appends to the file it names; whatever it refuses is refused at
// once. Another user's file keeps its owner (Files.h, placementOf); one this
// user may not write that is to start empty makes way for a new one, where
// the folder allows that.
class AppendFile
{
public:
    enum class Start { AtEnd, Empty };

    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Empty: what the file held is dropped. False when it cannot be opened
    // (failure() says why).
    bool open(const QString &path, Start start = Start::AtEnd);
    bool isOpen() const { return m_fd >= 0; }
    // Why the last open failed, naming the file; empty after one that did not.
    QString failure() const { return m_failure; }
    QString path() const { return m_path; }
    // Appends one or more whole records; false when they could not be
    // written whole (the file is then as it was before them), or an earlier
    // append failed.
    bool append(QByteArrayView records);
    // Flushes what was appended to the disk, and the first time also the
    // folder's entry of a file it made. False when that fails.
    bool sync();
    void close();

private:
    QString m_path;
    QString m_folder;  // where the file (a link's file) is
    QString m_failure;
    int m_fd = -1;
    bool m_failed = false;   // an append failed: no more go in
    bool m_newName = false;  // the open made the file: its folder is flushed at the first sync
};

// Appends the records to the file at `path` (opened and closed for them). False
// when they could not be written whole.
bool appendToFile(const QString &path, QByteArrayView records);

} // namespace files
