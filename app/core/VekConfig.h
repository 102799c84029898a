#pragma once

#include <QString>
#include <functional>

namespace zel {

class StorageService;

enum class ThemeMode : int { light = 0, dark = 1 };

// Local configuration of the client. Fields are public and writable; the
// theme goes through setThemeMode, which stores it and redraws everything.
class VekConfig {
public:
    VekConfig(StorageService& storage, std::function<void()> themeChanged);

    QString appName = QStringLiteral("Zel");
    QString appVersion = QStringLiteral("0.0.0");
    QString themeColor = QStringLiteral("#3370FF");
    QString secondColor = QStringLiteral("rgba(232, 234, 237)");
    int pageSize = 15;
    int pageSizeOfMessage = 30;
    QString fileHelperUID = QStringLiteral("fileHelper");
    QString systemUID = QStringLiteral("u_10000");

    ThemeMode themeMode() const { return m_themeMode; }
    // Stores "theme-mode" ("0" or "1") and notifies the application.
    void setThemeMode(ThemeMode mode);

    static constexpr auto themeModeKey = "theme-mode";

private:
    StorageService& m_storage;
    std::function<void()> m_themeChanged;
    ThemeMode m_themeMode = ThemeMode::light;
};

} // namespace zel
