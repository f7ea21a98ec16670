/*
 * Passes the control's file, section and key to the INI functions; each call reads or rewrites the
 * whole file anew.
 */
#include "platform/ini/IniControl.h"

#include "platform/ini/IniFile.h"

namespace ini {

QString IniControl::value() const { return readKey(m_file, m_section, m_key); }

bool IniControl::setValue(const QString &value) { return writeKey(m_file, m_section, m_key, value); }

bool IniControl::setValues(const Entries &entries, QString *failure)
{
    return writeKeys(m_file, m_section, entries, failure);
}

} // namespace ini
