// What the operator sees: every window and dialog of both programs, opened as
// the program opens it, on a 1280 x 1024 and on a 1024 x 768 screen, over
// files whose every text is as long as its field stores, in wide capitals.
// For each window: every visible text, masked, combo and list box is wide
// enough for its content in its own font, every grid column for its heading
// and the rows on screen, a wrapping label or box high enough for its lines,
// every text readable on its background, enabled or not, no control lies
// outside the window, no tab bar needs scroll buttons, the frame lies on the
// screen once the window is shown over a main window at the screen's centre,
// the window is wide enough for its title, and a fixed window cannot be
// resized (a sizable one still shows its fields at its minimum).
//
// The checks hold on a real display too, where a window manager frames the
// windows: QT_QPA_PLATFORM=xcb under xvfb-run with a window manager running.
//
// kWindows below is the one list of the programs' windows: a new window gets
// its row there. ZEK_LAYOUT_SHOTS=<folder> saves a picture of each window and
// tab page, for looking at them.

#include "config/editor/ConfigState.h"
#include "config/editor/frmConfig.h"
#include "config/changes/frmFindCfg.h"
#include "download/TableDownload.h"
#include "download/frmDownloadTable.h"
#include "download/frmDownloadTrans.h"
#include "download/frmTotalizer.h"
#include "export/frmExport.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/frmDiagnostic.h"
#include "link/frmModemConnect.h"
#include "link/frmSetDateTime.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/PortMap.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/LineFeed.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Printers.h"
#include "platform/ui/QtServices.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportJob.h"
#include "reports/ReportState.h"
#include "reports/frmZekReports.h"
#include "scheduler/JobEditor.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "shell/frmMain.h"
#include "state/frmProgress.h"
#include "sites/frmSiteConfiguration.h"
#include "templates/ExportDefaults.h"
#include "templates/Templates.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/TemplateFolder.h"
#include "transactions/frmArchiveTrans.h"
#include "transactions/frmEditTrans.h"
#include "transactions/frmImport.h"
#include "transactions/frmTransact.h"
#include "transactions/frmViewArchivedTrans.h"
#include "verify/StartUp.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAbstractSpinBox>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QHeaderView>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// The screen the windows are looked at on: the offscreen display's, from the
// screen file named by ZEK_LAYOUT_SCREEN_FILE (the table runs on the office's
// 1280 x 1024 screen and on a 1024 x 768 one), or a real display's.
QRect screenArea() { return QGuiApplication::primaryScreen()->geometry(); }

// The height of a title bar a window manager puts over a window.
int titleBarHeight(const QWidget &window)
{
    return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
}

// The window's frame as the window system reports it. A window manager's
// report may come late, or tell of the frame as it was while it was being
// made (smaller than the window): then the window with a title bar over it.
QRect frameOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry(), inner = window.geometry();
    return frame.contains(inner) ? frame : inner.adjusted(0, -titleBarHeight(window), 0, 0);
}

// ---------------------------------------------------------------- content rules

// A full text the mask lets the box show: a digit where only digits go, the
// wide capital where letters may go, the literals as they are.
QString maskSample(const QString &mask, QChar capital)
{
    QString out;
    for (QChar m : mask) {
        if (m == QLatin1Char('#') || m == QLatin1Char('9'))
            out += QLatin1Char('0');
        else if (ui::MaskedEdit::isEditPosition(m))
            out += capital;
        else
            out += m;
    }
    return out;
}

// A full box of n characters as the box shows them.
QString fullBox(const QLineEdit &box, int n)
{
    if (box.echoMode() == QLineEdit::Password || box.echoMode() == QLineEdit::PasswordEchoOnEdit)
        return QString(n, QChar(box.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &box)));
    return QString(n, QLatin1Char('X'));
}

// The room a line edit gives its text: its contents without text margins and
// the two-pixel margins the box keeps on each side, less one pixel for the caret.
int textRoom(const QLineEdit &box)
{
    QStyleOptionFrame opt;
    opt.initFrom(&box);
    opt.rect = box.contentsRect();
    opt.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &box) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = box.style()->subElementRect(QStyle::SE_LineEditContents, &opt, &box);
    const QMargins tm = box.textMargins();
    return r.width() - tm.left() - tm.right() - 2 * 2 - 1;
}

// A text as it reads on a machine whose temporary folder is /tmp. The test
// folders lie in the run's temporary folder, whose own path (TMPDIR) is the
// machine's choice: a dialog showing such a folder is judged by the folder,
// not by where the machine keeps its temporary files.
QString withTheUsualTemporaryFolder(const QString &text)
{
    static const QString temporary = QDir::cleanPath(QDir::tempPath());
    static const QString usual = QStringLiteral("/tmp");
    if (temporary == usual || !text.startsWith(temporary))
        return text;
    const QString rest = text.mid(temporary.size());
    return rest.isEmpty() || rest.startsWith(QLatin1Char('/')) ? usual + rest : text;
}

struct Shortfall {
    QString box;
    QString text;
    int need = 0;
    int room = 0;
};

void checkLine(const QString &name, const QLineEdit &box, const QStringList &texts, std::vector<Shortfall> &out)
{
    const QFontMetrics fm(box.font());
    const int room = textRoom(box);
    for (const QString &t : texts) {
        const int need = fm.horizontalAdvance(withTheUsualTemporaryFolder(t));
        if (need > room)
            out.push_back({name, t, need, room});
    }
}

void checkCombo(const QComboBox &combo, const QStringList &extra, std::vector<Shortfall> &out)
{
    QStringList texts = extra;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    texts << combo.currentText();
    if (combo.isEditable() && combo.lineEdit()) {
        checkLine(combo.objectName(), *combo.lineEdit(), texts, out);
        return;
    }
    QStyleOptionComboBox opt;
    opt.initFrom(&combo);
    opt.editable = false;
    opt.frame = combo.hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo);
    const QFontMetrics fm(combo.font());
    for (const QString &t : texts) {
        const int need = fm.horizontalAdvance(withTheUsualTemporaryFolder(t));
        if (need > field.width() - 2)
            out.push_back({combo.objectName(), t, need, field.width() - 2});
    }
}

void checkList(const QListView &list, std::vector<Shortfall> &out)
{
    // A list that wraps its lines shows them whole at any width.
    if (!list.model() || list.model()->rowCount() == 0 || list.wordWrap())
        return;
    const int need = list.sizeHintForColumn(0);
    if (need > list.viewport()->width())
        out.push_back({list.objectName(), QStringLiteral("(longest line)"), need, list.viewport()->width()});
}

// Whether w shows on screen as part of window.
bool shown(const QWidget *w, const QWidget *window) { return w->isVisibleTo(window) && window->isVisible(); }

