/*
 * Paints the application icon with QPainter and hands it out as a QIcon. DrawAppIcon lays the
 * picture out on a 32-unit grid scaled by u = size / 32, so every size is the same drawing.
 * AppIcon draws six sizes on its first call and returns that cached icon afterwards.
 */
#include "res/AppIcon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace res {

QImage DrawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 32.0;
    // A module box with an Ethernet port, and signal arcs above it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0x9f));
    p.drawRoundedRect(QRectF(3 * u, 14 * u, 26 * u, 15 * u), 3 * u, 3 * u);
    p.setBrush(QColor(0xf0, 0xf0, 0xf0));
    p.drawRect(QRectF(12 * u, 19 * u, 8 * u, 6 * u));
    p.setBrush(QColor(0x3c, 0xb0, 0x4c));
    p.drawEllipse(QRectF(6 * u, 17 * u, 3 * u, 3 * u));
    QPen arc(QColor(0x1f, 0x5f, 0x9f), 2.2 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 2; ++i) {
        const double r = (5 + 4 * i) * u;
        // Qt counts angles in sixteenths of a degree, so this is a 90° arc from 45°, the top
        // quarter, around (16u, 12u). The radii are 5u and then 9u.
        p.drawArc(QRectF(16 * u - r, 12 * u - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.end();
    return image;
}

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon built;
        for (int size : {16, 24, 32, 48, 64, 128}) built.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
        return built;
    }();
    return icon;
}

}  // namespace res
