// What both downloads make of the records a unit sends: repeats kept once, a
// unit sending its records over again, a unit sending more than any holds.

#include "download/RecordWatch.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One record: a key, or (starting with "=") a whole text without a key.
struct Record {
    QString key;
    QString text;
};

QList<Record> records(const QStringList &names)
{
    QList<Record> out;
    for (const QString &n : names)
        out << (n.startsWith(u'=') ? Record{QString(), n.mid(1)} : Record{n, QStringLiteral("record ") + n});
    return out;
}

// Keys "1" to "n", in order.
QStringList pass(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QString::number(i);
    return out;
}

// The verdicts as letters: N new, R repeat, L loop, T too many.
QString verdicts(RecordWatch &watch, const QList<Record> &sent)
{
    QString out;
    for (const Record &r : sent) {
        switch (watch.see(r.key, r.text)) {
        case RecordWatch::Verdict::New: out += u'N'; break;
        case RecordWatch::Verdict::Repeat: out += u'R'; break;
        case RecordWatch::Verdict::Loop: out += u'L'; break;
        case RecordWatch::Verdict::TooMany: out += u'T'; break;
        }
    }
    return out;
}

TEST(RecordWatchTest, RepeatsLoopsAndTheLimit)
{
    const struct {
        const char *what;
        int limit;
        QStringList sent;
        QString expected;
    } cases[] = {
        {"a record re-sent for a missed acknowledgement is a repeat; a new one ends the run", 100,
         {"A", "B", "B", "B", "C", "C", "D"}, "NNRRNRN"},
        {"the records sent over again are a loop once a whole pass came again", 100, pass(20) + pass(20),
         QString(20, u'N') + QString(19, u'R') + u'L'},
        {"a few records sent over again need the shortest run", 100,
         pass(3) + pass(3) + pass(3) + pass(3) + pass(3) + pass(3) + pass(1),
         QStringLiteral("NNN") + QString(15, u'R') + u'L'},
        {"a record without a key is known by its text, and a new one leaves the run as it stands", 100,
         QStringList{"=x", "=y"} + QStringList(7, QStringLiteral("=x")) + QStringList{"=z"} + QStringList(9, QStringLiteral("=x")),
         QStringLiteral("NN") + QString(7, u'R') + u'N' + QString(8, u'R') + u'L'},
        {"a keyed record sent again is not a keyless one of the same text", 100, {"A", "=record A", "A"}, "NNR"},
        {"past the limit a new record is refused, a repeat still known", 3, {"A", "B", "C", "D", "A", "E"},
         "NNNTRT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordWatch watch(c.limit);
        EXPECT_EQ(verdicts(watch, records(c.sent)), c.expected);
    }
}

} // namespace
