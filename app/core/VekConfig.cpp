/*
 * Keeps the theme choice: setThemeMode records it, saves its integer under themeModeKey, then
 * calls the change callback if one was given.
 */
#include "app/core/VekConfig.h"

#include "app/core/StorageService.h"

namespace zel {

VekConfig::VekConfig(StorageService& storage, std::function<void()> themeChanged)
    : m_storage(storage)
    , m_themeChanged(std::move(themeChanged)) {}

void VekConfig::setThemeMode(ThemeMode mode) {
    m_themeMode = mode;
    m_storage.setItem(QString::fromLatin1(themeModeKey), QString::number(static_cast<int>(mode)));
    if (m_themeChanged) {
        m_themeChanged();
    }
}

} // namespace zel
