#pragma once

#include "app/core/UiSeams.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace zel {

enum class ToastKind { Error, Success, Warning, Info };

// Short messages floating at the top centre of a widget (the window's
// content), and notices at its top right that stay until closed. Toasts pass
// clicks through; several stack downwards.
class ToastHost : public QObject, public Toaster {
    Q_OBJECT

public:
    explicit ToastHost(QWidget* host);
    ~ToastHost() override;

    void show(ToastKind kind, const QString& text);

    // Toaster
    void error(const QString& text) override { show(ToastKind::Error, text); }
    void success(const QString& text) override { show(ToastKind::Success, text); }
    void warning(const QString& text) override { show(ToastKind::Warning, text); }
    void info(const QString& text) override { show(ToastKind::Info, text); }

    struct NoticeButton {
        QString text;
        bool primary = false;
        std::function<void()> onClick; // the notice closes first
    };
    // A notice with a title, a body and buttons; returns the notice widget.
    QWidget* notice(ToastKind kind, const QString& title, const QString& body,
                    const QList<NoticeButton>& buttons);
    void closeNotice(QWidget* notice);

    struct Shown {
        ToastKind kind;
        QString text;
    };
    // Toasts on screen, oldest first.
    QList<Shown> toasts() const;
    QList<QWidget*> notices() const;
    void clear();

    // "error", "success", "warning", "info".
    static QString kindName(ToastKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layout();
    void dismiss(QWidget* toast);

    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_toasts;
    QList<QPointer<QWidget>> m_notices;
};

} // namespace zel
