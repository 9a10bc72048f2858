// The calendar of the Kel date built-ins: a date value is a double counting days since
// 1899-12-30T00:00:00 UTC, its fraction the time of day. Calendar fields are read and written through
// the C library, in local time or in UTC as the process-wide mode says.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tw {

constexpr double kDateUnixEpoch = 25569.0;  // 1970-01-01T00:00:00 UTC
constexpr double kSecondsPerDay = 86400.0;

// The instants the calendar handles: from 1970-01-01T00:00:00 UTC to the end of the year 3000. The
// C library would compose and decompose earlier ones, but the date values before 1970 cannot be told
// apart from time-only values, and far years overflow the fields.
constexpr int64_t kFirstDateSecond = 0;
constexpr int64_t kLastDateSecond = 32535215999;  // 3000-12-31T23:59:59 UTC

bool DateUseLocalTime();
void SetDateUseLocalTime(bool local);

// The half second makes DateToSeconds give back the second that was composed.
inline double SecondsToDate(int64_t seconds) {
    return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kDateUnixEpoch;
}
// False when the date is not a number of seconds the calendar can hold.
bool DateToSeconds(double date, int64_t* seconds);

// The calendar fields of a date in the current mode; false when it lies outside the calendar.
bool DecomposeDate(double date, std::tm* fields);
// The fields (normalised: month 12 is January of the next year) as an instant in the current mode;
// false when it lies outside the calendar.
bool ComposeDate(std::tm fields, int64_t* seconds);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // month 0 to 11

// strftime of the fields with the user's default locale, set for the calling thread only.
std::string FormatCalendarText(const std::tm& fields, const char* format);

}  // namespace tw
