#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace zel {

// Draws a text as a QR code, black on white, filling the widget.
class QrCodeWidget : public QWidget {
    Q_OBJECT

public:
    explicit QrCodeWidget(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Modules per side of the current code; 0 when there is none.
    int moduleCount() const { return m_modules; }

    // The code as a picture with one pixel per module (no quiet zone); a null
    // image when the text cannot be encoded.
    static QImage encode(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QImage m_code;
    int m_modules = 0;
};

} // namespace zel
