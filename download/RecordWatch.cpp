/*
 * Classifies each record by whether its key, or its whole text when it has none, was taken before.
 */
#include "download/RecordWatch.h"

#include <algorithm>

RecordWatch::Verdict RecordWatch::see(const QString &key, const QString &text)
{
    const bool keyless = key.isEmpty();
    const QString &known = keyless ? text : key;
    QSet<QString> &taken = keyless ? m_keyless : m_keys;
    if (taken.contains(known))
        return ++m_repeatRun >= std::max(distinct(), RecordLoopMinimum) ? Verdict::Loop : Verdict::Repeat;
    if (distinct() >= m_limit)
        return Verdict::TooMany;
    taken.insert(known);
    // A keyless new record leaves the run as it stands.
    if (!keyless)
        m_repeatRun = 0;
    return Verdict::New;
}
