/*
 * The configuration editor window: it builds its menus, tab pages, fields and data-control bars
 * from the config specs, binds the fields to one data source per tab, and runs the tab switches,
 * record moves, edits and saves. Most steps that leave a record go through leaveRecord, which
 * settles a pending edit (EditMode -1) by saving or discarding. A tab switch also passes the
 * leaving tab's record check (through the Fields adapter) before loadTab fills the lookup lists
 * and reloads the new tab. Form_Load opens the data sources and then installs the link, download
 * and record hooks; Form_Unload and the destructor remove them. Shared globals such as
 * CurrentTable, SkipTabCheck, JobMode and the per-table counts are read and set along these paths.
 * OpenConfigEditor keeps a single editor open, found through s_instance.
 */
#include "config/editor/frmConfig.h"

#include "config/changes/UpdateList.h"
#include "config/changes/frmFindCfg.h"
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigMenus.h"
#include "config/editor/ConfigState.h"
#include "config/editor/Core.h"
#include "config/editor/EntryRules.h"
#include "config/editor/LookupLists.h"
#include "config/editor/RecordChecks.h"
#include "config/editor/frmGrid.h"
#include "config/transfer/ConfigRecordHooks.h"
#include "config/transfer/ReadBack.h"
#include "download/TableDownload.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/frmSetDateTime.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/Objects.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/CommandSite.h"
#include "state/SitesTable.h"
#include "logon/frmLogFile.h"
#include "state/frmProgress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using config::ControlKind;
using config::ControlSpec;
using config::EnterRule;
using config::KeyRule;
using config::LeaveRule;

namespace {

// A guarded pointer: it reads null once the window is deleted. Form_Unload also clears it, so a
// closing editor is not raised again by OpenConfigEditor.
QPointer<frmConfig> s_instance;

const QString &kPendingEdit = ui::kPendingEditQuestion;
const QString kCaptionTab0 = QStringLiteral("ZEK Configuration - Table Relationships");
const QString kDiagramText = QStringLiteral(
    "This diagram shows the relationships of the tables in the Tolvane ZEK system. Cards are referenced to both "
    "Vehicles and Drivers. Drivers are referenced to Departments. Vehicles are referenced to Vehicle Classes and "
    "to Departments. Vehicle Classes are referenced to Fueltypes. Fueling Positions are referenced to Fueltypes. ");

// The highlight of a focused field, and the window colour of the others.
const QColor kHighlight(255, 255, 0);

// The table of buttons and menus per tab: navigation, edit/save buttons, the
// "&Edit" menu, find and delete, insert, grid, "&Transfer Data", the two
// current-table Transmit items, the two all-tables items, the current-table
// download (-1 unchanged, 2 follows the connection).
struct TabCommands {
    // Shown/enabled flags for one tab, in the order of the comment above. download is an int
    // because -1 means "leave the item as it is".
    bool navigation, editButtons, editMenu, findDelete, insert, grid, transfer, currentTransmit, allTransmit;
    int download;
};
// Indexed by tab number 0..8. Tab 0 turns everything off and leaves the current-table download
// untouched. Tab 1 has no navigation, find, insert or grid, and its download is off. Tabs 2 and 6
// hide the two current-table transmit items.
const TabCommands kTabCommands[9] = {
    {false, false, false, false, false, false, false, false, false, -1},
    {false, true, true, false, false, false, true, false, true, 0},
    {true, true, true, true, true, true, true, false, true, 2},
    {true, true, true, true, true, true, true, true, true, 2},
    {true, true, true, true, true, true, true, true, true, 2},
    {true, true, true, true, true, true, true, true, true, 2},
    {true, true, true, true, true, true, true, false, true, 2},
    {true, true, true, true, true, true, true, true, true, 2},
    {true, true, true, true, true, true, true, true, true, 2},
};

// The description box a data source's MouseDown looks after: the tab's memo.
QString descriptionBox(int tab)
{
    // The first memo of the tab. An empty result means the tab has none, and bindControls then
    // installs no MouseDown handler for that data source.
    for (const ControlSpec *s : config::tabControls(tab))
        if (s->kind == ControlKind::Memo)
            return s->name;
    return QString();
}

// Tab 0: the tables and their references.
class DiagramWidget : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Box centres are fractions of the widget's size, so the diagram scales with the window: at
    // 600×300 the Card box is centred at (300, 30).
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width(), h = height();
        struct Box {
            const char *name;
            double x, y;
        };
        const Box boxes[] = {{"Card", 0.5, 0.1},          {"Vehicle", 0.25, 0.35},  {"Driver", 0.75, 0.35},
                             {"Vehicle Class", 0.15, 0.62}, {"Department", 0.55, 0.62}, {"Fueltype", 0.3, 0.88},
                             {"Fueling Position", 0.75, 0.88}};
        auto centre = [&](int i) { return QPointF(boxes[i].x * w, boxes[i].y * h); };
        // Pairs of indexes into boxes: Card to Vehicle and Driver, Driver to Department, Vehicle
        // to Vehicle Class and Department, Vehicle Class and Fueling Position to Fueltype.
        const std::pair<int, int> links[] = {{0, 1}, {0, 2}, {2, 4}, {1, 3}, {1, 4}, {3, 5}, {6, 5}};
        p.setPen(QPen(palette().windowText().color(), 1.5));
        // Lines are drawn before the boxes, so each box, filled with the base colour, covers the
        // ends of its lines.
        for (const auto &[from, to] : links)
            p.drawLine(centre(from), centre(to));
        for (int i = 0; i < int(std::size(boxes)); ++i) {
            const QString name = QString::fromLatin1(boxes[i].name);
            // Each box is 110×22 pixels, centred on its point.
            const QRectF r(centre(i) - QPointF(55, 11), QSizeF(110, 22));
            p.setBrush(palette().base());
            p.drawRect(r);
            p.drawText(r, Qt::AlignCenter, name);
        }
    }
};

} // namespace

// ============================================================== construction

// The fields the record checks read: the controls of the tabs.
class frmConfig::Fields : public config::CheckFields
{
public:
    // The adapter the record checks see. Reads and writes go to the widgets on screen, and a focus
    // request goes through focusIfAble, so a disabled or hidden field is skipped.
    explicit Fields(frmConfig *form) : m_form(form) {}
    QString text(const QString &control) const override { return m_form->text(control); }
    void setText(const QString &control, const QString &text) override { m_form->setText(control, text); }
    void setFocus(const QString &control) override { m_form->focusIfAble(control); }

private:
    frmConfig *m_form;
};

// No parent: the editor is its own top-level window, since the main window is hidden while it is
// open. The build order matters: bindControls needs the controls buildTabs put in m_controls.
frmConfig::frmConfig(QWidget *mainWindow) : QMainWindow(nullptr), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("ZEK Configuration"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::CustomizeWindowHint);
    buildMenus();
    buildTabs();
    bindControls();
    // 9510×6015 twips in pixels, grown to the layout's minimum so the tallest tab still fits. The
    // size is then fixed.
    setFixedSize(QSize(ui::twipsToPixels(9510), ui::twipsToPixels(6015)).expandedTo(minimumSizeHint()));
    m_fields = std::make_unique<Fields>(this);
    // Set last, so OpenConfigEditor only finds a fully built window.
    s_instance = this;
}

frmConfig::~frmConfig()
{
    // Form_Unload already removed the hooks when it ran. Otherwise they are removed here, so no
    // hook is left to call into this window.
    if (!m_unloaded)
        removeHooks();
    // The data sources close after this window's other members are gone.
    for (ui::DataSource *ds : {&datSConfig, &datCard, &datVehicle, &datPIN, &datDepartment, &datVClass, &datFueltype,
                               &datFuelPos, &datEvents, &datUpdate}) {
        // These callbacks capture this. They are cleared so that closing the data sources, as the
        // members go, calls nothing on a half-destroyed form.
        ds->onValidate = nullptr;
        ds->onReposition = nullptr;
        ds->onMouseDown = nullptr;
    }
}

frmConfig *frmConfig::instance() { return s_instance.data(); }

