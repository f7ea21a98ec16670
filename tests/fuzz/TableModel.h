#pragma once
// The layouts of the unit's table replies as the fuzz targets read them, with
// their own column lists, field cuts and arithmetic, and what a reply makes of
// a table's row: the model the targets judge the stored rows against (see
// TableReplies.cpp for what it computes and what it leaves unjudged).

#include "platform/db/Schema.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace tablemodel {

inline constexpr int kSlotWidth = 20;
inline constexpr int kExactDigits = 15;

// How a download reply's field is stored.
enum class D {
    Pad,          // the number zero-filled to the pattern ("000", "0000000000.0")
    TextPattern,  // a number as Pad, any other text as it is
    Tenths,       // the number / 10 as "00.0"
    Thousandths,  // the number / 1000 as "00.000"
    Discount,     // the number / 1000 as "0.000"
    Flag16,       // Yes only for 1; a number beyond 16 bits fails
    FlagExact,    // Yes only for 1
    Time,         // packed time "HH:MM"
    Date,         // packed date "MM/DD/YY"
    Slot,         // the field's 20 characters, left-aligned
    Code,         // the field's text (compared without blanks)
    DeptAllow,    // a number into Yes/No: Yes unless 0; any other text fails
    Pin,          // a number of at most four digits as "0000"; anything else leaves the PIN
};

struct DField {
    int slot;
    const char *column;
    D conversion;
    const char *pattern = "";
};

// How a read-back reply's field is stored.
enum class R {
    Text,           // unchanged
    Mask,           // a numeric text written with the mask; any other text unchanged
    Flag,           // Yes only when its value is 1
    Tenths,
    Thousandths,
    Discount,
    Time,
    Date,
    DeptAllow,      // the mask "0" into Yes/No
    Pin,            // "0000" when that gives four digits, else the PIN stays
    DeptTotalizer,  // mask "0000000000.0"; longer than 12 characters: "0000000000.0"
};

struct RField {
    int reply;
    const char *column;
    R conversion;
    const char *mask = "";
};

struct Layout {
    int kind;
    bool site;              // else the profile database
    const char *table;
    const char *key;        // nullptr: the one System Configuration row
    D keyConversion;
    const char *keyPattern;
    std::vector<DField> download;
    std::vector<RField> readBack;
    const char *history;    // the history's table name, or nullptr
    std::vector<const char *> totalizers;   // Totalizer 1, 2, ... of a history row
};


const std::vector<Layout> &layouts();
const Layout &layoutOf(int kind);
QString folded(const char *name);

// ---- Numbers as the targets read and write them

bool isDigit(QChar c);
bool hasDigit(const QString &text);
// The number of a text of digits alone (leading zeros allowed; none at all
// is 0), when it has at most 15 significant digits.
std::optional<qint64> plainNumber(const QString &digits);
QString trimmed(const QString &text);
QString zeroFilled(qint64 n, int width);

// What a conversion gives: a value, nothing written (the field keeps its
// value), the reply's failure, or no judgement.
struct Value {
    enum Kind { Known, Keep, Fails, Unknown } kind;
    QVariant value;
};

// A download field: `text` is the slot without its blanks, `slot` its 20
// characters left-aligned.
Value downloadValue(const DField &f, const QString &text, const QString &slot);
// A read-back field, as the reply gave it.
Value readBackValue(const RField &f, const QString &text);

// Column widths of the shipped tables.
const db::TableDef &defOf(const Layout &l);

// The outcome of a reply for the model: nothing, a failure, values to write
// (Keep left out), or no judgement.
struct Outcome {
    enum Kind { Nothing, Fails, Writes, Unknown } kind = Nothing;
    QString key;                          // known when the table's row is named
    bool keyKnown = true;
    std::vector<std::pair<QString, QVariant>> writes;   // folded column, value
    std::vector<QString> columns;         // every column the layout writes (folded)
};

// A download reply as the target reads it. `first`: the download's first reply
// (no earlier reply's fields can stand in for missing ones).
Outcome readDownload(const Layout &l, const QString &reply, bool first);
// A read-back reply as the target reads it.
Outcome readReadBack(const Layout &l, const QString &reply);

// Whether a stored value is the one the model holds.
bool sameValue(const db::FieldDef &f, const QVariant &got, const QVariant &expected);

} // namespace tablemodel