// Every visible box of the window that shows less than its content.
std::vector<Shortfall> fieldShortfalls(QWidget &window, const std::map<QString, QString> &content)
{
    std::vector<Shortfall> out;
    auto extra = [&](const QWidget &w) {
        const auto it = content.find(w.objectName());
        return it == content.end() ? QStringList() : QStringList{it->second};
    };
    for (ui::MaskedEdit *m : window.findChildren<ui::MaskedEdit *>()) {
        if (!shown(m, &window))
            continue;
        QStringList texts = extra(*m) << m->formattedText();
        if (!m->mask().isEmpty())
            texts << maskSample(m->mask(), QLatin1Char('W')) << maskSample(m->mask(), QLatin1Char('M'));
        else if (m->maxLength() > 0)
            texts << fullBox(*m->lineEdit(), m->maxLength());
        checkLine(m->objectName(), *m->lineEdit(), texts, out);
    }
    for (QLineEdit *e : window.findChildren<QLineEdit *>()) {
        if (!shown(e, &window) || qobject_cast<ui::MaskedEdit *>(e->parentWidget())
            || qobject_cast<QComboBox *>(e->parentWidget()) || qobject_cast<QAbstractSpinBox *>(e->parentWidget()))
            continue;
        QStringList texts = extra(*e) << e->displayText();
        // Its length: the box's own limit, or the one its typing rule keeps.
        int length = e->maxLength() < 32767 ? e->maxLength() : 0;
        if (auto *events = e->findChild<ui::ControlEvents *>(QString(), Qt::FindDirectChildrenOnly))
            length = std::max(length, events->typingLimit());
        if (length > 0)
            texts << fullBox(*e, length);
        checkLine(e->objectName(), *e, texts, out);
    }
    for (QComboBox *c : window.findChildren<QComboBox *>())
        if (shown(c, &window))
            checkCombo(*c, extra(*c), out);
    for (QListView *l : window.findChildren<QListView *>())
        if (shown(l, &window) && !qobject_cast<QComboBox *>(l->parentWidget()))
            checkList(*l, out);
    return out;
}

// Captions (labels, buttons, check and option boxes) shown shorter than their text.
QStringList cutCaptions(QWidget &window)
{
    QStringList out;
    for (QLabel *l : window.findChildren<QLabel *>())
        if (shown(l, &window) && !l->wordWrap() && !l->text().isEmpty() && l->textFormat() != Qt::RichText
            && l->width() < l->minimumSizeHint().width())
            out << QStringLiteral("%1 \"%2\" (%3 < %4)").arg(l->objectName(), l->text()).arg(l->width()).arg(l->minimumSizeHint().width());
    for (QAbstractButton *b : window.findChildren<QAbstractButton *>())
        if (shown(b, &window) && !b->text().isEmpty() && b->width() < b->minimumSizeHint().width())
            out << QStringLiteral("%1 \"%2\" (%3 < %4)").arg(b->objectName(), b->text()).arg(b->width()).arg(b->minimumSizeHint().width());
    return out;
}

// Controls that lie partly outside the window or are squeezed to nothing.
QStringList outside(QWidget &window)
{
    QStringList out;
    const QRect inside = window.rect();
    for (QWidget *w : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(&window) || w->isWindow())
            continue;
        const QRect r = w->geometry();
        if (!inside.contains(r) || r.width() <= 0 || r.height() <= 0)
            out << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return out;
}

// Tabs that do not show whole in their bar.
QStringList hiddenTabs(QWidget &window)
{
    QStringList out;
    for (QTabBar *bar : window.findChildren<QTabBar *>()) {
        if (!shown(bar, &window))
            continue;
        bool scrolls = false;
        for (QToolButton *b : bar->findChildren<QToolButton *>())
            scrolls = scrolls || b->isVisible();
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            if (scrolls || !bar->rect().contains(r) || r.width() < fm.horizontalAdvance(bar->tabText(i)))
                out << bar->tabText(i);
        }
    }
    return out;
}

// Grid and tree columns narrower than their heading or than what their rows
// on screen show, where the view has the room.
QStringList cutColumns(QWidget &window)
{
    QStringList out;
    auto check = [&](const QAbstractItemView &view, const QHeaderView &header) {
        if (!shown(&view, &window) || !view.model() || header.isHidden())
            return;
        const int room = view.viewport()->width();
        for (int c = 0; c < view.model()->columnCount(view.rootIndex()); ++c) {
            if (header.isSectionHidden(c))
                continue;
            const int need = std::min(room, std::max(header.sectionSizeHint(c), view.sizeHintForColumn(c)));
            if (header.sectionSize(c) < need)
                out << QStringLiteral("%1 column \"%2\" (%3 < %4)")
                           .arg(view.objectName(), view.model()->headerData(c, Qt::Horizontal).toString())
                           .arg(header.sectionSize(c))
                           .arg(need);
        }
    };
    for (QTableView *grid : window.findChildren<QTableView *>())
        check(*grid, *grid->horizontalHeader());
    for (QTreeView *tree : window.findChildren<QTreeView *>())
        check(*tree, *tree->header());
    return out;
}

// Grids whose columns do not show side by side while their window could
// still widen: a grid scrolls only in a window as wide as the screen.
QStringList narrowGrids(QWidget &window)
{
    QStringList out;
    const int most = window.screen()->availableGeometry().width();
    for (QTableView *grid : window.findChildren<QTableView *>()) {
        if (!shown(grid, &window) || !grid->model() || grid->horizontalScrollBar()->maximum() <= 0)
            continue;
        // The window manager's frame aside.
        if (frameOf(window).width() < most - 2 * titleBarHeight(window))
            out << QStringLiteral("%1 scrolls its columns in a window %2 px wide of the screen's %3")
                       .arg(grid->objectName())
                       .arg(frameOf(window).width())
                       .arg(most);
    }
    return out;
}

// The colour a widget's text is painted on: the base of a box, the face of
// a button, else the window colour of the nearest widget that paints its
// own background (a window always paints its own).
QColor backgroundOf(const QWidget &w, QPalette::ColorGroup group)
{
    if (qobject_cast<const QHeaderView *>(&w))
        return w.palette().color(group, QPalette::Button);
    if (qobject_cast<const QLineEdit *>(&w) || qobject_cast<const QAbstractScrollArea *>(&w))
        return w.palette().color(group, QPalette::Base);
    if (qobject_cast<const QPushButton *>(&w) || qobject_cast<const QToolButton *>(&w)
        || (qobject_cast<const QComboBox *>(&w) && !static_cast<const QComboBox &>(w).isEditable()))
        return w.palette().color(group, QPalette::Button);
    const QWidget *painter = w.parentWidget();
    while (painter && !painter->isWindow() && !painter->autoFillBackground())
        painter = painter->parentWidget();
    return (painter ? painter : &w)->palette().color(group, QPalette::Window);
}

QPalette::ColorRole textRole(const QWidget &w)
{
    if (qobject_cast<const QHeaderView *>(&w))
        return QPalette::ButtonText;
    if (qobject_cast<const QLineEdit *>(&w) || qobject_cast<const QAbstractScrollArea *>(&w))
        return QPalette::Text;
    if (qobject_cast<const QAbstractButton *>(&w) && !qobject_cast<const QCheckBox *>(&w)
        && !qobject_cast<const QRadioButton *>(&w))
        return QPalette::ButtonText;
    if (qobject_cast<const QComboBox *>(&w) && !static_cast<const QComboBox &>(w).isEditable())
        return QPalette::ButtonText;
    return QPalette::WindowText;
}

