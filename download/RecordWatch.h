#pragma once
// What both downloads make of each record the unit sends, so that a unit that
// never stops cannot hold one: a record received before in the same
// conversation (the same key, or the same text when it has no key) is a
// repeat; a run of repeats as long as a whole pass of the records
// received, and never shorter than RecordLoopMinimum, is the unit sending its
// records over again; and a new record past the download's limit is more than
// any unit holds. Either of the two ends the download as an error.
//
// A unit that missed an acknowledgement sends a record again, a few times at
// most; a new keyed record ends such a run. A new record without a key leaves
// the run as it stands, so that it cannot hide a loop either.

#include <QSet>
#include <QString>
#include <cstdint>

// The shortest run of repeats taken for a loop.
inline constexpr int32_t RecordLoopMinimum = 16;

class RecordWatch
{
public:
    enum class Verdict {
        New,       // keep it
        Repeat,    // received before: kept once already
        Loop,      // the records are being sent over again
        TooMany,   // past the limit: not kept
    };

    // limit: the most distinct records one download takes.
    explicit RecordWatch(int32_t limit) : m_limit(limit) {}

    // key: the record's key as the table compares it, or empty when it has
    // none; text: the whole record.
    Verdict see(const QString &key, const QString &text);

    // Distinct records taken so far.
    int32_t distinct() const { return int32_t(m_keys.size() + m_keyless.size()); }

private:
    QSet<QString> m_keys;
    QSet<QString> m_keyless;   // whole texts of the records without a key
    int32_t m_repeatRun = 0;
    int32_t m_limit;
};
