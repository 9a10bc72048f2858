#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kelcore/KelDate.h"

using namespace tw;

namespace {

// The calendar's ends, in UTC: the first second of 1970 and the last of 3000 are inside; the
// instants beyond are refused, though the C library would compose and decompose them. (The date
// value of the second before 1970 reads as 1970's first, as its half second truncates to 0.)
TEST(DateCalendar, RefusesInstantsOutsideTheCalendar) {
    SetDateUseLocalTime(false);
    struct Case {
        int year, month, day, hour, minute, second;
        bool inside;
        bool readable;  // whether the date value of the instant decomposes
    };
    const Case cases[] = {
        {1970, 0, 1, 0, 0, 0, true, true},     {1969, 11, 31, 23, 59, 59, false, true},
        {1969, 11, 31, 0, 0, 0, false, false}, {1900, 0, 1, 0, 0, 0, false, false},
        {3000, 11, 31, 23, 59, 59, true, true}, {3001, 0, 1, 0, 0, 0, false, false},
        {2020, 12, 1, 0, 0, 0, true, true},  // month 12 carries into the next year
    };
    for (const Case& c : cases) {
        std::tm fields{};
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month;
        fields.tm_mday = c.day;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        int64_t seconds = -7;
        EXPECT_EQ(ComposeDate(fields, &seconds), c.inside) << c.year << "-" << c.month + 1 << "-" << c.day;
        std::tm back{};
        const double date = (static_cast<double>(timegm(&fields)) + 0.5) / kSecondsPerDay + kDateUnixEpoch;
        EXPECT_EQ(DecomposeDate(date, &back), c.readable) << c.year;
    }
    std::tm last{};
    ASSERT_TRUE(DecomposeDate(SecondsToDate(kLastDateSecond), &last));
    EXPECT_EQ(last.tm_year + 1900, 3000);
    EXPECT_EQ(last.tm_yday, 364);  // 3000 is not a leap year
    SetDateUseLocalTime(true);
}

// The text forms take the user's locale for their own thread: the process locale that every other
// thread formats numbers with stays what it was.
TEST(DateCalendar, TextLeavesTheProcessLocaleAlone) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    std::tm fields{};
    fields.tm_year = 120;
    fields.tm_mday = 1;
    fields.tm_hour = 10;
    EXPECT_EQ(FormatCalendarText(fields, "%H:%M"), "10:00");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