void frmConfig::buildMenus()
{
    // Menus keyed by name, so each item below can find the menu it belongs to.
    QHash<QString, QMenu *> menus;
    for (const config::MenuSpec &m : config::configMenus()) {
        QMenu *menu = menuBar()->addMenu(m.caption);
        menu->setObjectName(m.name);
        menus.insert(m.name, menu);
    }
    mnuFile = menus.value(QStringLiteral("mnuFile"));
    mnuTransmit = menus.value(QStringLiteral("mnuTransmit"));
    mnuEdit = menus.value(QStringLiteral("mnuEdit"));

    // Item name to handler. Items with no entry here, such as separators, get no connection.
    const QHash<QString, void (frmConfig::*)()> handlers = {
        {QStringLiteral("mnuViewUpdate"), &frmConfig::mnuViewUpdate_Click},
        {QStringLiteral("mnuDeleteUpdate"), &frmConfig::mnuDeleteUpdate_Click},
        {QStringLiteral("mnuCommLog"), &frmConfig::mnuCommLog_Click},
        {QStringLiteral("mnuShow_Grid"), &frmConfig::mnuShow_Grid_Click},
        {QStringLiteral("mnuFileExit"), &frmConfig::mnuFileExit_Click},
        {QStringLiteral("mnuTransmit_Record"), &frmConfig::mnuTransmit_Record_Click},
        {QStringLiteral("mnuTransmit_Table"), &frmConfig::mnuTransmit_Table_Click},
        {QStringLiteral("mnuTransmit_All_Tables"), &frmConfig::mnuTransmit_All_Tables_Click},
        {QStringLiteral("mnuTransmitUpdates"), &frmConfig::mnuTransmitUpdates_Click},
        {QStringLiteral("mnuRead_Record"), &frmConfig::mnuRead_Record_Click},
        {QStringLiteral("mnuDownloadCurrentTable"), &frmConfig::mnuDownloadCurrentTable_Click},
        {QStringLiteral("mnuDownloadAllTables"), &frmConfig::mnuDownloadAllTables_Click},
        {QStringLiteral("mnuDateTime"), &frmConfig::mnuDateTime_Click},
        {QStringLiteral("mnuHangUp"), &frmConfig::mnuHangUp_Click},
        {QStringLiteral("mnuFileFind"), &frmConfig::mnuFileFind_Click},
        {QStringLiteral("mnuEditRecord"), &frmConfig::mnuEditRecord_Click},
        {QStringLiteral("mnuUndoChanges"), &frmConfig::mnuUndoChanges_Click},
        {QStringLiteral("mnuFileInsert"), &frmConfig::mnuFileInsert_Click},
        {QStringLiteral("mnuFileDelete"), &frmConfig::mnuFileDelete_Click},
        {QStringLiteral("mnuEditSave"), &frmConfig::mnuEditSave_Click},
        {QStringLiteral("mnuCheckTable"), &frmConfig::mnuCheckTable_Click},
        {QStringLiteral("mnuClearTable"), &frmConfig::mnuClearTable_Click},
        {QStringLiteral("mnuCheckTransmitAll"), &frmConfig::mnuCheckTransmitAll_Click},
        {QStringLiteral("mnuUncheckTransmitAll"), &frmConfig::mnuUncheckTransmitAll_Click},
    };
    for (const config::MenuItemSpec &item : config::configMenuItems()) {
        QAction *a = menus.value(item.menu)->addAction(item.caption);
        a->setObjectName(item.name);
        // The rows of hyphens stand between groups of commands: drawn as the
        // desktop's own separator line, never as an item that does nothing.
        if (item.name.startsWith(QLatin1String("mnuSep")))
            a->setSeparator(true);
        if (!item.shortcut.isEmpty())
            a->setShortcut(QKeySequence(item.shortcut));
        if (item.name == QLatin1String("mnuHangUp"))
            a->setCheckable(true);
        // Qt turns the check mark over itself; the handler does it for the other ways in.
        if (const auto h = handlers.value(item.name)) {
            // For a checkable item Qt has already flipped the mark when triggered fires. The
            // lambda flips it back, so the handler's own flip is the only one: Hang Up toggles
            // once, whether picked from the menu or called directly.
            connect(a, &QAction::triggered, this, [this, h, a] {
                if (a->isCheckable())
                    a->setChecked(!a->isChecked());
                (this->*h)();
            });
        }
        // Every item is kept by name, separators too. menuItem looks names up here and gives null
        // for an unknown name.
        m_menu.insert(item.name, a);
    }
}

void frmConfig::buildTabs()
{
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    tabConfig = new ui::IndexTab(central);
    tabConfig->setObjectName(QStringLiteral("tabConfig"));
    // One page per tab spec, named "tab<n>", built before it is added.
    for (const config::TabSpec &t : config::configTabs()) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("tab%1").arg(t.tab));
        buildPage(t.tab, page);
        tabConfig->addTab(page, t.caption);
    }
    // The tab control asks before switching; a nonzero cancel from tabConfig_Switch keeps the old
    // tab.
    tabConfig->onSwitch = [this](int oldTab, int newTab, int &cancel) { tabConfig_Switch(oldTab, newTab, cancel); };
    outer->addWidget(tabConfig, 1);

    auto *bottom = new QHBoxLayout;
    Recordposition = new QGroupBox(central);
    Recordposition->setObjectName(QStringLiteral("Recordposition"));
    auto *nav = new QHBoxLayout(Recordposition);
    auto button = [](QWidget *parent, const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdFirst = button(Recordposition, "cmdFirst", "First");
    cmdPrevious = button(Recordposition, "cmdPrevious", "Previous");
    cmdNext = button(Recordposition, "cmdNext", "Next");
    cmdLast = button(Recordposition, "cmdLast", "Last");
    for (QPushButton *b : {cmdFirst, cmdPrevious, cmdNext, cmdLast})
        nav->addWidget(b);
    connect(cmdFirst, &QPushButton::clicked, this, &frmConfig::cmdFirst_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmConfig::cmdPrevious_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmConfig::cmdNext_Click);
    connect(cmdLast, &QPushButton::clicked, this, &frmConfig::cmdLast_Click);
    bottom->addWidget(Recordposition);
    bottom->addStretch(1);

    fraEdit = new QGroupBox(central);
    fraEdit->setObjectName(QStringLiteral("fraEdit"));
    auto *edit = new QHBoxLayout(fraEdit);
    cmdEdit = button(fraEdit, "cmdEdit", "Edit Record");
    cmdSaveChanges = button(fraEdit, "cmdSaveChanges", "Save Changes");
    cmdFinished = button(fraEdit, "cmdFinished", "Finished");
    for (QPushButton *b : {cmdEdit, cmdSaveChanges, cmdFinished})
        edit->addWidget(b);
    connect(cmdEdit, &QPushButton::clicked, this, &frmConfig::cmdEdit_Click);
    connect(cmdSaveChanges, &QPushButton::clicked, this, &frmConfig::cmdSaveChanges_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmConfig::CmdFinished_Click);
    bottom->addWidget(fraEdit);
    outer->addLayout(bottom);

    // A one-second timer, created stopped; nothing in this constructor starts it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmConfig::Timer1_Timer);

    setCentralWidget(central);
}

