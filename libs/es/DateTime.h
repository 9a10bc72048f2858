// Time values and their calendar fields: milliseconds since 1970-01-01T00:00:00 UTC in a double,
// NaN for an invalid date. Local time is UTC here, so one set of fields serves the local and the
// UTC methods alike. Plain arithmetic, no script values: the Date object sits on top of it.
#pragma once

#include <string>
#include <string_view>

namespace tw {

constexpr double kMsPerSecond = 1000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerDay = 86400000.0;
constexpr double kMaxTimeValue = 8.64e15;

// x modulo m with the sign of m.
double DateModulo(double x, double m);

double DateDay(double t);
double TimeWithinDay(double t);
double DayFromYear(double y);
double TimeFromYear(double y);
// The largest y with TimeFromYear(y) <= t, found from an estimate in a few corrective steps.
double YearFromTime(double t);
bool IsLeapYear(double y);
int DayWithinYear(double t);
int MonthFromTime(double t);  // 0 to 11
int DateFromTime(double t);   // 1 to 31
int WeekDay(double t);        // 0 Sunday to 6 Saturday
int HourFromTime(double t);
int MinFromTime(double t);
int SecFromTime(double t);
int MsFromTime(double t);

double MakeTime(double hour, double min, double sec, double ms);
double MakeDay(double year, double month, double date);
double MakeDate(double day, double time);
double TimeClip(double time);

// The calendar fields of a valid time value.
struct DateFields {
    double year;
    int month, date, weekDay, hour, minute, second, ms;
};
DateFields FieldsOfTime(double t);

// The texts of a valid time value.
std::string FormatDateText(double t);        // Wed Jan 01 2020
std::string FormatTimeText(double t);        // 10:20:30 GMT+0000
std::string FormatDateTimeText(double t);    // Wed Jan 01 2020 10:20:30 GMT+0000
std::string FormatUTCText(double t);         // Wed, 01 Jan 2020 10:20:30 GMT
std::string FormatLocaleDateText(double t);  // 01/01/2020
std::string FormatLocaleTimeText(double t);  // 10:20:30
std::string FormatLocaleText(double t);      // 01/01/2020, 10:20:30
// The ISO form; the caller has checked that t is a valid time value.
std::string FormatISOText(double t);

// The time value of a text in the one ISO-like form dates are read from (leniently: the text that
// follows what is recognised is ignored); NaN only where a digit is required and missing.
double ParseDateText(std::string_view text);

}  // namespace tw
