// The date and time built-ins: date values as plain numbers, in local time or UTC.
#include <cmath>
#include <cstdint>
#include <ctime>

#include "core/FrameTimer.h"
#include "kelcore/KelDate.h"
#include "modules/ModuleInits.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Converts calendar numbers to the offsets std::tm uses: years from 1900 and months from 0, so
// 2024 and 3 become 124 and 2. Years below 1900 are raised to 1900. The other fields are not
// range-checked; month 13 becomes tm_mon 12, which the time library normalises to January of the
// next year.
std::tm FieldsOf(int year, int mon, int day, int hour, int min, int sec) {
    std::tm fields{};
    fields.tm_year = (year < 1900 ? 1900 : year) - 1900;
    fields.tm_mon = mon - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = min;
    fields.tm_sec = sec;
    return fields;
}

// The creation built-ins raise a script error for a date that cannot be composed, unlike the
// increments, which return -1. The seconds are set only when ComposeDate succeeds.
double CreateFrom(const std::tm& fields) {
    int64_t seconds;
    if (!ComposeDate(fields, &seconds))
        RaiseErrorF("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    return SecondsToDate(seconds);
}

double Now() { return SecondsToDate(static_cast<int64_t>(std::time(nullptr))); }

// Going through a date value makes the current time follow the same local or UTC setting as every
// other date read here.
bool NowFields(std::tm* fields) { return DecomposeDate(Now(), fields); }

// ---- current time variables ----

double Impl_current_time() { return std::trunc(static_cast<double>(GetTimeMicros() / 1000)); }

// The field and its offset are template arguments, so each current_ variable gets a getter of its
// own. On failure the result is a bare 0, without the offset.
template <int std::tm::*Field, int Offset>
double CurrentField() {
    std::tm fields;
    if (!NowFields(&fields)) return 0;
    return fields.*Field + Offset;
}

// ---- creation and validation ----

double Impl_date_current_datetime() { return Now(); }

double Impl_date_create_datetime(int32_t year, int32_t mon, int32_t day, int32_t hour, int32_t min, int32_t sec) {
    return CreateFrom(FieldsOf(year, mon, day, hour, min, sec));
}

double Impl_date_create_date(int32_t year, int32_t mon, int32_t day) {
    return CreateFrom(FieldsOf(year, mon, day, 0, 0, 0));
}

// A time alone has no day of its own: it is the time of day as the fraction of a date value whose
// day part is 0, read by date_time_of and date_compare_time.
double Impl_date_create_time(int32_t hour, int32_t min, int32_t sec) {
    // Widening to double before multiplying keeps large hours and minutes from overflowing an int.
    // 6:00:00 gives 21600 seconds, or 0.25. Nothing limits the range: 36 hours give 1.5, whose
    // whole day the readers of the time part drop.
    return (static_cast<double>(hour) * 3600 + static_cast<double>(min) * 60 + sec) / kSecondsPerDay;
}

// The month test must come before DaysInMonth, which uses the zero-based month as an array index;
// the short-circuit keeps an out-of-range month away from it.
bool ValidDate(int32_t year, int32_t mon, int32_t day) {
    return year >= 1970 && mon >= 1 && mon <= 12 && day >= 1 && day <= DaysInMonth(year, mon - 1);
}

// Second 60 is refused, so a leap second does not count as a valid time.
bool ValidTime(int32_t hour, int32_t min, int32_t sec) {
    return hour >= 0 && hour <= 23 && min >= 0 && min <= 59 && sec >= 0 && sec <= 59;
}

bool Impl_date_valid_datetime(int32_t year, int32_t mon, int32_t day, int32_t hour, int32_t min, int32_t sec) {
    return ValidDate(year, mon, day) && ValidTime(hour, min, sec);
}

// ---- increments ----

template <int std::tm::*Field, int Scale>
double Increment(double date, double amount) {
    // The amount is added to one calendar field, and ComposeDate normalises the overflow. 31
    // January plus one month becomes 31 February, which turns into 2 or 3 March. Because the field
    // changes and not the elapsed seconds, a day step in local time normally keeps the clock time
    // across a daylight-saving change.
    std::tm fields;
    if (!DecomposeDate(date, &fields)) return -1;
    // Truncation applies to the sum, not to the amount: 1.5 weeks from day 10 give 10 + 10.5 =
    // 20.5, so day 20.
    double sum = std::trunc(fields.*Field + Scale * amount);
    // The limit lies below the largest 32-bit int, so the cast that follows cannot overflow. The
    // negated comparison also catches NaN.
    if (!(std::fabs(sum) < 2e9)) return -1;
    fields.*Field = static_cast<int>(sum);
    int64_t seconds;
    // A result outside the calendar is a failure like an input outside it.
    if (!ComposeDate(fields, &seconds)) return -1;
    return SecondsToDate(seconds);
}

// ---- field queries ----

template <int std::tm::*Field, int Offset>
double Get(double date) {
    // The offset turns the std::tm value into the script's number, such as 124 + 1900 = 2024. An
    // unreadable date gives -1, since 0 is a real hour, minute, second or weekday (Sunday).
    std::tm fields;
    if (!DecomposeDate(date, &fields)) return -1;
    return fields.*Field + Offset;
}

double Impl_date_get_week(double date) {
    std::tm fields;
    if (!DecomposeDate(date, &fields)) return -1;
    // Counts completed blocks of seven days from 1 January, whatever weekday the year starts on: 1
    // to 6 January give 0, 7 January gives 1 and 31 December gives 52.
    return std::floor((fields.tm_yday + 1) / 7.0);
}

// Seconds since 1 January 00:00:00 of the date's year, 0 when it cannot be read.
double SecondsIntoYear(double date, bool* ok) {
    std::tm fields;
    *ok = DecomposeDate(date, &fields);
    if (!*ok) return 0;
    // 2 January 01:01:01 gives 86400 + 3600 + 60 + 1 = 90061.
    return static_cast<double>(fields.tm_yday) * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

double Impl_date_get_day_of_year(double date) {
    std::tm fields;
    // Days count from 1 here, so 0 is free to mark an unreadable date.
    return DecomposeDate(date, &fields) ? fields.tm_yday + 1 : 0;
}

// Divides the seconds into the year by the unit and drops the rest: 90061 seconds are hour 25 and
// minute 1501. These counts start at 0, and an unreadable date gives 0 as well.
template <int Unit>
double OfYear(double date) {
    bool ok;
    return std::floor(SecondsIntoYear(date, &ok) / Unit);
}

// ---- spans and comparisons ----

template <const double& Factor>
double Span(double date1, double date2) {
    // Date values count days, so the difference times units per day is the span. The order of the
    // dates does not matter and fractions are kept: 1.5 and 3 are 36 hours apart.
    return std::fabs(date1 - date2) * Factor;
}
// Years and months are average lengths, not calendar steps: a year is 365.25 days and a month a
// twelfth of that.
constexpr double kPerYear = 0.0027378507871321013;
constexpr double kPerMonth = 0.03285420944558522;
constexpr double kPerWeek = 1.0 / 7;
constexpr double kPerDay = 1;
constexpr double kPerHour = 24;
constexpr double kPerMinute = 1440;
constexpr double kPerSecond = 86400;

// The comparison is exact, with no tolerance for rounding. A NaN on either side gives -1, since
// both tests fail.
int32_t Compare(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }

int32_t Impl_date_compare_datetime(double dt1, double dt2) { return Compare(dt1, dt2); }
int32_t Impl_date_compare_date(int32_t date1, int32_t date2) { return Compare(date1, date2); }
int32_t Impl_date_compare_time(double time1, double time2) {
    // Only the fractions are compared: 10.25 against 3.75 is 0.25 against 0.75, so -1.
    return Compare(time1 - std::trunc(time1), time2 - std::trunc(time2));
}

// The int32_t parameter already holds a whole day number, so nothing is left to cut off here.
double Impl_date_date_of(int32_t date) { return date; }
double Impl_date_time_of(double date) { return date - std::trunc(date); }

// ---- texts ----

template <NameLiteral Format>
VXString* Text(double date) {
    std::tm fields;
    // The text built-ins report an unreadable date in words, where the numeric queries return a
    // number.
    if (!DecomposeDate(date, &fields)) return VXString::FromCString("invalid time");
    return VXString::FromStdString(FormatCalendarText(fields, Format.text));
}

// ---- the year and month ----

double Impl_date_days_in_month(double date) {
    std::tm fields;
    // DaysInMonth takes the zero-based month, so tm_mon goes in unchanged, while the year needs
    // its 1900 back.
    return DecomposeDate(date, &fields) ? DaysInMonth(fields.tm_year + 1900, fields.tm_mon) : 0;
}

double Impl_date_days_in_year(double date) {
    std::tm fields;
    // The conditional applies to the whole && expression, so an unreadable date gives 365.
    return DecomposeDate(date, &fields) && IsLeapYear(fields.tm_year + 1900) ? 366 : 365;
}

bool Impl_date_leap_year(double date) {
    std::tm fields;
    return DecomposeDate(date, &fields) && IsLeapYear(fields.tm_year + 1900);
}

bool Impl_date_is_today(double date) {
    std::tm fields, today;
    // Both dates are broken down under the same zone setting, so "today" means the local or the
    // UTC day accordingly.
    if (!DecomposeDate(date, &fields) || !NowFields(&today)) return false;
    return fields.tm_year == today.tm_year && fields.tm_mon == today.tm_mon && fields.tm_yday == today.tm_yday;
}

// Zero selects local time and any other value UTC, so setting 5 reads back as 1. The setting is
// shared by all date built-ins; date values already stored keep their number but break down
// differently afterwards.
void Impl_date_set_timezone(int32_t tz) { SetDateUseLocalTime(tz == 0); }
int32_t Impl_date_get_timezone() { return DateUseLocalTime() ? 0 : 1; }

template <auto Impl, NameLiteral Name>
void DefineVariable() {
    // An accessor runs its getter at each read, so the variable gives the time of the read and not
    // of start-up.
    DefineAccessorProperty(nullptr, InternAtom(Name.text), Builtin<Impl, Name>, nullptr, Name.text, 0);
}

}  // namespace

void DateModuleInit() {
    DefineVariable<Impl_current_time, "current_time">();
    DefineVariable<CurrentField<&std::tm::tm_sec, 0>, "current_second">();
    DefineVariable<CurrentField<&std::tm::tm_min, 0>, "current_minute">();
    DefineVariable<CurrentField<&std::tm::tm_hour, 0>, "current_hour">();
    DefineVariable<CurrentField<&std::tm::tm_mday, 0>, "current_day">();
    DefineVariable<CurrentField<&std::tm::tm_wday, 0>, "current_weekday">();
    DefineVariable<CurrentField<&std::tm::tm_mon, 1>, "current_month">();
    DefineVariable<CurrentField<&std::tm::tm_year, 1900>, "current_year">();

    DefineBuiltin<Impl_date_current_datetime, "date_current_datetime">();
    // All three names share one function, so the date and time variants also return the full date
    // with its time of day.
    DefineBuiltin<Impl_date_current_datetime, "date_current_date">();
    DefineBuiltin<Impl_date_current_datetime, "date_current_time">();
    DefineBuiltin<Impl_date_create_datetime, "date_create_datetime", "year", "mon", "day", "hour", "min", "sec">();
    DefineBuiltin<Impl_date_create_date, "date_create_date", "year", "mon", "day">();
    DefineBuiltin<Impl_date_create_time, "date_create_time", "hour", "min", "sec">();
    DefineBuiltin<Impl_date_valid_datetime, "date_valid_datetime", "year", "mon", "day", "hour", "min", "sec">();
    DefineBuiltin<ValidDate, "date_valid_date", "year", "mon", "day">();
    DefineBuiltin<ValidTime, "date_valid_time", "hour", "min", "sec">();
    DefineBuiltin<Increment<&std::tm::tm_year, 1>, "date_inc_year", "date", "years">();
    DefineBuiltin<Increment<&std::tm::tm_mon, 1>, "date_inc_month", "date", "months">();
    // A week is seven steps of the day field, hence the scale of 7.
    DefineBuiltin<Increment<&std::tm::tm_mday, 7>, "date_inc_week", "date", "weeks">();
    DefineBuiltin<Increment<&std::tm::tm_mday, 1>, "date_inc_day", "date", "days">();
    DefineBuiltin<Increment<&std::tm::tm_hour, 1>, "date_inc_hour", "date", "hours">();
    DefineBuiltin<Increment<&std::tm::tm_min, 1>, "date_inc_minute", "date", "minutes">();
    DefineBuiltin<Increment<&std::tm::tm_sec, 1>, "date_inc_second", "date", "seconds">();
    DefineBuiltin<Get<&std::tm::tm_year, 1900>, "date_get_year", "date">();
    DefineBuiltin<Get<&std::tm::tm_mon, 1>, "date_get_month", "date">();
    DefineBuiltin<Impl_date_get_week, "date_get_week", "date">();
    DefineBuiltin<Get<&std::tm::tm_mday, 0>, "date_get_day", "date">();
    DefineBuiltin<Get<&std::tm::tm_hour, 0>, "date_get_hour", "date">();
    DefineBuiltin<Get<&std::tm::tm_min, 0>, "date_get_minute", "date">();
    DefineBuiltin<Get<&std::tm::tm_sec, 0>, "date_get_second", "date">();
    DefineBuiltin<Get<&std::tm::tm_wday, 0>, "date_get_weekday", "date">();
    DefineBuiltin<Impl_date_get_day_of_year, "date_get_day_of_year", "date">();
    DefineBuiltin<OfYear<3600>, "date_get_hour_of_year", "date">();
    DefineBuiltin<OfYear<60>, "date_get_minute_of_year", "date">();
    DefineBuiltin<OfYear<1>, "date_get_second_of_year", "date">();
    DefineBuiltin<Span<kPerYear>, "date_year_span", "date1", "date2">();
    DefineBuiltin<Span<kPerMonth>, "date_month_span", "date1", "date2">();
    DefineBuiltin<Span<kPerWeek>, "date_week_span", "date1", "date2">();
    DefineBuiltin<Span<kPerDay>, "date_day_span", "date1", "date2">();
    DefineBuiltin<Span<kPerHour>, "date_hour_span", "date1", "date2">();
    DefineBuiltin<Span<kPerMinute>, "date_minute_span", "date1", "date2">();
    DefineBuiltin<Span<kPerSecond>, "date_second_span", "date1", "date2">();
    DefineBuiltin<Impl_date_compare_datetime, "date_compare_datetime", "dt1", "dt2">();
    DefineBuiltin<Impl_date_compare_date, "date_compare_date", "date1", "date2">();
    DefineBuiltin<Impl_date_compare_time, "date_compare_time", "time1", "time2">();
    DefineBuiltin<Impl_date_date_of, "date_date_of", "date">();
    DefineBuiltin<Impl_date_time_of, "date_time_of", "date">();
    // The formats are those of strftime: %c gives date and time, %x the date and %X the time, in
    // the user's locale.
    DefineBuiltin<Text<"%c">, "date_datetime_string", "date">();
    DefineBuiltin<Text<"%x">, "date_date_string", "date">();
    DefineBuiltin<Text<"%X">, "date_time_string", "date">();
    DefineBuiltin<Impl_date_days_in_month, "date_days_in_month", "date">();
    DefineBuiltin<Impl_date_days_in_year, "date_days_in_year", "date">();
    DefineBuiltin<Impl_date_leap_year, "date_leap_year", "date">();
    DefineBuiltin<Impl_date_is_today, "date_is_today", "date">();
    DefineBuiltin<Impl_date_set_timezone, "date_set_timezone", "tz">();
    DefineBuiltin<Impl_date_get_timezone, "date_get_timezone">();
}

}  // namespace tw