void frmConfig::buildPage(int tab, QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    // The diagram page has no fields and no data bar.
    if (tab == 0) {
        auto *diagram = new DiagramWidget(page);
        diagram->setMinimumHeight(180);
        layout->addWidget(diagram, 1);
        lblDiagram = new QLabel(kDiagramText, page);
        lblDiagram->setObjectName(QStringLiteral("lblDiagram"));
        lblDiagram->setWordWrap(true);
        lblDiagram->setAlignment(Qt::AlignCenter);
        layout->addWidget(lblDiagram);
        return;
    }
    // The fields in reading order, down the columns, each caption above its
    // field: a column is as wide as its widest caption or field, not both,
    // so that the window fits a small screen.
    const auto specs = config::tabControls(tab);
    // More than 16 fields make three columns and more than 8 make two. For 20 fields: 3 columns
    // and 7 rows per column, so field 9 goes to grid rows 4 (caption) and 5 (field) in column 1.
    const int columns = specs.size() > 16 ? 3 : specs.size() > 8 ? 2 : 1;
    const int rows = int((specs.size() + columns - 1) / columns);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(12);
    for (int i = 0; i < int(specs.size()); ++i) {
        const ControlSpec &s = *specs[size_t(i)];
        QWidget *w = nullptr;
        switch (s.kind) {
        case ControlKind::Masked: {
            auto *m = new ui::MaskedEdit(page);
            m->setMask(s.mask);
            if (s.mask.isEmpty() && s.maxLength > 0)
                m->setMaxLength(s.maxLength);
            if (s.fixedPitch)
                m->lineEdit()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            w = m;
            break;
        }
        case ControlKind::Combo: {
            auto *c = new QComboBox(page);
            // Editable with NoInsert: typed text stays as the edit text and is never added to the
            // list.
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->addItems(s.items);
            // No item is picked and the text is empty until a record is shown.
            c->setCurrentIndex(-1);
            c->setEditText(QString());
            // A lookup list gets its items with each visit of the tab: room
            // for the longest item it can hold.
            ui::fitItems(c, config::isLookupCombo(s.name) ? QString(config::kLookupItemLength, QLatin1Char('X'))
                                                          : QString());
            w = c;
            break;
        }
        case ControlKind::Check: {
            auto *b = new QCheckBox(s.caption, page);
            if (s.captionLeft)
                b->setLayoutDirection(Qt::RightToLeft);
            w = b;
            break;
        }
        case ControlKind::Memo: {
            auto *t = new QPlainTextEdit(page);
            // The whole description shows, wrapped.
            ui::fitWrapped(t, s.maxLength);
            t->setTabChangesFocus(true);
            w = t;
            break;
        }
        }
        w->setObjectName(s.name);
        m_controls.insert(s.name, w);
        // Each field takes two grid rows, its caption above it. Filling down each column keeps the
        // reading order.
        const int row = (i % rows) * 2, col = i / rows;
        if (s.kind != ControlKind::Check) {
            auto *label = new QLabel(s.caption, page);
            // The card tab's number captions get names like "lblCardPrimary" (from "mebPrimary").
            // The card number and expiration date keep unnamed captions.
            if (tab == 2 && s.name.startsWith(QLatin1String("meb")) && s.name != QLatin1String("mebCardNumber")
                && s.name != QLatin1String("mebExpirationDate"))
                label->setObjectName(QStringLiteral("lblCard") + s.name.mid(3));
            m_labels.insert(s.name, label);
            // Key fields are captioned in bold, stay disabled, and get no entry rules.
            if (s.key) {
                QFont f = label->font();
                f.setBold(true);
                label->setFont(f);
            }
            label->setBuddy(w);
            grid->addWidget(label, row, col);
        }
        // A masked box as wide as its mask; lists and memos take the column.
        const bool sized = s.kind == ControlKind::Masked && (!s.mask.isEmpty() || s.maxLength > 0);
        grid->addWidget(w, row + 1, col, sized ? Qt::AlignLeft : Qt::Alignment());
        if (s.key)
            w->setEnabled(false);
        else
            installRules(w, s);
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    auto *bar = new ui::DataControlBar(page);
    bar->setCaption(config::configTab(tab).barCaption);
    // Tab 0 has no data source, but it returns before reaching here.
    bar->setDataSource(tabDataSource(tab));
    m_bars.insert(tab, bar);
    layout->addWidget(bar);
}

void frmConfig::installRules(QWidget *w, const ControlSpec &s)
{
    // The per-widget event hooks the rules below fill in.
    auto &ev = ui::ControlEvents::of(w);
    const QString name = s.name;
    if (s.kind == ControlKind::Memo && s.maxLength > 0)
        ev.setTypingLimit(s.maxLength);
    // HighlightTrimmed selects only the trimmed text and clears ListTyped, so a later length check
    // knows nothing has been typed since the focus came.
    if (s.enter == EnterRule::Highlight || s.enter == EnterRule::HighlightTrimmed)
        ev.onGotFocus = [this, w, trimmed = s.enter == EnterRule::HighlightTrimmed] {
            highlight(w, trimmed);
            if (trimmed)
                ListTyped = false;
        };
    // The lambda keeps only the name; leaveField looks the spec up again when the focus leaves.
    if (s.leave != LeaveRule::None)
        ev.onLostFocus = [this, name] { leaveField(name); };
    // Assigned after the rules above, so a card-type field ends up with only these focus handlers.
    // The focus arms the type reset, losing it disarms it, and a click applies the pick.
    if (s.enter == EnterRule::CardType) {
        ev.onGotFocus = [this] { cmbCardType_gotfocus(); };
        ev.onLostFocus = [this] { m_cardTypeArmed = false; };
        ev.onClick = [this] { cmbCardType_Click(); };
    }
    switch (s.keys) {
    case KeyRule::PickList:
    case KeyRule::PickListEveryKey:
        // every chooses between the two pick-list rules for PickListGuardFires.
        ev.onKeyDown = [this, every = s.keys == KeyRule::PickListEveryKey](int &keyCode, int) {
            pickListKeyDown(keyCode, every);
        };
        // A paste (context menu, middle click) types nothing into a pick-list.
        ev.onKeyPress = [](int &keyAscii) { keyAscii = 0; };
        break;
    case KeyRule::ThreeDigits:
        // The verdict may replace the key or zero it. A beep tells the operator that the key was
        // refused.
        ev.onKeyPress = [this, name](int &keyAscii) {
            const config::KeyVerdict v = config::ThreeDigitLimit(keyAscii, text(name));
            keyAscii = v.keyAscii;
            if (v.beep)
                ui::beep();
        };
        break;
    case KeyRule::TypingMark:
        // Marks the list as typed into, which the LengthCheck leave rule reads.
        ev.onKeyPress = [this](int &keyAscii) {
            ListTyped = true;
            const config::KeyVerdict v = config::DigitKeyGuard(keyAscii);
            keyAscii = v.keyAscii;
            if (v.beep)
                ui::beep();
        };
        break;
    case KeyRule::None:
        break;
    }
}

void frmConfig::bindControls()
{
    // Specs without a field, such as the prompt check boxes, stay unbound and are shown by
    // showUnboundBoxes or showRequiredPrompts instead.
    for (const ControlSpec &s : config::configControls()) {
        if (s.field.isEmpty())
            continue;
        if (ui::DataSource *ds = tabDataSource(s.tab))
            ds->bind(m_controls.value(s.name), s.field);
    }
    for (int tab = 1; tab <= 8; ++tab) {
        ui::DataSource *ds = tabDataSource(tab);
        // Every tab's data source routes its validate event to dat_Validate with its tab number.
        ds->onValidate = [this, tab](int &action, bool &save) { dat_Validate(tab, action, save); };
        if (!descriptionBox(tab).isEmpty())
            ds->onMouseDown = [this, tab](int, int, int, int) { dat_MouseDown(tab); };
    }
    // Whatever shows another record (a move, the bar, a find, a refresh after
    // a download) shows the unbound boxes with it.
    for (int tab = 1; tab <= 8; ++tab)
        tabDataSource(tab)->onReposition = [this, tab] {
            showUnboundBoxes(tab);
            if (tab == 2)
                mebCardNumber_Change();
            else if (tab == 6)
                datVClass_Reposition();
        };
}

void frmConfig::installHooks()
{
    QPointer<frmConfig> self(this);
    // Each hook captures a guarded pointer and does nothing when the editor is gone. hangUpChecked
    // then reports true.
    linkHooks().hangUpChecked = [self] {
        return self ? self->menuItem(QStringLiteral("mnuHangUp"))->isChecked() : true;
    };
    linkHooks().showConfig = [self] {
        if (self)
            self->show();
    };
    linkHooks().enableConfig = [self](bool enabled) {
        if (self)
            self->setEnabled(enabled);
    };
    tableDownloadHooks().configOpen = [self] { return !self.isNull(); };
    // A deleted editor reports 0 records.
    tableDownloadHooks().refreshConfigData = [self](const QString &name) -> int32_t {
        return self ? self->refreshDataSource(name) : 0;
    };
    // The record encoders read and flag the records the tabs show.
    auto source = [self](ConfigTable t) -> ui::DataSource * {
        if (!self)
            return nullptr;
        ui::DataSource *ds = self->tabDataSource(int(t));
        return ds && ds->isOpen() ? ds : nullptr;
    };
    // Null also when the recordset has no current record, such as on an empty table.
    configRecordHooks().currentRecord = [source](ConfigTable t) -> db::Recordset * {
        ui::DataSource *ds = source(t);
        return ds && ds->recordset().hasCurrent() ? &ds->recordset() : nullptr;
    };
    configRecordHooks().flagsHad = [](ConfigTable t, const QString &key, const OneShotValues &values) {
        return config::FlagsHadHere(int(t), key, values);
    };
    // The flags are cleared in the database first; the tab then shows the stored values of just
    // those flag fields, when its source is open.
    configRecordHooks().clearFlags = [source](ConfigTable t, const QString &key, const OneShotValues &values) {
        config::ClearSentFlags(int(t), key, values);
        if (ui::DataSource *ds = source(t)) {
            QStringList flags;
            for (const OneShotValue &v : values)
                flags << v.flag;
            ds->showStored(flags);
        }
    };
}

void frmConfig::removeHooks()
{
    // Every hook installHooks set is cleared here, so download and link code no longer see an open
    // editor.
    linkHooks().hangUpChecked = nullptr;
    linkHooks().showConfig = nullptr;
    linkHooks().enableConfig = nullptr;
    tableDownloadHooks().configOpen = nullptr;
    tableDownloadHooks().refreshConfigData = nullptr;
    ResetConfigRecordHooks();
}

// The table download's refresh of one data source: reload, last record, count.
int32_t frmConfig::refreshDataSource(const QString &name)
{
    // An unknown name gives 0. After the refresh the last record is shown, as loadTab does; a
    // download that stored 12 records returns 12 with the twelfth shown.
    ui::DataSource *ds = dataSource(name);
    if (!ds)
        return 0;
    ds->refresh();
    const int32_t count = ds->recordset().recordCount();
    if (count > 0)
        ds->moveLast();
    // The tab on screen shows what was stored, its lists included.
    if (const int tab = tabConfig->currentTab(); tabDataSource(tab) == ds)
        showRecord(tab);
    return count;
}

// ============================================================== access

QWidget *frmConfig::control(const QString &name) const { return m_controls.value(name); }
// Each cast gives null when the name is unknown or the control is of another kind.
ui::MaskedEdit *frmConfig::masked(const QString &name) const { return qobject_cast<ui::MaskedEdit *>(control(name)); }
QComboBox *frmConfig::combo(const QString &name) const { return qobject_cast<QComboBox *>(control(name)); }
QCheckBox *frmConfig::check(const QString &name) const { return qobject_cast<QCheckBox *>(control(name)); }
QPlainTextEdit *frmConfig::memo(const QString &name) const { return qobject_cast<QPlainTextEdit *>(control(name)); }

// The two prompt boxes are set only when RequiredPromptBoxes gives a pair; otherwise they keep
// what they showed. Either way m_promptsShown records what is on screen.
void frmConfig::showRequiredPrompts(const QString &stored)
{
    QCheckBox *odometer = check(QStringLiteral("chkVClassOdoPrompt"));
    QCheckBox *misc = check(QStringLiteral("chkVClassMiscPrompt"));
    if (const auto boxes = RequiredPromptBoxes(vb::Trim(stored))) {
        ui::setCheckValue(odometer, boxes->first);
        ui::setCheckValue(misc, boxes->second);
    }
    m_promptsShown = {ui::checkValue(odometer), ui::checkValue(misc)};
}

// Check boxes and unknown names give an empty string. A combo gives its edit text, typed or
// picked.
QString frmConfig::text(const QString &name) const
{
    QWidget *w = control(name);
    if (auto *m = qobject_cast<ui::MaskedEdit *>(w))
        return m->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *t = qobject_cast<QPlainTextEdit *>(w))
        return t->toPlainText();
    return QString();
}