// Texts that do not read on their background, as they are or disabled:
// captions, boxes, lists, buttons and tabs, whether or not their form paints
// its own background.
QStringList faintTexts(QWidget &window)
{
    QStringList out;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!shown(w, &window) || !w->styleSheet().isEmpty())
            continue;
        const bool text = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QTabBar *>(w)
            || qobject_cast<QGroupBox *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)
            || qobject_cast<QAbstractItemView *>(w);
        // A label that only holds a picture has no text to read.
        if (!text || (qobject_cast<QLabel *>(w) && static_cast<QLabel *>(w)->text().isEmpty()))
            continue;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
            const QColor fore = w->palette().color(group, textRole(*w));
            const QColor back = backgroundOf(*w, group);
            const double ratio = ui::contrastRatio(fore, back);
            if (ratio < ui::kCaptionContrast)
                out << QStringLiteral("%1 %2 %3 \"%4\" %5 on %6 (%7)")
                           .arg(group == QPalette::Disabled ? QStringLiteral("disabled") : QStringLiteral("enabled"),
                                QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                w->property("text").toString().left(30), fore.name(), back.name())
                           .arg(ratio, 0, 'f', 2);
        }
    }
    return out;
}

// The colour most pixels of the area are painted in: what the text in it
// stands on.
QColor paintedBackground(const QImage &shot, const QRect &area)
{
    std::map<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// Disabled captions and boxes whose text does not read on what the window
// really paints behind it: a frame's fill, a box's own base.
QStringList faintDisabledPaint(QWidget &window)
{
    QStringList out;
    const QImage shot = window.grab().toImage();
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!shown(w, &window) || w->isEnabled() || !w->styleSheet().isEmpty())
            continue;
        const bool text = (qobject_cast<QLabel *>(w) && !static_cast<QLabel *>(w)->text().isEmpty())
            || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
        if (!text)
            continue;
        QWidget *painted = w;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            painted = area->viewport();
        const QRect where(painted->mapTo(&window, QPoint(0, 0)), painted->size());
        const QColor back = paintedBackground(shot, where);
        const QColor fore = w->palette().color(QPalette::Disabled, textRole(*w));
        const double ratio = ui::contrastRatio(fore, back);
        if (ratio < ui::kCaptionContrast)
            out << QStringLiteral("disabled %1 %2 \"%3\" %4 on painted %5 (%6)")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                            w->property("text").toString().left(30), fore.name(), back.name())
                       .arg(ratio, 0, 'f', 2);
    }
    return out;
}

// The height text takes in a multi-line box as the box wraps it.
int wrappedHeight(const QPlainTextEdit &box, const QString &text)
{
    const qreal margin = box.document()->documentMargin();
    QTextOption option;
    option.setWrapMode(box.lineWrapMode() == QPlainTextEdit::NoWrap ? QTextOption::NoWrap : box.wordWrapMode());
    qreal height = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, box.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.viewport()->width() - 2 * margin);
            height += line.height();
        }
        layout.endLayout();
    }
    return int(std::ceil(height + 2 * margin));
}

