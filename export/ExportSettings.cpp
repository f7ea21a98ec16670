/*
 * Reads and writes the export settings through an IniControl bound to one file and section, with
 * two layers in front of it. A held snapshot answers reads until a write or a repoint drops it.
 * Entries pending in a batch answer reads first and are written together when the outermost Batch
 * closes. Typed helpers turn texts into flags and numbers, the layout helpers store headings as
 * numbered PermCol keys, and the free functions decide which special rules apply to a heading and
 * how a saved order rearranges the grid.
 */
#include "export/ExportSettings.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "templates/ExportDefaults.h"

#include <QDir>

namespace {
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
const QString kPermCol = QStringLiteral("PermCol");
constexpr int kMaxSavedColumns = 100;
} // namespace

ExportSettings::ExportSettings() { pointAtProgramFolder(); }

void ExportSettings::pointAtProgramFolder()
{
    pointAt(files::programPath(QStringLiteral("export.ini")));
}

void ExportSettings::pointAt(const QString &file)
{
    // The held snapshot is dropped here so that reads stop answering from the old file. Pending
    // batch entries are kept.
    m_held.reset();
    m_ini.setFile(file);
    m_ini.setSection(templates::kExportSection);
}

ExportSettings ExportSettings::snapshot() const
{
    // The copy carries this object's pending entries and batch depth as they are, plus a snapshot
    // of the file read now. The original keeps reading the live file.
    ExportSettings copy = *this;
    copy.m_held = std::make_shared<const ini::IniSnapshot>(m_ini.file());
    return copy;
}

QString ExportSettings::read(const QString &key) const
{
    // Reads look at the pending batch entries first (matched by ini::keyIdentity), then at the
    // held snapshot, and only then ask the file.
    if (const auto it = m_pendingIndex.constFind(ini::keyIdentity(key)); it != m_pendingIndex.cend())
        return ini::readBack(m_pending[*it].second);
    if (m_held)
        return m_held->value(m_ini.section(), key);
    m_ini.setKey(key);
    return m_ini.value();
}

void ExportSettings::write(const QString &key, const QString &value)
{
    // Any write drops the held snapshot, so this object's later reads go back to the pending
    // entries or the file.
    m_held.reset();
    if (m_batchDepth > 0) {
        const QString folded = ini::keyIdentity(key);
        // A key written again in the same batch overwrites its pending value in place. The entry
        // keeps its first position and the key's first spelling.
        if (const auto it = m_pendingIndex.constFind(folded); it != m_pendingIndex.cend()) {
            m_pending[*it].second = value;
        } else {
            m_pendingIndex.insert(folded, m_pending.size());
            m_pending.emplace_back(key, value);
        }
        return;
    }
    m_ini.setKey(key);
    m_ini.setValue(value);
}

ExportSettings::Batch::Batch(ExportSettings &settings) : m_settings(settings) { ++m_settings.m_batchDepth; }

std::optional<QString> ExportSettings::Batch::close()
{
    if (m_closed)
        return std::nullopt;
    m_closed = true;
    // Inner batches only decrement the depth, and the outermost one writes. A second close returns
    // at once, so the destructor can safely follow an explicit close.
    if (--m_settings.m_batchDepth > 0 || m_settings.m_pending.empty())
        return std::nullopt;
    QString failure;
    const bool written = m_settings.m_ini.setValues(m_settings.m_pending, &failure);
    // The pending entries are cleared whether or not the write succeeded, so the values of a
    // failed batch are gone from memory too.
    m_settings.m_pending.clear();
    m_settings.m_pendingIndex.clear();
    // A failed write that gives no failure text produces no message.
    if (written || failure.isEmpty())
        return std::nullopt;
    return QStringLiteral("The settings could not be written to %1: %2")
        .arg(QDir::toNativeSeparators(m_settings.m_ini.file()), failure);
}

void ExportSettings::writeFlag(const QString &key, bool value) { write(key, value ? kTrue : kFalse); }

void ExportSettings::writeNumber(const QString &key, long long value) { write(key, QString::number(value)); }

bool ExportSettings::flag(const QString &key) const { return read(key) == kTrue; }

bool ExportSettings::flagUnlessFalse(const QString &key) const { return read(key) != kFalse; }

// For example, "12abc" gives 12 and an empty text gives 0.
int ExportSettings::number(const QString &key) const { return vb::CInt(vb::Val(read(key))); }

// The key word carries its own trailing blank, so columnKey("Export ", "Sale") gives "Export
// Sale".
QString ExportSettings::columnKey(const QString &word, const QString &heading) { return word + heading; }

std::vector<QString> ExportSettings::savedColumnOrder() const
{
    const ExportSettings held = snapshot();
    // Entry 0 stays empty so that entry n matches PermCol n. All reads go through one snapshot,
    // and the entries after the first empty one stay empty.
    std::vector<QString> order(kMaxSavedColumns + 1);
    for (int n = 1; n <= kMaxSavedColumns; ++n) {
        order[size_t(n)] = held.read(kPermCol + QString::number(n));
        if (order[size_t(n)].isEmpty())
            break;
    }
    return order;
}