// A combo gets edit text, not a picked item. Check boxes and unknown names are left unchanged.
void frmConfig::setText(const QString &name, const QString &value)
{
    QWidget *w = control(name);
    if (auto *m = qobject_cast<ui::MaskedEdit *>(w))
        m->setText(value);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setEditText(value);
    else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
        t->setPlainText(value);
}

QAction *frmConfig::menuItem(const QString &name) const { return m_menu.value(name); }

// Tabs 1..8 in tab order; tab 0 and anything else give null.
ui::DataSource *frmConfig::tabDataSource(int tab)
{
    switch (tab) {
    case 1: return &datSConfig;
    case 2: return &datCard;
    case 3: return &datVehicle;
    case 4: return &datPIN;
    case 5: return &datDepartment;
    case 6: return &datVClass;
    case 7: return &datFueltype;
    case 8: return &datFuelPos;
    default: return nullptr;
    }
}

// The eight tab sources are found by the name in their tab spec, and the two non-tab sources by
// fixed name; any other name gives null.
ui::DataSource *frmConfig::dataSource(const QString &name)
{
    for (int tab = 1; tab <= 8; ++tab)
        if (config::configTab(tab).dataSource == name)
            return tabDataSource(tab);
    if (name == QLatin1String("datEvents"))
        return &datEvents;
    if (name == QLatin1String("datUpdate"))
        return &datUpdate;
    return nullptr;
}

ui::DataControlBar *frmConfig::dataBar(int tab) const { return m_bars.value(tab); }

QLabel *frmConfig::label(const QString &controlName) const { return m_labels.value(controlName); }

// ============================================================== life cycle

bool frmConfig::Form_Load()
{
    // Hang Up starts checked.
    CenterOnScreen(this);
    menuItem(QStringLiteral("mnuHangUp"))->setChecked(true);
    // Nonzero: the first tab switch skips the leaving tab's record check, and tabConfig_Switch
    // then clears it.
    SkipTabCheck = -1;
    try {
        const QString site = dataFilePath(SiteDbName);
        const QString profile = dataFilePath(ProfileDbName);
        // The site database serves the site configuration, events, fuel types and fuel positions;
        // the profile database serves cards, vehicles, drivers, departments and vehicle classes.
        // The update list lives in the program folder.
        for (ui::DataSource *ds : {&datSConfig, &datEvents, &datFueltype, &datFuelPos})
            ds->setDatabaseName(site);
        for (ui::DataSource *ds : {&datCard, &datVehicle, &datPIN, &datDepartment, &datVClass})
            ds->setDatabaseName(profile);
        datUpdate.setDatabaseName(files::programPath(files::kSiteConfigDb));
        // The vehicle class source is set by fixed name here, while the other tabs take the table
        // named in their spec.
        datVClass.setRecordSource(QStringLiteral("Vehicle Class"));
        for (int tab = 1; tab <= 8; ++tab)
            if (tab != 6)
                tabDataSource(tab)->setRecordSource(config::configTab(tab).table);
        datEvents.setRecordSource(QStringLiteral("Events"));
        datUpdate.setRecordSource(QStringLiteral("Update"));
        for (ui::DataSource *ds : {&datSConfig, &datCard, &datVehicle, &datPIN, &datDepartment, &datVClass,
                                   &datFueltype, &datFuelPos, &datEvents, &datUpdate})
            ds->refresh();
    } catch (const db::Error &e) {
        // Any database error while opening aborts the load. OpenConfigEditor then deletes the
        // window; no hooks have been installed yet, so none are left behind.
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical);
        return false;
    }
    // Installed only once every data source has opened.
    installHooks();

    tabConfig->setCurrentTab(0);
    CurrentTable = 0;
    Recordposition->setVisible(false);
    menuItem(QStringLiteral("mnuFileFind"))->setEnabled(false);
    menuItem(QStringLiteral("mnuFileDelete"))->setEnabled(false);
    cmdSaveChanges->setVisible(false);
    cmdEdit->setVisible(false);
    fraEdit->setVisible(true);
    mnuTransmit->setEnabled(false);
    mnuEdit->setEnabled(false);
    LongReceiveTimeout = 0;
    DownloadAllTables = 0;
    // Every tab starts locked until Edit Record is pressed.
    for (int tab = 1; tab <= 8; ++tab)
        Disable_Tab(tab);
    EditMode = 0;
    QComboBox *cardType = combo(QStringLiteral("cmbCardType"));
    cardType->clear();
    // The card type list is reloaded from its spec, with nothing picked.
    cardType->addItems(config::findControl(QStringLiteral("cmbCardType"))->items);
    cardType->setCurrentIndex(-1);
    CurrentTable = int16_t(tabConfig->currentTab());
    // Without a link connection every link command in the menus starts disabled.
    if (!HasLinkConnection())
        for (const QString &name : config::linkMenuItems())
            menuItem(name)->setEnabled(false);

    // Installed last, so activation never runs on a half-loaded editor.
    ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
    return true;
}