// Texts over more lines than their box or label shows: a wrapping label's
// text, and a multi-line box's text and as many wide capitals as it takes.
QStringList cutWrapped(QWidget &window)
{
    QStringList out;
    for (QLabel *l : window.findChildren<QLabel *>()) {
        if (!shown(l, &window) || !l->wordWrap() || l->text().isEmpty())
            continue;
        // A break after the last line shows nothing.
        const QString text = l->text();
        l->setText(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
        const int need = l->heightForWidth(l->width());
        l->setText(text);
        if (need > l->height())
            out << QStringLiteral("%1 \"%2\" needs %3 px high, has %4")
                       .arg(l->objectName(), text.right(40))
                       .arg(need)
                       .arg(l->height());
    }
    for (QPlainTextEdit *box : window.findChildren<QPlainTextEdit *>()) {
        if (!shown(box, &window))
            continue;
        QStringList texts{box->toPlainText()};
        if (auto *events = box->findChild<ui::ControlEvents *>(QString(), Qt::FindDirectChildrenOnly))
            if (events->typingLimit() > 0)
                texts << QString(events->typingLimit(), QLatin1Char('W'))
                      << QString(events->typingLimit(), QLatin1Char('M'));
        for (const QString &t : texts) {
            const int need = wrappedHeight(*box, t);
            if (need > box->viewport()->height())
                out << QStringLiteral("%1 \"%2\" needs %3 px high, has %4")
                           .arg(box->objectName(), t.left(12))
                           .arg(need)
                           .arg(box->viewport()->height());
        }
    }
    return out;
}

QString describe(const std::vector<Shortfall> &list)
{
    QStringList lines;
    for (const Shortfall &s : list)
        lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(s.box, s.text).arg(s.need).arg(s.room);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- the program folder

// The site, its description as long as the Sites table stores it.
const QString kSiteDescription = QString(20, QLatin1Char('W'));

// A program folder as the office has it: the templates and the working
// files made from them, the report templates, one site with a few rows in each table, a
// job, an archive, and ZEK.ini pointing at port 1.
class OfficeFolder
{
public:
    OfficeFolder()
    {
        const std::pair<QString, QString> copies[] = {
            {templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb")},
            {templates::kSiteProto, QStringLiteral("Site1.mdb")},
            {templates::kProfileProto, QStringLiteral("Profile0.mdb")},
            {templates::kTransProto, QStringLiteral("Trans.mdb")},
            {templates::kTransProto, QStringLiteral("archive.mdb")},
            {templates::kExportProto, QStringLiteral("export.ini")},
        };
        // The templates themselves, as installed beside the programs.
        for (const QString &proto : {templates::kSiteConfigProto, templates::kSiteProto, templates::kProfileProto,
                                     templates::kTransProto, templates::kExportProto})
            testsupport::copyTemplate(proto, path(proto));
        for (const auto &[proto, name] : copies)
            testsupport::copyTemplate(proto, path(name));
        copyReports();
        fill();
        fillToStoredWidth();
        QFile log(path(QStringLiteral("comlog.log")));
        if (log.open(QIODevice::WriteOnly))
            log.write("comm log\r\n");
        ini::writeKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"), QStringLiteral("CommPort"),
                      QStringLiteral("1"));
    }

    QString path(const QString &name = QString()) const { return name.isEmpty() ? m_dir.path() : m_dir.filePath(name); }

private:
    void copyReports()
    {
        const QString from = qEnvironmentVariable("ZEK_PROGRAM_DIR") + QStringLiteral("/Reports");
        if (!QDir(from).exists())
            ADD_FAILURE() << "no report templates: ZEK_PROGRAM_DIR must name the built program folder";
        QDir().mkpath(path(QStringLiteral("Reports")));
        QDirIterator it(from, QDir::Files);
        while (it.hasNext()) {
            it.next();
            QFile::copy(it.filePath(), path(QStringLiteral("Reports/") + it.fileName()));
        }
    }

    void execute(const QString &file, const QString &sql, const QVariantList &params = {})
    {
        db::Database d = db::Database::open(path(file));
        d.execute(sql, params);
    }

    // Every text the windows show as stored at its field's full width: a
    // text with letters filled out with wide capitals, an empty description or
    // event filled whole. Codes the program reads (connection types, job
    // names, list items, flags) keep their values; numbers, dates and times
    // are written at their full width already.
    void fillToStoredWidth()
    {
        const QStringList kept = {
            QStringLiteral("Connection Type"), QStringLiteral("Profile"), QStringLiteral("Job Name"),
            QStringLiteral("Frequency"), QStringLiteral("Status"), QStringLiteral("Day"),
            QStringLiteral("Card Type"), QStringLiteral("PIN Result"), QStringLiteral("DV Allocate"),
            QStringLiteral("Quantity/Price"), QStringLiteral("Odometer Pass/Fail"),
            QStringLiteral("Maintenance Pass/Fail"), QStringLiteral("Tax Option"), QStringLiteral("Decimal Point"),
            QStringLiteral("Required Prompts"), QStringLiteral("Table"), QStringLiteral("Action"),
            QStringLiteral("Software Version"), QStringLiteral("Firmware Version"),
        };
        for (const QString &file : {QStringLiteral("siteconfig.mdb"), QStringLiteral("Site1.mdb"),
                                    QStringLiteral("Profile0.mdb"), QStringLiteral("Trans.mdb"),
                                    QStringLiteral("archive.mdb")}) {
            db::Database d = db::Database::open(path(file));
            for (const db::TableDef &t : d.tableDefs()) {
                for (const db::FieldDef &f : t.fields) {
                    if (f.type != db::FieldType::Text || f.size <= 0 || kept.contains(f.name, Qt::CaseInsensitive))
                        continue;
                    const bool free = f.name.contains(QLatin1String("Description"), Qt::CaseInsensitive)
                        || f.name.compare(QLatin1String("Event"), Qt::CaseInsensitive) == 0;
                    const QString field = db::quoteIdentifier(f.name);
                    d.execute(QStringLiteral("UPDATE %1 SET %2 = substr(coalesce(%2, '') || ?, 1, ?) "
                                             "WHERE %2 GLOB '*[A-Za-z]*' OR (? AND coalesce(%2, '') = '')")
                                  .arg(db::quoteIdentifier(t.name), field),
                              {QString(f.size, QLatin1Char('W')), f.size, free});
                }
            }
        }
    }

    void fill()
    {
        const QString siteConfig = QStringLiteral("siteconfig.mdb");
        execute(siteConfig, QStringLiteral("UPDATE \"Sites\" SET \"Site Description\" = ?"), {kSiteDescription});
        execute(siteConfig, QStringLiteral("INSERT INTO \"Users\" (\"UserID\", \"Password\") VALUES ('OPERATOR', 'x')"));
        execute(siteConfig,
                QStringLiteral("INSERT INTO \"jobqueue\" (\"Job Name\", \"Frequency\", \"Site Description\", "
                               "\"Status\", \"Day\", \"Time\") VALUES ('Download Transactions', 'Daily', "
                               "?, 'Active', 'Monday', '07:30:00')"),
                {kSiteDescription});
        for (const QString &file : {QStringLiteral("Trans.mdb"), QStringLiteral("archive.mdb")})
            for (int n = 1; n <= 3; ++n)
                execute(file,
                        QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                       "\"Unit Number\", \"Date\", \"Time\", \"Vehicle\", \"Quantity\", \"Sale\", "
                                       "\"Numeric Date\", \"Numeric Time\") VALUES (?, '001', '01', ?, '07:05', "
                                       "'0000000100', '000012.5', '0000037.49', ?, 705)"),
                        {QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')),
                         QStringLiteral("03/%1/2024").arg(n, 2, 10, QLatin1Char('0')), 20240300 + n});
        execute(QStringLiteral("Site1.mdb"),
                QStringLiteral("INSERT INTO \"Events\" (\"Date/Time\", \"Event\") VALUES "
                               "(?, 'Transactions downloaded')"),
                // Recent, or the purge of old events takes it; late in the
                // evening, for the longest time of day.
                {QDateTime(QDate::currentDate().addDays(-1), QTime(22, 58, 58))
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        // Descriptions as long as the lookup lists show them.
        execute(QStringLiteral("Site1.mdb"),
                QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = 'Ultra Low Sulphur Diesel Winter'"));
        const QString profile = QStringLiteral("Profile0.mdb");
        execute(profile, QStringLiteral("UPDATE \"Vehicle Class\" SET \"Class Description\" = "
                                        "'Heavy Tractor Units With Trailers'"));
        execute(profile, QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\", "
                                        "\"Department Totalizer\", \"Department Discount\", \"Allocation\") "
                                        "VALUES ('010', 'Maintenance Workshop And Yard', '0000000000.0', '0.000', "
                                        "'00000.00')"));
        execute(profile, QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Class\", "
                                        "\"Department Number\", \"Vehicle Description\", \"Previous Odometer\", "
                                        "\"Maintenance Odometer\") VALUES ('0000000100', '001', '010', "
                                        "'Refuse Collection Lorry North', '0000000000', '0000000000')"));
        execute(profile, QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\", "
                                        "\"Driver Description\", \"Security Number\") VALUES ('0000000012', "
                                        "'010', 'Maximilian Featherstonehaugh', '0000')"));
        execute(profile, QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", "
                                        "\"Primary Number\", \"Expiration Date\") VALUES ('12345', "
                                        "'1, Vehicle Card/Key', '0000000100', '12/31/29')"));
    }

    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- a session

class Printers : public ui::Printers
{
public:
    std::vector<ui::PrinterEntry> list() override
    {
        return {{QStringLiteral("Office LaserJet"), QStringLiteral("Front Office"), true},
                {QStringLiteral("Workshop Printer"), QStringLiteral("Workshop"), false}};
    }
    bool submit(const QString &, const QString &, const QString &, const QPageSize &, QString &) override
    {
        return true;
    }
};

// The office program as it runs: the folder, the current site, the unit at
// the end of the line, scripted message boxes, and the main window placed at
// the centre of the screen.
class Session
{
public:
    Session() : folder(office())
    {
        files::setProgramFolder(folder.path());
        ResetSharedState();
        ResetLinkHooks();
        ResetTableDownloadHooks();
        ResetConfigState();
        SetCurrentSite({kSiteDescription, QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                        QStringLiteral("Direct"), 1},
                       true);
        AckTimeout = 2;
        Objects &objects = Objects::instance();
        objects.Init1.setFile(folder.path(QStringLiteral("ZEK.ini")));
        objects.Init1.setSection(QStringLiteral("Configuration"));
        m_previousPrinters = ui::setPrinters(&printers);
        main = std::make_unique<frmMain>();
        main->show();
        // On a real display the window manager frames and places it first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        QCoreApplication::processEvents();
    }
    ~Session()
    {
        CloseLink();
        frmProgress::Unload();
        main.reset();
        ui::setPrinters(m_previousPrinters);
        ResetLinkHooks();
        ResetTableDownloadHooks();
        ResetConfigState();
        ResetSharedState();
        files::resetProgramFolder();
    }

    // Runs action on the window of that name once it shows (from inside the
    // loop that shows it, as the operator's next click would). Each action
    // has a timer of its own: a timer does not fire again while its own
    // handler runs a nested loop.
    void when(const QString &window, std::function<void(QWidget &)> action,
              std::function<bool(QWidget &)> ready = [](QWidget &) { return true; })
    {
        auto pending = std::make_shared<Pending>();
        pending->window = window;
        pending->action = std::move(action);
        pending->ready = std::move(ready);
        pending->timer.setInterval(0);
        QObject::connect(&pending->timer, &QTimer::timeout, [this, raw = pending.get()] { run(raw); });
        pending->timer.start();
        m_pending.push_back(pending);
    }
    // Runs show with the desktop's own dialogs in place of the scripted ones.
    void onDesktop(const std::function<void()> &show)
    {
        ui::QtServices desktop;
        ui::Services *scripted = ui::setServices(&desktop);
        show();
        ui::setServices(scripted);
    }

    // Whether every action has run: the window is looked at only then.
    bool settled() const
    {
        return std::all_of(m_pending.begin(), m_pending.end(), [](const auto &p) { return p->done; });
    }
    // The same from the link's waits, which turn no event loop.
    void poll()
    {
        const auto pending = m_pending;
        for (const auto &p : pending)
            run(p.get());
    }

    // One folder serves every window: they are opened and closed, never used.
    static OfficeFolder &office()
    {
        static OfficeFolder folder;
        return folder;
    }

    OfficeFolder &folder;
    unitemu::MemoryUnit unit;
    ui::ScopedFakeServices boxes;
    Printers printers;
    std::unique_ptr<frmMain> main;

private:
    ui::Printers *m_previousPrinters = nullptr;
    struct Pending {
        QString window;
        std::function<void(QWidget &)> action;
        std::function<bool(QWidget &)> ready;
        QTimer timer;
        bool done = false;
    };
    void run(Pending *p)
    {
        if (p->done)
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == p->window && p->ready(*w)) {
                p->done = true;
                p->timer.stop();
                p->action(*w);
                return;
            }
    }
    std::vector<std::shared_ptr<Pending>> m_pending;
};

