/*
 * Gathers failures in the order first seen, merging those with the same key into one entry with a
 * count. reportTexts then gives one line per entry.
 */
#include "download/FailureTally.h"

void FailureTally::add(const QString &text, const QString &key)
{
    const QString k = key.isEmpty() ? text : key;
    for (Entry &e : m_entries) {
        if (e.key == k) {
            ++e.count;
            return;
        }
    }
    // A new key keeps this call's text for good; later failures under that key only raise its
    // count, so add("X") twice gives "X (2 times)".
    m_entries.push_back({k, text, 1});
}

int FailureTally::count(const QString &key) const
{
    for (const Entry &e : m_entries) {
        if (e.key == key)
            return e.count;
    }
    return 0;
}

QString FailureTally::reportText(const Entry &entry)
{
    if (entry.count <= 1)
        return entry.text;
    return entry.text + QStringLiteral(" (") + QString::number(entry.count) + QStringLiteral(" times)");
}

QStringList FailureTally::reportTexts() const
{
    QStringList texts;
    for (const Entry &e : m_entries)
        texts << reportText(e);
    return texts;
}
