/*
 * Formats dates by token substitution and builds relative time labels. dateFormat converts to
 * local time and replaces only the first run of each token family, in a fixed order.
 * getTimeStringAutoShort2 compares a time with now, both in local time, and returns the first
 * label whose case matches. It reuses dateFormat for the hh:mm and full-date parts.
 */
#include "app/services/TimeFormat.h"

#include <QRegularExpression>

namespace zel {

namespace {

// Replaces the first match of re in text with the value, padded to two digits
// unless the token is a single letter.
void replaceFirst(QString& text, const QRegularExpression& re, int value) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return;
    }
    const QString v = QString::number(value);
    // One letter gives the bare number and longer runs pad to two digits: day 5 gives "5" for "d"
    // and "05" for "dd", and a three-letter run still gives two digits.
    const QString replacement =
            m.capturedLength() == 1 ? v : QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    // Only the first match is replaced, so a second "dd" in the same pattern stays literal.
    text.replace(m.capturedStart(), m.capturedLength(), replacement);
}

} // namespace

QString TimeFormat::dateFormat(const QDateTime& date, const QString& pattern) {
    // Matching is case sensitive, so "M" (month) and "m" (minute) are separate tokens, as are "s"
    // (seconds) and "S" (milliseconds).
    static const QRegularExpression year(QStringLiteral("y+"));
    static const QRegularExpression month(QStringLiteral("M+"));
    static const QRegularExpression day(QStringLiteral("d+"));
    static const QRegularExpression hour(QStringLiteral("h+"));
    static const QRegularExpression minute(QStringLiteral("m+"));
    static const QRegularExpression second(QStringLiteral("s+"));
    static const QRegularExpression quarter(QStringLiteral("q+"));
    static const QRegularExpression millis(QStringLiteral("S"));

    const QDateTime local = date.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    QString text = pattern;

    if (const QRegularExpressionMatch m = year.match(text); m.hasMatch()) {
        const QString digits = QString::number(d.year());
        // Keeps the last run-length digits: year 2024 with "yy" gives "24", and a run longer than
        // four keeps all four digits.
        text.replace(m.capturedStart(), m.capturedLength(), digits.right(m.capturedLength()));
    }
    replaceFirst(text, month, d.month());
    replaceFirst(text, day, d.day());
    replaceFirst(text, hour, t.hour());
    replaceFirst(text, minute, t.minute());
    replaceFirst(text, second, t.second());
    // Month 5 gives (5 + 2) / 3 = 2, the second quarter; month 12 gives 14 / 3 = 4.
    replaceFirst(text, quarter, (d.month() + 2) / 3);
    replaceFirst(text, millis, t.msec());
    return text;
}

QString TimeFormat::getTimeStringAutoShort2(qint64 timeMs, bool withTime,
                                            std::optional<qint64> nowMs) {
    const qint64 nowValue = nowMs.value_or(QDateTime::currentMSecsSinceEpoch());
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs).toLocalTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowValue).toLocalTime();
    const QString suffix =
            withTime ? QStringLiteral(" ") + dateFormat(time, QStringLiteral("hh:mm")) : QString();
    const QString fullDate = dateFormat(time, QStringLiteral("yyyy/M/d")) + suffix;

    // The year is compared first, so a time on 31 December seen on 1 January gets the full date
    // rather than the yesterday label.
    if (time.date().year() != now.date().year()) {
        return fullDate;
    }
    const QDate today = now.date();
    const QDate day = time.date();
    if (day == today) {
        // The same-day case ignores withTime and returns the time alone.
        if (nowValue - timeMs < 60000) {
            return QStringLiteral("刚刚");
        }
        return dateFormat(time, QStringLiteral("hh:mm"));
    }
    if (day == today.addDays(-1)) {
        return QStringLiteral("昨天") + suffix;
    }
    if (day == today.addDays(-2)) {
        return QStringLiteral("前天") + suffix;
    }
    // 168 hours is seven days counted back from now in milliseconds, not in calendar days.
    if (nowValue - timeMs <= qint64(168) * 3600 * 1000) {
        // Sunday's 7 % 7 = 0 selects the first entry; Wednesday's 3 selects index 3.
        static const char* const weekdays[] = {"星期日", "星期一", "星期二", "星期三",
                                               "星期四", "星期五", "星期六"};
        // Qt numbers Monday 1 ... Sunday 7.
        return QString::fromUtf8(weekdays[day.dayOfWeek() % 7]) + suffix;
    }
    return fullDate;
}

} // namespace zel
