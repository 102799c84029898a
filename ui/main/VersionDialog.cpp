/*
 * Builds the version notice: a layer covering its parent that dims it and holds a fixed-width card
 * with a title row, a close button and, when version information is present, a scrollable
 * VersionCheckView. VersionCheckView stacks one selectable label per text and keeps each text, in
 * the same order, in m_texts. The close button, Esc and a press outside the card all go through
 * cancel(), which only runs the caller's callback, so closing the dialog is left to that callback.
 * resizeEvent places the card each time the layer's size changes.
 */
#include "ui/main/VersionDialog.h"

#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ScaleEffect.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zel {

namespace {

constexpr int kWidth = 520;

// Plain text format shows any markup-like characters in the notes literally. Word wrap lets long
// lines fit the card's fixed width, and the text can be selected with the mouse for copying.
QLabel* textLabel(const QString& text, int px, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(px, weight));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The order of this list is the order the hints appear under the second heading of the body.
QStringList VersionCheckView::updateHints() {
    return {
            QStringLiteral("1. Windows系统中的某些浏览器: Ctrl + F5刷新。如Chrome谷 "
                           "歌、Opera欧鹏、FireFox火狐浏览器等。"),
            QStringLiteral("2. MacOS系统的Safari浏览器: Command + Option + R刷新。"),
            QStringLiteral("3. MacOS系统中的某些浏览器: Command + Shift + "
                           "R刷新。如Chrome谷歌、Opera欧鹏、 FireFox火狐浏览器等 。"),
            QStringLiteral("4.浏览器打开\"设置\" -> \"清理浏览数据\" ->勾选\"缓存的图片和\n"
                           "文件”(其他不勾选) -> \"清理\" ->刷新页面。"),
            QStringLiteral("5.若上述方法都不行，请直接清理浏览器的数据或缓存。"),
    };
}

VersionCheckView::VersionCheckView(const QString& compareLine, const VersionInfo& info,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("zel-version-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Each label is also appended to m_texts, so texts() matches the body from top to bottom. The
    // label is returned so the caller can set a property on it.
    auto add = [&](const QString& text, int px, int weight) {
        QLabel* label = textLabel(text, px, weight, this);
        column->addWidget(label);
        m_texts.append(text);
        return label;
    };
    add(compareLine, 14, QFont::Medium);
    add(QStringLiteral("更新内容："), 14, QFont::DemiBold);
    // Only the release notes and the hints get zelRole set to secondary. The compare line and the
    // two headings get no role.
    add(info.updateDesc, 14, QFont::Normal)->setProperty("zelRole", QStringLiteral("secondary"));
    column->addSpacing(4);
    add(QStringLiteral("更新方法："), 14, QFont::DemiBold);
    for (const QString& hint : updateHints()) {
        add(hint, 13, QFont::Normal)->setProperty("zelRole", QStringLiteral("secondary"));
    }
}

VersionDialog::VersionDialog(const QString& compareLine, const std::optional<VersionInfo>& info,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , m_onCancel(std::move(onCancel))
    , m_card(new QWidget(this)) {
    setObjectName(QStringLiteral("zel-version-dialog"));
    // Strong focus lets the setFocus call below succeed, so Esc arrives at keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_card->setObjectName(QStringLiteral("zel-version-card"));
    // A plain QWidget paints its stylesheet background and rounded corners only when this
    // attribute is set.
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(
            QStringLiteral("#zel-version-card { background: %1; border-radius: 10px; }")
                    .arg(Theme::instance().palette().surface.name()));
    m_card->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 18, 16, 24);
    column->setSpacing(14);
    auto* header = new QHBoxLayout();
    auto* titleLabel = new QLabel(QString::fromUtf8(title), m_card);
    titleLabel->setObjectName(QStringLiteral("zel-version-title"));
    titleLabel->setFont(Theme::font(16, QFont::DemiBold));
    header->addWidget(titleLabel, 1);
    auto* close = new IconButton(QStringLiteral("close"), 32, 16, m_card);
    close->setObjectName(QStringLiteral("zel-version-close"));
    connect(close, &QAbstractButton::clicked, this, &VersionDialog::cancel);
    header->addWidget(close);
    column->addLayout(header);
    // Without information the card holds only the header row, and body() stays null.
    if (info) {
        m_body = new VersionCheckView(compareLine, *info, m_card);
        auto* scroll = new QScrollArea(m_card);
        scroll->setWidget(m_body);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The area grows with the body up to 460 pixels and scrolls past that. For example, a body
        // hinting 300 pixels gets a 300-pixel area, while one hinting 700 gets 460 with scrolling.
        scroll->setMaximumHeight(460);
        scroll->setMinimumHeight(qMin(460, m_body->sizeHint().height()));
        scroll->setContentsMargins(0, 0, 8, 0);
        column->addWidget(scroll);
    }
    // The card takes its final size before it is placed, because resizeEvent centres it using that
    // size.
    m_card->adjustSize();
    // parent is dereferenced, so it must not be null. Covering its whole rect lets the mask and
    // outside-click handling span all of it.
    setGeometry(parent->rect());
    show();
    raise();
    setFocus();
    ScaleEffect::scaleIn(m_card, Motion::current().scaleIn, 0.85);
}

void VersionDialog::cancel() {
    if (m_onCancel) {
        // Calling a copy keeps the callable alive for the whole call, even if it replaces
        // m_onCancel or destroys this dialog.
        const auto onCancel = m_onCancel;
        onCancel();
    }
}

void VersionDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The card is centred horizontally and sits at one third of the free height, but never less
    // than 20 pixels from the top. For example, an 800-high layer with a 500-high card gives y =
    // 100; a 480-high layer gives -6, which is raised to 20.
    m_card->move((width() - m_card->width()) / 2, qMax(20, (height() - m_card->height()) / 3));
}

void VersionDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::instance().palette().mask);
}

void VersionDialog::mousePressEvent(QMouseEvent* event) {
    // The press is accepted in every case, so it never reaches the widgets under the layer.
    event->accept();
    if (!m_card->geometry().contains(event->position().toPoint())) {
        cancel();
    }
}

void VersionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Every key other than Esc goes to the base handler.
    QWidget::keyPressEvent(event);
}

} // namespace zel
