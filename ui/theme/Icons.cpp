/*
 * Loads SVG line icons, recolours them by text substitution and renders them into cached pixmaps.
 * readIcon tries the shared AssetStore and then the interface's own resources, calling
 * initUiResources itself so callers need no setup. svg() swaps the colour in; pixmap() renders it
 * at the device pixel ratio and caches the result; icon() wraps pixmap().
 */
#include "ui/theme/Icons.h"

#include "assets/AssetStore.h"

#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE has to be used from the global namespace, hence this wrapper outside zel.
static void registerUiResources() {
    Q_INIT_RESOURCE(zelui);
}

namespace zel {

void initUiResources() {
    // A function-local static is initialised once, even with concurrent callers, so repeated calls
    // do nothing.
    static const bool once = [] {
        initAssets();
        registerUiResources();
        return true;
    }();
    Q_UNUSED(once);
}

namespace {

QByteArray readIcon(const QString& name) {
    initUiResources();
    const QString file = name + QStringLiteral(".svg");
    if (auto bytes = AssetStore::read(QStringLiteral("/icons/") + file)) {
        return *bytes;
    }
    QFile own(QStringLiteral(":/zelui/icons/") + file);
    if (own.open(QIODevice::ReadOnly)) {
        return own.readAll();
    }
    return {};
}

} // namespace

QByteArray Icons::svg(const QString& name, const QColor& color) {
    QByteArray bytes = readIcon(name);
    if (bytes.isEmpty()) {
        return bytes;
    }
    // HexRgb carries no alpha; a translucent colour gets it through the opacity attribute below.
    const QByteArray hex = color.name(QColor::HexRgb).toLatin1();
    bytes.replace("#333333", hex);
    bytes.replace("currentColor", hex);
    // Example: alpha 128 gives alphaF 0.502, written as opacity="0.502" on the root element.
    if (color.alpha() < 255) {
        // SVG opacity instead of an alpha channel in the colour text.
        bytes.replace("<svg ",
                      "<svg opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\" ");
    }
    return bytes;
}

bool Icons::exists(const QString& name) {
    return !readIcon(name).isEmpty();
}

QPixmap Icons::pixmap(const QString& name, const QColor& color, QSize size, qreal dpr) {
    // Zero or negative means the application's ratio, or 1 when there is no application.
    if (dpr <= 0) {
        dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    }
    // Each entry costs 1, so up to 400 pixmaps; the key uses HexArgb, so the same colour at two
    // alphas gets two entries, e.g. "user|#ff3370ff|24x24|2".
    static QCache<QString, QPixmap> cache(400);
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                                .arg(name, color.name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(dpr);
    if (QPixmap* hit = cache.object(key)) {
        return *hit;
    }
    const QByteArray bytes = svg(name, color);
    // Missing icons are not cached, so each request for one reads the sources again.
    if (bytes.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(bytes);
    // Physical pixels: 24x24 at ratio 2 renders 48x48, then setDevicePixelRatio makes it 24x24
    // logical.
    QPixmap pm(size * dpr);
    pm.fill(Qt::transparent);
    {
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size * dpr)));
    }
    pm.setDevicePixelRatio(dpr);
    cache.insert(key, new QPixmap(pm));
    return pm;
}

QIcon Icons::icon(const QString& name, const QColor& color, QSize size) {
    return QIcon(pixmap(name, color, size));
}

} // namespace zel
