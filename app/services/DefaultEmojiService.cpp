/*
 * Loads an emoji table from the bundled assets once, into a process-wide instance, and answers
 * lookups from emoji text to a picture key and path. The constructor parses each tab-separated
 * line and turns its code point column into text. For each text, only the first line seen is kept.
 * m_order keeps the texts in table order and m_keys maps each text to its key. emojiRegExp builds
 * one alternation over m_order on first use, and getAllEmoji walks m_order, so both follow table
 * order.
 */
#include "app/services/DefaultEmojiService.h"

#include "app/AppLog.h"
#include "assets/AssetStore.h"
#include <QStringList>

namespace zel {

DefaultEmojiService& DefaultEmojiService::shared() {
    // Function-local static, built on the first call; after construction the table is only read.
    static DefaultEmojiService instance;
    return instance;
}

DefaultEmojiService::DefaultEmojiService() {
    initAssets();
    const std::optional<QByteArray> table = AssetStore::read(QStringLiteral("emoji/table.tsv"));
    if (!table) {
        qCWarning(zelApp) << "emoji table missing from the assets";
        return;
    }
    // index <TAB> key <TAB> code points ("U+1F600 U+FE0F")
    const QStringList lines = QString::fromUtf8(*table).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines and lines starting with '#' carry no entry.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A line with fewer than three tab-separated fields has no code point column and is
        // skipped.
        if (fields.size() < 3) {
            continue;
        }
        QString text;
        bool ok = true;
        for (const QString& cp : fields[2].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A token such as "U+FE0F" loses its first two characters and "FE0F" is parsed in base
            // 16; a token without the "U+" prefix or with non-hex digits rejects the whole line.
            const uint code = cp.mid(2).toUInt(&ok, 16);
            if (!ok || !cp.startsWith(QLatin1String("U+"))) {
                ok = false;
                break;
            }
            const char32_t c = code;
            text += QString::fromUcs4(&c, 1);
        }
        // A text already seen keeps its first key, so m_order never holds the same text twice; a
        // line whose column held no tokens yields empty text and is dropped.
        if (!ok || text.isEmpty() || m_keys.contains(text)) {
            continue;
        }
        m_order.append(text);
        m_keys.insert(text, fields[1].trimmed());
    }
}

const QRegularExpression& DefaultEmojiService::emojiRegExp() const {
    if (!m_regExp) {
        QStringList alternatives;
        alternatives.reserve(m_order.size());
        for (const QString& text : m_order) {
            alternatives.append(QRegularExpression::escape(text));
        }
        // Alternatives are tried left to right, so when one emoji is a prefix of another the one
        // earlier in the table wins.
        m_regExp.emplace(alternatives.join(QLatin1Char('|')));
        m_regExp->optimize();
    }
    return *m_regExp;
}

QString DefaultEmojiService::getImage(const QString& text) const {
    const auto it = m_keys.constFind(text);
    if (it == m_keys.constEnd()) {
        return {};
    }
    return getImageWithKey(*it);
}

QString DefaultEmojiService::getImageWithKey(const QString& key) {
    return QStringLiteral("./emoji/") + key + QStringLiteral(".png");
}

QList<Emoji> DefaultEmojiService::getAllEmoji() const {
    QList<Emoji> list;
    list.reserve(m_order.size());
    for (const QString& text : m_order) {
        const QString key = m_keys.value(text);
        list.append({text, key, getImageWithKey(key)});
    }
    return list;
}

} // namespace zel
