/*
 * A picture content whose URL is kept in two fields. setUrl and decoding set both, and encoding
 * writes remoteUrl when it is non-empty, else the private URL, under `url` next to width and
 * height.
 */
#include "sdk/model/MessageImage.h"

namespace zel {

MessageImage::MessageImage(QString file, int width, int height)
    : width(width)
    , height(height) {
    // Assigned in the body because `file` is inherited and cannot appear in this class's
    // initializer list.
    this->file = std::move(file);
}

QString MessageImage::conversationDigest() const {
    return QStringLiteral("[图片]");
}

Json MessageImage::encodeJSON() const {
    Json obj = Json::object();
    obj["width"] = width;
    obj["height"] = height;
    // A remoteUrl set directly after setUrl takes priority in the output.
    obj["url"] = (!remoteUrl.isEmpty() ? remoteUrl : m_url).toStdString();
    return obj;
}

void MessageImage::decodeJSON(const Json& object) {
    // Missing dimensions become 0, and a missing url becomes an empty string.
    width = JsonUtil::number(object, "width").value_or(0);
    height = JsonUtil::number(object, "height").value_or(0);
    setUrl(JsonUtil::string(object, "url").value_or(QString()));
}

void MessageImage::setUrl(const QString& url) {
    m_url = url;
    remoteUrl = url;
}

} // namespace zel
