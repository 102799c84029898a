#pragma once

#include "sdk/model/Constants.h"
#include "sdk/model/MediaMessageContent.h"

namespace zel {

// A picture (type 2); the application registers its own over it.
class MessageImage : public MediaMessageContent {
public:
    MessageImage() = default;
    MessageImage(QString file, int width, int height);

    int contentType() const override { return MessageContentType::image; }
    QString conversationDigest() const override;
    Json encodeJSON() const override;
    void decodeJSON(const Json& object) override;

    const QString& url() const { return m_url; }
    // Also sets remoteUrl.
    void setUrl(const QString& url);

    int width = 0;
    int height = 0;

private:
    QString m_url;
};

} // namespace zel
