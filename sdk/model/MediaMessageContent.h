#pragma once

#include "sdk/model/MessageContent.h"

namespace zel {

// Base of contents that carry a file. A content with a local `file` is
// uploaded before its packet goes out.
class MediaMessageContent : public MessageContent {
public:
    QString file;      // local file path; empty on received messages
    QString extension; // appended to the upload path when set
    QString remoteUrl; // where the uploaded file lives

    bool hasFile() const { return !file.isEmpty(); }
    // Prepares the file before upload; nothing in the base.
    virtual void dealFile();
};

} // namespace zel
