/*
 * Encodes a text into a QR symbol with libqrencode once per text change and keeps it as a one-bit
 * image. paintEvent draws that image as black squares of whole pixels on a white background.
 */
#include "ui/widgets/QrCodeWidget.h"

#include <QPainter>
#include <qrencode.h>

namespace zel {

QrCodeWidget::QrCodeWidget(QWidget* parent)
    : QWidget(parent) {}

QImage QrCodeWidget::encode(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol; the text is encoded in 8-bit mode
    // with medium error correction.
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) {
        return {};
    }
    const int n = code->width;
    // Index 0 is white and index 1 is black; the library's data holds n*n bytes, row after row.
    QImage image(n, n, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Bit 0 of each byte: dark module.
            image.setPixel(x, y, (code->data[y * n + x] & 1) ? 1 : 0);
        }
    }
    // The image has its own pixels, so the library's code is freed once they are copied.
    QRcode_free(code);
    return image;
}

void QrCodeWidget::setText(const QString& text) {
    // The same text skips encoding again.
    if (text == m_text) {
        return;
    }
    m_text = text;
    m_code = encode(text);
    m_modules = m_code.isNull() ? 0 : m_code.width();
    update();
}

void QrCodeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_code.isNull()) {
        return;
    }
    // Whole pixels per module, centred, with the rest as quiet zone.
    const int side = qMin(width(), height());
    // The +2 leaves at least one module of margin on each side. For example, a 200 px side and 25
    // modules give 200/27 = 7 px per module, a 175 px code and 12 px of margin on each side.
    const int unit = qMax(1, side / (m_modules + 2));
    const int drawn = unit * m_modules;
    const int x0 = (width() - drawn) / 2;
    const int y0 = (height() - drawn) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < m_modules; ++y) {
        for (int x = 0; x < m_modules; ++x) {
            if (m_code.pixelIndex(x, y) == 1) {
                p.drawRect(x0 + x * unit, y0 + y * unit, unit, unit);
            }
        }
    }
}

} // namespace zel
