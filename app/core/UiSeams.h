#pragma once

#include <QString>
#include <functional>

namespace zel {

// What the application core asks of the interface. The interface implements
// these; tests use recording fakes. A missing seam does nothing.

// A desktop notification.
struct DesktopNotification {
    QString title;
    QString body;
    QString icon; // avatar URL
    QString lang = QStringLiteral("zh-CN");
    // A new notification with the same tag replaces the one on screen.
    QString tag = QStringLiteral("tag");
    // It closes itself this long after it is shown (logged "通知关闭").
    int closeAfterMs = 5000;
    // Clicking closes it, brings the window to the front, then runs this.
    std::function<void()> onClick;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // The platform offers notifications and the user has not refused them.
    virtual bool available() const = 0;
    virtual void show(const DesktopNotification& notification) = 0;
};

// The new-message tone.
class TonePlayer {
public:
    virtual ~TonePlayer() = default;
    virtual void play() = 0;
};

// Short messages over the window.
class Toaster {
public:
    virtual ~Toaster() = default;
    virtual void error(const QString& text) = 0;
    virtual void success(const QString& text) = 0;
    virtual void warning(const QString& text) = 0;
    virtual void info(const QString& text) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// Opens an address in the system browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString& url) = 0;
};

struct UiSeams {
    Notifier* notifier = nullptr;
    TonePlayer* tonePlayer = nullptr;
    Toaster* toaster = nullptr;
    Clipboard* clipboard = nullptr;
    UrlOpener* urlOpener = nullptr;
};

} // namespace zel
