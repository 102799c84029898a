#pragma once

// Key pairs and signatures made by the real minisign command-line tool.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zel::test {

class MinisignKeys {
public:
    // Generates a password-less key pair in a temporary folder.
    MinisignKeys() {
        m_ok = m_dir.isValid() && run({"-G", "-W", "-p", pubPath(), "-s", secPath()});
    }

    bool ok() const { return m_ok; }
    QString pubPath() const { return m_dir.filePath("key.pub"); }
    QString secPath() const { return m_dir.filePath("key.sec"); }

    // The public-key file text, and its Base64 form (as a build setting holds it).
    QByteArray publicKeyFile() const { return readFile(pubPath()); }
    QString publicKeyBase64() const { return QString::fromLatin1(publicKeyFile().toBase64()); }

    // Signs `data`; `legacy` selects the "Ed" algorithm (the file itself is
    // signed), otherwise minisign's default "ED" (its BLAKE2b-512 hash).
    // Returns the signature file text.
    QByteArray sign(const QByteArray& data, bool legacy,
                    const QString& trustedComment = "timestamp:1700000000\tfile:update.deb") {
        const QString file = m_dir.filePath(QStringLiteral("data%1").arg(++m_count));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return {};
        f.close();
        QStringList args{"-S", "-s",          secPath(), "-m", file, "-x", file + ".minisig",
                         "-t", trustedComment};
        if (legacy)
            args << "-l";
        if (!run(args))
            return {};
        return readFile(file + ".minisig");
    }

    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static bool run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("minisign", args);
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << "minisign could not be started (scripts/install-deps installs it)";
            return false;
        }
        p.closeWriteChannel();
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "minisign " << args.join(' ').toStdString() << ": "
                          << p.readAll().toStdString();
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    bool m_ok = false;
    int m_count = 0;
};

} // namespace zel::test
