#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zel {

// Line icons drawn from SVG in any colour. The shared asset set
// ("/icons/<name>.svg") comes first, then the interface's own icons; their
// drawing colour "#333333" is replaced by the colour asked for.
class Icons {
public:
    // Empty pixmap when there is no such icon.
    static QPixmap pixmap(const QString& name, const QColor& color, QSize size, qreal dpr = 0);
    static QIcon icon(const QString& name, const QColor& color, QSize size = QSize(24, 24));
    static bool exists(const QString& name);
    // The SVG text of the icon in that colour; empty when missing.
    static QByteArray svg(const QString& name, const QColor& color);
};

// Registers the interface's own resources (call once; safe to call again).
void initUiResources();

} // namespace zel
