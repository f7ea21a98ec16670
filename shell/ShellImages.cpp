/*
 * Draws the main window's pictures with QPainter at run time. It makes toolbar images from a table
 * of labels and face colours, a program icon in three sizes, and a main picture drawn to whatever
 * size is asked. Each call paints a fresh pixmap; nothing is kept between calls.
 */
#include "shell/ShellImages.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// One entry per image-list position.
struct ImageSpec {
    const char *text;   // short label drawn on the button face
    QRgb colour;        // face colour
};

// In image-list order; 10 is the queue running (green), 11 the queue stopped (grey).
constexpr ImageSpec kImages[] = {
    {"EXIT", 0xffb03030},
    {"ZEK", 0xff2f5fa8},
    {"EXP", 0xff2f8a5a},
    {"DIAG", 0xff8a5a2f},
    {"SITE", 0xff5a4aa0},
    {"RPT", 0xff3a7f8f},
    {"DL", 0xff2f6fc8},
    {"LOG", 0xff707030},
    {"SEL", 0xff9a3f8a},
    {"JOB", 0xff20a040},
    {"JOB", 0xff808080},
};

constexpr int kImageSize = 32;

} // namespace

namespace ShellImages {

QPixmap toolbarImage(int n)
{
    // n counts from 1; 0, 12 or a negative value gives a null pixmap.
    if (n < 1 || n > int(std::size(kImages)))
        return {};
    const ImageSpec &spec = kImages[n - 1];
    QPixmap pm(kImageSize, kImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A vertical gradient runs from a lighter top to a darker bottom of the same face colour.
    QLinearGradient g(0, 0, 0, kImageSize);
    const QColor face = QColor::fromRgba(spec.colour);
    g.setColorAt(0, face.lighter(140));
    g.setColorAt(1, face.darker(120));
    p.setBrush(g);
    p.setPen(QPen(face.darker(160), 1));
    // The rectangle is inset so the one-pixel border stays within the 32-pixel image.
    p.drawRoundedRect(QRectF(1.5, 1.5, kImageSize - 3, kImageSize - 3), 5, 5);
    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    // Four-letter labels such as "EXIT" or "DIAG" get a smaller 9-pixel font to fit the face;
    // others get 11.
    f.setPixelSize(qstrlen(spec.text) > 3 ? 9 : 11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kImageSize, kImageSize), Qt::AlignCenter, QString::fromLatin1(spec.text));
    if (n == 10 || n == 11) {
        // A small lamp in the corner tells the two queue states apart at a glance.
        p.setPen(Qt::NoPen);
        p.setBrush(n == 10 ? QColor(Qt::yellow) : QColor(Qt::darkGray));
        p.drawEllipse(QRectF(kImageSize - 10, 3, 6, 6));
    }
    return pm;
}

QIcon programIcon()
{
    QIcon icon;
    // Three sizes are added so the icon can pick the nearest one for each use.
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // A fuel drop with the unit's initial.
        QPainterPath drop;
        const qreal w = size, h = size;
        drop.moveTo(w / 2, h * 0.05);
        drop.cubicTo(w * 0.95, h * 0.5, w * 0.9, h * 0.95, w / 2, h * 0.95);
        // Two cubic curves, one for each side, run from the top point to the bottom and back,
        // making the drop.
        drop.cubicTo(w * 0.1, h * 0.95, w * 0.05, h * 0.5, w / 2, h * 0.05);
        p.setBrush(QColor(0x1f, 0x5f, 0xb0));
        // The outline scales with size: 1 pixel at 16, 3 at 48.
        p.setPen(QPen(QColor(0x10, 0x30, 0x60), size / 16.0));
        p.drawPath(drop);
        QFont f(QStringLiteral("Sans Serif"));
        f.setBold(true);
        // Half the size, never below 7: 8 pixels at 16, 24 at 48.
        f.setPixelSize(qMax(7, size / 2));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, h * 0.3, w, h * 0.6), Qt::AlignCenter, QStringLiteral("Z"));
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap mainPicture(int width, int height)
{
    // The pixmap is never smaller than 1 by 1, whatever size is asked.
    QPixmap pm(qMax(1, width), qMax(1, height));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0x1c, 0x3c, 0x6c));
    sky.setColorAt(1, QColor(0x4a, 0x7a, 0xb0));
    // The gradient covers the whole rectangle, so the unfilled pixmap ends up opaque.
    p.fillRect(pm.rect(), sky);

    // A stylised fuelling island: a pump with its hose on a kerb.
    const qreal base = height * 0.82;
    // The ground starts at 82% of the height and fills the rest below.
    p.fillRect(QRectF(0, base, width, height - base), QColor(0x30, 0x30, 0x38));
    const qreal pw = width * 0.12, ph = height * 0.45;
    // The pump stands on that line, its top 45% of the height above it.
    const qreal px = width * 0.70, py = base - ph;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0xd0, 0xd8));
    p.drawRoundedRect(QRectF(px, py, pw, ph), 4, 4);
    p.setBrush(QColor(0x20, 0x40, 0x20));
    p.drawRect(QRectF(px + pw * 0.15, py + ph * 0.12, pw * 0.7, ph * 0.22));
    // The hose is at least 2 pixels wide and grows with width / 200, e.g. 4 at a width of 800.
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), qMax(2.0, width / 200.0)));
    p.setBrush(Qt::NoBrush);
    QPainterPath hose;
    hose.moveTo(px + pw, py + ph * 0.5);
    hose.cubicTo(px + pw * 1.6, py + ph * 0.6, px + pw * 1.5, base, px + pw * 1.2, py + ph * 0.3);
    p.drawPath(hose);

    QFont title(QStringLiteral("Serif"));
    title.setBold(true);
    // Title text is an eighth of the height, never below 10 pixels; the subtitle below is half
    // that, never below 8.
    title.setPixelSize(qMax(10, height / 8));
    p.setFont(title);
    p.setPen(QColor(0xf0, 0xf0, 0xff));
    p.drawText(QRectF(width * 0.05, height * 0.12, width * 0.6, height * 0.2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Z.E.K."));
    QFont sub(QStringLiteral("Sans Serif"));
    sub.setPixelSize(qMax(8, height / 16));
    p.setFont(sub);
    p.drawText(QRectF(width * 0.05, height * 0.32, width * 0.6, height * 0.12), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Fuel Control Administrator"));
    return pm;
}

} // namespace ShellImages