void frmConfig::Form_Activate()
{
    // Each activation rechecks the caption and the Transmit menu. A CommPort of "0" disables the
    // menu; otherwise it is enabled only while a table tab is current.
    showTitle(tabConfig->currentTab());
    ini::IniControl &ini = Objects::instance().Init1;
    ini.setKey(QStringLiteral("CommPort"));
    if (ini.value() == QLatin1String("0"))
        mnuTransmit->setEnabled(false);
    else if (CurrentTable != 0)
        mnuTransmit->setEnabled(true);
    ui::setBusyCursor(false);
    CenterOnScreen(this);
}

void frmConfig::closeEvent(QCloseEvent *event)
{
    // Disabled, the editor stands under a conversation (a table download, a
    // send, the clock): its unload would close the line under it. The close
    // box still reaches a disabled window under a window manager.
    if (!isEnabled()) {
        // While disabled the close is refused outright, without asking about a pending edit.
        event->ignore();
        return;
    }
    // A pending edit the operator does not settle keeps the window open.
    if (!leaveRecord(ui::BeforeLeaving::Ask)) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmConfig::Form_Unload()
{
    // Runs once: closeEvent and any second call find m_unloaded set.
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_cardTypeArmed = false;
    // A closed editor is no longer the open one, even before it is deleted.
    if (s_instance == this)
        s_instance = nullptr;
    // Its destructor runs on every way out of Form_Unload, the early job-mode returns included: it
    // clears JobMode, removes the hooks and shows the main window again.
    struct Finally {
        frmConfig *form;
        ~Finally()
        {
            JobMode = false;
            form->removeHooks();
            if (form->m_mainWindow)
                form->m_mainWindow->show();
        }
    } finally{this};
    // What a unit took while the site list was held is written before the window goes.
    try {
        // A failure is reported but does not stop the unload.
        config::FlushPendingNotes();
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(db::Error(e.number(), QStringLiteral("Values the ZEK took could not be noted (")
                                                            + e.description()
                                                            + QStringLiteral("): they may go to the ZEK once more "
                                                                             "at the next transmit.")));
    }
    try {
        // The link is closed before any question or save.
        CloseLink();
        // In job mode a pending edit is only logged and the unload stops there: nothing is asked
        // or saved. Interactively the operator may save it.
        if (EditMode == -1) {
            if (JobMode) {
                WriteJobLog(kPendingEdit);
                return;
            }
            if (ui::msgBox(kPendingEdit, ui::Buttons::YesNo, ui::Icon::None, QString()) == ui::Answer::Yes)
                SaveCurrentRecord();
            EditMode = 0;
        }
        // The site's pending updates; the number is that of the site database's name.
        QString number = SiteDbName;
        if (number.startsWith(QLatin1String("Site"), Qt::CaseInsensitive))
            number = number.mid(4);
        number = vb::Trim(number.left(number.indexOf(QLatin1Char('.'))));
        datUpdate.setRecordSource(QStringLiteral("SELECT * FROM [Update] WHERE [Site Number] = ?"), {number});
        datUpdate.refresh();
        // Only job mode stops on untransmitted updates; an interactive unload goes on regardless.
        if (datUpdate.recordset().recordCount() > 0 && JobMode) {
            WriteJobLog(QStringLiteral("Updates have not been transmitted. Exiting...."));
            return;
        }
        // Each open table source shows its current record once more before the window goes.
        for (ui::DataSource *ds : {&datVehicle, &datCard, &datPIN, &datDepartment, &datVClass, &datFueltype,
                                   &datFuelPos})
            if (ds->isOpen())
                ds->updateControls();
    } catch (const db::Error &e) {
        // The error's number, trimmed, followed by its description.
        ui::msgBox(vb::Str(e.number()).trimmed() + e.description(), ui::Buttons::OK, ui::Icon::None);
    } catch (const vb::Error &e) {
        ui::msgBox(vb::Str(e.number()).trimmed() + e.description(), ui::Buttons::OK, ui::Icon::None);
    }
}

// ============================================================== commands

void frmConfig::cmdEdit_Click()
{
    // Pressed again while editing it keeps the typing: the card lists, which
    // show the record as stored once filled, are filled only as the edit begins.
    if (EditMode != -1) {
        // EditMode -1 means an edit is pending. The card lists are refilled only as the edit
        // begins, so a second press keeps the numbers typed since.
        EditMode = -1;
        FillCardLists();
    }
    // The tab is unlocked on every press, even while editing.
    Enable_Tab(tabConfig->currentTab());
}

void frmConfig::cmdSaveChanges_Click()
{
    // A save that stored nothing leaves the typing on screen, still pending:
    // leaving the record or the editor asks about it again.
    const bool editing = EditMode == -1;
    // Cleared before the save. When the save stores nothing and an edit was pending, the pending
    // state is set back.
    EditMode = 0;
    if (!SaveCurrentRecord() && editing)
        EditMode = -1;
}

void frmConfig::mnuEditSave_Click() { SaveCurrentRecord(); }

bool frmConfig::leaveRecord(ui::BeforeLeaving how)
{
    // Job mode never asks, so leaving always goes ahead.
    if (JobMode && how == ui::BeforeLeaving::Ask)
        return true;
    // The save callback reports success as "no longer editing". The discard callback drops the
    // pending read-back, relocks the tab and shows the record as stored.
    return ui::settlePendingEdit(
        EditMode == -1, how,
        [this] {
            cmdSaveChanges_Click();
            return EditMode != -1;
        },
        [this] {
            EditMode = 0;
            m_readBackPending.reset();
            const int tab = tabConfig->currentTab();
            Disable_Tab(tab);
            showRecord(tab);
        });
}

void frmConfig::mnuUndoChanges_Click()
{
    const int tab = tabConfig->currentTab();
    if (tab == 0) {
        ui::msgBox(QStringLiteral("There is nothing to Undo."), ui::Buttons::OK, ui::Icon::Information, QString());
        return;
    }
    // A pending read-back is dropped along with the typing.
    m_readBackPending.reset();
    // Every box, bound or not, shows the record as stored again.
    showRecord(tab);
}

void frmConfig::mnuFileExit_Click()
{
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    // The main window is shown before the close. closeEvent then settles nothing further unless an
    // edit is still pending.
    if (m_mainWindow)
        m_mainWindow->show();
    close();
}

void frmConfig::mnuViewUpdate_Click()
{
    // 100 makes the grid show the update list instead of a table. The table number is put back
    // when the modal grid closes.
    const int16_t kept = CurrentTable;
    CurrentTable = 100;
    frmGrid::ShowModal(this);
    CurrentTable = kept;
}

void frmConfig::mnuShow_Grid_Click()
{
    const int tab = tabConfig->currentTab();
    if (tab <= 1) {
        ui::msgBox(QStringLiteral("There is no grid data for this tab."), ui::Buttons::OK, ui::Icon::Exclamation,
                   QString());
        return;
    }
    // The grid shows the table named by CurrentTable, so the visible tab is set first.
    CurrentTable = int16_t(tab);
    frmGrid::ShowModal(this);
}

void frmConfig::mnuFileFind_Click()
{
    // Find and insert beep on the diagram and the site configuration, which have no records to
    // look up.
    if (CurrentTable <= 1) {
        ui::beep();
        return;
    }
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    // FindCfgMode 0 asks the find window to find; 1, below, to insert. After an insert the editor
    // goes straight into editing.
    FindCfgMode = 0;
    frmFindCfg::ShowModal(this);
}

void frmConfig::mnuFileInsert_Click()
{
    if (CurrentTable <= 1) {
        ui::beep();
        return;
    }
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    FindCfgMode = 1;
    frmFindCfg::ShowModal(this);
    cmdEdit_Click();
}


void frmConfig::mnuHangUp_Click()
{
    // Toggled by hand: the menu lambda has already undone Qt's own flip.
    QAction *a = menuItem(QStringLiteral("mnuHangUp"));
    a->setChecked(!a->isChecked());
}

void frmConfig::mnuCommLog_Click() { frmLogFile::ShowModal(this); }

void frmConfig::mnuDateTime_Click()
{
    // The editor is disabled while the date/time window is up; closeEvent refuses to close a
    // disabled editor.
    ShowSetDateTime();
    setEnabled(false);
}

// ============================================================== tabs

void frmConfig::Disable_Tab(int Numtab)
{
    // Every spec in the lock list is expected to have a control; Enable_Tab below relies on the
    // same.
    for (const ControlSpec *s : config::tabLockList(Numtab))
        control(s->name)->setEnabled(false);
}

void frmConfig::Enable_Tab(int Numtab)
{
    for (const ControlSpec *s : config::tabLockList(Numtab))
        control(s->name)->setEnabled(true);
}

void frmConfig::tabConfig_Switch(int OldTab, int NewTab, int &Cancel)
{
    // A pending edit left unsettled keeps the old tab. All tabs are relocked before the record
    // check runs.
    if (!leaveRecord(ui::BeforeLeaving::Ask)) {
        Cancel = 1;
        return;
    }
    for (int tab = 1; tab <= 8; ++tab)
        Disable_Tab(tab);
    // A nonzero SkipTabCheck lets one switch through without the check and is then cleared.
    if (SkipTabCheck) {
        SkipTabCheck = 0;
    } else if (OldTab >= 1 && OldTab <= 8 && showsRecord(OldTab) && CheckRecord(OldTab) != 1) {
        // A tab showing no record (an empty table) has nothing to check.
        Cancel = 1;
        return;
    }
    loadTab(NewTab);
    // With NoConnection the Transmit menu is always disabled. Otherwise it is enabled only for
    // table tabs; for tab 0 it keeps what loadTab set.
    if (NoConnection)
        mnuTransmit->setEnabled(false);
    else if (NewTab != 0)
        mnuTransmit->setEnabled(true);
    // Updated only after a switch that went through.
    CurrentTable = int16_t(NewTab);
}

bool frmConfig::showsRecord(int tab)
{
    ui::DataSource *ds = tabDataSource(tab);
    // False when the tab has no data source, the source is closed, or it has no current record.
    return ds && ds->isOpen() && ds->recordset().hasCurrent();
}

void frmConfig::loadTab(int tab)
{
    const config::TabSpec &spec = config::configTab(tab);
    // Only the Cards / Keys load holds the window and shows the hourglass,
    // released on every way out.
    const bool hold = tab == 2;
    if (hold)
        setEnabled(false);
    // The guard re-enables the window on every way out, an exception included.
    const auto release = qScopeGuard([this, hold] {
        if (hold)
            setEnabled(true);
    });
    const ui::BusyCursor busy(hold);

    fillLookupLists(tab);

    if (ui::DataSource *ds = tabDataSource(tab)) {
        // Each visit resets the record source and rereads it. Table tabs then show their last
        // record, and the global count takes the new record count.
        ds->setRecordSource(spec.recordSource);
        ds->refresh();
        const int32_t count = ds->recordset().recordCount();
        if (tab >= 2 && count > 0)
            ds->moveLast();
        if (int32_t *n = tabCount(tab))
            *n = count;
    }

    setTabCommands(tab);
    // Only the fuel position tab has its bound controls redrawn here.
    if (tab == 8 && datFuelPos.isOpen())
        datFuelPos.updateControls();
    showTitle(tab);
}

void frmConfig::fillLookupLists(int tab)
{
    auto clearList = [this](const char *name) {
        QComboBox *c = combo(QString::fromLatin1(name));
        c->clear();
    };
    switch (tab) {
    // Each list is emptied before its filler runs, so a second visit does not add the items twice.
    case 3:
        clearList("mebVclass");
        clearList("mebV_Department");
        RunFiller(QStringLiteral("FillVehicleClassList"));
        RunFiller(QStringLiteral("FillVehicleDepartmentList"));
        break;
    case 4:
        clearList("mebD_Department");
        RunFiller(QStringLiteral("FillDriverDepartmentList"));
        break;
    case 6:
        clearList("cmbFuelType1");
        clearList("cmbFuelType2");
        clearList("cmbFuelType3");
        RunFiller(QStringLiteral("FillFueltype1List"));
        RunFiller(QStringLiteral("FillFueltype2List"));
        RunFiller(QStringLiteral("FillFueltype3List"));
        break;
    case 8:
        clearList("cmbFPFueltype");
        RunFiller(QStringLiteral("FillFuelPosFueltypeList"));
        break;
    default:
        break;
    }
}

void frmConfig::showRecord(int tab)
{
    ui::DataSource *ds = tabDataSource(tab);
    // A tab without an open source shows nothing new.
    if (!ds || !ds->isOpen())
        return;
    fillLookupLists(tab);
    ds->updateControls();
    showUnboundBoxes(tab);
    if (tab == 2)
        mebCardNumber_Change();
    // The prompts are shown here only when vehicle-class repositioning is not suppressed and there
    // is a current record.
    if (tab == 6 && !VClassRepositionSuppressed && datVClass.recordset().hasCurrent())
        showRequiredPrompts(datVClass.recordset().value(QStringLiteral("Required Prompts")).toString());
}

void frmConfig::showTitle(int tab)
{
    QString title;
    if (tab == 0)
        title = kCaptionTab0;
    else if (config::configTab(tab).database == config::ConfigDatabase::Profile)
        title = QStringLiteral("ZEK Configuration - Profile Selected: ") + ProfileDbName.left(ProfileDbName.size() - 4);
    else
        title = QStringLiteral("ZEK Configuration - Site Selected: ") + SiteDescription;
    // Another seat may have moved the site off this editor's profile, or
    // deleted it: the records shown are then no longer the site's.
    try {
        // The site list is read anew for each caption; a read error leaves the caption without a
        // note.
        db::Database siteconfig = OpenSiteConfig();
        const std::optional<SiteRow> row = CurrentSiteRowNow(siteconfig);
        if (!row)
            title += QStringLiteral(" - the site is no longer in the site list");
        else if (!SameProfileFile(row->profile, ProfileDbName))
            title += QStringLiteral(" - the site now uses ") + vb::Trim(row->profile);
    } catch (const db::Error &) {
        // Unreadable now: the caption tells of no change.
    }
    setWindowTitle(title);
}

void frmConfig::setTabCommands(int tab)
{
    // Indexed by the tab number, so tab must be 0..8.
    const TabCommands &c = kTabCommands[tab];
    Recordposition->setVisible(c.navigation);
    if (c.navigation)
        Recordposition->setTitle(config::configTab(tab).frameCaption);
    cmdEdit->setVisible(c.editButtons);
    cmdSaveChanges->setVisible(c.editButtons);
    fraEdit->setVisible(true);
    mnuEdit->setEnabled(c.editMenu);
    menuItem(QStringLiteral("mnuFileFind"))->setEnabled(c.findDelete);
    menuItem(QStringLiteral("mnuFileDelete"))->setEnabled(c.findDelete);
    menuItem(QStringLiteral("mnuFileInsert"))->setEnabled(c.insert);
    menuItem(QStringLiteral("mnuShow_Grid"))->setEnabled(c.grid);
    mnuTransmit->setEnabled(c.transfer);
    menuItem(QStringLiteral("mnuCheckTable"))->setVisible(c.currentTransmit);
    menuItem(QStringLiteral("mnuClearTable"))->setVisible(c.currentTransmit);
    menuItem(QStringLiteral("mnuCheckTransmitAll"))->setEnabled(c.allTransmit);
    menuItem(QStringLiteral("mnuUncheckTransmitAll"))->setEnabled(c.allTransmit);
    // -1 leaves the current-table download as it was; 0 disables it; 2 enables it only while a
    // link connection exists.
    if (c.download >= 0)
        menuItem(QStringLiteral("mnuDownloadCurrentTable"))->setEnabled(c.download == 2 && HasLinkConnection());
}

// ============================================================== navigation

void frmConfig::cmdFirst_Click() { navigate(1); }
// Direction codes for moveRecord: 1 first, 2 previous, 3 next, 4 last.
void frmConfig::cmdPrevious_Click() { navigate(2); }
void frmConfig::cmdNext_Click() { navigate(3); }
void frmConfig::cmdLast_Click() { navigate(4); }

void frmConfig::navigate(int direction)
{
    // A pending edit the operator does not settle stops the move before anything is locked.
    if (!leaveRecord(ui::BeforeLeaving::Ask))
        return;
    ui::setBusyCursor(true);
    for (int tab = 1; tab <= 8; ++tab)
        Disable_Tab(tab);
    const int tab = tabConfig->currentTab();
    // The diagram and the site configuration have no records to move through.
    if (tab <= 1)
        ui::beep();
    else if (tab <= 8)
        moveRecord(tab, direction);
    ui::setBusyCursor(false);
}

// The global record count of each table tab; tabs 0 and 1 have none, so the result is null.
int32_t *frmConfig::tabCount(int tab)
{
    switch (tab) {
    case 2: return &CardCount;
    case 3: return &VehicleCount;
    case 4: return &DriverCount;
    case 5: return &DepartmentCount;
    case 6: return &VClassCount;
    case 7: return &FueltypeCount;
    case 8: return &FuelPosCount;
    default: return nullptr;
    }
}

// The movers: one per table and direction, as one family. A move never goes
// past the records of the table; at either end, or on an empty table, a beep.
// Records another program deleted since the tab was read are stepped over in
// the move's direction, and the count is the file's.
void frmConfig::moveRecord(int tab, int direction)
{
    ui::DataSource *ds = tabDataSource(tab);
    // An empty or closed table only beeps.
    if (!ds->isOpen() || !ds->recordset().hasCurrent()) {
        ui::beep();
        return;
    }
    db::Recordset &rs = ds->recordset();
    try {
        // Drops an edit left pending on the record without storing it.
        if (rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
        // Where the move ends is found on the recordset itself; it is then
        // put back, so that the data control leaves the record it showed.
        const db::Bookmark from = rs.bookmark();
        std::optional<db::Bookmark> to;
        switch (direction) {
        case 1: rs.moveFirst(); break;
        case 2: rs.movePrevious(); break;
        case 3: rs.moveNext(); break;
        case 4: rs.moveLast(); break;
        default: break;
        }
        // First and Next step over deleted records forward, Previous and Last backward.
        const bool forward = direction == 1 || direction == 3;
        if (direction >= 1 && direction <= 4 && db::stepOverGone(rs, forward))
            to = rs.bookmark();
        rs.setBookmark(from);
        // No destination, or the same one, means the move hit an end: Next on the last record
        // beeps.
        if (!to || *to == from)
            ui::beep();
        else
            ds->setBookmark(*to);
        // The count comes from a fresh count(*) of the table, so records other programs added or
        // deleted are counted.
        if (int32_t *count = tabCount(tab))
            *count = ds->database()
                         .queryValue(QStringLiteral("SELECT count(*) FROM %1")
                                         .arg(db::quoteIdentifier(config::configTab(tab).table)))
                         .toInt();
    } catch (const db::Error &e) {
        ReportConfigDatabaseError(e);
    }
    // Runs even after a beep or a database error, so the boxes match whatever record is shown.
    showUnboundBoxes(tab);
}

void frmConfig::showUnboundBoxes(int tab)
{
    ui::DataSource *ds = tabDataSource(tab);
    // Skipped while a new record is being added, so the operator's settings in the boxes stand.
    if (!ds || !ds->isOpen() || !ds->recordset().hasCurrent()
        || ds->recordset().editMode() == db::Recordset::EditMode::AddNew)
        return;
    // Each unbound box is ticked when its field reads true and cleared otherwise.
    for (const config::UnboundBox &b : config::unboundBoxes(tab))
        ui::setCheckValue(check(QString::fromLatin1(b.box)),
                          ds->recordset().value(QString::fromLatin1(b.field)).toBool() ? 1 : 0);
}

// ============================================================== lists

void frmConfig::RunFiller(const QString &fillerName)
{
    // An unknown filler name adds nothing and shows nothing.
    const config::FillerSpec *f = config::findFiller(fillerName);
    if (!f)
        return;
    QString error;
    QStringList items;
    try {
        // The filler's spec says whether to read the site or the profile database.
        const QString path = dataFilePath(f->database == config::ConfigDatabase::Site ? SiteDbName : ProfileDbName);
        items = config::ReadLookupItems(*f, path, &error);
    } catch (const db::Error &e) {
        error = DbErrorText(e);
    }
    // On any error the list is left as it was (loadTab has just emptied it) and the message is
    // shown.
    if (!error.isEmpty()) {
        ui::msgBox(error, ui::Buttons::OK, ui::Icon::Exclamation);
        return;
    }
    combo(f->combo)->addItems(items);
}

namespace {

// The card number lists: the primary, then the three secondaries.
const QStringList &cardLists()
{
    static const QStringList lists = {QStringLiteral("mebPrimary"), QStringLiteral("mebSecondary1"),
                                      QStringLiteral("mebSecondary2"), QStringLiteral("mebSecondary3")};
    return lists;
}

} // namespace

void frmConfig::FillCardLists()
{
    const QStringList &lists = cardLists();
    // The stored field of each list, in the order of cardLists.
    static const QStringList fields = {QStringLiteral("Primary Number"), QStringLiteral("Secondary Number 1"),
                                       QStringLiteral("Secondary Number 2"), QStringLiteral("Secondary Number 3")};
    const QString cardType = text(QStringLiteral("cmbCardType"));
    // The first character of the card type picks the fillers; an empty type gives none.
    const auto fillers = config::cardListFillers(cardType.isEmpty() ? QChar() : cardType.at(0));
    for (const QString &name : lists) {
        // Emptying a list keeps the number it shows.
        QComboBox *c = combo(name);
        // Clearing the items would also clear the text, so the shown number is put back.
        const QString shown = c->currentText();
        c->clear();
        c->setEditText(shown);
    }
    // An unknown type leaves the lists empty but keeps their numbers.
    if (fillers.empty())
        return;
    // Each table is read once: the primary list's, then the secondaries'.
    QHash<QString, QStringList> read;
    // The secondaries share one table, so each table is read once. A failed read still stores an
    // empty list, so its message shows only once.
    for (const config::FillerSpec *f : fillers) {
        if (!read.contains(f->table)) {
            QString error;
            QStringList items;
            try {
                items = config::ReadLookupItems(*f, dataFilePath(ProfileDbName), &error);
            } catch (const db::Error &e) {
                error = DbErrorText(e);
            }
            if (!error.isEmpty())
                ui::msgBox(error, ui::Buttons::OK, ui::Icon::Exclamation);
            read.insert(f->table, items);
        }
        combo(f->combo)->addItems(read.value(f->table));
    }
    // The numbers then show the current record's stored values, or empty text when there is none.
    // Typing done before the lists were filled is replaced.
    const bool current = datCard.isOpen() && datCard.recordset().hasCurrent();
    for (int i = 0; i < lists.size(); ++i) {
        const QVariant v = current ? datCard.recordset().value(fields[i]) : QVariant();
        combo(lists[i])->setEditText(v.isNull() ? QString() : v.toString());
    }
}

void frmConfig::SetCardCaptions()
{
    const QString type = text(QStringLiteral("cmbCardType"));
    const QChar c = type.isEmpty() ? QChar() : type.at(0);
    // The type the captions stand for, a pick's as well as a record's: the
    // next card shown is captioned afresh whenever its type differs.
    CardTypeChar = type.left(1);
    QStringList captions;
    // Types 1 and 3 caption the primary as a vehicle and the secondaries as drivers; types 2 and 4
    // the other way round. Any other type keeps the captions as they are.
    if (c == u'1' || c == u'3')
        captions = {QStringLiteral("Vehicle Number"), QStringLiteral("Driver Number 1"),
                    QStringLiteral("Driver Number 2"), QStringLiteral("Driver Number 3")};
    else if (c == u'2' || c == u'4')
        captions = {QStringLiteral("Driver Number"), QStringLiteral("Vehicle Number 1"),
                    QStringLiteral("Vehicle Number 2"), QStringLiteral("Vehicle Number 3")};
    else
        return;
    const QStringList &lists = cardLists();
    for (int i = 0; i < lists.size(); ++i)
        label(lists[i])->setText(captions[i]);
}

void frmConfig::cmbCardType_Click()
{
    // Clicks while the progress window is up are ignored.
    if (frmProgress::isLoaded() && frmProgress::instance().isVisible())
        return;
    // The operator's pick is the only change the card type's guard lets through.
    const bool reset = m_cardTypeArmed && text(QStringLiteral("cmbCardType")) != m_cardTypeRemembered;
    if (reset)
        m_cardTypeArmed = false;
    SetCardCaptions();
    FillCardLists();
    // The reset follows the pick's own lists and numbers.
    if (reset)
        applyCardTypeReset();
}

void frmConfig::cmbCardType_gotfocus()
{
    // Remembers the type shown as the focus arrives, for cmbCardType_Click to compare.
    m_cardTypeArmed = true;
    m_cardTypeRemembered = text(QStringLiteral("cmbCardType"));
}

void frmConfig::applyCardTypeReset()
{
    // After a type change the primary becomes 1 and the three secondaries 0, all ten digits wide.
    setText(QStringLiteral("mebPrimary"), QStringLiteral("0000000001"));
    for (const char *name : {"mebSecondary1", "mebSecondary2", "mebSecondary3"})
        setText(QString::fromLatin1(name), QStringLiteral("0000000000"));
}

void frmConfig::mebCardNumber_Change()
{
    // Another card shown: a pending card-type reset is dropped.
    m_cardTypeArmed = false;
    // The same type as last captioned: captions and lists stay.
    if (text(QStringLiteral("cmbCardType")).left(1) == CardTypeChar)
        return;
    SetCardCaptions();
    // Lists filled for a type picked and then dropped offer the numbers of
    // the other kind: while editing they follow the card shown.
    if (EditMode == -1)
        FillCardLists();
}

// ============================================================== Vehicle Class

void frmConfig::datVClass_Reposition()
{
    // While suppressed, nothing is repaired or shown.
    if (VClassRepositionSuppressed)
        return;
    if (!datVClass.isOpen() || !datVClass.recordset().hasCurrent())
        return;
    db::Recordset &rs = datVClass.recordset();
    // A null Maintenance Warning is stored as "0000" straight into the record. The tab is unlocked
    // just for the edit and locked again.
    if (rs.value(QStringLiteral("Maintenance Warning")).isNull()) {
        // Repaired in place, outside the Update list.
        const int tab = tabConfig->currentTab();
        Enable_Tab(tab);
        rs.edit();
        rs.setValue(QStringLiteral("Maintenance Warning"), QStringLiteral("0000"));
        datVClass.updateRecord();
        datVClass.updateControls();
        setText(QStringLiteral("mebMaintWarning"), QStringLiteral("0000"));
        Disable_Tab(tab);
    }
    // The prompt boxes are unbound: they show the record's Required Prompts
    // here, and the save stores what they show then (StoreCurrentRecord).
    showRequiredPrompts(rs.value(QStringLiteral("Required Prompts")).toString());
    // Redrawn again so the bound fields show the repaired record.
    datVClass.updateControls();
}

// ============================================================== rules

void SetFieldHighlight(QWidget *field, bool on)
{
    // A masked edit colours its inner line edit, which is what the operator types into.
    QWidget *target = field;
    if (auto *m = qobject_cast<ui::MaskedEdit *>(field))
        target = m->lineEdit();
    QPalette pal = target->palette();
    // Turning it off restores the application palette's base colour for that widget.
    pal.setColor(QPalette::Base, on ? kHighlight : QApplication::palette(target).color(QPalette::Base));
    target->setPalette(pal);
}

void frmConfig::highlight(QWidget *w, bool trimmedLength)
{
    SetFieldHighlight(w, true);
    if (auto *m = qobject_cast<ui::MaskedEdit *>(w)) {
        m->setSelStart(0);
        m->setSelLength(m->text().size());
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // A trimmed selection covers only the trimmed length: for a current text of "12  " only
        // the first two characters are selected.
        const int n = trimmedLength ? int(vb::Trim(c->currentText()).size()) : int(c->currentText().size());
        c->lineEdit()->setSelection(0, n);
    } else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
        t->selectAll();
    }
}

void frmConfig::leaveField(const QString &name)
{
    // The name comes from installRules, so its spec is expected to exist.
    const ControlSpec *s = config::findControl(name);
    QWidget *w = control(name);
    switch (s->leave) {
    case LeaveRule::None:
        return;
    case LeaveRule::ColourBack:
        SetFieldHighlight(w, false);
        return;
    case LeaveRule::ZeroFill: {
        SetFieldHighlight(w, false);
        QString t = text(name);
        setText(name, NormalizeNumericText(t));
        return;
    }
    case LeaveRule::PromptBlanking:
        // The prompt is blanked before the highlight goes off.
        setText(name, config::PromptBlanked(text(name)));
        SetFieldHighlight(w, false);
        return;
    case LeaveRule::BlankDescription:
        SetFieldHighlight(w, false);
        // An empty description becomes a single space.
        if (text(name).isEmpty())
            setText(name, QStringLiteral(" "));
        return;
    case LeaveRule::LengthCheck:
        SetFieldHighlight(w, false);
        // The length test is given ListTyped, so it can tell a number the operator typed from one
        // picked from the list. When it fails, the focus goes back to the list.
        if (config::CardListTooLong(ListTyped, text(name))) {
            ui::msgBox(config::kLengthMessage, ui::Buttons::OK, ui::Icon::None);
            focusIfAble(name);
        }
        return;
    }
}

void frmConfig::pickListKeyDown(int &keyCode, bool everyKey)
{
    // When the guard fires, the record is reloaded as stored, with the typing discarded, and the
    // key is swallowed.
    if (!config::PickListGuardFires(keyCode, everyKey))
        return;
    ui::msgBox(config::kPickListMessage, ui::Buttons::OK, ui::Icon::Information, QStringLiteral(" "));
    mnuUndoChanges_Click();
    // The reload stands: the key types nothing after it.
    keyCode = 0;
}

void frmConfig::focusIfAble(const QString &name)
{
    QWidget *w = control(name);
    // A disabled or hidden field keeps the focus where it is.
    if (w && w->isEnabled() && w->isVisible())
        w->setFocus(Qt::OtherFocusReason);
}

// ============================================================== validation

void frmConfig::dat_Validate(int tab, int &action, bool &save)
{
    // During a checked save, the record check decides. A refusal cancels the update and sets
    // m_validateRefused; a pass runs the m_checkPassed callback, when one is set.
    if (CheckedSave) {
        if (CheckRecord(tab) == 0) {
            save = false;
            action = ui::vbDataActionCancel;
            m_validateRefused = true;
        } else if (m_checkPassed) {
            m_checkPassed();
        }
        return;
    }
    // A move of a data source the editor's own commands did not make (the
    // data-control bar) leaves the record through the same gate.
    const bool leaving = (action >= ui::vbDataActionMoveFirst && action <= ui::vbDataActionAddNew)
        || action == ui::vbDataActionFind || action == ui::vbDataActionBookmark;
    // Only the source of the visible tab asks; a refused settle cancels the move.
    if (leaving && tab == tabConfig->currentTab() && !leaveRecord(ui::BeforeLeaving::Ask)) {
        action = ui::vbDataActionCancel;
        return;
    }
    // Outside a checked save an update is always cancelled, so the data control never stores a
    // record on its own.
    if (action == ui::vbDataActionUpdate) {
        action = ui::vbDataActionCancel;
        save = false;
    }
    // Closing or unloading a source never stores its record.
    if (action == ui::vbDataActionClose || action == ui::vbDataActionUnload)
        save = false;
}

void frmConfig::dat_MouseDown(int tab)
{
    // An empty description gets a single space when the data source is clicked.
    const QString box = descriptionBox(tab);
    if (!box.isEmpty() && text(box).isEmpty())
        setText(box, QStringLiteral(" "));
}

// Every check gets the Fields adapter, so it reads and rewrites the widgets on screen.
int frmConfig::CheckRecord(int tab) { return config::CheckTabRecord(tab, *m_fields); }

int frmConfig::CheckSConfigRecord() { return config::CheckSConfigRecord(*m_fields); }
int frmConfig::CheckCardRecord() { return config::CheckCardRecord(*m_fields); }
int frmConfig::Vehicle_ErrorCheck() { return config::Vehicle_ErrorCheck(*m_fields); }
int frmConfig::CheckDriverRecord() { return config::CheckDriverRecord(*m_fields); }
int frmConfig::CheckDepartmentRecord() { return config::CheckDepartmentRecord(*m_fields); }
int frmConfig::CheckVClassRecord() { return config::CheckVClassRecord(*m_fields); }
int frmConfig::CheckFueltypeRecord() { return config::CheckFueltypeRecord(*m_fields); }
int frmConfig::CheckFuelPosRecord() { return config::CheckFuelPosRecord(*m_fields); }

// ============================================================== opening

frmConfig *OpenConfigEditor(QWidget *mainWindow)
{
    // Only one editor at a time: an open one is brought forward and returned.
    if (frmConfig *open = frmConfig::instance()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *form = new frmConfig(mainWindow);
    // A failed load deletes the window here, never shown, and returns null.
    if (!form->Form_Load()) {
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        delete form;
        return nullptr;
    }
    // The main window is hidden while the editor is open; Form_Unload shows it again.
    if (mainWindow)
        mainWindow->hide();
    form->show();
    return form;
}
