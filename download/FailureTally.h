#pragma once
// The failures of one download, each distinct one kept once with the number
// of times it happened, so that the operator (or jobs.log) hears of each once
// at the end instead of once per record.

#include <QString>
#include <QStringList>
#include <vector>

class FailureTally
{
public:
    struct Entry {
        QString key;
        QString text;   // the text of its first occurrence
        int count = 0;
    };

    // Counts one failure. Failures with the same key are the same failure;
    // an empty key uses the text as the key.
    void add(const QString &text, const QString &key = QString());

    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry> &entries() const { return m_entries; }
    int count(const QString &key) const;
    void clear() { m_entries.clear(); }

    // The text of an entry as reported: its text, and " (<n> times)" when it
    // happened more than once.
    static QString reportText(const Entry &entry);
    QStringList reportTexts() const;

private:
    std::vector<Entry> m_entries;
};
