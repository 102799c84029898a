/*
 * Turns one ConversationRow into a list of positioned RowPiece items with layout, and draws such a
 * list at an offset with paint. The list widget, its hit tests and its text queries therefore
 * share one geometry. Layout works in row-local coordinates. The first line holds the title,
 * identity icon, muted bell and right-aligned time. The second line holds either typing dots and
 * text, or red labels then content, with an unread badge at the right. Paint draws the pieces in
 * list order, background first, and gets avatar pixmaps through a caller callback, falling back to
 * a coloured initial. Fonts and their metrics are built once and shared by both.
 */
#include "ui/chat/ConversationRowPainter.h"

#include "assets/AssetStore.h"
#include "ui/chat/OnlineStatusBadge.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/Badge.h"

#include <QApplication>
#include <QCache>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace zel {

namespace {

constexpr int kPadLeft = 11; // avatar inside the 70 px column
constexpr int kPadRight = 16;
constexpr int kTextLeft = ConversationRowPainter::kAvatarColumn + 6;
constexpr int kAvatarTop = (ConversationRowPainter::kRowHeight - 48) / 2;
constexpr int kLine1Top = 17;
constexpr int kLine1Height = 24;
constexpr int kLine2Top = 45;
constexpr int kLine2Height = 22;
constexpr int kBell = 14;
constexpr int kDot = 4;
constexpr int kDotGap = 3;
constexpr int kBadgeHeight = 18;
constexpr int kAvatarRadius = 10;

// Built on first use and kept for the process. Each metrics object sits next to the font it
// measures, so layout never rebuilds them.
struct Fonts {
    QFont title = Theme::font(16, QFont::Medium);
    QFont time = Theme::font(12);
    QFont line = Theme::font(14);
    QFont badge = Theme::font(11, QFont::DemiBold);
    QFontMetrics titleMetrics{title};
    QFontMetrics timeMetrics{time};
    QFontMetrics lineMetrics{line};
    QFontMetrics badgeMetrics{badge};
};

const Fonts& fonts() {
    static const Fonts f;
    return f;
}

QColor placeholderColor(const QString& seed) {
    static const QColor colors[] = {QColor(0x5B, 0x8F, 0xF9), QColor(0x5A, 0xD8, 0xA6),
                                    QColor(0xF6, 0xBD, 0x16), QColor(0xE8, 0x68, 0x4A),
                                    QColor(0x6D, 0xC8, 0xEC), QColor(0x92, 0x70, 0xCA),
                                    QColor(0xFF, 0x9D, 0x4D), QColor(0x26, 0x9A, 0x99)};
    // Picks one of the eight colours by hashing the seed, so the same seed gets the same colour on
    // each paint.
    return colors[qHash(seed) % (sizeof(colors) / sizeof(colors[0]))];
}

// Identity icons by address, decoded once.
QPixmap identityPixmap(const QString& address, QSize size) {
    // Holds 32 entries. A missing resource caches a null pixmap too, so a failed lookup is not
    // repeated.
    static QCache<QString, QPixmap> cache(32);
    const QString key = address + QLatin1Char('|') + QString::number(size.width()) +
                        QLatin1Char('x') + QString::number(size.height());
    if (QPixmap* hit = cache.object(key)) {
        return *hit;
    }
    QPixmap pm;
    const QString path = AssetStore::resourcePath(address);
    if (!path.isEmpty()) {
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        // Scaled in device pixels at the application's ratio, then tagged with that ratio so it
        // draws at size logical pixels.
        pm = QPixmap(path).scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    cache.insert(key, new QPixmap(pm));
    return pm;
}

} // namespace

QFont ConversationRowPainter::titleFont() {
    return fonts().title;
}
QFont ConversationRowPainter::timeFont() {
    return fonts().time;
}
QFont ConversationRowPainter::lineFont() {
    return fonts().line;
}
QFont ConversationRowPainter::badgeFont() {
    return fonts().badge;
}

QList<RowPiece> ConversationRowPainter::layout(const ConversationRow& row, int width,
                                               const ThemePalette& palette, bool dark) {
    const Fonts& f = fonts();
    QList<RowPiece> pieces;
    pieces.reserve(12);
    using Kind = RowPiece::Kind;

    QColor ground = dark ? QColor(33, 33, 33) : QColor(Qt::white);
    // Later rules win: a selected row takes the selection colour even if it is also pinned to the
    // top.
    if (row.top) {
        ground = dark ? QColor(0x21, 0x28, 0x39) : QColor(235, 239, 246);
    }
    if (row.selected) {
        ground = dark ? QColor(0x46, 0x50, 0x66) : QColor(0xBC, 0xCE, 0xF9);
    }
    // On the selected row the texts turn black and half-transparent black;
    // the dark theme keeps light texts on its darker selection.
    const bool inverted = row.selected && !dark;
    const QColor titleColor = inverted ? QColor(Qt::black) : palette.text;
    QColor greyColor = palette.textSecondary;
    if (inverted) {
        greyColor = QColor(0, 0, 0, 128);
    } else if (row.selected) {
        greyColor = QColor(255, 255, 255, 166);
    }

    // The background covers the whole row and comes first, so every later piece draws over it.
    pieces.append({Kind::Background, QRect(0, 0, width, kRowHeight), {}, ground});
    const QRect avatar(kPadLeft, kAvatarTop, kAvatarSize, kAvatarSize);
    pieces.append({Kind::Avatar, avatar, row.avatar, {}});
    if (row.showOnline) {
        const std::optional<QString> tip =
                row.onlineTip.isEmpty() ? std::nullopt : std::optional<QString>(row.onlineTip);
        pieces.append(
                {Kind::Online, OnlineStatusBadge::rectFor(avatar, tip), row.onlineTip, ground});
    }

    const int right = width - kPadRight;
    // First line: name, identity icon, bell slot ... time at the right end.
    const int timeWidth = f.timeMetrics.horizontalAdvance(row.timeLabel);
    const QRect timeRect(right - timeWidth, kLine1Top, timeWidth, kLine1Height);
    if (!row.timeLabel.isEmpty()) {
        pieces.append({Kind::Time, timeRect, row.timeLabel, greyColor});
    }
    // The 4 px gap and 14 px bell slot are kept after the title whether or not the row is muted.
    // An identity icon adds its width plus 4. For example, with the time starting at x 300 and an
    // 18 px icon, reserved is 18 + 22 = 40, and the title gets 300 - 8 - kTextLeft - 40 px,
    // clamped at 0.
    int reserved = 4 + kBell;
    const bool identity = !row.identityIcon.isEmpty() && row.identitySize.isValid() &&
                          !row.identitySize.isEmpty();
    if (identity) {
        reserved += 4 + row.identitySize.width();
    }
    const int titleMax = qMax(0, timeRect.left() - 8 - kTextLeft - reserved);
    const QString title = f.titleMetrics.elidedText(row.displayName, Qt::ElideRight, titleMax);
    const int titleWidth = f.titleMetrics.horizontalAdvance(title);
    pieces.append({Kind::Title, QRect(kTextLeft, kLine1Top, titleWidth, kLine1Height), title,
                   titleColor});
    // x follows the right end of what is drawn so far on the first line, so the icon and bell sit
    // right after the elided title.
    int x = kTextLeft + titleWidth;
    if (identity) {
        const QSize s = row.identitySize;
        pieces.append(
                {Kind::Identity,
                 QRect(x + 4, kLine1Top + (kLine1Height - s.height()) / 2, s.width(), s.height()),
                 row.identityIcon,
                 {}});
        x += 4 + s.width();
    }
    if (row.muted) {
        pieces.append({Kind::MutedBell,
                       QRect(x + 4, kLine1Top + (kLine1Height - kBell) / 2, kBell, kBell),
                       {},
                       QColor(0xBF, 0xBF, 0xBF)});
    }

    // Second line, right: the unread count.
    int lineRight = right;
    if (row.unread > 0) {
        const QString count = Badge::text(row.unread);
        // The badge is at least as wide as it is high, which gives a circle for short counts;
        // otherwise it is the text width plus 12. Content on the second line stops 8 px before the
        // badge.
        const int w = qMax(kBadgeHeight, f.badgeMetrics.horizontalAdvance(count) + 12);
        const QRect badge(right - w, kLine2Top + (kLine2Height - kBadgeHeight) / 2, w,
                          kBadgeHeight);
        pieces.append(
                {Kind::Badge, badge, count, row.muted ? QColor(200, 200, 200) : palette.danger});
        lineRight = badge.left() - 8;
    }

    // Second line, left.
    x = kTextLeft;
    if (row.typing) {
        const QRect dots = typingDotsArea();
        pieces.append(
                {Kind::TypingDots, dots, {}, row.selected ? QColor(Qt::white) : palette.accent});
        // The typing text starts right after the dots and gets whatever is left before the badge.
        x = dots.right() + 1;
        const QString text =
                f.lineMetrics.elidedText(row.typingText, Qt::ElideRight, qMax(0, lineRight - x));
        pieces.append({Kind::Typing, QRect(x, kLine2Top, qMax(0, lineRight - x), kLine2Height),
                       text, greyColor});
        // While someone is typing, the draft label, reminder labels and content are not shown.
        return pieces;
    }
    QList<std::pair<QString, bool>> parts; // text, red label
    if (row.draft) {
        parts.append({QString::fromUtf8(ChatVM::draftLabel), true});
    }
    for (const QString& label : row.reminderLabels) {
        parts.append({label, true});
    }
    if (!row.content.isEmpty()) {
        // One line: line breaks of the text read as blanks.
        QString content = row.content;
        content.replace(QLatin1Char('\n'), QLatin1Char(' '));
        content.replace(QLatin1Char('\r'), QLatin1Char(' '));
        parts.append({content, false});
    }
    // Parts fill the line from left to right, with 2 px after each red label. As soon as a part is
    // cut short, or no room is left, the remaining parts are dropped.
    for (const auto& [text, red] : parts) {
        const int room = lineRight - x;
        if (room <= 0) {
            break;
        }
        const QString shown = f.lineMetrics.elidedText(text, Qt::ElideRight, room);
        const int w = f.lineMetrics.horizontalAdvance(shown);
        pieces.append({red ? Kind::Label : Kind::Content, QRect(x, kLine2Top, w, kLine2Height),
                       shown, red ? palette.danger : greyColor});
        x += w + (red ? 2 : 0);
        if (shown != text) {
            break;
        }
    }
    return pieces;
}

QRect ConversationRowPainter::typingDotsArea() {
    // The dots' area in row coordinates, also used by ConversationList to repaint only this part
    // of each row. Three 4 px dots with two 3 px gaps make 18 px.
    return QRect(kTextLeft, kLine2Top, 3 * kDot + 2 * kDotGap, kLine2Height);
}

QRect ConversationRowPainter::typingDotsRect(const QList<RowPiece>& pieces) {
    for (const RowPiece& piece : pieces) {
        if (piece.kind == RowPiece::Kind::TypingDots) {
            return piece.rect;
        }
    }
    return {};
}

void ConversationRowPainter::paint(QPainter& p, const QList<RowPiece>& pieces, const QPoint& origin,
                                   const AvatarSource& avatars, qint64 phaseMs,
                                   const QString& placeholder) {
    const Fonts& f = fonts();
    using Kind = RowPiece::Kind;
    for (const RowPiece& piece : pieces) {
        // Pieces are in row coordinates; origin moves them to the row's place in the painter.
        const QRect r = piece.rect.translated(origin);
        switch (piece.kind) {
        case Kind::Background:
            p.fillRect(r, piece.color);
            break;
        case Kind::Avatar: {
            // The requested size is the piece's width in logical pixels. Without a callback, the
            // placeholder is drawn.
            const QPixmap pm = avatars ? avatars(piece.text, r.width()) : QPixmap();
            if (!pm.isNull()) {
                p.drawPixmap(r.topLeft(), pm);
                break;
            }
            // Until the picture is there: the first letter on a colour.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(placeholderColor(piece.text));
            p.drawRoundedRect(QRectF(r), kAvatarRadius, kAvatarRadius);
            p.setPen(Qt::white);
            p.setFont(Theme::font(20, QFont::Medium));
            // The placeholder is the first character of the text passed in, which ConversationList
            // sets to the display name.
            p.drawText(r, Qt::AlignCenter, placeholder.left(1));
            p.restore();
            break;
        }
        case Kind::Online: {
            const std::optional<QString> tip =
                    piece.text.isEmpty() ? std::nullopt : std::optional<QString>(piece.text);
            // rectFor of the avatar gives this rectangle back.
            const QRect avatar(kPadLeft + origin.x(), kAvatarTop + origin.y(), kAvatarSize,
                               kAvatarSize);
            OnlineStatusBadge::paint(p, avatar, tip, piece.color);
            break;
        }
        case Kind::Title:
            p.setFont(f.title);
            p.setPen(piece.color);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, piece.text);
            break;
        case Kind::Identity: {
            const QPixmap pm = identityPixmap(piece.text, r.size());
            if (!pm.isNull()) {
                p.drawPixmap(r.topLeft(), pm);
            }
            break;
        }
        case Kind::MutedBell:
            // The bell is tinted with the piece's colour at the painter's device pixel ratio.
            p.drawPixmap(r.topLeft(), Icons::pixmap(QStringLiteral("bell-off"), piece.color,
                                                    r.size(), p.device()->devicePixelRatioF()));
            break;
        case Kind::Time:
            p.setFont(f.time);
            p.setPen(piece.color);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, piece.text);
            break;
        case Kind::TypingDots: {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            // Each dot hops in turn.
            for (int i = 0; i < 3; ++i) {
                // Each dot runs a 1200 ms cycle, 150 ms behind the one before it. The double
                // modulo keeps the phase non-negative when phaseMs is smaller than i * 150. During
                // the first 40% (480 ms) a dot rises on a half sine to 3 px and falls back. For
                // example, phase 240 for dot 0 gives t = 0.2 and a 3 px hop.
                const qint64 cycle = ((phaseMs - i * 150) % 1200 + 1200) % 1200;
                const qreal t = qreal(cycle) / 1200.0;
                const qreal hop = t < 0.4 ? std::sin(t / 0.4 * M_PI) * 3.0 : 0.0;
                const QRectF dot(r.left() + i * (kDot + kDotGap),
                                 r.center().y() - kDot / 2.0 + 1 - hop, kDot, kDot);
                p.drawEllipse(dot);
            }
            p.restore();
            break;
        }
        case Kind::Typing:
        case Kind::Label:
        case Kind::Content:
            p.setFont(f.line);
            p.setPen(piece.color);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, piece.text);
            break;
        case Kind::Badge: {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            // A radius of half the height gives the badge round ends.
            p.drawRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
            p.setPen(Qt::white);
            p.setFont(f.badge);
            p.drawText(r, Qt::AlignCenter, piece.text);
            p.restore();
            break;
        }
        }
    }
}

} // namespace zel
