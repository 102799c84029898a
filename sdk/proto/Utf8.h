#pragma once

#include <QByteArrayView>

namespace zel {

// Strict UTF-8 check (no overlong forms, no surrogates, no truncated tail).
bool isValidUtf8(QByteArrayView bytes);

} // namespace zel
