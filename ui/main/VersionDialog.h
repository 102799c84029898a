#pragma once

#include "app/vm/MainVM.h"

#include <QStringList>
#include <QWidget>
#include <functional>

namespace zel {

// The body of the version dialog: both versions, the release notes with
// their line breaks, and the update hints.
class VersionCheckView : public QWidget {
    Q_OBJECT

public:
    VersionCheckView(const QString& compareLine, const VersionInfo& info,
                     QWidget* parent = nullptr);

    // The hints under "更新方法：".
    static QStringList updateHints();
    // Every text of the body, top to bottom.
    QStringList texts() const { return m_texts; }

private:
    QStringList m_texts;
};

// "检测到新版本信息": a modal dialog without buttons that closes on cancel (its
// cross, Esc or a click beside it).
class VersionDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr auto title = "检测到新版本信息";

    // Covers parent; the body is shown only when there is version information.
    VersionDialog(const QString& compareLine, const std::optional<VersionInfo>& info,
                  std::function<void()> onCancel, QWidget* parent);

    QWidget* card() const { return m_card; }
    VersionCheckView* body() const { return m_body; }
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> m_onCancel;
    QWidget* m_card;
    VersionCheckView* m_body = nullptr;
};

} // namespace zel
