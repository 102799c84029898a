// Time labels at the day boundaries, in a fixed time zone (UTC+8, no DST).
#include "app/services/TimeFormat.h"
#include <QDateTime>
#include <gtest/gtest.h>
#include <time.h>

using namespace zel;

namespace {

// Before main: the process's local time zone for every QDateTime below.
const bool zoneSet = [] {
    // POSIX TZ strings give the offset with the sign reversed, so "CST-8" is eight hours ahead of
    // UTC with no daylight rule; tzset makes the C library read it before any conversion.
    qputenv("TZ", "CST-8");
    tzset();
    return true;
}();

// Milliseconds since the epoch for a wall-clock time in that zone, e.g. local midnight is 16:00
// UTC of the previous day.
qint64 at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
}

TEST(TimeFormatTest, DateFormatTokens) {
    ASSERT_TRUE(zoneSet);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(at(2024, 3, 5, 7, 8, 9, 45));
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // "q" is the quarter (March gives 1) and "S" the milliseconds; a run of "y" longer than four
    // still prints the four-digit year.
    const Case cases[] = {
            {"yyyy-MM-dd hh:mm:ss", "2024-03-05 07:08:09"},
            {"yy/M/d h:m:s", "24/3/5 7:8:9"},
            {"yyyy/M/d", "2024/3/5"},
            {"hh:mm", "07:08"},
            {"q qq", "1 qq"}, // only the first run of each token is replaced
            {"S", "45"},
            {"yyyyyy", "2024"},
            {"MM-dd MM", "03-05 MM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeFormat::dateFormat(date, QString::fromUtf8(c.pattern)),
                  QString::fromUtf8(c.expected))
                << c.pattern;
    }
    // December falls in quarter 4.
    EXPECT_EQ(TimeFormat::dateFormat(QDateTime::fromMSecsSinceEpoch(at(2024, 12, 31, 23, 59)),
                                     QStringLiteral("q")),
              QStringLiteral("4"));
    // Local time: 16:30 UTC is 00:30 the next day here.
    EXPECT_EQ(TimeFormat::dateFormat(QDateTime(QDate(2024, 3, 5), QTime(16, 30), Qt::UTC),
                                     QStringLiteral("yyyy/M/d hh:mm")),
              QStringLiteral("2024/3/6 00:30"));
}

// The cases walk each boundary: under 60000 ms back is "刚刚"; earlier the same day is hh:mm; the
// two previous days are "昨天" and "前天"; up to exactly 168 hours back is the weekday; older is
// y/M/d. With the flag set, " hh:mm" is added except to "刚刚" and same-day times.
TEST(TimeFormatTest, RelativeLabels) {
    // Friday 2024-03-15 10:30.
    const qint64 now = at(2024, 3, 15, 10, 30);
    struct Case {
        qint64 time;
        const char* plain;
        const char* withTime;
    };
    const Case cases[] = {
            {now - 30000, "刚刚", "刚刚"},
            {now - 59999, "刚刚", "刚刚"},
            {now - 60000, "10:29", "10:29"},
            {at(2024, 3, 15, 0, 0), "00:00", "00:00"},
            {at(2024, 3, 14, 23, 59, 59), "昨天", "昨天 23:59"},
            {at(2024, 3, 14, 0, 0), "昨天", "昨天 00:00"},
            {at(2024, 3, 13, 23, 59), "前天", "前天 23:59"},
            {at(2024, 3, 12, 12, 0), "星期二", "星期二 12:00"},
            {at(2024, 3, 10, 9, 0), "星期日", "星期日 09:00"},
            {at(2024, 3, 8, 10, 30), "星期五", "星期五 10:30"}, // exactly 168 hours
            {at(2024, 3, 8, 10, 29, 59, 999), "2024/3/8", "2024/3/8 10:29"},
            {at(2024, 1, 2, 8, 5), "2024/1/2", "2024/1/2 08:05"},
            {at(2023, 12, 31, 23, 0), "2023/12/31", "2023/12/31 23:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeFormat::getTimeStringAutoShort2(c.time, false, now),
                  QString::fromUtf8(c.plain))
                << c.plain;
        EXPECT_EQ(TimeFormat::getTimeStringAutoShort2(c.time, true, now),
                  QString::fromUtf8(c.withTime))
                << c.withTime;
    }
}

// Just past midnight into a new year, the previous evening gets the full date, not "昨天".
TEST(TimeFormatTest, YesterdayInAnotherYearIsAFullDate) {
    const qint64 now = at(2024, 1, 1, 9, 0);
    EXPECT_EQ(TimeFormat::getTimeStringAutoShort2(at(2023, 12, 31, 23, 0), false, now),
              QStringLiteral("2023/12/31"));
    EXPECT_EQ(TimeFormat::getTimeStringAutoShort2(at(2024, 1, 1, 0, 0), true, now),
              QStringLiteral("00:00")); // today: "hh:mm", no suffix
}

} // namespace