enum class Border { Fixed, Sizable };

struct WindowCase {
    const char *name;     // the row's name: the window, and its mode when it has several
    const char *window;   // the window's object name
    Border border;
    std::function<void(Session &)> open;   // as the program opens it
    // Boxes whose longest content the program gives rather than their length.
    std::map<QString, QString> content = {};
    // When the window is looked at: once it shows, or once this holds.
    std::function<bool(QWidget &)> ready = [](QWidget &) { return true; };
    // What else this window must show, looked at as it opens.
    std::function<void(QWidget &)> look = [](QWidget &) {};
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

template <class Form>
std::function<void(QWidget &)> on(void (Form::*handler)())
{
    return [handler](QWidget &w) { (static_cast<Form &>(w).*handler)(); };
}

// Opens the configuration editor on a table tab, then runs then on it.
void fromConfigTab(Session &s, int tab, std::function<void(frmConfig &)> then)
{
    s.main->openConfig();
    frmConfig *editor = frmConfig::instance();
    ASSERT_NE(editor, nullptr);
    editor->tabConfig->setCurrentTab(tab);
    then(*editor);
}

const QString kDate = QStringLiteral("00/00/0000");

// The conversation log of a download window: a frame at full length in wide
// capitals, then short lines; each reads whole, scrolled to.
void linesReadWhole(QWidget &w)
{
    auto *list = w.findChild<QListWidget *>(QStringLiteral("List1"));
    auto *feed = list ? list->findChild<ui::LineFeed *>() : nullptr;
    ASSERT_TRUE(list && feed);
    EXPECT_NE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    feed->append(QStringLiteral("Receiving Transaction 25"));
    feed->append(QString(250, QLatin1Char('W')));
    feed->append(QStringLiteral(" 25 transactions downloaded"));
    feed->flush();
    QCoreApplication::processEvents();
    const QFontMetrics fm(list->font());
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int scrolled = list->horizontalScrollBar()->maximum() + list->viewport()->width();
    for (int row = 0; row < list->count(); ++row) {
        const int need = fm.horizontalAdvance(list->item(row)->text()) + margins;
        EXPECT_GE(list->visualItemRect(list->item(row)).width(), need) << "line " << row << " is cut";
        EXPECT_GE(scrolled, need) << "line " << row << " cannot be scrolled to its end";
    }
    feed->clear();
}

const WindowCase kWindows[] = {
    // ---- zekadmin: the shell
    {"frmMain", "frmMain", Border::Fixed, [](Session &) {},
     {},
     [](QWidget &) { return true; },
     // Each heading stands over its panel.
     [](QWidget &w) {
         const QStringList headings = {QStringLiteral("Current Date"), QStringLiteral("Current Time"),
                                       QStringLiteral("Current Site"), QStringLiteral("Conn Type, Port"),
                                       QStringLiteral("Status")};
         for (int i = 0; i < headings.size(); ++i) {
             QLabel *heading = nullptr;
             for (QLabel *l : w.findChildren<QLabel *>())
                 if (l->text() == headings[i])
                     heading = l;
             auto *panel = w.findChild<QLabel *>(QStringLiteral("Panel%1").arg(i + 1));
             ASSERT_TRUE(heading && panel) << headings[i].toStdString();
             const QRect h(heading->mapTo(&w, QPoint(0, 0)), heading->size());
             const QRect p(panel->mapTo(&w, QPoint(0, 0)), panel->size());
             EXPECT_LE(std::abs(h.left() - p.left()), 2) << headings[i].toStdString();
             EXPECT_LE(std::abs(h.right() - p.right()), 2) << headings[i].toStdString();
         }
     }},
    {"frmLogon", "frmLogon", Border::Fixed, [](Session &s) { s.main->openLogon(); }},
    {"frmLogon_SetUser", "frmLogon", Border::Fixed,
     [](Session &s) {
         LogonSetMode = true;
         s.main->openLogon();
     }},
    {"frmAbout", "frmAbout", Border::Fixed, [](Session &s) { s.main->openAbout(); }},
    {"frmLogFile", "frmLogFile", Border::Fixed, [](Session &s) { s.main->openLogFile(); }},
    {"frmProgress", "frmProgress", Border::Fixed,
     [](Session &) {
         frmProgress::instance().show();
         frmProgress::instance().setLabelText(QStringLiteral("Sending Card Table\r"));
     }},
    // A command of the configuration editor waiting on the unit: its Cancel
    // under the bar.
    {"frmProgress_Cancel", "frmProgress", Border::Fixed,
     [](Session &) {
         frmProgress::setCancel([] {});
         frmProgress::instance().show();
         frmProgress::instance().setLabelText(QStringLiteral("Determining ZEK Firmware Version\r"));
     },
     {},
     [](QWidget &w) { return static_cast<frmProgress &>(w).cmdCancel->isVisible(); },
     [](QWidget &w) {
         const QPushButton *cancel = static_cast<frmProgress &>(w).cmdCancel;
         EXPECT_TRUE(w.rect().contains(cancel->geometry())) << "the Cancel shows whole";
         // The next windows are opened without one.
         frmProgress::setCancel({});
     }},
    // Transmit All Tables: a table's heading, wider than the label, then a
    // line for each record, up to the twelfth line.
    {"frmProgress_Transmitting", "frmProgress", Border::Fixed,
     [](Session &) {
         frmProgress &progress = frmProgress::instance();
         progress.show();
         progress.setLabelText(QStringLiteral("Beginning Transmission of Vehicle Class\r\n"));
         for (int n = 1; n <= 11; ++n)
             progress.appendLabelText(QStringLiteral("Transmitting record %1 of 40\r\n").arg(n));
     },
     {},
     [](QWidget &w) { return static_cast<frmProgress &>(w).labelText().contains(QLatin1String("record 11 of")); },
     [](QWidget &w) {
         auto *label = w.findChild<QLabel *>(QStringLiteral("Label"));
         ASSERT_NE(label, nullptr);
         EXPECT_TRUE(label->text().trimmed().endsWith(QLatin1String("Transmitting record 11 of 40")))
             << label->text().toStdString();
     }},
    {"frmSiteConfiguration", "frmSiteConfiguration", Border::Fixed,
     [](Session &s) { s.main->openSiteConfiguration(); }},
    // Each port on a USB adapter named by its lasting name: the line beside
    // the port buttons names every device whole.
    {"frmSiteConfiguration_PortsByLastingNames", "frmSiteConfiguration", Border::Fixed,
     [](Session &s) {
         serial::setPortsLookup([](const QString &key) {
             return QStringLiteral("/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if0%1-port0")
                 .arg(key.right(1).toInt() - 1);
         });
         const auto restore = qScopeGuard([] { serial::setPortsLookup({}); });
         s.main->openSiteConfiguration();
     },
     {},
     [](QWidget &) { return true; },
     [](QWidget &w) {
         auto *ports = w.findChild<QLabel *>(QStringLiteral("lblPorts"));
         ASSERT_NE(ports, nullptr);
         EXPECT_TRUE(ports->text().contains(QLatin1String("usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if03-port0")))
             << ports->text().toStdString();
     }},
    {"frmNewSite", "frmNewSite", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmSiteConfiguration"), on(&frmSiteConfiguration::mnuInsertSite_Click));
         s.main->openSiteConfiguration();
     }},
    {"frmSitePick", "frmSitePick", Border::Sizable, [](Session &s) { s.main->openSitePick(); }},
    // ---- the site link
    {"frmModemConnect", "frmModemConnect", Border::Fixed,
     [](Session &) {
         InstallModemDialogue();
         linkHooks().modemConnect();
     }},
    {"frmSetDateTime", "frmSetDateTime", Border::Fixed, [](Session &) { ShowSetDateTime(); }},
    {"frmDiagnostic", "frmDiagnostic", Border::Fixed, [](Session &s) { s.main->openDiagnostic(); }},
    {"frmLog", "frmLog", Border::Fixed,
     [](Session &s) {
         // The comm buffer is looked at while the monitor runs.
         s.when(QStringLiteral("frmDiagnostic"), on(&frmDiagnostic::Command3_Click),
                [](QWidget &w) { return static_cast<frmDiagnostic &>(w).monitorRunning(); });
         s.main->openDiagnostic();
     }},
    // ---- downloads
    {"frmDownloadTrans", "frmDownloadTrans", Border::Fixed, [](Session &s) { s.main->openDownloadTrans(); },
     {},
     [](QWidget &) { return true; },
     linesReadWhole},
    {"frmDownloadTable", "frmDownloadTable", Border::Fixed,
     [](Session &s) {
         DownloadTableKind = 2;
         frmDownloadTable::ShowModal(s.main.get());
     },
     {},
     [](QWidget &) { return true; },
     linesReadWhole},
    {"frmTotalizer", "frmTotalizer", Border::Sizable, [](Session &s) { s.main->openTotalizer(); }},
    // ---- transactions
    {"frmTransact", "frmTransact", Border::Fixed, [](Session &s) { s.main->openTransactionEditor(); }},
    {"frmTransact_Saved", "frmTransact", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmTransact"), [](QWidget &w) {
             auto &f = static_cast<frmTransact &>(w);
             // The boxes the stored rows leave empty, so that the save passes.
             const std::pair<const char *, const char *> values[] = {
                 {"Unit", "001"},           {"Cardkey", "00001"},     {"cardkey2", "00002"},    {"VehicleDept", "001"},
                 {"VehicleClass", "001"},   {"Driver", "0000000001"}, {"DriverDept", "001"},
                 {"Odometer", "0000001000"}, {"Misc", "0000000000"},  {"FuelType", "001"},
                 {"FuelPOs", "001"},        {"PricePerUnit", "02.999"}, {"MilesPerGallon", "010.0"},
                 {"CostPerMile", "0.100"},  {"TermCode", "001"}};
             for (const auto &[box, value] : values)
                 if (auto *e = qobject_cast<QLineEdit *>(f.box(QLatin1String(box))))
                     e->setText(QLatin1String(value));
             f.cmdSave_Click();
             if (f.lblStatus->text().isEmpty()) {
                 ui::Services *current = ui::setServices(nullptr);
                 ui::setServices(current);
                 QString said;
                 if (auto *fake = dynamic_cast<ui::FakeServices *>(current))
                     for (const auto &b : fake->boxes)
                         said += b.text + QLatin1Char('|');
                 ADD_FAILURE() << "Save Record did not save: " << said.toStdString();
                 f.lblStatus->setText(QStringLiteral("-"));
             }
         });
         s.main->openTransactionEditor();
     },
     {},
     [](QWidget &w) { return !static_cast<frmTransact &>(w).lblStatus->text().isEmpty(); }},
    {"frmFindTrans", "frmFindTrans", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmTransact"), on(&frmTransact::mnuFind_Click));
         s.main->openTransactionEditor();
     }},
    {"frmEditTrans", "frmEditTrans", Border::Sizable, [](Session &s) { frmEditTrans::ShowModal(s.main.get()); }},
    {"frmArchiveTrans", "frmArchiveTrans", Border::Sizable, [](Session &s) { s.main->openArchiveTrans(); }},
    {"frmImport", "frmImport", Border::Fixed, [](Session &s) { s.main->openImport(); }},
    {"frmViewArchivedTrans", "frmViewArchivedTrans", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmImport"), on(&frmImport::mnuViewArchivedTransactions_Click));
         s.main->openImport();
     }},
    {"frmActivity", "frmActivity", Border::Fixed, [](Session &s) { s.main->openActivity(); }},
    // ---- the configuration editor
    {"frmConfig", "frmConfig", Border::Fixed, [](Session &s) { s.main->openConfig(); }},
    {"frmGrid", "frmGrid", Border::Sizable,
     [](Session &s) { fromConfigTab(s, 3, [](frmConfig &e) { e.mnuShow_Grid_Click(); }); }},
    // Each tab with lookup lists, entered as the operator does, in edit mode
    // (which loads the card lists).
    {"frmConfig_Cards", "frmConfig", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 2, [](frmConfig &e) { e.cmdEdit_Click(); }); }},
    {"frmConfig_Vehicles", "frmConfig", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 3, [](frmConfig &e) { e.cmdEdit_Click(); }); }},
    {"frmConfig_Drivers", "frmConfig", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 4, [](frmConfig &e) { e.cmdEdit_Click(); }); }},
    {"frmConfig_VehicleClasses", "frmConfig", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 6, [](frmConfig &e) { e.cmdEdit_Click(); }); }},
    {"frmConfig_FuelingPositions", "frmConfig", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 8, [](frmConfig &e) { e.cmdEdit_Click(); }); }},
    {"frmFindCfg_Find", "frmFindCfg", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 3, [](frmConfig &e) { e.mnuFileFind_Click(); }); }},
    {"frmFindCfg_Add", "frmFindCfg", Border::Fixed,
     [](Session &s) { fromConfigTab(s, 3, [](frmConfig &e) { e.mnuFileInsert_Click(); }); }},
    {"frmFindCfg_AddBlock", "frmFindCfg", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmFindCfg"), [](QWidget &w) { static_cast<frmFindCfg &>(w).chkBlock->click(); });
         fromConfigTab(s, 3, [](frmConfig &e) { e.mnuFileInsert_Click(); });
     }},
    // ---- export
    {"frmExport", "frmExport", Border::Sizable, [](Session &s) { s.main->openExport(); }},
    {"frmFormat", "frmFormat", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmExport"),
                [](QWidget &w) { static_cast<frmExport &>(w).fa_MouseUp(Qt::RightButton, 0, 1); });
         s.main->openExport();
     }},
    {"frmDate", "frmDate", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmExport"), on(&frmExport::mnuExportRange_Click));
         s.main->openExport();
     }},
    // ---- reports
    {"frmZekReports", "frmZekReports", Border::Fixed, [](Session &s) { s.main->openReports(); }},
    {"frmOptions", "frmOptions", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmZekReports"), on(&reports::frmZekReports::cmdPrint_Click));
         s.main->openReports();
     },
     {{QStringLiteral("txtDate"), kDate}}},
    {"frmSelectPrinter", "frmSelectPrinter", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmOptions"), [](QWidget &w) { static_cast<reports::frmOptions &>(w).cmdOk_Click(); });
         s.when(QStringLiteral("frmZekReports"), on(&reports::frmZekReports::cmdPrint_Click));
         s.main->openReports();
     }},
    {"ReportPreview", "ReportPreview", Border::Sizable,
     [](Session &s) {
         s.when(QStringLiteral("frmZekReports"), on(&reports::frmZekReports::cmdPreview_Click));
         s.main->openReports();
     }},
    {"frmPreviewButtons", "frmPreviewButtons", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmZekReports"), on(&reports::frmZekReports::cmdPreview_Click));
         s.main->openReports();
     },
     {{QStringLiteral("txtZoom"), QStringLiteral("400")}, {QStringLiteral("txtPage"), QStringLiteral("9999")}}},
    // ---- the job scheduler
    {"frmJobQueue", "frmJobQueue", Border::Fixed, [](Session &s) { s.main->openJobQueue(); }},
    {"frmNewJob", "frmNewJob", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmJobQueue"), on(&frmJobQueue::cmdAddJob_Click));
         s.main->openJobQueue();
     }},
    {"frmNewJob_Hourly", "frmNewJob", Border::Fixed,
     [](Session &s) {
         s.when(QStringLiteral("frmNewJob"),
                [](QWidget &w) { static_cast<frmNewJob &>(w).FrequencyCombo->setCurrentText(QStringLiteral("Hourly")); });
         s.when(QStringLiteral("frmJobQueue"), on(&frmJobQueue::cmdAddJob_Click));
         s.main->openJobQueue();
     }},
    // ---- the desktop's own dialogs, in both programs
    {"MessageBox", "MessageBox", Border::Fixed,
     [](Session &s) {
         s.onDesktop([] {
             ui::msgBox(QStringLiteral("Cancel was pressed on the Select Printer form. The report will not be printed."),
                        ui::Buttons::YesNoCancel, ui::Icon::Information, QStringLiteral("Cancel Pressed"));
         });
     }},
    // Short texts under titles wider than they are: the program's own title
    // and a long one, each whole in a window manager's title bar.
    {"MessageBox_ProgramTitle", "MessageBox", Border::Fixed,
     [](Session &s) {
         s.onDesktop([] { ui::msgBox(QStringLiteral("Profile 3 created."), ui::Buttons::OK, ui::Icon::Information); });
     }},
    {"MessageBox_LongTitle", "MessageBox", Border::Fixed,
     [](Session &s) {
         s.onDesktop([] {
             ui::msgBox(QStringLiteral("Done."), ui::Buttons::OK, ui::Icon::None,
                        QStringLiteral("Archiving Transactions"));
         });
     }},
    {"InputBox", "InputBox", Border::Sizable,
     [](Session &s) {
         s.onDesktop([] {
             ui::inputBox(QStringLiteral("Vehicle Number In Vehicle Table Recordnumber 12 must be numeric and Ten "
                                         "characters long.... Please Reenter"),
                          QStringLiteral("Field Value Error"), QStringLiteral("00000001000"));
         });
     }},
    {"SaveFileDialog", "SaveFileDialog", Border::Sizable,
     [](Session &s) {
         s.onDesktop([&s] {
             ui::SaveDialogRequest request;
             request.title = QStringLiteral("Export Transactions");
             request.filter = QStringLiteral("Exported Data (*.dat) |*.dat|All Files (*.*)|*.*");
             request.defaultName = QStringLiteral("export.dat");
             request.initialFolder = s.folder.path();
             request.defaultExtension = QStringLiteral("dat");
             ui::saveFileName(request);
         });
     },
     {},
     // Looked at with the folder's files listed.
     [](QWidget &w) {
         auto *files = w.findChild<QTreeView *>(QStringLiteral("treeView"));
         return files && files->model() && files->model()->rowCount(files->rootIndex()) > 0;
     }},
    // ---- verify
    {"StartUp", "StartUp", Border::Sizable,
     [](Session &) {
         // Up until it is closed, as in the program.
         auto *form = new StartUp;
         form->setAttribute(Qt::WA_DeleteOnClose);
         Main(*form);
     },
     {},
     // Looked at with its report listed and its final text.
     [](QWidget &w) { return static_cast<StartUp &>(w).OK->isEnabled(); }},
};

