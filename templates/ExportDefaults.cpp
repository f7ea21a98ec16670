/*
 * Builds the default export settings from the Transactions layout of kTransProto, so the grid's
 * column headings, the values restoring writes and the text of export-proto.ini all come from one
 * place. exportProtoEntries joins the general keys, three keys only the file carries, each
 * column's keys and an empty PermCol key per column; exportProtoText writes them as one INI
 * section. Column widths come from the field definitions, since no grid row exists to measure when
 * the file is written.
 */
#include "templates/ExportDefaults.h"

#include "templates/Templates.h"

namespace templates {

namespace {

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

const db::TableDef &transactionsLayout()
{
    // The Transactions layout of the prototype; its field order is the column order throughout
    // this file.
    return *tableLayout(kTransProto, QStringLiteral("Transactions"));
}

// Width of a column's text in a shipped file, where no grid row exists to measure:
// the text width of the field, and the digits of the two numeric fields.
std::optional<int> shippedLength(const db::FieldDef &field)
{
    // Example: a text field defined with size 20 gives 20; a numeric field other than the two
    // below gives nothing, so its column gets no ExportLength key.
    if (field.type == db::FieldType::Text)
        return field.size;
    if (field.name == QLatin1String("Numeric Date"))
        return 8; // yyyymmdd
    if (field.name == QLatin1String("Numeric Time"))
        return 4; // hhmm
    return std::nullopt;
}

} // namespace

std::vector<IniEntry> exportGeneralDefaults()
{
    return {
        {QStringLiteral("DelChar"), QStringLiteral(";")},
        {QStringLiteral("SortOrder"), QStringLiteral("Ascending")},
        {QStringLiteral("IncludeHeadings"), kFalse},
        {QStringLiteral("ViewAfterExport"), kFalse},
        {QStringLiteral("FourDigitYear"), kTrue},
        {QStringLiteral("IncludeDateSlash"), kTrue},
        {QStringLiteral("SortableDate"), kFalse},
        {QStringLiteral("IncludeTimeColon"), kTrue},
        {QStringLiteral("IncludeQuantityDecimal"), kTrue},
        {QStringLiteral("IncludeSaleDecimal"), kTrue},
        {QStringLiteral("IncludePricePerUnitDecimal"), kTrue},
        {QStringLiteral("IncludeMilesPerGallonDecimal"), kTrue},
        {QStringLiteral("IncludeCostPerMileDecimal"), kTrue},
    };
}

QStringList exportColumnHeadings()
{
    QStringList headings;
    for (const db::FieldDef &f : transactionsLayout().fields)
        headings << f.name;
    return headings;
}

std::vector<IniEntry> exportColumnDefaults(const QString &heading, std::optional<int> length)
{
    std::vector<IniEntry> entries;
    entries.push_back({QStringLiteral("Export ") + heading, kTrue});
    // Date and Time never get a length key, even when a length is passed.
    if (length && heading != QLatin1String("Date") && heading != QLatin1String("Time"))
        entries.push_back({QStringLiteral("ExportLength ") + heading, QString::number(*length)});
    entries.push_back({QStringLiteral("ExportLeadNum ") + heading, QStringLiteral("0")});
    entries.push_back({QStringLiteral("ExportLeadSpace ") + heading, kFalse});
    entries.push_back({QStringLiteral("ExportLeadChar ") + heading, QString()});
    entries.push_back({QStringLiteral("ExportTrailNum ") + heading, QStringLiteral("0")});
    entries.push_back({QStringLiteral("ExportTrailSpace ") + heading, kFalse});
    entries.push_back({QStringLiteral("ExportTrailChar ") + heading, QString()});
    return entries;
}

std::optional<int> exportFieldLength(const QString &heading)
{
    for (const db::FieldDef &f : transactionsLayout().fields) {
        // The first field whose name equals the heading exactly, letter case included.
        if (f.name == heading)
            return shippedLength(f);
    }
    return std::nullopt;
}

std::vector<IniEntry> exportProtoEntries()
{
    std::vector<IniEntry> entries = exportGeneralDefaults();
    // Keys that restoring leaves alone, shipped with the values a missing key stands for in
    // the writers, except the line count: one transaction per line.
    entries.push_back({QStringLiteral("TransactionsPerLine"), QStringLiteral("1")});
    entries.push_back({QStringLiteral("EncloseDescriptionInQuotes"), kFalse});
    entries.push_back({QStringLiteral("ExportZeroQuantities"), kTrue});

    // Each field adds eight keys, or seven when no length key is written (Date, Time, or a field
    // with no shipped length).
    const auto &fields = transactionsLayout().fields;
    for (const db::FieldDef &f : fields) {
        for (IniEntry &e : exportColumnDefaults(f.name, shippedLength(f)))
            entries.push_back(std::move(e));
    }
    // No saved column order: the grid shows the table order.
    for (size_t n = 1; n <= fields.size(); ++n)
        entries.push_back({QStringLiteral("PermCol") + QString::number(n), QString()});
    return entries;
}

QByteArray exportProtoText()
{
    // Keys and values are written as Latin-1, and every line, the section header included, ends in
    // CR LF.
    QByteArray text = "[" + kExportSection.toLatin1() + "]\r\n";
    for (const IniEntry &e : exportProtoEntries())
        text += e.key.toLatin1() + '=' + e.value.toLatin1() + "\r\n";
    return text;
}

} // namespace templates
