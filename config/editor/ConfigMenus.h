#pragma once
// The editor's menu bar held as data: three menus, each item with its
// caption, shortcut and the member that handles it. Separators are inert rows
// of hyphens.

#include <QString>
#include <vector>

namespace config {

struct MenuItemSpec {
    QString menu;      // "mnuFile", "mnuTransmit", "mnuEdit"
    QString name;      // "mnuViewUpdate"; the separators are "mnuSep1".."mnuSep3"
    QString caption;
    QString shortcut;  // "F5"; empty for none
};

struct MenuSpec {
    QString name;
    QString caption;
};

const std::vector<MenuSpec> &configMenus();
// In menu order.
const std::vector<MenuItemSpec> &configMenuItems();

// The eight commands that need a link to the unit.
const std::vector<QString> &linkMenuItems();

} // namespace config
