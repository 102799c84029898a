/*
 * A virtualised scroll area that paints one fixed-height row per conversation of the ChatVM. The
 * scroll range is the row count times the row height, and each paint lays out and draws only the
 * rows crossing the dirty area, through ConversationRowPainter. The view model gets a getter and a
 * setter for the scroll offset. Channel information and typing changes both trigger repaints. One
 * timer repaints just the typing dots while any are visible, and another repaints while an online
 * tip is shown. Avatars come from a per-widget pixmap cache filled from ImageLoader, and a left
 * press and release on the same row count as a click.
 */
#include "ui/chat/ConversationList.h"

#include "app/core/ZelApp.h"
#include "app/vm/ChatVM.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ContextMenus.h"
#include "ui/widgets/ImageLoader.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace zel {

namespace {

constexpr int kRow = ConversationRowPainter::kRowHeight;

QPixmap roundedAvatar(const QImage& image, int size, qreal dpr) {
    // Works in device pixels and tags the result with dpr so it draws at size logical pixels. For
    // example, size 48 at dpr 2 gives a 96 px pixmap with a 20 px corner radius. The image is
    // scaled to cover the square and cropped around its centre.
    const int px = qRound(size * dpr);
    const QImage scaled =
            image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        const qreal radius = 10 * dpr;
        clip.addRoundedRect(QRectF(0, 0, px, px), radius, radius);
        p.setClipPath(clip);
        p.drawImage(QPointF((px - scaled.width()) / 2.0, (px - scaled.height()) / 2.0), scaled);
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace

ConversationList::ConversationList(ChatVM& vm, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_vm(vm)
    , m_avatars(2000) {
    setObjectName(QString::fromLatin1(ChatVM::conversationListID));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills every pixel of its area itself, with the rows and the fill below the last
    // row, so Qt does not need to clear the background first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A wheel notch or arrow key scrolls a third of a row.
    verticalScrollBar()->setSingleStep(kRow / 3);
    m_clock.start();

    m_menu = new ContextMenus(this);

    // The view model reads and restores the scroll position through these functions. The
    // destructor clears them before the widget goes away.
    m_vm.setListGeometry({[this]() -> std::optional<int> { return verticalScrollBar()->value(); },
                          [this](int y) { verticalScrollBar()->setValue(y); }});

    ZelApp& app = m_vm.app();
    m_channelInfoToken = app.sdk().channelManager().addListener(
            [this](const ChannelInfoPtr&) { viewport()->update(); });
    m_typingToken = app.typingManager().addTypingListener([this](const Channel&, bool) {
        viewport()->update();
        // A typing change can add or remove visible rows with dots, which starts or stops the dots
        // timer.
        updateTypingRows();
    });

    // Each 90 ms frame repaints only the rectangles of the visible dots, not whole rows.
    m_typingTimer.setInterval(90);
    connect(&m_typingTimer, &QTimer::timeout, this, [this] {
        for (const QRect& r : std::as_const(m_typingDots)) {
            viewport()->update(r);
        }
    });
    m_onlineTimer.setInterval(30000);
    connect(&m_onlineTimer, &QTimer::timeout, this, [this] {
        // Repaints only when the last paint showed an online tip, since that text depends on the
        // current time.
        if (m_onlineShown) {
            viewport()->update();
        }
    });
    m_onlineTimer.start();
    connect(&Theme::instance(), &Theme::changed, this, [this] { viewport()->update(); });
    updateScrollRange();
}

ConversationList::~ConversationList() {
    m_vm.setListGeometry({});
    ZelApp& app = m_vm.app();
    app.sdk().channelManager().removeListener(m_channelInfoToken);
    app.typingManager().removeTypingListener(m_typingToken);
    delete m_menu.data();
}

qint64 ConversationList::nowMs() const {
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

void ConversationList::reload() {
    updateScrollRange();
    updateTypingRows();
    viewport()->update();
}

int ConversationList::rowCount() const {
    return int(m_vm.conversations().size());
}

void ConversationList::updateScrollRange() {
    const int content = rowCount() * kRow;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range runs from 0 to the content height minus the viewport height. It is 0 when every
    // row fits, which leaves nothing to scroll.
    bar->setRange(0, qMax(0, content - viewport()->height()));
}

int ConversationList::rowAt(const QPoint& pos) const {
    if (pos.y() < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) {
        return -1;
    }
    // The content y is the viewport y plus the scroll offset, divided by the row height. Points
    // below the last row give -1.
    const int index = (pos.y() + verticalScrollBar()->value()) / kRow;
    return index < rowCount() ? index : -1;
}

QRect ConversationList::rowRect(int index) const {
    return QRect(0, index * kRow - verticalScrollBar()->value(), viewport()->width(), kRow);
}

std::pair<int, int> ConversationList::visibleRows() const {
    const int count = rowCount();
    if (count == 0 || viewport()->height() <= 0) {
        return {-1, -1};
    }
    const int y = verticalScrollBar()->value();
    // Both ends are clamped to count - 1, so a viewport taller than the content still ends at the
    // last row.
    const int first = qMin(count - 1, y / kRow);
    const int last = qMin(count - 1, (y + viewport()->height() - 1) / kRow);
    return {first, last};
}

void ConversationList::scrollToRow(int index) {
    verticalScrollBar()->setValue(index * kRow);
}

QList<RowPiece> ConversationList::rowPieces(int index) const {
    const auto& list = m_vm.conversations();
    if (index < 0 || index >= list.size()) {
        return {};
    }
    const ConversationWrapPtr wrap = list.at(index);
    // Laid out with the current time, palette and theme, exactly as paintEvent would lay it out.
    const ConversationRow row = m_vm.row(*wrap, nowMs());
    return ConversationRowPainter::layout(row, viewport()->width(), Theme::instance().palette(),
                                          Theme::instance().isDark());
}

QStringList ConversationList::rowTexts(int index, RowPiece::Kind kind) const {
    QStringList texts;
    for (const RowPiece& piece : rowPieces(index)) {
        if (piece.kind == kind) {
            texts << piece.text;
        }
    }
    return texts;
}

void ConversationList::updateTypingRows() {
    // The rectangles are in viewport coordinates, so they are rebuilt from the rows now in view
    // after every reload, resize or scroll.
    m_typingDots.clear();
    const auto [first, last] = visibleRows();
    if (first >= 0) {
        const TypingManager& typing = m_vm.app().typingManager();
        const auto& list = m_vm.conversations();
        const QRect dots = ConversationRowPainter::typingDotsArea();
        for (int i = first; i <= last; ++i) {
            if (typing.hasTyping(list.at(i)->channel())) {
                m_typingDots.append(dots.translated(rowRect(i).topLeft()));
            }
        }
    }
    // The dots move only while one of them is in view.
    if (m_typingDots.isEmpty()) {
        m_typingTimer.stop();
    } else if (!m_typingTimer.isActive()) {
        m_typingTimer.start();
    }
}

QPixmap ConversationList::avatar(const QString& url, int size) {
    if (url.isEmpty()) {
        return {};
    }
    const qreal dpr = viewport()->devicePixelRatioF();
    // The pixmap is baked for one size and one ratio, so both are part of the key, for example
    // "url|48|2".
    const QString key = url + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(dpr);
    if (const QPixmap* hit = m_avatars.object(key)) {
        return *hit;
    }
    const QImage image = ImageLoader::instance().cached(url);
    if (!image.isNull()) {
        auto* pm = new QPixmap(roundedAvatar(image, size, dpr));
        // QCache takes ownership of pm and may delete it during insert, so the value to return is
        // copied first.
        const QPixmap copy = *pm;
        m_avatars.insert(key, pm);
        return copy;
    }
    // Each url is requested at most once for the widget's life. Once the image arrives, the
    // repaint finds it in ImageLoader's cache and builds the pixmap.
    if (!m_requested.contains(url)) {
        m_requested.insert(url);
        // Loaded from the event loop, never while painting.
        QTimer::singleShot(0, this, [this, url] {
            ImageLoader::instance().load(url, this, [this](const QImage& loaded) {
                if (!loaded.isNull()) {
                    viewport()->update();
                }
            });
        });
    }
    return {};
}

void ConversationList::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const ThemePalette& pal = Theme::instance().palette();
    const bool dark = Theme::instance().isDark();
    const QRect area = event->rect();
    const int scroll = verticalScrollBar()->value();
    const int width = viewport()->width();

    // The rows in the area, taken before painting: drawing a row may ask for
    // channel information, whose arrival can reorder the list.
    const auto& list = m_vm.conversations();
    const int count = int(list.size());
    // The row bounds come from the dirty area, not the whole viewport, so a dots-only update lays
    // out just the rows it touches. For example, a scroll of 100 and an area top of 0 start at row
    // 100 / kRow.
    const int first = qMax(0, (area.top() + scroll) / kRow);
    const int last = qMin(count - 1, (area.bottom() + scroll) / kRow);
    QList<std::pair<int, ConversationWrapPtr>> rows;
    for (int i = first; i <= last; ++i) {
        rows.append({i, list.at(i)});
    }

    const qint64 now = nowMs();
    const qint64 phase = m_clock.elapsed();
    const auto avatars = [this](const QString& url, int size) { return avatar(url, size); };
    bool online = false;
    for (const auto& [index, wrap] : rows) {
        const ConversationRow row = m_vm.row(*wrap, now);
        // True if any painted row shows an online tip.
        online = online || (row.showOnline && !row.onlineTip.isEmpty());
        const QList<RowPiece> pieces = ConversationRowPainter::layout(row, width, pal, dark);
        ConversationRowPainter::paint(p, pieces, QPoint(0, index * kRow - scroll), avatars, phase,
                                      row.displayName);
    }
    m_lastPaintedRows = int(rows.size());
    // A paint that touched no rows, such as one below the content, keeps the previous flag.
    if (!rows.isEmpty()) {
        m_onlineShown = online;
    }
    // The content ends at count * kRow - scroll in viewport coordinates. The opaque viewport needs
    // the space below it filled here.
    const int contentBottom = count * kRow - scroll;
    if (contentBottom < area.bottom() + 1) {
        p.fillRect(QRect(0, qMax(area.top(), contentBottom), width, area.bottom() + 1),
                   dark ? QColor(33, 33, 33) : pal.background);
    }
}

void ConversationList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    updateTypingRows();
}

void ConversationList::scrollContentsBy(int, int) {
    // The menu is placed in viewport coordinates, so after a scroll it would sit beside a
    // different row.
    if (m_menu && m_menu->isShow()) {
        m_menu->hideMenu();
    }
    updateTypingRows();
    viewport()->update();
}

void ConversationList::mousePressEvent(QMouseEvent* event) {
    // Only a left press is remembered; any other button resets it. A release therefore completes a
    // click only on the row where the left press began.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    QAbstractScrollArea::mousePressEvent(event);
}

void ConversationList::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int row = rowAt(event->position().toPoint());
    const int pressed = std::exchange(m_pressedRow, -1);
    if (row < 0 || row != pressed) {
        return;
    }
    // rowClicked is emitted first, then the view model handles the click with the wrap read before
    // either.
    const ConversationWrapPtr wrap = m_vm.conversations().at(row);
    emit rowClicked(row);
    m_vm.onConversationClick(wrap);
}

void ConversationList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos());
    if (row < 0) {
        return;
    }
    event->accept();
    openContextMenu(row, event->pos());
}

void ConversationList::openContextMenu(int index, const QPoint& viewportPos) {
    if (!m_menu || index < 0 || index >= rowCount()) {
        return;
    }
    QList<ContextMenusData> items;
    // The view model builds the items for the chosen conversation. Their titles and actions are
    // moved into ContextMenus entries unchanged.
    for (ConversationMenuItem& item : m_vm.conversationMenus(m_vm.conversations().at(index))) {
        items.append({std::move(item.title), std::move(item.onClick)});
    }
    m_menu->setMenus(std::move(items));
    m_menu->showAt(viewport(), viewportPos);
}

} // namespace zel
