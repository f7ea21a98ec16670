#pragma once
// Reading one configuration record back from the unit: which field of the
// unit's reply goes into which stored field, how the reply's text becomes the
// stored value, and which control of the editor shows the new value before
// the record is stored. The layouts are held once, as data.

#include "config/transfer/ConfigRecordHooks.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <span>

enum class ReadConversion {
    Text,            // the text unchanged
    Mask,            // a numeric text written with the mask, any other text unchanged
    Flag,            // Yes only when the text's value is 1
    Tenths,          // value / 10 as "00.0"
    Thousandths,     // value / 1000 as "00.000"
    Discount,        // value / 1000 in single precision as "0.000"
    PackedTime,      // "HH:MM"
    PackedDate,      // "MM/DD/YY"
    YesNoNumber,     // mask "0" into a Yes/No field: a number other than 0 is Yes, anything else No
    SecurityNumber,  // mask "0000", stored only as four digits; otherwise the stored number stays
    Totalizer,       // mask "0000000000.0"; longer than 12 characters (trimmed): "0000000000.0"
    RequiredPrompts, // the text unchanged; "0" to "3" also set the two prompt boxes
};

struct ReadBackField {
    int reply;                    // position in the reply, from 1
    const char *field;            // the stored field
    ReadConversion conversion;
    const char *mask = nullptr;   // Mask: the digit pattern
    const char *control = nullptr;  // shown in this control before the store
    bool ifNotEmpty = false;      // the control keeps its text when the new value is empty
};

// The fields of a table's reply; its request is the table's (configTab).
struct ReadBackLayout {
    ConfigTable table;
    std::span<const ReadBackField> fields;
};

// The layout of a table's reply (tabs 1 to 8 of the editor).
const ReadBackLayout &ReadBackLayoutOf(ConfigTable table);

// The prompt boxes show at most this many characters of a prompt read back.
inline constexpr int PromptBoxLength = 20;

// The value a reply text is stored as: a QString, or a bool for the Yes/No
// fields; a null QVariant when the stored value stays as it is. Throws
// vb::Error when the text does not convert (a packed time or date beyond the
// unit's 16 bits).
QVariant ConvertReplyField(ReadConversion conversion, const char *mask, const QString &text);

// The prompt boxes' values (odometer, misc) for a stored Required Prompts
// text; nullopt for any text other than "0" to "3".
std::optional<std::pair<int, int>> RequiredPromptBoxes(const QString &stored);

// The key of a read request to the unit: a stored key that is a whole number
// from 0 to 4294967295, written with digits only (blanks around it allowed);
// nullopt for anything else. The request carries it as a number, without
// leading zeros.
std::optional<int64_t> RequestKey(const QString &key);

// Whether the reply's first field names the record asked for, compared as
// numbers ("00125" names 125).
bool ReplyNamesKey(const QString &field1, int64_t key);
