#pragma once
// Default settings of the transaction export, held once: export-proto.ini is written
// from them, and the export's "Restore All Default Settings" writes the same values.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace templates {

inline const QString kExportProto = QStringLiteral("export-proto.ini");
inline const QString kExportSection = QStringLiteral("ZEK");

struct IniEntry {
    QString key;
    QString value;
};

// The general keys that restoring the defaults writes, in the order it writes them.
std::vector<IniEntry> exportGeneralDefaults();

// The column headings of the export: the Transactions fields in table order.
QStringList exportColumnHeadings();

// The keys of one column as restoring the defaults writes them, in order: "Export ",
// then "ExportLength " with `length` (never for "Date" and "Time", nor when no length
// is given), then the leading and trailing character keys.
std::vector<IniEntry> exportColumnDefaults(const QString &heading, std::optional<int> length);

// The width a column's text has when no grid row is there to measure it: the
// size of a text field, the digits of "Numeric Date" (8) and "Numeric Time" (4);
// nullopt for a heading that is no field of the table.
std::optional<int> exportFieldLength(const QString &heading);

// Every key of export-proto.ini, in file order.
std::vector<IniEntry> exportProtoEntries();

// The text of export-proto.ini: one section, key=value lines ending in CR LF.
QByteArray exportProtoText();

} // namespace templates
