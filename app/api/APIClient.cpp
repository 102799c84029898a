/*
 * Sends HTTP requests to the business server and hands each outcome to a completion as an
 * APIResult. get, post, put and del go through send, which drops the status from the reply. send
 * calls request, which builds the URL with buildURL, adds the token header in makeRequest and
 * starts the reply. finish then turns the finished reply into a value or, through errorFor, into
 * an APIError. Failures found before any request is sent (a bad URL, an unreadable file) go
 * through fail, which defers the completion to the event loop. upload uses the same finish path,
 * but its shared UploadHandle can cancel the progress reports and the completion.
 */
#include "app/api/APIClient.h"

#include "app/AppLog.h"
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace zel {

namespace {

// Percent-encodes every character except ASCII letters, digits and "-._~", so "/", "?", "#", "&"
// and "=" inside a value become escapes, e.g. "a/b" -> "a%2Fb".
QByteArray encodeComponent(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

// Query value text of a JSON value; integers exact.
QString queryValue(const Json& value) {
    // Strings go in as their raw text, without JSON quotes.
    if (value.is_string()) {
        return JsonUtil::toQString(value.get_ref<const std::string&>());
    }
    // Unsigned is tested before signed, so a value above the int64 range, such as
    // 18446744073709551615, is still printed exactly.
    if (value.is_number_unsigned()) {
        return QString::number(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return QString::number(value.get<std::int64_t>());
    }
    // Null gives an empty value, so the parameter is still sent as "key=".
    if (value.is_null()) {
        return {};
    }
    // Booleans, floats, arrays and objects are sent as the JsonUtil::dump text of the value.
    return JsonUtil::toQString(JsonUtil::dump(value));
}

Json parseBody(const QByteArray& bytes) {
    // An empty or whitespace-only body yields null instead of a parse failure, so a bodiless 2xx
    // resolves with a null body.
    if (bytes.trimmed().isEmpty()) {
        return nullptr;
    }
    std::optional<Json> parsed =
            JsonUtil::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // A body that is not JSON is logged and also becomes null; the HTTP status alone still decides
    // success.
    if (!parsed) {
        qCWarning(zelApp) << "reply body is not JSON";
        return nullptr;
    }
    return std::move(*parsed);
}

} // namespace

void UploadHandle::cancel() {
    // The flag is set before abort, so the finished handler in upload already sees the cancel and
    // skips the completion. m_reply is a QPointer, so a reply that was already deleted is not
    // touched.
    m_cancelled = true;
    if (m_reply) {
        m_reply->abort();
    }
}

APIClient::APIClient(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this)) {}

APIClient::~APIClient() = default;

QString APIClient::seg(const QString& value) {
    // Example: "a/b?c" -> "a%2Fb%3Fc", one path segment that cannot add a level, a query or a
    // fragment.
    return QString::fromLatin1(encodeComponent(value));
}

QUrl APIClient::buildURL(const QString& path, const Json& param) const {
    static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QString base;
    QString rest = path;
    if (!absolute.match(path).hasMatch()) {
        base = config.apiURL;
        while (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        qsizetype start = 0;
        while (start < rest.size() && rest[start] == QLatin1Char('/')) {
            ++start;
        }
        rest = rest.mid(start);
        base += QLatin1Char('/');
    }

    QString pathPart = rest;
    QString fragment;
    // The fragment is cut off first, so a "?" after "#" stays part of the fragment.
    if (const qsizetype hash = pathPart.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = pathPart.mid(hash + 1);
        pathPart.truncate(hash);
    }
    QStringList items;
    if (const qsizetype q = pathPart.indexOf(QLatin1Char('?')); q >= 0) {
        // Values written into the path: decoded once, then encoded again.
        const QString query = pathPart.mid(q + 1);
        pathPart.truncate(q);
        // Empty items from "&&" are dropped; an item without "=" stays a bare key. Example: "q=a
        // b&x" -> "q=a%20b&x", while "q=a%20b" also stays "q=a%20b" rather than becoming
        // "q=a%2520b".
        for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? item : item.left(eq);
            const QString value = eq < 0 ? QString() : item.mid(eq + 1);
            const QString k = QUrl::fromPercentEncoding(key.toUtf8());
            const QString v = QUrl::fromPercentEncoding(value.toUtf8());
            items.append(QString::fromLatin1(encodeComponent(k)) +
                         (eq < 0 ? QString()
                                 : QLatin1Char('=') + QString::fromLatin1(encodeComponent(v))));
        }
    }
    // param items come after the path's own query items, in the object's iteration order; a key
    // found in both is sent twice. A param that is not an object adds nothing.
    if (param.is_object()) {
        for (auto it = param.begin(); it != param.end(); ++it) {
            items.append(QString::fromLatin1(encodeComponent(JsonUtil::toQString(it.key()))) +
                         QLatin1Char('=') +
                         QString::fromLatin1(encodeComponent(queryValue(it.value()))));
        }
    }
    QUrl url(base + pathPart, QUrl::TolerantMode);
    if (!items.isEmpty()) {
        // StrictMode is used because every item was already fully encoded above.
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!fragment.isEmpty()) {
        url.setFragment(fragment);
    }
    return url;
}

QNetworkRequest APIClient::makeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    // The callback is asked again for each request; a missing callback or an empty token sends no
    // "token" header.
    if (config.tokenCallback) {
        const QString token = config.tokenCallback();
        if (!token.isEmpty()) {
            request.setRawHeader("token", token.toUtf8());
        }
    }
    return request;
}

APIError APIClient::errorFor(int status, const Json& body, const QString& error) {
    APIError e;
    e.error = error;
    // Status 0 or below means no reply: the status stays unset and msg is the fixed no-reply text.
    if (status <= 0) {
        e.msg = QString::fromUtf8(noReplyMessage);
        return e;
    }
    e.status = status;
    const QString msg = JsonUtil::string(body, "msg").value_or(QString());
    switch (status) {
    case 400:
        e.msg = msg;
        break;
    case 401:
        e.msg.clear();
        break;
    case 404:
        e.msg = QString::fromUtf8(notFoundMessage);
        break;
    default:
        // Example: 500 with body msg "busy" gives "500-busy"; with no msg it gives "500-".
        e.msg = QString::number(status) + QLatin1Char('-') + msg;
        break;
    }
    return e;
}

void APIClient::fail(APICompletion<APIReply> done, APIError error) {
    // Completions never run inside the call that started the request.
    QTimer::singleShot(0, this, [done = std::move(done), error = std::move(error)]() {
        complete<APIReply>(done, APIResult<APIReply>(error));
    });
}

void APIClient::finish(QNetworkReply* reply, const APICompletion<APIReply>& done) {
    // deleteLater comes first so that every return path frees the reply; the reply stays readable
    // until control goes back to the event loop.
    reply->deleteLater();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    // No HTTP status attribute means no HTTP response arrived (connection failure or abort), so it
    // takes the status-0 path with Qt's error text.
    if (!statusAttr.isValid()) {
        complete<APIReply>(done, APIResult<APIReply>(errorFor(0, nullptr, reply->errorString())));
        return;
    }
    const int status = statusAttr.toInt();
    Json body = parseBody(bytes);
    // Any 2xx succeeds, including one with a null body.
    if (status >= 200 && status < 300) {
        complete<APIReply>(done, APIResult<APIReply>(APIReply{status, std::move(body)}));
        return;
    }
    APIError error = errorFor(status, body, reply->errorString());
    if (status == 401 && logoutCallback) {
        // The owner restarts the session from the event loop, not from here.
        const auto logout = logoutCallback;
        logout();
    }
    complete<APIReply>(done, APIResult<APIReply>(std::move(error)));
}

void APIClient::request(const QByteArray& method, const QString& path, const Json& body,
                        const RequestConfig& requestConfig, APICompletion<APIReply> done) {
    const QUrl url = buildURL(path, requestConfig.param);
    // A relative result arises when apiURL is empty or has no scheme; such a URL is never sent.
    if (!url.isValid() || url.isRelative()) {
        fail(std::move(done), APIError{QString::fromUtf8(noReplyMessage), std::nullopt,
                                       QStringLiteral("bad address: ") + url.toString()});
        return;
    }
    QNetworkRequest request = makeRequest(url);
    QByteArray payload;
    // A null body sends no Content-Type and no payload.
    if (!body.is_null()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        payload = QByteArray::fromStdString(JsonUtil::dump(body));
    }
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = m_network->get(request);
    } else if (payload.isEmpty() && method != "POST" && method != "PUT") {
        reply = m_network->sendCustomRequest(request, method);
    } else {
        reply = m_network->sendCustomRequest(request, method, payload);
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, done = std::move(done)]() { finish(reply, done); });
}

