/*
 * Builds the queue header bar from Options in the constructor: an optional back chevron, an elided
 * centred title, an optional finish button and an optional extra widget. place() positions every
 * child by hand and runs on each resize and title change. The callbacks in Options are run from
 * copies. onContext fires on the first show only.
 */
#include "ui/nav/VekViewQueueHeader.h"

#include "ui/theme/Theme.h"
#include "ui/widgets/ZelButton.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zel {

namespace {

// The back arrow: a 10 x 15 chevron in the theme's text colour.
class BackArrow : public QAbstractButton {
public:
    explicit BackArrow(QWidget* parent)
        : QAbstractButton(parent) {
        // A 36 x 36 hit area without keyboard focus.
        setObjectName(QStringLiteral("zel-header-back"));
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = Theme::instance().palette().text;
        p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Centres the 10 x 15 box. In the 36 x 36 button it starts at (13, 10.5). The points are
        // inset 1 to 2 px so the 2 px round-capped pen stays inside the box.
        const QRectF box((width() - 10) / 2.0, (height() - 15) / 2.0, 10, 15);
        QPainterPath path;
        path.moveTo(box.right() - 1, box.top() + 1);
        path.lineTo(box.left() + 2, box.center().y());
        path.lineTo(box.right() - 1, box.bottom() - 1);
        p.drawPath(path);
    }
};

} // namespace

VekViewQueueHeader::VekViewQueueHeader(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("zel-viewqueue-header"));
    setFixedHeight(kHeight);
    if (!m_options.hideBack) {
        auto* back = new BackArrow(this);
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (m_options.onBack) {
                // Runs from a copy, so the callable outlives the header should the call delete it.
                const auto onBack = m_options.onBack;
                onBack();
            }
        });
        m_back = back;
    }
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("zel-viewqueue-title"));
    m_titleLabel->setFont(Theme::font(17, QFont::Medium));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // The label must exist first, because setTitle reads its font. place() copes with the finish
    // button and extra widget not existing yet.
    setTitle(m_options.title);
    if (m_options.showFinishButton) {
        m_finish = new ZelButton(QStringLiteral("完成"), ZelButton::Kind::Primary, this);
        m_finish->setObjectName(QStringLiteral("zel-viewqueue-finish"));
        m_finish->setFixedSize(64, 32);
        m_finish->setFont(Theme::font(14));
        connect(m_finish, &QPushButton::clicked, this, [this] {
            if (m_options.onFinish) {
                const auto onFinish = m_options.onFinish;
                onFinish();
            }
        });
    }
    if (m_options.extra) {
        // Reparented so the header owns it and deletes it.
        m_options.extra->setParent(this);
    }
    place();
}

void VekViewQueueHeader::setTitle(const QString& title) {
    m_options.title = title;
    // At most 200 pixels, cut with an ellipsis.
    const QFontMetrics fm(m_titleLabel->font());
    m_titleLabel->setText(fm.elidedText(title, Qt::ElideRight, 200));
    // The tooltip keeps the full title when the text is cut.
    m_titleLabel->setToolTip(title);
    place();
}

void VekViewQueueHeader::loading(bool on) {
    // Without a finish button, loading and disable do nothing.
    if (m_finish) {
        m_finish->setLoading(on);
    }
}

void VekViewQueueHeader::disable(bool on) {
    if (m_finish) {
        // Inverted: disable(true) turns the button off.
        m_finish->setEnabled(!on);
    }
}

void VekViewQueueHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set before the call, so the handover happens once even if the header is hidden and shown
    // again.
    if (!m_handedOver) {
        m_handedOver = true;
        if (m_options.onContext) {
            m_options.onContext(*this);
        }
    }
}

void VekViewQueueHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void VekViewQueueHeader::place() {
    const int h = height();
    if (m_back) {
        // The back arrow sits 8 px from the left, centred vertically.
        m_back->move(8, (h - m_back->height()) / 2);
    }
    // The title is centred on the full width, not between the back arrow and the buttons.
    const int titleWidth = qMin(200, m_titleLabel->sizeHint().width());
    m_titleLabel->setGeometry((width() - titleWidth) / 2, 0, titleWidth, h);
    // Walks leftwards from a 16 px margin. At width 450 the 64 px finish button sits at x = 370,
    // and the extra widget then ends at x = 362.
    int right = width() - 16;
    if (m_finish) {
        right -= m_finish->width();
        m_finish->move(right, (h - m_finish->height()) / 2);
        right -= 8;
    }
    if (m_options.extra) {
        // The extra widget is capped at 200 px wide and at the bar's height.
        const QSize s = m_options.extra->sizeHint().boundedTo(QSize(200, h));
        right -= s.width();
        m_options.extra->setGeometry(right, (h - s.height()) / 2, s.width(), s.height());
    }
}

void VekViewQueueHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemePalette& pal = Theme::instance().palette();
    p.fillRect(rect(), pal.background);
    p.setPen(pal.divider);
    // A one-pixel divider on the bottom row.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace zel