// ---------------------------------------------------------------- the check

QString shotFolder() { return qEnvironmentVariable("ZEK_LAYOUT_SHOTS"); }

void saveShot(QWidget &window, const QString &name)
{
    if (!shotFolder().isEmpty())
        window.grab().save(QDir(shotFolder()).filePath(name + QStringLiteral(".png")));
}

// The checks of one window as it stands; every tab page is looked at in turn.
void checkWindow(const WindowCase &c, QWidget &window)
{
    SCOPED_TRACE(c.name);
    const QRect frame = frameOf(window);
    EXPECT_TRUE(screenArea().contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height() << " is not inside the screen";
    // A window to assistive technology and to the window manager.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->role() == QAccessible::Dialog || face->role() == QAccessible::Window
                || face->role() == QAccessible::AlertMessage)
        << "role " << face->role() << ": not a window";
    const bool fixed = window.minimumSize() == window.maximumSize();
    if (c.border == Border::Fixed)
        EXPECT_TRUE(fixed) << "a fixed window can be resized";
    else
        EXPECT_FALSE(fixed) << "a sizable window cannot be resized";
    // The title shows whole as the window opens (a fixed one cannot be
    // widened to read it).
    EXPECT_GE(frame.width(), ui::titleBarWidth(window))
        << "the title \"" << window.windowTitle().toStdString() << "\" does not show whole";

    EXPECT_EQ(hiddenTabs(window).join(QStringLiteral(", ")).toStdString(), "") << "tabs not in view";

    // Only the layouts catch up: a window may run a loop of its own from
    // any other event.
    auto checkFields = [&](const QString &where, bool atMinimum = false) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(describe(fieldShortfalls(window, c.content)).toStdString(), "") << where.toStdString();
        EXPECT_EQ(cutCaptions(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        EXPECT_EQ(cutColumns(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        if (!atMinimum) {
            EXPECT_EQ(narrowGrids(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        }
        EXPECT_EQ(faintTexts(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        EXPECT_EQ(faintDisabledPaint(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        EXPECT_EQ(cutWrapped(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
        EXPECT_EQ(outside(window).join(QLatin1Char('\n')).toStdString(), "") << where.toStdString();
    };
    checkFields(QStringLiteral("as opened"));
    c.look(window);
    saveShot(window, QString::fromLatin1(c.name));
    for (QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
        auto *pages = tabs->findChild<QStackedWidget *>();
        if (!pages || !shown(tabs, &window))
            continue;
        const int current = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            checkFields(QStringLiteral("tab \"%1\"").arg(tabs->tabText(i)));
            saveShot(window, QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(i));
        }
        pages->setCurrentIndex(current);
    }
    if (c.border == Border::Sizable && !fixed) {
        const QSize kept = window.size();
        window.resize(window.minimumSize());
        checkFields(QStringLiteral("at its minimum size"), true);
        window.resize(kept);
    }
}

// Closes the newest window opened since `before`, the modal one first, as
// the operator would: one at a time, each left to unwind before the next.
bool closeNewest(const QList<QWidget *> &before, ui::FakeServices &desktop)
{
    QWidget *target = QApplication::activeModalWidget();
    if (target && before.contains(target))
        return false;
    if (!target) {
        const QWidgetList all = QApplication::topLevelWidgets();
        for (auto it = all.rbegin(); it != all.rend() && !target; ++it)
            if ((*it)->isVisible() && !before.contains(*it))
                target = *it;
    }
    if (!target)
        return false;
    // An editor left in edit mode asks before it closes: its typing (none
    // here) is dropped, so that the next window opens a fresh editor.
    if (auto *editor = qobject_cast<frmConfig *>(target); editor && editor->EditMode == -1)
        desktop.queueAnswer(ui::Answer::No);
    target->close();
    if (target->isVisible()) {
        if (auto *d = qobject_cast<QDialog *>(target))
            d->done(QDialog::Rejected);
        else
            target->hide();
    }
    return true;
}

class WindowLayout : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowLayout, FitsItsContentAndTheScreen)
{
    const WindowCase &c = GetParam();
    Session session;
    ASSERT_TRUE(session.main->isVisible());
    // Centred, give or take what a window manager's frame shifts it by: the
    // program places its first window before any frame is known.
    const QRect mainFrame = frameOf(*session.main);
    EXPECT_LE(std::abs(mainFrame.center().x() - screenArea().center().x()), titleBarHeight(*session.main));
    EXPECT_LE(std::abs(mainFrame.center().y() - screenArea().center().y()), titleBarHeight(*session.main));

    QList<QWidget *> before;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != session.main.get())
            before << w;
    bool checked = false;
    bool busy = false;
    int waited = 0;
    // A window that never shows must not leave its opener's loops running;
    // on a real display windows take their time to show.
    const QDeadlineTimer giveUp(std::chrono::seconds(30));
    // One look for the window; then everything opened since is closed, which
    // ends the loops that show them.
    auto step = [&] {
        if (busy)
            return;
        busy = true;
        if (!checked && session.settled()) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w->objectName() != QLatin1String(c.window) || before.contains(w)
                    || !c.ready(*w))
                    continue;
                // Its activation first: some windows place themselves there.
                if (!w->isActiveWindow() && ++waited < 20)
                    break;
                // On a real display the window manager maps and frames it
                // a while later (at once offscreen); the link's virtual time
                // stands still meanwhile.
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w)) << c.window << " does not show";
                checkWindow(c, *w);
                checked = true;
                break;
            }
        }
        if (checked || giveUp.hasExpired())
            closeNewest(before, session.boxes.fake);
        busy = false;
    };
    // The look comes from the event loop, and from the link's waits, which
    // run on the unit's virtual clock without it.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, step);
    watch.start();
    auto watching = std::make_shared<bool>(true);
    std::function<void()> linkStep = [&, watching] {
        if (!*watching)
            return;
        session.poll();
        step();
        session.unit.clock().after(100, linkStep);
    };
    session.unit.clock().after(100, linkStep);
    c.open(session);
    // A modeless window is up when its opener returns.
    while (!checked && !giveUp.hasExpired())
        QCoreApplication::processEvents();
    watch.stop();
    *watching = false;
    for (int i = 0; i < 20 && closeNewest(before, session.boxes.fake); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(checked) << c.window << " did not open";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowLayout, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

// The offscreen display as the office screen, 1280 x 1024 at 96 dots per
// inch (or the screen file ZEK_LAYOUT_SCREEN_FILE names), set before the
// suite's application starts. A real X display asked for
// (QT_QPA_PLATFORM=xcb under xvfb-run) is kept.
[[maybe_unused]] const bool s_officeScreen =
    qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("xcb"))
    || qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=")
                                      + qEnvironmentVariable("ZEK_LAYOUT_SCREEN_FILE", QStringLiteral(ZEK_LAYOUT_SCREEN))
                                            .toLocal8Bit());

} // namespace
