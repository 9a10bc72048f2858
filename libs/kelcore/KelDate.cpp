#include "kelcore/KelDate.h"

#include <clocale>
#include <cmath>
#include <locale.h>

namespace tw {

namespace {

bool gDateUseLocalTime = true;

bool InCalendar(int64_t seconds) { return seconds >= kFirstDateSecond && seconds <= kLastDateSecond; }

}  // namespace

bool DateUseLocalTime() { return gDateUseLocalTime; }
void SetDateUseLocalTime(bool local) { gDateUseLocalTime = local; }

bool DateToSeconds(double date, int64_t* seconds) {
    double s = (date - kDateUnixEpoch) * kSecondsPerDay;
    // Far outside the calendar (NaN included): refused before the conversion could overflow.
    if (!(std::fabs(s) < 1e15)) return false;
    *seconds = static_cast<int64_t>(s);
    return true;
}

bool DecomposeDate(double date, std::tm* fields) {
    int64_t seconds;
    if (!DateToSeconds(date, &seconds) || !InCalendar(seconds)) return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    return (gDateUseLocalTime ? localtime_r(&t, fields) : gmtime_r(&t, fields)) != nullptr;
}

bool ComposeDate(std::tm fields, int64_t* seconds) {
    fields.tm_isdst = -1;
    // The library gives -1 both for a failure and for the second before 1970, which is refused too.
    const std::time_t t = gDateUseLocalTime ? mktime(&fields) : timegm(&fields);
    if (!InCalendar(t)) return false;
    *seconds = t;
    return true;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

std::string FormatCalendarText(const std::tm& fields, const char* format) {
    // The user's locale for this thread alone: switching the process locale would change how every
    // other thread formats and parses numbers while the call runs.
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (!user) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = user ? uselocale(user) : static_cast<locale_t>(0);
    char buffer[1024];
    size_t n = std::strftime(buffer, sizeof buffer, format, &fields);
    if (user) {
        uselocale(previous);
        freelocale(user);
    }
    return std::string(buffer, n);
}

}  // namespace tw
