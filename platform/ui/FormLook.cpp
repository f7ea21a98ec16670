#include "platform/ui/FormLook.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPalette>
#include <QSpacerItem>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// The grey nearest to `from` that keeps the caption contrast, with its
// margin, on background: darker on a light form, lighter on a dark one.
QColor readableGrey(const QColor &from, const QColor &background)
{
    if (contrastRatio(from, background) >= kReadableContrast)
        return from;
    const bool light = luminance(background) > 0.18;
    int v = qGray(from.rgb());
    while (contrastRatio(QColor(v, v, v), background) < kReadableContrast && v > 0 && v < 255)
        v += light ? -1 : 1;
    return QColor(v, v, v);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette readablePalette(QPalette palette)
{
    constexpr auto D = QPalette::Disabled;
    // Each text on its own background, and on the window it may stand on.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> kText[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
    };
    for (const auto &[text, background] : kText) {
        QColor grey = readableGrey(palette.color(D, text), palette.color(D, background));
        grey = readableGrey(grey, palette.color(D, QPalette::Window));
        palette.setColor(D, text, grey);
    }
    return palette;
}

void paintBoxBase(QWidget *box, const QColor &base)
{
    QPalette pal = box->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, base);
    pal.setColor(QPalette::Disabled, QPalette::Text, readableGrey(pal.color(QPalette::Disabled, QPalette::Text), base));
    box->setPalette(pal);
}

void paintFormBackground(QWidget *form, const QColor &background)
{
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, readableGrey(pal.color(QPalette::Disabled, role), background));
    form->setPalette(pal);
    form->setAutoFillBackground(true);
}

int titleBarWidth(const QWidget &window)
{
    const QString title = window.windowTitle();
    if (title.isEmpty())
        return 0;
    // Window managers draw their own bars; this allows for a bold title in
    // the desktop's title font, a square icon and two square buttons (a
    // manager may show minimise beside close even on a fixed window), and a
    // margin at each end.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics fm(font);
    const int button = fm.height() + 10;
    return fm.horizontalAdvance(title) + 3 * button + fm.height();
}

void fitTitle(QWidget *window)
{
    const int need = titleBarWidth(*window);
    QLayout *layout = window->layout();
    // A message box takes its layout's minimum width as it shows, as a
    // layout that fixes its window's size does.
    if (layout && (layout->sizeConstraint() == QLayout::SetFixedSize || window->inherits("QMessageBox"))) {
        // The layout sets the size: an empty item as wide as the title keeps
        // it. One item per window, resized when the title changes.
        const QMargins m = layout->contentsMargins();
        const int width = std::max(0, need - m.left() - m.right());
        const char *const kStrut = "zekTitleStrut";
        if (auto *strut = reinterpret_cast<QSpacerItem *>(window->property(kStrut).value<quintptr>())) {
            strut->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->invalidate();
        } else {
            strut = new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            if (auto *grid = qobject_cast<QGridLayout *>(layout))
                grid->addItem(strut, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
            else
                layout->addItem(strut);
            window->setProperty(kStrut, QVariant::fromValue(quintptr(strut)));
        }
        layout->activate();
        return;
    }
    if (window->width() >= need)
        return;
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(need);
    else
        window->resize(need, window->height());
}

} // namespace ui