void APIClient::send(const QByteArray& method, const QString& path, const Json& body,
                     const RequestConfig& requestConfig, APICompletion<Json> done) {
    request(method, path, body, requestConfig, [done = std::move(done)](APIResult<APIReply> r) {
        if (!r) {
            // The APIError is handed on unchanged, so callers still see its status.
            complete<Json>(done, APIResult<Json>(*r.apiError()));
            return;
        }
        complete<Json>(done, APIResult<Json>(std::move(r.value().body)));
    });
}

void APIClient::get(const QString& path, const RequestConfig& requestConfig,
                    APICompletion<Json> done) {
    send("GET", path, nullptr, requestConfig, std::move(done));
}

void APIClient::post(const QString& path, const Json& body, const RequestConfig& requestConfig,
                     APICompletion<Json> done) {
    send("POST", path, body, requestConfig, std::move(done));
}

void APIClient::put(const QString& path, const Json& body, const RequestConfig& requestConfig,
                    APICompletion<Json> done) {
    send("PUT", path, body, requestConfig, std::move(done));
}

void APIClient::del(const QString& path, const RequestConfig& requestConfig,
                    APICompletion<Json> done) {
    // A DELETE without config.data sends a null body, which means no body at all.
    send("DELETE", path, requestConfig.data.value_or(Json(nullptr)), requestConfig,
         std::move(done));
}

