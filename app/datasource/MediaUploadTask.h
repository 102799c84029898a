#pragma once

#include "app/api/APIClient.h"
#include "sdk/managers/MessageTask.h"
#include <memory>
#include <optional>

namespace zel {

// Uploads the file of one outgoing media message: asks the business server
// for an upload address under a random name, posts the file there and keeps
// the stored path in the content's remoteUrl.
class MediaUploadTask : public MessageTask, public std::enable_shared_from_this<MediaUploadTask> {
public:
    MediaUploadTask(MessagePtr message, APIClient& api);

    void start() override;
    void cancel() override;
    // The transfer's progress truncated to a whole number: 0 while it runs,
    // 1 at the end; 0 before the first report.
    double progress() const override { return m_progress.value_or(0); }

    // 32 characters from "0123456789ABCDEF".
    static QString randomName();
    // "/" + type + "/" + id + "/" + name + extension.
    static QString uploadPath(const Channel& channel, const QString& name,
                              const QString& extension);

private:
    void upload(const QString& url, const QString& file);
    void finishWith(TaskStatus status);

    APIClient& m_api;
    std::optional<double> m_progress;
    UploadHandlePtr m_upload;
};

} // namespace zel
