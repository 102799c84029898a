#pragma once

#include "app/api/APIError.h"
#include "app/api/RequestConfig.h"
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zel {

struct APIClientConfig {
    // Base of every request; relative paths are joined to it.
    QString apiURL;
    // The current token, consulted once per request; empty sends no header.
    std::function<QString()> tokenCallback;
};

// A running upload; cancel() aborts it and its completion is not called.
class UploadHandle {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class APIClient;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

using UploadHandlePtr = std::shared_ptr<UploadHandle>;

// The one HTTP client of the business server: base URL joining, the "token"
// header, JSON bodies, and every failure turned into an APIError (a 401 also
// logs out). Completions run later on the event thread; none runs after the
// client is destroyed.
class APIClient : public QObject {
public:
    explicit APIClient(QObject* parent = nullptr);
    ~APIClient() override;

    APIClientConfig config;
    // Called on a 401 (installed by the base module: log out).
    std::function<void()> logoutCallback;

    // msg of a request that got no reply at all.
    static constexpr auto noReplyMessage = "网络错误";
    static constexpr auto notFoundMessage = "请求地址没有找到（404）";

    // Resolve with the decoded body (null when empty).
    void get(const QString& path, const RequestConfig& config, APICompletion<Json> done);
    void get(const QString& path, APICompletion<Json> done) { get(path, {}, std::move(done)); }
    void post(const QString& path, const Json& body, const RequestConfig& config,
              APICompletion<Json> done);
    void post(const QString& path, const Json& body, APICompletion<Json> done) {
        post(path, body, {}, std::move(done));
    }
    void put(const QString& path, const Json& body, const RequestConfig& config,
             APICompletion<Json> done);
    void put(const QString& path, const Json& body, APICompletion<Json> done) {
        put(path, body, {}, std::move(done));
    }
    // DELETE; the body comes from config.data.
    void del(const QString& path, const RequestConfig& config, APICompletion<Json> done);
    void del(const QString& path, APICompletion<Json> done) { del(path, {}, std::move(done)); }

    // The same, the body made into T objects by config.resp.
    template <class T>
    void getAs(const QString& path, const RequestConfigOf<T>& config,
               APICompletion<QList<T>> done) {
        get(path, config, filling(config.resp, std::move(done)));
    }
    template <class T>
    void postAs(const QString& path, const Json& body, const RequestConfigOf<T>& config,
                APICompletion<QList<T>> done) {
        post(path, body, config, filling(config.resp, std::move(done)));
    }
    template <class T>
    void putAs(const QString& path, const Json& body, const RequestConfigOf<T>& config,
               APICompletion<QList<T>> done) {
        put(path, body, config, filling(config.resp, std::move(done)));
    }
    template <class T>
    void delAs(const QString& path, const RequestConfigOf<T>& config,
               APICompletion<QList<T>> done) {
        del(path, config, filling(config.resp, std::move(done)));
    }

    // Any method; resolves with the whole reply (status and body). A null
    // body sends nothing.
    void request(const QByteArray& method, const QString& path, const Json& body,
                 const RequestConfig& config, APICompletion<APIReply> done);

    // multipart/form-data POST with the file in the part "file". progress
    // gets (bytes sent, total).
    UploadHandlePtr upload(const QString& path, const QString& filePath,
                           std::function<void(qint64 sent, qint64 total)> progress,
                           APICompletion<APIReply> done);

    // The URL of a path: absolute addresses unchanged, else joined to apiURL
    // with exactly one "/"; the query written into the path and the param
    // values are percent-encoded.
    QUrl buildURL(const QString& path, const Json& param = Json::object()) const;
    // A path segment made from an outside value (an id): "/", "?" and "#"
    // cannot change the path.
    static QString seg(const QString& value);
    // The error value of a failed reply (status 0: no reply).
    static APIError errorFor(int status, const Json& body, const QString& error);

private:
    template <class T>
    static APICompletion<Json> filling(std::function<T()> resp, APICompletion<QList<T>> done) {
        return [resp = std::move(resp), done = std::move(done)](APIResult<Json> result) {
            if (!result) {
                complete<QList<T>>(done, APIResult<QList<T>>(*result.apiError()));
                return;
            }
            QList<T> list;
            const Json& body = result.value();
            if (body.is_array()) {
                for (const Json& element : body) {
                    T item = resp ? resp() : T();
                    item.fill(element);
                    list.append(std::move(item));
                }
            } else if (!body.is_null()) {
                T item = resp ? resp() : T();
                item.fill(body);
                list.append(std::move(item));
            }
            complete<QList<T>>(done, APIResult<QList<T>>(std::move(list)));
        };
    }

    QNetworkRequest makeRequest(const QUrl& url) const;
    // Finishes a reply: status, body, error mapping, 401 handling.
    void finish(QNetworkReply* reply, const APICompletion<APIReply>& done);
    void send(const QByteArray& method, const QString& path, const Json& body,
              const RequestConfig& config, APICompletion<Json> done);
    void fail(APICompletion<APIReply> done, APIError error);

    QNetworkAccessManager* m_network;
};

} // namespace zel
