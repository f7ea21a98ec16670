#pragma once

#include <QString>

#include <utility>
#include <vector>

// Windows INI files: one key of one section is read or written; everything else in
// the file stays byte for byte as it was. Text is Windows-1252.
namespace ini {

// The key's value with surrounding blanks and tabs removed (and one pair of matching
// quotes around it). Section and key match without regard to case. A missing file,
// section or key reads as "".
QString readKey(const QString &file, const QString &section, const QString &key);
// The same, except that a missing file, section or key reads as `missingValue`; a key
// present with an empty value still reads as "".
QString readKey(const QString &file, const QString &section, const QString &key,
                const QString &missingValue);
// The text a value written to a key reads back as.
QString readBack(const QString &value);

// Writes key=value into the section, replacing the value of the first matching key
// line; a missing key is added after the last entry of its section, a missing section
// at the end of the file, a missing file is created. Lines written end in CR LF. The
// file is replaced atomically (temporary file and rename). Returns false when the file
// cannot be written, or when a name or the value would break the file's lines (line
// breaks, a section holding "]", an empty key or one holding "=").
bool writeKey(const QString &file, const QString &section, const QString &key,
              const QString &value);

// Several keys of one section written as writeKey writes them one after the other
// (a key given twice keeps its last value), with one rewrite and one sync of the
// file. An entry that would break the file's lines is left out and makes the result
// false; the others are written.
using Entries = std::vector<std::pair<QString, QString>>;
bool writeKeys(const QString &file, const QString &section, const Entries &entries);

} // namespace ini