UploadHandlePtr APIClient::upload(const QString& path, const QString& filePath,
                                  std::function<void(qint64, qint64)> progress,
                                  APICompletion<APIReply> done) {
    // On an early failure the returned handle has no reply, and the deferred failure completion
    // runs whether or not cancel is called.
    auto handle = std::make_shared<UploadHandle>();
    const QUrl url = buildURL(path);
    if (!url.isValid() || url.isRelative()) {
        fail(std::move(done), APIError{QString::fromUtf8(noReplyMessage), std::nullopt,
                                       QStringLiteral("bad address: ") + url.toString()});
        return handle;
    }
    auto* file = new QFile(filePath);
    // The file is deleted at once here; its error text serves as both msg and error.
    if (!file->open(QIODevice::ReadOnly)) {
        const QString why = file->errorString();
        delete file;
        fail(std::move(done), APIError{why, std::nullopt, why});
        return handle;
    }
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    QString fileName = QFileInfo(filePath).fileName();
    // Quotes are replaced so the name cannot end the filename parameter, e.g. a"b.txt -> a_b.txt.
    fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    part.setBodyDevice(file);
    // Ownership chain: the file belongs to the multipart, and the multipart belongs to the reply
    // (set below), so deleting the reply in finish frees all three.
    file->setParent(multiPart);
    multiPart->append(part);

    QNetworkReply* reply = m_network->post(makeRequest(url), multiPart);
    multiPart->setParent(reply);
    handle->m_reply = reply;
    if (progress) {
        connect(reply, &QNetworkReply::uploadProgress, this,
                [handle, progress](qint64 sent, qint64 total) {
                    if (!handle->isCancelled()) {
                        progress(sent, total);
                    }
                });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, handle, done = std::move(done)]() {
        // A cancelled upload only frees its reply; neither finish nor the completion runs.
        if (handle->isCancelled()) {
            reply->deleteLater();
            return;
        }
        finish(reply, done);
    });
    return handle;
}

} // namespace zel
