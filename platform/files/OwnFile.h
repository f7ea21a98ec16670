#pragma once
// The gate every open of one of the programs' own names passes: a database or
// a file beside it, an INI file, a log, a marker, Trans.txt, zek.err, a
// template, an export, a backup. It is read or written only where the gate
// lets it through, by one rule:
//
// - A symbolic link is followed only when it belongs to the user running the
//   program or to the owner of the folder it stands in (the rule Linux keeps
//   for links in shared sticky folders); a link of anyone else is refused, and
//   so is a chain of links that goes round. An operator who keeps a file
//   elsewhere through a link of their own still can. A folder below the
//   program folder (Reports) may have been made by any of its users: there,
//   the program folder's owner stands for the folder's, and each folder
//   between the program folder and the name passes the same rule as a link
//   in it (one that is another user's link is refused, named).
// - Where the links end there must be a plain file, or no file yet. A folder,
//   a pipe, a socket or a device is refused; so is a plain file that has a
//   second name (a hard link: writing one would write the other), unless the
//   other name is the backup the programs keep of it (backupName) or our
//   writer's partial file of either, as a replacement stopped half way leaves.
// - A file of the program folder written under a name the programs keep text
//   in (a log, an INI file, a marker, Trans.txt, zek.err) that holds a
//   database (an older program let a site's profile take the name) is
//   refused: the database is kept.
//
// A refused name is never opened, never truncated and never waited on; the
// refusal (PlantedName, vb::Error 75) names the file and what stands there.
// An operator's name (an export's or a report's file) passes the same rule on
// links, but a device takes the bytes and a second name is the operator's own.

#include "platform/vb/Runtime.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace files {

// What stands under a name where the gate lets nothing through.
enum class Planted {
    None,
    ForeignLink,  // a symbolic link of another user
    LinkLoop,     // links that go round, or further than the system follows
    SecondName,   // a plain file with another name as well
    Folder,
    Pipe,
    Socket,
    Device,
    Database,     // a database under a name the programs keep text in
};

// Who gave the name.
enum class NameOf {
    Program,   // one of the programs' own files
    Operator,  // a file the operator chose: a device takes the bytes, a second name is theirs
};

enum class Access { Read, Write };

// The refusal: number 75, its description the file's name, what stands
// there, and what to do.
class PlantedName : public vb::Error
{
public:
    PlantedName(const QString &path, Planted what, const QString &detail = QString());
    Planted planted() const { return m_what; }
    QString path() const { return m_path; }

private:
    Planted m_what;
    QString m_path;
};

// What the operator is told of a refused name.
QString plantedText(const QString &path, Planted what, const QString &detail = QString());

// What passed the gate: the file to open (the name itself, or where the links
// allowed lead), and what was found there.
struct PassedName
{
    QString file;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Checks the name by the rule, without opening it; throws PlantedName.
PassedName passName(const QString &path, Access access, NameOf whose = NameOf::Program);

// Opens the name as open(2) does with `flags` (O_RDONLY, O_WRONLY, O_RDWR,
// O_APPEND, O_CREAT, O_EXCL, O_TRUNC), after the gate: never through a link
// the gate refused, never blocking on a pipe or a device, and truncating only
// once the file is known to be the one that passed. Throws PlantedName;
// returns -1 with errno set for any other failure (a missing file, no access).
int openName(const QString &path, int flags, NameOf whose = NameOf::Program);

// The whole of a file of the programs', read through the gate. Empty, with
// `exists` false, for a missing file; throws PlantedName; false in `readable`
// (when given) for a file that is there and cannot be read.
QByteArray readName(const QString &path, bool *exists = nullptr, bool *readable = nullptr);

// For an operation that goes on without a file of its own the gate refuses (a
// log it does not write, a marker, the settings it does without): what the
// operator is told, as the operation tells the rest (a box; in a job, its
// line in jobs.log): the refusal, naming the file and what stands there, and
// `goesOn`, what the operation does without it. Empty when the gate lets the
// name through (the file may be missing); `what` (when given) gets what
// stands there.
QString refusalNotice(const QString &path, Access access, const QString &goesOn, Planted *what = nullptr);

// Whether the plain file `path`, under a name the programs keep text in (a log,
// an INI file, a marker), holds a database.
bool textNameHoldsDatabase(const QString &path);

// The name of the user with that id, or the id as a number.
QString userName(uid_t uid);

} // namespace files
