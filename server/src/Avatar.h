#pragma once

#include <QByteArray>
#include <QString>

namespace zel::server {

// Default avatars: the first letters of a name on a colour picked from the id.
class Avatar {
public:
    static QByteArray render(const QString& name, const QString& id, int size = 200);
};

} // namespace zel::server
