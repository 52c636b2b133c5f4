#include "icons.h"

#include <QPainter>
#include <QPixmap>

namespace {
// The GUI's blue for the network, its red and amber for alerts.
struct Look {
    QColor disc, nodes;
    bool mark;  // an exclamation mark over the nodes
};

Look look_of(int number)
{
    switch (number) {
    case 105: return {QColor(0x1f, 0x5f, 0xa8), Qt::white, false};
    case 121: return {QColor(0x9a, 0xa3, 0xad), QColor(0xee, 0xf1, 0xf5), false};
    case 112: return {QColor(0xc8, 0x23, 0x23), Qt::white, true};
    case 113: return {QColor(0xe0, 0x9a, 0x10), Qt::white, true};
    default: return {QColor(0x60, 0x60, 0x60), QColor(0xb0, 0xb0, 0xb0), false};
    }
}

QPixmap draw(int size, const Look& l)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    p.setPen(Qt::NoPen);
    p.setBrush(l.disc);
    p.drawEllipse(QRectF(2 * s, 2 * s, 60 * s, 60 * s));
    // Three computers joined to one hub: the map page's picture in small.
    QPointF hub(32 * s, 36 * s), a(16 * s, 20 * s), b(48 * s, 20 * s), c(32 * s, 52 * s);
    p.setPen(QPen(l.nodes, 3.5 * s));
    for (QPointF n : {a, b, c})
        p.drawLine(hub, n);
    p.setPen(Qt::NoPen);
    p.setBrush(l.nodes);
    for (QPointF n : {a, b, c, hub})
        p.drawEllipse(n, 6 * s, 6 * s);
    if (l.mark) {
        p.setBrush(l.disc);
        p.drawEllipse(hub, 5 * s, 5 * s);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(30 * s));
        p.setFont(f);
        p.setPen(l.nodes);
        p.drawText(QRectF(36 * s, 24 * s, 28 * s, 40 * s), Qt::AlignCenter, "!");
    }
    return pm;
}
}  // namespace

QIcon tray_icon(int number)
{
    QIcon icon;
    Look l = look_of(number);
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(draw(size, l));
    return icon;
}
