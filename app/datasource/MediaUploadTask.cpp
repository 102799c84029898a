/*
 * Uploads the attached file of one outgoing media message in two requests: "file/upload" returns
 * an upload address for a random path under the message's channel, then the file is sent there and
 * the path in the reply is written to the content's remoteUrl. start begins the chain, and upload
 * continues it from the first reply. Both callbacks hold weak pointers and do nothing once the
 * task is gone or its status is cancel. Every outcome goes through finishWith, which sets the
 * status and calls update.
 */
#include "app/datasource/MediaUploadTask.h"

#include "app/AppLog.h"
#include "sdk/model/MediaMessageContent.h"
#include <QRandomGenerator>

namespace zel {

MediaUploadTask::MediaUploadTask(MessagePtr message, APIClient& api)
    : MessageTask(std::move(message))
    , m_api(api) {}

// Builds each of the 32 characters by drawing one of the 16 hex digits from the global generator,
// so a name like "3F0A…" has 128 random bits.
QString MediaUploadTask::randomName() {
    static const char digits[] = "0123456789ABCDEF";
    QString name;
    name.reserve(32);
    for (int i = 0; i < 32; ++i) {
        name += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
    }
    return name;
}

// For channel type 2, id "g1", name N and extension ".png", this gives "/2/g1/N.png".
QString MediaUploadTask::uploadPath(const Channel& channel, const QString& name,
                                    const QString& extension) {
    return QLatin1Char('/') + QString::number(channel.channelType) + QLatin1Char('/') +
           channel.channelID + QLatin1Char('/') + name + extension;
}

// The status is set before update so that whatever update reports already sees the final state.
void MediaUploadTask::finishWith(TaskStatus newStatus) {
    status = newStatus;
    update();
}

void MediaUploadTask::start() {
    auto content =
            std::dynamic_pointer_cast<MediaMessageContent>(message ? message->content : nullptr);
    // A message without a file counts as done when remoteUrl is already set, and as failed
    // otherwise.
    if (!content || !content->hasFile()) {
        qCInfo(zelApp) << "多媒体消息不存在附件！";
        finishWith(content && !content->remoteUrl.isEmpty() ? TaskStatus::success
                                                            : TaskStatus::fail);
        return;
    }
    const QString path = uploadPath(message->channel, randomName(), content->extension);
    RequestConfig config;
    config.param = {{"path", JsonUtil::toStd(path)}, {"type", "chat"}};
    // The path is copied because the lambda runs after start returns.
    const QString file = content->file;
    // The weak pointer lets the task be destroyed while the request is pending. If the task is not
    // owned by a shared_ptr, lock returns null and the reply is ignored.
    std::weak_ptr<MediaUploadTask> weak = weak_from_this();
    m_api.get(QStringLiteral("file/upload"), config, [weak, file](APIResult<Json> result) {
        const auto self = weak.lock();
        if (!self || self->status == TaskStatus::cancel) {
            return;
        }
        // A failed request and a reply without "url" both end up as an empty string and are
        // handled as a failure.
        const QString url =
                result ? JsonUtil::string(result.value(), "url").value_or(QString()) : QString();
        if (url.isEmpty()) {
            qCWarning(zelApp) << "获取上传地址失败！";
            self->finishWith(TaskStatus::fail);
            return;
        }
        self->upload(url, file);
    });
}

void MediaUploadTask::upload(const QString& url, const QString& file) {
    std::weak_ptr<MediaUploadTask> weak = weak_from_this();
    // The handle is kept so that cancel can stop a running transfer.
    m_upload = m_api.upload(
            url, file,
            [weak](qint64 sent, qint64 total) {
                const auto self = weak.lock();
                if (!self || total <= 0) {
                    return;
                }
                self->m_progress = double(sent / total);
                self->update();
            },
            [weak](APIResult<APIReply> result) {
                const auto self = weak.lock();
                if (!self || self->status == TaskStatus::cancel) {
                    return;
                }
                // The handle is dropped before finishing so that a later cancel has nothing left
                // to stop.
                self->m_upload.reset();
                if (!result) {
                    qCWarning(zelApp).noquote() << "文件上传失败！->" << result.error();
                    self->finishWith(TaskStatus::fail);
                    return;
                }
                const QString stored =
                        JsonUtil::string(result.value().body, "path").value_or(QString());
                auto content = std::dynamic_pointer_cast<MediaMessageContent>(
                        self->message ? self->message->content : nullptr);
                if (stored.isEmpty() || !content) {
                    qCWarning(zelApp) << "文件上传失败！->"
                                      << "no path in the reply";
                    self->finishWith(TaskStatus::fail);
                    return;
                }
                // remoteUrl receives the stored path from the reply, not the upload address.
                content->remoteUrl = stored;
                self->finishWith(TaskStatus::success);
            });
}

void MediaUploadTask::cancel() {
    // The status is set first so that a callback arriving late sees cancel and returns without
    // effect.
    status = TaskStatus::cancel;
    if (m_upload) {
        m_upload->cancel();
        m_upload.reset();
    }
    update();
}

} // namespace zel
