/*
 * Draws a square PNG avatar whose fill colour is fixed by the id. When a GUI application is
 * running, the centre also shows one or two upper-cased initials from the name.
 */
#include "Avatar.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace zel::server {

QByteArray Avatar::render(const QString& name, const QString& id, int size) {
    static const QRgb kColors[] = {0xFF3370FF, 0xFF00B578, 0xFFFF8F1F, 0xFFF53F3F,
                                   0xFF7B61FF, 0xFF14C9C9, 0xFFF7BA1E, 0xFFEB2F96};
    // The first MD5 byte modulo 8 picks one of the eight colours, so a given id always gets the
    // same colour.
    QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5);
    QColor color = QColor::fromRgba(kColors[static_cast<unsigned char>(digest[0]) % 8]);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    // Text needs the font system, which only a GUI application has.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QString text = name.trimmed();
        // An ASCII first letter keeps two characters, so 'alice' gives 'AL'. Any other first
        // character keeps one, and a blank name shows '?'.
        text = text.isEmpty()
                       ? QStringLiteral("?")
                       : text.left(text.at(0).isLetter() && text.at(0).unicode() < 128 ? 2 : 1);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setPixelSize(size * 2 / 5);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, text.toUpper());
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace zel::server
