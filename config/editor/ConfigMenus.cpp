/*
 * Keeps the editor's menu bar as three constant tables, each built on the first call and returned
 * by reference. configMenus gives the three menus, configMenuItems gives every item tagged with
 * the name of the menu that holds it, and linkMenuItems gives the transfer commands that need a
 * link. Items are listed menu by menu, so a caller builds the bar by matching each item's menu
 * field to a menu name.
 */
#include "config/editor/ConfigMenus.h"

namespace config {

const std::vector<MenuSpec> &configMenus()
{
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so the reference returned stays valid for every caller.
    static const std::vector<MenuSpec> menus = {
        {QStringLiteral("mnuFile"), QStringLiteral("&File")},
        {QStringLiteral("mnuTransmit"), QStringLiteral("&Transfer Data")},
        {QStringLiteral("mnuEdit"), QStringLiteral("&Edit")},
    };
    return menus;
}

const std::vector<MenuItemSpec> &configMenuItems()
{
    // Turns Latin-1 literals into one item. An omitted shortcut becomes an empty text, which means
    // no shortcut. The caption is a QString so the separator rows can pass their hyphen strings
    // directly.
    auto item = [](const char *menu, const char *name, QString caption, const char *shortcut = "") {
        return MenuItemSpec{QString::fromLatin1(menu), QString::fromLatin1(name), std::move(caption),
                            QString::fromLatin1(shortcut)};
    };
    auto text = [](const char *s) { return QString::fromLatin1(s); };
    // The order within each menu is the display order. The three separator rows carry 50, 48 and
    // 49 hyphens and no shortcut, and only transfer items have function-key shortcuts.
    static const std::vector<MenuItemSpec> items = {
        item("mnuFile", "mnuViewUpdate", text("&View Update list")),
        item("mnuFile", "mnuDeleteUpdate", text("&Delete Update List")),
        item("mnuFile", "mnuCommLog", text("View Comm. Log File")),
        item("mnuFile", "mnuShow_Grid", text("&Show Grid")),
        item("mnuFile", "mnuFileExit", text("&Exit to main menu")),
        item("mnuTransmit", "mnuTransmit_Record", text("Transmit current record to ZEK"), "F5"),
        item("mnuTransmit", "mnuTransmit_Table", text("Transmit current table to ZEK"), "F6"),
        item("mnuTransmit", "mnuTransmit_All_Tables", text("Transmit all tables to ZEK"), "F7"),
        item("mnuTransmit", "mnuTransmitUpdates", text("Transmit Updates to ZEK"), "F8"),
        item("mnuTransmit", "mnuSep1", QString(50, QLatin1Char('-'))),
        item("mnuTransmit", "mnuRead_Record", text("Read current record from ZEK"), "F9"),
        item("mnuTransmit", "mnuDownloadCurrentTable", text("Download Current Table From ZEK"), "F11"),
        item("mnuTransmit", "mnuDownloadAllTables", text("Download All Tables From ZEK"), "F12"),
        item("mnuTransmit", "mnuSep2", QString(48, QLatin1Char('-'))),
        item("mnuTransmit", "mnuDateTime", text("Transmit Date and Time to ZEK")),
        item("mnuTransmit", "mnuHangUp", text("Hangup Line After each Transmission")),
        item("mnuEdit", "mnuFileFind", text("&Find Record")),
        item("mnuEdit", "mnuEditRecord", text("&Edit Record")),
        item("mnuEdit", "mnuUndoChanges", text("&Undo Changes")),
        item("mnuEdit", "mnuFileInsert", text("&Insert New Record(s)")),
        item("mnuEdit", "mnuFileDelete", text("&Delete Current Record")),
        item("mnuEdit", "mnuEditSave", text("&Save Current Record")),
        item("mnuEdit", "mnuSep3", QString(49, QLatin1Char('-'))),
        item("mnuEdit", "mnuCheckTable", text("&Check all Transmit boxes for current table")),
        item("mnuEdit", "mnuClearTable", text("&Clear all transmit boxes for current table")),
        item("mnuEdit", "mnuCheckTransmitAll", text("&Check Transmit - All Records - All Tables")),
        item("mnuEdit", "mnuUncheckTransmitAll", text("&Uncheck Transmit - All Records - All Tables")),
    };
    return items;
}

const std::vector<QString> &linkMenuItems()
{
    // Each of these eight names matches a mnuTransmit item above. mnuHangUp and the separators are
    // the transfer menu's only items left out.
    static const std::vector<QString> names = {
        QStringLiteral("mnuTransmit_Record"),      QStringLiteral("mnuTransmit_Table"),
        QStringLiteral("mnuTransmit_All_Tables"),  QStringLiteral("mnuTransmitUpdates"),
        QStringLiteral("mnuDateTime"),             QStringLiteral("mnuRead_Record"),
        QStringLiteral("mnuDownloadCurrentTable"), QStringLiteral("mnuDownloadAllTables"),
    };
    return names;
}

} // namespace config
