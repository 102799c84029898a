/*
 * Turns an address into a picture by one of three paths. A cache hit returns at once, and a local
 * or resource path is read synchronously. An http(s) address is fetched through the one network
 * manager. Requests for the same address are grouped in m_waiting: the first caller starts the
 * download and later callers only join the queue. When the download ends, finished decodes and
 * caches the picture, and deliver passes it to every waiter whose context still exists.
 */
#include "ui/widgets/ImageLoader.h"

#include "ui/UiLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace zel {

namespace {

// Largest picture accepted from the network.
constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

// ":/..." is returned as it is, "qrc:" addresses become ":" plus their path, and file URLs become
// local paths; an empty result means the address is not local.
QString localPath(const QString& url) {
    if (url.startsWith(QLatin1String(":/"))) {
        return url;
    }
    const QUrl u(url);
    if (u.scheme() == QLatin1String("qrc")) {
        return QStringLiteral(":") + u.path();
    }
    if (u.isLocalFile()) {
        return u.toLocalFile();
    }
    return {};
}

} // namespace

ImageLoader& ImageLoader::instance() {
    // Created on first use as a child of the application object; the QPointer lets it be created
    // again if that object has deleted it.
    static QPointer<ImageLoader> loader;
    if (!loader) {
        loader = new ImageLoader(QCoreApplication::instance());
    }
    return *loader;
}

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_cache(64 * 1024) {} // KiB

QImage ImageLoader::cached(const QString& url) const {
    if (const QImage* hit = m_cache.object(url)) {
        return *hit;
    }
    return {};
}

void ImageLoader::clear() {
    m_cache.clear();
}

void ImageLoader::load(const QString& url, QObject* context, Done done) {
    if (url.isEmpty()) {
        if (done) {
            done(QImage());
        }
        return;
    }
    if (const QImage* hit = m_cache.object(url)) {
        if (done) {
            done(*hit);
        }
        return;
    }
    const QString path = localPath(url);
    if (!path.isEmpty()) {
        QImage image(path);
        // A picture that cannot be read is passed on as a null image and is not cached, so a later
        // call tries again.
        if (!image.isNull()) {
            // The cost is at least 1 KiB: a 100x100 ARGB32 picture takes 40000 bytes, so it costs
            // 39.
            m_cache.insert(url, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
        }
        if (done) {
            done(image);
        }
        return;
    }
    const QUrl u(url);
    if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")) {
        if (done) {
            done(QImage());
        }
        return;
    }
    // operator[] creates the list on first use; more than one waiter means a download for this
    // address is already running.
    auto& waiters = m_waiting[url];
    waiters.append(Waiter{context, std::move(done)});
    if (waiters.size() > 1) {
        return; // already on the way
    }
    QNetworkRequest request(u);
    // Redirects are followed, except from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // The download is aborted once more than kMaxBytes have arrived; the reply still finishes,
    // with an error, so the waiters receive a null image.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finished(url, reply); });
}

void ImageLoader::finished(const QString& url, QNetworkReply* reply) {
    // Deferred because this runs inside the reply's finished signal.
    reply->deleteLater();
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        image.loadFromData(reply->readAll());
    } else {
        // The query is removed from the logged address.
        qCDebug(zelUi) << "picture not loaded:" << reply->url().toString(QUrl::RemoveQuery)
                       << reply->errorString();
    }
    if (!image.isNull()) {
        m_cache.insert(url, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    deliver(url, image);
}

void ImageLoader::deliver(const QString& url, const QImage& image) {
    // take removes the entry before any callback runs, so a callback that loads the same address
    // starts a new request.
    const QList<Waiter> waiters = m_waiting.take(url);
    for (const Waiter& w : waiters) {
        if (w.context && w.done) {
            w.done(image);
        }
    }
}

} // namespace zel
