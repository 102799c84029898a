#pragma once

#include "app/vm/ChatVM.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>

class QPainter;

namespace zel {

struct ThemePalette;

// One piece of a laid-out conversation row: what painting draws, and what
// tests read to see what the user sees.
struct RowPiece {
    enum class Kind {
        Background,
        Avatar,     // text: the address
        Online,     // text: the tip, empty for a plain dot
        Title,      // the display name
        Identity,   // text: the identity icon's asset address
        MutedBell,  //
        Time,       //
        TypingDots, //
        Typing,     // the text after the dots
        Label,      // "[草稿]" and reminder labels (red)
        Content,    // the last content
        Badge,      // text: the count as shown
    };
    Kind kind = Kind::Background;
    QRect rect; // row coordinates
    QString text;
    QColor color;
};

// Lays out and paints the rows of the conversation list. A row is 84 px
// high: the avatar in a 70 px column, the name, marks and time on the first
// line, typing or labels and the last content with the unread count on the
// second.
class ConversationRowPainter {
public:
    static constexpr int kRowHeight = 84;
    static constexpr int kAvatarColumn = 70;
    static constexpr int kAvatarSize = 48;

    // Pieces of a row of the given width, in painting order.
    static QList<RowPiece> layout(const ConversationRow& row, int width,
                                  const ThemePalette& palette, bool dark);

    // A rounded avatar picture for an address, or a null pixmap while it is
    // not loaded (a placeholder is drawn then).
    using AvatarSource = std::function<QPixmap(const QString& url, int size)>;

    // Paints the pieces with the row's top left corner at origin. phaseMs
    // drives the typing dots.
    static void paint(QPainter& painter, const QList<RowPiece>& pieces, const QPoint& origin,
                      const AvatarSource& avatars, qint64 phaseMs, const QString& placeholder);

    // The rectangle of the typing dots in a row (empty when none).
    static QRect typingDotsRect(const QList<RowPiece>& pieces);
    // Where the typing dots go in any row (row coordinates).
    static QRect typingDotsArea();

    static QFont titleFont();
    static QFont timeFont();
    static QFont lineFont();
    static QFont badgeFont();
};

} // namespace zel
