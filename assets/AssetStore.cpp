#include "AssetStore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void registerAssetResources() {
    Q_INIT_RESOURCE(assets);
}

namespace zel {

namespace {

const QString kRoot = QStringLiteral(":/zelassets");

} // namespace

void initAssets() {
    static const bool once = [] {
        registerAssetResources();
        return true;
    }();
    Q_UNUSED(once);
}

QString AssetStore::normalize(const QString& address) {
    QString path = address;

    // Origin: "scheme://authority" in front of the path.
    static const QRegularExpression origin(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]*"));
    path.remove(origin);

    // Query and fragment.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);

    if (path.endsWith('/'))
        path.chop(1);

    path = QUrl::fromPercentEncoding(path.toUtf8());

    // "./x", "/x" and "x" all name the same asset.
    if (path.startsWith(QStringLiteral("./")))
        path.remove(0, 2);
    else if (path.startsWith('/'))
        path.remove(0, 1);

    // The name must stay inside the asset table: no empty, "." or ".."
    // segments (which would reach other resources of the program).
    if (path.isEmpty() || path.contains('\\') || path.contains(QChar(0)))
        return {};
    for (const QString& segment : path.split('/')) {
        if (segment.isEmpty() || segment == QStringLiteral(".") || segment == QStringLiteral(".."))
            return {};
    }
    return path;
}

QString AssetStore::resourcePath(const QString& address) {
    const QString name = normalize(address);
    if (name.isEmpty())
        return {};
    const QString path = kRoot + '/' + name;
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? path : QString();
}

std::optional<QByteArray> AssetStore::read(const QString& address) {
    const QString path = resourcePath(address);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QStringList AssetStore::names() {
    QStringList result;
    QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        result.append(it.next().mid(kRoot.size() + 1));
    result.sort();
    return result;
}

} // namespace zel
