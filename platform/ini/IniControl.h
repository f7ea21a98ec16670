#pragma once

#include "platform/ini/IniFile.h"

#include <QString>

namespace ini {

// The INI-file control the program holds: point it at a file and a section, choose a
// key, then read or set the value.
class IniControl
{
public:
    QString file() const { return m_file; }
    void setFile(const QString &file) { m_file = file; }
    QString section() const { return m_section; }
    void setSection(const QString &section) { m_section = section; }
    QString key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }

    // Reads the key's current text from the file (every call reads the file).
    QString value() const;
    // Writes the key; false when the file could not be written.
    bool setValue(const QString &value);
    // Writes several keys of the section with one rewrite of the file (writeKeys).
    // `failure` gets the writer's error when the file could not be written.
    bool setValues(const Entries &entries, QString *failure = nullptr);

private:
    QString m_file;
    QString m_section;
    QString m_key;
};

} // namespace ini
