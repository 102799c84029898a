#pragma once

#include "app/services/TypingManager.h"
#include "sdk/ListenerList.h"
#include "ui/chat/ConversationRowPainter.h"
#include "ui/widgets/ContextMenus.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace zel {

class ChatVM;

// The list of recent conversations: a painted, virtualized list (only the
// rows in view are laid out and painted) over the chat page's view model.
// It redraws when any channel's information or typing state changes, loads
// avatars through the shared picture cache without ever waiting for them,
// and opens the conversation context menu on a right click; scrolling
// closes that menu.
class ConversationList : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ConversationList(ChatVM& vm, QWidget* parent = nullptr);
    ~ConversationList() override;

    // The view model's list changed: new scroll range, repaint.
    void reload();

    int rowCount() const;
    // Row at a point of the viewport, -1 for none.
    int rowAt(const QPoint& viewportPos) const;
    // The row's rectangle in viewport coordinates.
    QRect rowRect(int index) const;
    // First and last row in view (-1, -1 when the list is empty).
    std::pair<int, int> visibleRows() const;
    void scrollToRow(int index);

    // What the row shows now, laid out for the current width.
    QList<RowPiece> rowPieces(int index) const;
    // Texts of a row's pieces of one kind.
    QStringList rowTexts(int index, RowPiece::Kind kind) const;

    ContextMenus* contextMenus() const { return m_menu; }
    // Opens the context menu of a row at a viewport point.
    void openContextMenu(int index, const QPoint& viewportPos);

    // Rows painted by the last paint (only those in view).
    int lastPaintedRows() const { return m_lastPaintedRows; }
    bool typingAnimationRunning() const { return m_typingTimer.isActive(); }

    // Frame interval of the typing dots, and the refresh of the "minutes
    // since offline" marks.
    void setTypingFrameInterval(int ms) { m_typingTimer.setInterval(ms); }
    void setOnlineRefreshInterval(int ms) { m_onlineTimer.setInterval(ms); }

    // The current time of the rows (tests pin it); the clock when unset.
    void setNow(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }

signals:
    void rowClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateScrollRange();
    void updateTypingRows();
    QPixmap avatar(const QString& url, int size);
    qint64 nowMs() const;

    ChatVM& m_vm;
    QPointer<ContextMenus> m_menu;
    ListenerToken m_channelInfoToken = 0;
    TypingManager::Token m_typingToken = 0;
    QTimer m_typingTimer;
    QTimer m_onlineTimer;
    QElapsedTimer m_clock;
    QList<QRect> m_typingDots; // viewport coordinates, from the last paint
    bool m_onlineShown = false;
    int m_lastPaintedRows = 0;
    int m_pressedRow = -1;
    QCache<QString, QPixmap> m_avatars;
    QSet<QString> m_requested;
    std::function<qint64()> m_now;
};

} // namespace zel
