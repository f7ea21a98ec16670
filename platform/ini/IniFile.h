#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Windows INI files: one key of one section is read or written; everything else in
// the file stays byte for byte as it was. Text is Windows-1252. Every file is
// read and written through the gate of the programs' own names (OwnFile.h): a
// name it refuses reads as a missing file, and is never written.
namespace ini {

// The key's value with surrounding blanks and tabs removed (and one pair of matching
// quotes around it). Section and key match without regard to case. A missing file,
// section or key reads as "".
QString readKey(const QString &file, const QString &section, const QString &key);
// The same, except that a missing file, section or key reads as `missingValue`; a key
// present with an empty value still reads as "".
QString readKey(const QString &file, const QString &section, const QString &key,
                const QString &missingValue);
// The text a value written to a key reads back as: the value without the blanks and
// tabs around it.
QString readBack(const QString &value);

// Writes key=value into the section, replacing the value of the first matching key
// line; a missing key is added after the last entry of its section, a missing section
// at the end of the file, a missing file is created. A value in a pair of quotes is
// written in one more pair, so that reading gives it back with its quotes. Lines
// written end in CR LF. The file is replaced atomically (temporary file and rename).
// Returns false when the file cannot be written, or when a name or the value would
// break the file's lines (line breaks, a section holding "]", an empty key, one
// holding "=" or one starting with "[" or ";", which would read as a section or a
// comment).
bool writeKey(const QString &file, const QString &section, const QString &key,
              const QString &value);

// Several keys of one section written as writeKey writes them one after the other
// (a key given twice keeps its last value), with one rewrite and one sync of the
// file. An entry that would break the file's lines is left out and makes the result
// false; the others are written. When the file itself could not be written,
// `failure` (if given) gets the writer's error ("Disk full").
using Entries = std::vector<std::pair<QString, QString>>;
bool writeKeys(const QString &file, const QString &section, const Entries &entries, QString *failure = nullptr);

// What tells one key from another as the file matches them: the name without the
// blanks around it, folded for case. Two names have the same identity exactly when
// they name one key of a section.
QString keyIdentity(const QString &key);

// A file read once, for reading many of its keys: value() gives what readKey gives
// for the file as it was when read, without reading it again.
class IniSnapshot
{
public:
    explicit IniSnapshot(const QString &file);
    QString value(const QString &section, const QString &key, const QString &missingValue = QString()) const;

    IniSnapshot(const IniSnapshot &) = delete;
    IniSnapshot &operator=(const IniSnapshot &) = delete;

private:
    using Keys = std::unordered_map<std::string_view, QByteArrayView>;
    QByteArray m_data;
    QByteArray m_folded;  // the file with every character folded for case
    // Each section's keys and raw values, by their names in the folded copy.
    std::unordered_map<std::string_view, Keys> m_sections;
};

} // namespace ini
