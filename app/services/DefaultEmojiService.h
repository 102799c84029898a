#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace zel {

struct Emoji {
    QString key;   // the emoji text itself
    QString name;  // picture key, "0_10"
    QString image; // picture path, "./emoji/0_10.png"
};

// The 152-entry emoji table (assets/emoji/table.tsv) linking emoji text in
// messages to the emoji pictures. Read-only, so one instance serves every
// session of the process.
class DefaultEmojiService {
public:
    static DefaultEmojiService& shared();

    // Matches any emoji of the table, entries tried in table order; built on
    // first use.
    const QRegularExpression& emojiRegExp() const;
    // Picture path of the emoji text, or empty.
    QString getImage(const QString& text) const;
    static QString getImageWithKey(const QString& key);
    // A new list in table order.
    QList<Emoji> getAllEmoji() const;

    int size() const { return int(m_order.size()); }

private:
    DefaultEmojiService();

    QList<QString> m_order;         // emoji texts in table order
    QHash<QString, QString> m_keys; // emoji text -> picture key
    mutable std::optional<QRegularExpression> m_regExp;
};

} // namespace zel
