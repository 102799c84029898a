/*
 * Keeps uploads on disk under root/kind/name and pulls parts out of multipart bodies. store writes
 * names of 32 random hex characters plus an optional extension. read only opens kinds matching
 * safeKind and names matching safeName, and neither pattern admits a slash, so every path stays
 * one folder below root. mimeOf maps a name's extension to the content type used when serving it.
 */
#include "Files.h"

#include "Crypto.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>

namespace zel::server {

namespace {
// 1 to 40 letters, digits or underscores, then optionally one dot and 1 to 8 lowercase letters or
// digits. A stored name of 32 hex characters plus ".png" fits, while ".." and anything with a
// slash never match.
bool safeName(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,40}(\\.[a-z0-9]{1,8})?$"));
    return re.match(s).hasMatch();
}
bool safeKind(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[a-z]{1,16}$"));
    return re.match(s).hasMatch();
}
} // namespace

Files::Files(const QString& root)
    : m_root(root) {}

// Takes the text after the last dot, lowercased, and keeps it only if it is 1 to 8 letters or
// digits. Example: "Photo.JPEG" gives "jpeg", "a.tar.gz" gives "gz", and "noext" or "x." give
// empty.
QString Files::extensionOf(const QString& fileName) {
    int dot = fileName.lastIndexOf('.');
    if (dot < 0) {
        return {};
    }
    QString ext = fileName.mid(dot + 1).toLower();
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]{1,8}$"));
    return re.match(ext).hasMatch() ? ext : QString();
}

// Walks the body part by part: a part starts at "--boundary" plus CRLF, its headers end at the
// first blank line, and its data runs up to the CRLF before the next delimiter. The first part
// named field is returned. A "--" after a delimiter ends the walk, and any part breaking this
// layout makes the whole result nullopt.
std::optional<Files::Part> Files::multipartPart(const QByteArray& contentType,
                                                const QByteArray& body, const QByteArray& field) {
    int b = contentType.indexOf("boundary=");
    if (!contentType.toLower().startsWith("multipart/form-data") || b < 0) {
        return std::nullopt;
    }
    // 9 is the length of "boundary="; anything after a ";" is dropped, and surrounding quotes are
    // removed next.
    QByteArray boundary = contentType.mid(b + 9);
    int semi = boundary.indexOf(';');
    if (semi >= 0) {
        boundary = boundary.left(semi);
    }
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2) {
        boundary = boundary.mid(1, boundary.size() - 2);
    }
    // An empty boundary or one over 200 bytes is refused before any scanning of the body.
    if (boundary.isEmpty() || boundary.size() > 200) {
        return std::nullopt;
    }
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype start = pos + delimiter.size();
        if (body.mid(start, 2) == "--") {
            break;
        }
        if (body.mid(start, 2) != "\r\n") {
            return std::nullopt;
        }
        start += 2;
        qsizetype headerEnd = body.indexOf("\r\n\r\n", start);
        if (headerEnd < 0) {
            return std::nullopt;
        }
        // The CRLF before the next delimiter belongs to the boundary, so it is left out of the
        // part's data.
        qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) {
            return std::nullopt;
        }
        QByteArray headers = body.mid(start, headerEnd - start);
        Part part;
        QByteArray name;
        // Lines are split on "\n" and trimmed, which also removes the trailing "\r" of each header
        // line.
        for (const QByteArray& line : headers.split('\n')) {
            QByteArray l = line.trimmed();
            QByteArray lower = l.toLower();
            if (lower.startsWith("content-disposition:")) {
                static const QRegularExpression nameRe(QStringLiteral("\\bname=\"([^\"]*)\""));
                static const QRegularExpression fileRe(QStringLiteral("\\bfilename=\"([^\"]*)\""));
                QString text = QString::fromUtf8(l);
                auto nm = nameRe.match(text);
                if (nm.hasMatch()) {
                    name = nm.captured(1).toUtf8();
                }
                auto fm = fileRe.match(text);
                if (fm.hasMatch()) {
                    part.fileName = fm.captured(1);
                }
            } else if (lower.startsWith("content-type:")) {
                // 13 is the length of "content-type:".
                part.contentType = l.mid(13).trimmed();
            }
        }
        if (name == field) {
            part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
            return part;
        }
        // Adding 2 skips the CRLF, so pos lands on the next "--boundary" again.
        pos = next + 2;
    }
    return std::nullopt;
}

// Writes through QSaveFile, so a failed write or commit leaves no partial file under the final
// name. Any failure throws rather than returning a path.
QString Files::store(const QString& kind, const QString& ext, const QByteArray& data) {
    if (!safeKind(kind)) {
        throw std::runtime_error("bad file kind");
    }
    QDir dir(m_root);
    dir.mkpath(kind);
    QString name = crypto::randomHex(32) + (ext.isEmpty() ? QString() : "." + ext);
    QSaveFile f(dir.filePath(kind + "/" + name));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        throw std::runtime_error("cannot store the upload");
    }
    return "file/preview/" + kind + "/" + name;
}

std::optional<QByteArray> Files::read(const QString& kind, const QString& name) const {
    if (!safeKind(kind) || !safeName(name)) {
        return std::nullopt;
    }
    QFile f(QDir(m_root).filePath(kind + "/" + name));
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return f.readAll();
}

// json and amr are mapped by hand before the MIME database is asked, and the database matches on
// the extension only. A name it cannot place is served as application/octet-stream.
QByteArray Files::mimeOf(const QString& name) {
    QString ext = extensionOf(name);
    if (ext == QLatin1String("json")) {
        return "application/json";
    }
    if (ext == QLatin1String("amr")) {
        return "audio/amr";
    }
    QMimeType t = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return t.isValid() ? t.name().toUtf8() : QByteArray("application/octet-stream");
}

} // namespace zel::server
