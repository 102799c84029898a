#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zel {

// Loads pictures by address (http(s), file, qrc or a resource path) and keeps
// the decoded pictures by address. One instance per process; requests for an
// address already on the way share its download.
class ImageLoader : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const QImage& image)>;

    static ImageLoader& instance();

    // Calls done with the picture (a null image on failure), at once when it
    // is cached, else later on the event loop. Nothing is called once
    // context is gone.
    void load(const QString& url, QObject* context, Done done);
    // The cached picture, or a null image.
    QImage cached(const QString& url) const;
    void clear();
    // Pictures still on their way.
    int pending() const { return int(m_waiting.size()); }

private:
    explicit ImageLoader(QObject* parent);
    struct Waiter {
        QPointer<QObject> context;
        Done done;
    };
    void finished(const QString& url, QNetworkReply* reply);
    void deliver(const QString& url, const QImage& image);

    QNetworkAccessManager* m_network = nullptr;
    mutable QCache<QString, QImage> m_cache;
    QHash<QString, QList<Waiter>> m_waiting;
};

} // namespace zel
