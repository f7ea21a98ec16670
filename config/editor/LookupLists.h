#pragma once
// The lookup lists of the editor's key fields: one item per record of the
// referenced table, "key-description" cut to 40 characters, in the order the
// table returns its rows, after the list's extra items. Plain module: the
// editor puts the items into its combo boxes.

#include "config/editor/ConfigControls.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace config {

// The longest item of a lookup list.
inline constexpr int kLookupItemLength = 40;

struct FillerSpec {
    QString name;          // "FillFueltype1List"
    QString combo;         // "cmbFuelType1"
    ConfigDatabase database = ConfigDatabase::None;
    QString table;         // "Fueltype"
    QString keyField;
    QString descriptionField;
    QStringList extras;    // items before the records, only when there are records
};

// The fifteen fillers.
const std::vector<FillerSpec> &fillers();
const FillerSpec *findFiller(const QString &name); // nullptr when unknown
// Whether a filler loads the combo box of that name.
bool isLookupCombo(const QString &combo);

// Trimmed key, "-", trimmed description, cut to 40 characters. A null
// description gives the key and "-".
QString LookupItem(const QString &key, const QString &description);

// The key of a list text: what stands before its first "-" (the whole text
// when it has none).
QString LookupKey(const QString &text);

// What a filler appends, read from the database file at `path` in one pass.
// A file or table that cannot be read gives no items and its error text
// (description, blank, number) in *error.
QStringList ReadLookupItems(const FillerSpec &filler, const QString &path, QString *error);

// The fillers that load the four card number lists for a card type's first
// character ("1" vehicle card, "2" driver card): primary, then the three
// secondaries. Empty for any other character.
std::vector<const FillerSpec *> cardListFillers(QChar cardTypeChar);

} // namespace config
