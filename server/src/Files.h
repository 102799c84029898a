#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zel::server {

// Uploaded files: stored under generated names in the data folder, read back
// by the same generated path.
class Files {
public:
    explicit Files(const QString& root);

    struct Part {
        QString fileName;
        QByteArray contentType;
        QByteArray data;
    };
    // The part named `field` of a multipart/form-data body.
    static std::optional<Part> multipartPart(const QByteArray& contentType, const QByteArray& body,
                                             const QByteArray& field);
    // A safe lower-case extension ("png") from a file name, or empty.
    static QString extensionOf(const QString& fileName);

    // Stores data under kind/<random>.<ext>; returns "file/preview/<kind>/<name>".
    QString store(const QString& kind, const QString& ext, const QByteArray& data);
    // Reads a stored file by kind and name; nullopt when missing or the names are not ours.
    std::optional<QByteArray> read(const QString& kind, const QString& name) const;
    static QByteArray mimeOf(const QString& name);

private:
    QString m_root;
};

} // namespace zel::server
