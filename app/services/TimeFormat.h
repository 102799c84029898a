#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace zel {

// Time labels of lists and menus, in local time.
class TimeFormat {
public:
    // Replaces in pattern the first run of "y" by the last as many digits of
    // the year, then the first "M+", "d+", "h+" (0 to 23), "m+", "s+", "q+"
    // (quarter) and "S" (milliseconds): unpadded for one letter, two digits
    // otherwise.
    static QString dateFormat(const QDateTime& date, const QString& pattern);

    // Relative label of a time in milliseconds ("刚刚", "hh:mm", "昨天", "前天",
    // weekday, "yyyy/M/d"), with " hh:mm" appended when withTime is on.
    // nowMs defaults to the current time.
    static QString getTimeStringAutoShort2(qint64 timeMs, bool withTime,
                                           std::optional<qint64> nowMs = std::nullopt);
};

} // namespace zel
