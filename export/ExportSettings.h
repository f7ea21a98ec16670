#pragma once
// The settings of the transaction export: section "ZEK" of export.ini in the
// program folder. Every read asks the file again, so what one window writes
// the next read anywhere sees. Values are texts in three forms: flags
// ("True" with case is true, anything else false), numbers (the whole
// number the text starts with) and characters.

#include "platform/ini/IniControl.h"
#include "platform/ini/IniFile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class ExportSettings
{
public:
    // Points at export.ini of the program folder, section "ZEK".
    ExportSettings();
    // Points (again) at export.ini of the program folder, section "ZEK".
    void pointAtProgramFolder();
    void pointAt(const QString &file);
    QString file() const { return m_ini.file(); }

    // The settings as the file holds them now, read once: for a pass that
    // reads many keys. A write through the copy goes to the file, and its
    // reads then ask the file again.
    ExportSettings snapshot() const;

    // The key's text; "" when the key or the file is missing.
    QString read(const QString &key) const;
    // Stores the text; a failure is not reported (the value is then simply
    // not there at the next read).
    void write(const QString &key, const QString &value);
    void writeFlag(const QString &key, bool value);
    void writeNumber(const QString &key, long long value);

    // True only when the text is exactly "True".
    bool flag(const QString &key) const;
    // True unless the text is exactly "False": how the writers read
    // IncludeDateSlash and ExportZeroQuantities, so a missing key counts as true.
    bool flagUnlessFalse(const QString &key) const;
    // The whole number the text begins with, rounded as the run-time rounds;
    // empty or non-numeric text is 0. A value outside the 16-bit range raises
    // vb::Overflow.
    int number(const QString &key) const;

    // The key of one column: the key word ("Export ", "ExportLength ", ...)
    // followed by the heading as the grid shows it.
    static QString columnKey(const QString &word, const QString &heading);

    // The saved column order: entries 0 to 100, entry n the heading wanted at
    // grid position n, read from "PermCol1" on and stopping after the first
    // empty one (stored too). Entry 0 is never used.
    std::vector<QString> savedColumnOrder() const;
    // "PermCol1" .. "PermCol<n>" = the headings of the data columns in order.
    // Both give what close() of their batch gives.
    std::optional<QString> saveColumnLayout(const QStringList &headings);
    // "PermCol1" .. "PermCol<count>" emptied.
    std::optional<QString> clearColumnLayout(int count);

    // The writes of one command gathered into one rewrite of the file: while
    // a batch lasts, writes are kept here (and read back from here); when the
    // outermost batch ends they are written together.
    class Batch
    {
    public:
        explicit Batch(ExportSettings &settings);
        ~Batch() { close(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        // Ends the batch now. What the operator is told when the outermost
        // batch could not write the file (naming it, with the writer's
        // error); nothing when it was written, or an outer batch goes on.
        std::optional<QString> close();

    private:
        ExportSettings &m_settings;
        bool m_closed = false;
    };

private:
    mutable ini::IniControl m_ini;
    std::shared_ptr<const ini::IniSnapshot> m_held;
    int m_batchDepth = 0;
    ini::Entries m_pending;
    QHash<QString, size_t> m_pendingIndex;  // ini::keyIdentity -> entry of m_pending
};

// The general keys the export reads.
namespace exportkeys {
inline const QString DelChar = QStringLiteral("DelChar");
inline const QString TransactionsPerLine = QStringLiteral("TransactionsPerLine");
inline const QString SortOrder = QStringLiteral("SortOrder");
inline const QString IncludeHeadings = QStringLiteral("IncludeHeadings");
inline const QString ViewAfterExport = QStringLiteral("ViewAfterExport");
inline const QString EncloseDescriptionInQuotes = QStringLiteral("EncloseDescriptionInQuotes");
inline const QString ExportZeroQuantities = QStringLiteral("ExportZeroQuantities");
inline const QString FourDigitYear = QStringLiteral("FourDigitYear");
inline const QString IncludeDateSlash = QStringLiteral("IncludeDateSlash");
inline const QString SortableDate = QStringLiteral("SortableDate");
inline const QString IncludeTimeColon = QStringLiteral("IncludeTimeColon");
// Per-column key words.
inline const QString Export = QStringLiteral("Export ");
inline const QString ExportLength = QStringLiteral("ExportLength ");
inline const QString ExportLeadNum = QStringLiteral("ExportLeadNum ");
inline const QString ExportLeadSpace = QStringLiteral("ExportLeadSpace ");
inline const QString ExportLeadChar = QStringLiteral("ExportLeadChar ");
inline const QString ExportTrailNum = QStringLiteral("ExportTrailNum ");
inline const QString ExportTrailSpace = QStringLiteral("ExportTrailSpace ");
inline const QString ExportTrailChar = QStringLiteral("ExportTrailChar ");
} // namespace exportkeys

// ---- Headings with special settings (compared exactly, with case).

// The columns the grid hides: the heading, trimmed, begins with "Numeric".
bool IsHiddenExportColumn(const QString &heading);
// The five decimal columns and their key ("IncludeQuantityDecimal" ...); "" for others.
QString DecimalKeyOf(const QString &heading);
// The six description columns.
bool IsDescriptionColumn(const QString &heading);

// The delimiter a DelChar text stands for in the file: "Space" one blank, "Tab"
// the tab character, "None" nothing, any other text itself.
QString ExportDelimiterOf(const QString &delChar);

// How many transactions a line holds: TransactionsPerLine, with an empty,
// zero, negative or non-numeric value counting as 1.
int TransactionsPerLineOf(const ExportSettings &settings);

// The grid order after a refresh: for each position i (1 to the last data
// column) and each position j (1 to the last), when entry i of the saved order
// equals the heading now at j, the column at j moves to i. `headings` are the
// data columns in their present order (index 0 is position 1).
QStringList ApplySavedColumnOrder(const QStringList &headings, const std::vector<QString> &saved);

// What "Restore All Default Settings" needs of the export window.
class RestoreDefaultsView
{
public:
    virtual ~RestoreDefaultsView() = default;
    // The headings of the data columns in their present order.
    virtual QStringList columnHeadings() const = 0;
    // The text of a data column (0 = position 1) in the row shown first under
    // the headings; nullopt when the grid has no data row.
    virtual std::optional<QString> firstRowText(int column) const = 0;
    // Shows the status label with the text, visible, and lets the window repaint.
    virtual void showStatus(const QString &text) = 0;
    virtual void hideStatus() = 0;
    // "Restore Default Column Layout": column-order keys emptied, grid re-read.
    virtual void restoreDefaultColumnLayout() = 0;
};

// "Restore All Default Settings": asks first; false when the operator says No
// (nothing changed), or when the file could not be written (the operator is
// told why, and the file keeps its settings). A grid without data rows gives each column's "ExportLength"
// the size of its field.
bool RestoreAllDefaultSettings(ExportSettings &settings, RestoreDefaultsView &view);