std::optional<QString> ExportSettings::saveColumnLayout(const QStringList &headings)
{
    Batch batch(*this);
    // Heading n-1 of the list goes to PermCol n. PermCol keys beyond the list keep whatever they
    // held.
    for (int n = 1; n <= headings.size(); ++n)
        write(kPermCol + QString::number(n), headings[n - 1]);
    return batch.close();
}

std::optional<QString> ExportSettings::clearColumnLayout(int count)
{
    Batch batch(*this);
    for (int n = 1; n <= count; ++n)
        write(kPermCol + QString::number(n), QString());
    return batch.close();
}

bool IsHiddenExportColumn(const QString &heading)
{
    return vb::Trim(heading).startsWith(QLatin1String("Numeric"));
}

QString DecimalKeyOf(const QString &heading)
{
    static const std::pair<QString, QString> keys[] = {
        {QStringLiteral("Quantity"), QStringLiteral("IncludeQuantityDecimal")},
        {QStringLiteral("Sale"), QStringLiteral("IncludeSaleDecimal")},
        {QStringLiteral("Price per unit"), QStringLiteral("IncludePricePerUnitDecimal")},
        {QStringLiteral("Miles Per Gallon"), QStringLiteral("IncludeMilesPerGallonDecimal")},
        {QStringLiteral("Cost Per Mile"), QStringLiteral("IncludeCostPerMileDecimal")},
    };
    for (const auto &k : keys) {
        // The comparison is exact and case-sensitive, so "sale" gets the empty key and keeps its
        // point.
        if (k.first == heading)
            return k.second;
    }
    return {};
}

bool IsDescriptionColumn(const QString &heading)
{
    static const QStringList descriptions = {
        QStringLiteral("Vehicle Description"),      QStringLiteral("Vehicle Dept Description"),
        QStringLiteral("Vehicle Class Description"), QStringLiteral("Driver Description"),
        QStringLiteral("Driver Dept Description"),  QStringLiteral("Fuel Type Description"),
    };
    return descriptions.contains(heading);
}

QString ExportDelimiterOf(const QString &delChar)
{
    if (delChar == QLatin1String("Space"))
        return QStringLiteral(" ");
    if (delChar == QLatin1String("Tab"))
        return QStringLiteral("\t");
    if (delChar == QLatin1String("None"))
        return QString();
    // Any other text is used as it is. An empty DelChar therefore gives no delimiter, the same as
    // "None".
    return delChar;
}

int TransactionsPerLineOf(const ExportSettings &settings)
{
    const int n = settings.number(exportkeys::TransactionsPerLine);
    return n < 1 ? 1 : n;
}

QStringList ApplySavedColumnOrder(const QStringList &headings, const std::vector<QString> &saved)
{
    QStringList grid = headings;
    const int last = int(grid.size());
    // For example, headings A,B,C with saved entries 1 and 2 being C and A: at i=1, C moves from
    // position 3 to position 1, giving C,A,B. At i=2, A is already at position 2. Positions past
    // the end of saved count as empty.
    for (int i = 1; i <= last; ++i) {
        const QString wanted = i < int(saved.size()) ? saved[size_t(i)] : QString();
        for (int j = 1; j <= last; ++j) {
            if (wanted == grid[j - 1])
                grid.move(j - 1, i - 1);
        }
    }
    return grid;
}

bool RestoreAllDefaultSettings(ExportSettings &settings, RestoreDefaultsView &view)
{
    // Only the operator runs it: its boxes show even while a job holds JobMode.
    const QString title = QStringLiteral("Restore Default Settings");
    if (ui::attendedMsgBox(QStringLiteral("This will erase all formatting changes you have made.\r\n\r\nAre You Sure?"),
                           ui::Buttons::YesNo, ui::Icon::Exclamation, title)
        == ui::Answer::No)
        return false;
    ui::setBusyCursor(true);
    view.showStatus(QStringLiteral("Restoring General Settings..."));
    settings.pointAtProgramFolder();
    // Every default, the emptied column order included, goes into the file at once.
    std::optional<ExportSettings::Batch> batch(std::in_place, settings);
    for (const templates::IniEntry &e : templates::exportGeneralDefaults())
        settings.write(e.key, e.value);

    const QStringList headings = view.columnHeadings();
    for (int c = 0; c < headings.size(); ++c) {
        const QString &h = headings[c];
        view.showStatus(QStringLiteral("Restoring ") + h + QStringLiteral(" Settings..."));
        const std::optional<QString> first = view.firstRowText(c);
        // A first-row text such as "1234" gives a length of 4. With no data row, the field's
        // template length is used instead.
        const std::optional<int> length = first ? std::optional<int>(int(first->size()))
                                                : templates::exportFieldLength(h);
        for (const templates::IniEntry &e : templates::exportColumnDefaults(h, length))
            settings.write(e.key, e.value);
        view.hideStatus();
    }

    view.showStatus(QStringLiteral("Finalizing All Settings..."));
    view.restoreDefaultColumnLayout();
    const std::optional<QString> failed = batch->close();
    view.hideStatus();
    ui::setBusyCursor(false);
    // The status label is hidden and the busy cursor is off before the failure message is shown.
    if (failed) {
        ui::attendedMsgBox(*failed, ui::Buttons::OK, ui::Icon::Critical, title);
        return false;
    }
    ui::attendedMsgBox(QStringLiteral("All settings have been restored to default values."), ui::Buttons::OK,
                       ui::Icon::Information, title);
    return true;
}
