#pragma once

#include <QByteArray>
#include <QString>

namespace zel::server::crypto {

QByteArray randomBytes(int n);
// n random characters from 0-9a-f.
QString randomHex(int n);
// n random characters from an alphabet without look-alikes, for codes people see.
QString randomCode(int n);
QString sha256Hex(const QByteArray& data);
QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iterations);
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

} // namespace zel::server::crypto
