#pragma once

#include "ui/nav/RouteContextConfig.h"

#include <QList>
#include <QWidget>
#include <any>
#include <functional>

class QLabel;

namespace zel {

class IconButton;
class VekViewQueue;
class ZelButton;

// A panel for multi-step pages (channel settings, user information): a
// 56-pixel header and a view queue of its own. The header shows a close cross
// (onClose) at the root and a back arrow while a view is pushed, the page
// title or the top view's title, and "完成" when the top view asks for it.
// The finish button's loading and disabled states belong to the page.
class RoutePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 56;

    using Render = std::function<QWidget*(RoutePage&)>;

    RoutePage(QString title, std::function<void()> onClose, const Render& render,
              QWidget* parent = nullptr);

    void push(QWidget* view, RouteContextConfig config = {});
    void pop();
    void popToRoot();

    int pushViewCount() const { return m_pushViewCount; }
    const QList<RouteContextConfig>& routeConfigs() const { return m_routeConfigs; }

    const std::any& routeData() const { return m_routeData; }
    void setRouteData(std::any data) { m_routeData = std::move(data); }

    // State of the single finish button.
    void loading(bool on);
    void disable(bool on);
    bool finishButtonLoading() const { return m_finishButtonLoading; }
    bool finishButtonDisable() const { return m_finishButtonDisable; }

    // What the header shows (tests, accessibility).
    QString headerTitle() const;
    bool finishButtonVisible() const;
    bool backButtonShown() const { return m_pushViewCount > 0; }
    VekViewQueue& queue() const { return *m_queue; }
    ZelButton* finishButton() const { return m_finish; }
    IconButton* leadingButton() const { return m_leading; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHeader(bool slide);

    QString m_title;
    std::function<void()> m_onClose;
    int m_pushViewCount = 0;
    QList<RouteContextConfig> m_routeConfigs;
    bool m_finishButtonDisable = false;
    bool m_finishButtonLoading = false;
    std::any m_routeData;

    QWidget* m_header;
    IconButton* m_leading;
    QLabel* m_titleLabel;
    ZelButton* m_finish;
    VekViewQueue* m_queue;
};

} // namespace zel
