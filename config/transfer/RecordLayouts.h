#pragma once
// The configuration records on the wire: for each of the ten record frames its
// message type and, position by position, the stored field, its encoding and
// the Transmit flag that gates it; and the encodings that turn a stored value
// into the text the unit reads. The layouts are held once, as data; the unit's
// replies are decoded by DecodePackedTime / DecodePackedDate
// (download/TableReplies.h).

#include "config/transfer/ConfigRecordHooks.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <span>

namespace db { class Database; class Recordset; }

enum class Encoding {
    Text,               // trimmed of blanks
    AsStored,           // unchanged, blanks included
    Flag,               // "1" for True, "0" for False or empty
    CodeFirstTrimmed,   // first character, then trimmed (a blank gives "")
    CodeAfterBlanks,    // first character after leading blanks
    CodeFirst,          // first character, not trimmed
    PackedTime,         // "HH:MM" as ten-minute steps since midnight
    PackedDate,         // "MM/DD/YY" packed into 16 bits, one blank in front
    Thousandths,        // a price times 1000, one blank in front
    DiscountDigits,     // "0.125" -> "0125"
    Prompt,             // unchanged, every "_" a blank
};

struct LayoutField {
    QString field;      // the stored field
    Encoding encoding;
    QString gate;       // the Transmit flag that gates it; empty: none
};

struct RecordLayout {
    ConfigTable table;
    QString tableName;  // the table in its database
    int16_t type;       // message type of the frame
    std::span<const LayoutField> fields;   // position n is fields[n - 1]
};

// The frame a table's record goes out in first, and the second frame of the
// System Configuration (02) and the Vehicle Class (11); nullptr for the others.
const RecordLayout &FirstFrameLayout(ConfigTable table);
const RecordLayout *SecondFrameLayout(ConfigTable table);
// All ten, in message type order of their first appearance (03, 02, 04 ... 10, 11).
std::span<const RecordLayout> AllRecordLayouts();

// ---- Encodings of one stored value ------------------------------------------------

QString EncodePackedTime(const QString &stored);
QString EncodePackedDate(const QString &stored);
QString EncodeThousandths(const QString &stored);
QString EncodeDiscountDigits(const QString &stored);
QString EncodePrompt(const QString &stored);
// Any encoding; a Null value is the empty text (a Null flag is False).
QString EncodeValue(Encoding encoding, const QVariant &value);

// ---- One frame of a record -------------------------------------------------------

struct EncodedFrame {
    QStringList fields;       // positions 1 to n
    OneShotValues gatesSent;  // the set flags whose values went into it
    OneShotValues gatesHeld;  // set flags whose values went as "-" (withheld)
};

// The row the recordset stands on as it is stored: an edit pending on it
// (values set but not updated) is not part of it. 3021 with no current row,
// 3167 when the row is gone.
QVariantList StoredRow(const db::Recordset &record);
QVariant StoredValue(const db::Recordset &record, const QString &field);

// The set one-shot values among `fields` of the record stored under `key` on
// that connection (the one System Configuration row whatever its key), each
// with the text it goes as on the wire; empty when there is no such record.
OneShotValues StoredOneShotValues(db::Database &d, ConfigTable table, const QString &key, const QStringList &fields);

// Encodes the stored record the recordset is on, gated positions as "-"
// unless their flag is set; also as "-" when their flag is in `withheld` (the
// unit at the far end has had that value already). Changes nothing in the
// record.
void EncodeFrame(const RecordLayout &layout, const db::Recordset &record, EncodedFrame &out,
                 const QStringList &withheld = {});

// The characters no field may carry: they would end the field, start a frame
// or end it.
bool HoldsFrameCharacter(const QString &text);
// Position (1-based) of the first field that holds one of them; 0 when none.
int FirstFieldWithFrameCharacter(const EncodedFrame &frame);

// The line carries Windows-1252 alone: the first character of the text it
// cannot carry (a pair of surrogates counts as one), or an empty text.
QString FirstCharacterOffCodePage(const QString &text);
