#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace zel {

class ZelButton;

// The 50-pixel header bar of views pushed on the main panes: a back arrow
// (unless hidden), the centred title and, when asked, "完成" with its own
// loading and disabled states, plus an optional extra view beside it.
class VekViewQueueHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 50;

    struct Options {
        QString title;
        bool hideBack = false;
        std::function<void()> onBack;
        bool showFinishButton = false;
        std::function<void()> onFinish;
        QWidget* extra = nullptr; // owned by the header
        // Called with the header the first time it is shown, so the owner can
        // drive the finish button.
        std::function<void(VekViewQueueHeader&)> onContext;
    };

    explicit VekViewQueueHeader(Options options, QWidget* parent = nullptr);

    void loading(bool on);
    void disable(bool on);
    void setTitle(const QString& title);

    QString title() const { return m_options.title; }
    QLabel* titleLabel() const { return m_titleLabel; }
    ZelButton* finishButton() const { return m_finish; }
    QWidget* backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    Options m_options;
    bool m_handedOver = false;
    QWidget* m_back = nullptr;
    QLabel* m_titleLabel;
    ZelButton* m_finish = nullptr;
};

} // namespace zel
