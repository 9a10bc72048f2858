#include "es/DateTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tw {

namespace {

constexpr const char* kWeekDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Days before each month of a common year.
constexpr int kMonthStart[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Truncation towards zero that saturates at the 64-bit range, as the integer conversion does.
double ToInteger(double x) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (x >= kTwo63) return kTwo63;
    if (x < -kTwo63) return -kTwo63;
    return std::trunc(x) + 0.0;
}

bool InLeapYear(double t) { return IsLeapYear(YearFromTime(t)); }

template <class... Args>
std::string Printed(const char* format, Args... args) {
    char buffer[96];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

double DateModulo(double x, double m) {
    double r = std::fmod(x, m);
    return r < 0 ? r + m : r + 0.0;
}

double DateDay(double t) { return std::floor(t / kMsPerDay); }
double TimeWithinDay(double t) { return DateModulo(t, kMsPerDay); }

double DayFromYear(double y) {
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double TimeFromYear(double y) { return DayFromYear(y) * kMsPerDay; }

namespace {

// Time values within this bound hold a whole number of days that int64 arithmetic handles exactly;
// every stored time value does (8.64e15). Beyond it the fields come from the double formulas.
constexpr double kCivilLimit = 1e17;

struct CivilDate {
    int64_t year;
    int month;  // 0 to 11
    int date;   // 1 to 31
};

// The proleptic Gregorian date of a day number (days since 1970-01-01), in the 400-year eras that
// repeat the calendar exactly.
CivilDate CivilFromDays(int64_t days) {
    const int64_t z = days + 719468;  // days since 0000-03-01
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // from 1 March
    const int64_t shifted = (5 * dayOfYear + 2) / 153;                                         // 0 is March
    const int date = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = static_cast<int>(shifted < 10 ? shifted + 2 : shifted - 10);
    return {yearOfEra + era * 400 + (month <= 1 ? 1 : 0), month, date};
}

bool CivilRange(double t) { return std::fabs(t) <= kCivilLimit; }
CivilDate CivilOfTime(double t) { return CivilFromDays(static_cast<int64_t>(std::floor(t / kMsPerDay))); }

int64_t FlooredRemainder(double t, int64_t unit, int64_t modulus) {
    const int64_t q = static_cast<int64_t>(std::floor(t / static_cast<double>(unit)));
    const int64_t r = q % modulus;
    return r < 0 ? r + modulus : r;
}

}  // namespace

double YearFromTime(double t) {
    if (!std::isfinite(t)) return NAN;
    if (CivilRange(t)) return static_cast<double>(CivilOfTime(t).year);
    // The mean Gregorian year puts the estimate within a year of the answer; a year at a time from
    // 1970 would take forever for the far years that MakeDay can be handed. Where doubles no
    // longer tell neighbouring years apart, the few bounded steps leave the estimate as it is.
    double y = std::floor(t / (365.2425 * kMsPerDay)) + 1970;
    for (int i = 0; i < 4 && TimeFromYear(y) > t; i++) y -= 1;
    for (int i = 0; i < 4 && TimeFromYear(y + 1) <= t; i++) y += 1;
    return y;
}

bool IsLeapYear(double y) {
    if (DateModulo(y, 4) != 0) return false;
    if (DateModulo(y, 100) != 0) return true;
    return DateModulo(y, 400) == 0;
}

int DayWithinYear(double t) { return static_cast<int>(DateDay(t) - DayFromYear(YearFromTime(t))); }

int MonthFromTime(double t) {
    if (CivilRange(t)) return CivilOfTime(t).month;
    int day = DayWithinYear(t);
    int leap = InLeapYear(t) ? 1 : 0;
    if (day < 31) return 0;
    for (int m = 2; m <= 12; m++)
        if (day < kMonthStart[m] + leap) return m - 1;
    return 11;
}

int DateFromTime(double t) {
    if (CivilRange(t)) return CivilOfTime(t).date;
    int day = DayWithinYear(t);
    int month = MonthFromTime(t);
    int leap = month >= 2 && InLeapYear(t) ? 1 : 0;
    return day - kMonthStart[month] - leap + 1;
}

// The time of day in whole units; the int64 path is exact for every stored time value.
int WeekDay(double t) {
    if (CivilRange(t)) return static_cast<int>((FlooredRemainder(t, 86400000, 7) + 4) % 7);
    return static_cast<int>(DateModulo(DateDay(t) + 4, 7));
}
int HourFromTime(double t) {
    if (CivilRange(t)) return static_cast<int>(FlooredRemainder(t, 3600000, 24));
    return static_cast<int>(DateModulo(std::floor(t / kMsPerHour), 24));
}
int MinFromTime(double t) {
    if (CivilRange(t)) return static_cast<int>(FlooredRemainder(t, 60000, 60));
    return static_cast<int>(DateModulo(std::floor(t / kMsPerMinute), 60));
}
int SecFromTime(double t) {
    if (CivilRange(t)) return static_cast<int>(FlooredRemainder(t, 1000, 60));
    return static_cast<int>(DateModulo(std::floor(t / kMsPerSecond), 60));
}
int MsFromTime(double t) {
    if (CivilRange(t)) return static_cast<int>(FlooredRemainder(t, 1, 1000));
    return static_cast<int>(DateModulo(t, kMsPerSecond));
}

double MakeTime(double hour, double min, double sec, double ms) {
    if (!std::isfinite(hour) || !std::isfinite(min) || !std::isfinite(sec) || !std::isfinite(ms)) return NAN;
    return ToInteger(hour) * kMsPerHour + ToInteger(min) * kMsPerMinute + ToInteger(sec) * kMsPerSecond +
           ToInteger(ms);
}

double MakeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
    double y = ToInteger(year), m = ToInteger(month), dt = ToInteger(date);
    double ym = y + std::floor(m / 12);
    int mn = static_cast<int>(DateModulo(m, 12));
    double t = TimeFromYear(std::floor(ym)) + kMonthStart[mn] * kMsPerDay;
    if (!std::isfinite(t)) return NAN;
    // InLeapYear of the first day of year ym is the leap rule on ym itself.
    if (mn >= 2 && IsLeapYear(std::floor(ym))) t += kMsPerDay;
    return DateDay(t) + dt - 1;
}

double MakeDate(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) return NAN;
    return day * kMsPerDay + time;
}

double TimeClip(double time) {
    if (!std::isfinite(time) || std::fabs(time) > kMaxTimeValue) return NAN;
    return std::trunc(time) + 0.0;  // + 0.0 turns -0 into +0
}

DateFields FieldsOfTime(double t) {
    return {YearFromTime(t), MonthFromTime(t), DateFromTime(t), WeekDay(t),
            HourFromTime(t), MinFromTime(t),   SecFromTime(t),  MsFromTime(t)};
}

std::string FormatDateText(double t) {
    DateFields f = FieldsOfTime(t);
    int year = static_cast<int>(f.year);
    return Printed("%s %s %02d %s%04d", kWeekDayNames[f.weekDay], kMonthNames[f.month], f.date, year < 0 ? "-" : "",
                   std::abs(year));
}

namespace {
std::string TimeOfDayText(double t) {
    DateFields f = FieldsOfTime(t);
    return Printed("%02d:%02d:%02d", f.hour, f.minute, f.second);
}
// The zone is always UTC, with no name after it.
std::string ZoneText() { return Printed("%c%02d%02d%s", '+', 0, 0, ""); }
std::string TimeGmtText(double t) { return Printed("%s GMT", TimeOfDayText(t).c_str()); }
}  // namespace

std::string FormatTimeText(double t) { return TimeGmtText(t) + ZoneText(); }

std::string FormatDateTimeText(double t) { return FormatDateText(t) + " " + TimeGmtText(t) + ZoneText(); }

std::string FormatUTCText(double t) {
    DateFields f = FieldsOfTime(t);
    int year = static_cast<int>(f.year);
    return Printed("%s, %02d %s %s%04d %s", kWeekDayNames[f.weekDay], f.date, kMonthNames[f.month],
                   year < 0 ? "-" : "", std::abs(year), TimeGmtText(t).c_str());
}

std::string FormatLocaleDateText(double t) {
    DateFields f = FieldsOfTime(t);
    return Printed("%02d/%02d/%4d", f.date, f.month + 1, static_cast<int>(f.year));
}

std::string FormatLocaleTimeText(double t) { return TimeOfDayText(t); }

std::string FormatLocaleText(double t) { return FormatLocaleDateText(t) + ", " + FormatLocaleTimeText(t); }

std::string FormatISOText(double t) {
    DateFields f = FieldsOfTime(t);
    int year = static_cast<int>(f.year);
    const char* format = year < 0        ? "-%06d-%02d-%02dT%02d:%02d:%02d.%03dZ"
                         : year >= 10000 ? "+%06d-%02d-%02dT%02d:%02d:%02d.%03dZ"
                                         : "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ";
    return Printed(format, std::abs(year), f.month + 1, f.date, f.hour, f.minute, f.second, f.ms);
}

namespace {

// Reads the text from its start; every field the text leaves out keeps its default.
class DateTextReader {
public:
    explicit DateTextReader(std::string_view text) : text_(text) {}

    double Read() {
        bool negative = false;
        if (Next('-')) negative = true;
        else Next('+');
        double year = 1970, month = 1, day = 1;
        if (Digit()) {
            year = Number(8);
            if (Next('-')) {
                if (!Number(2, &month)) return NAN;
                if (Next('-') && !Number(2, &day)) return NAN;
            }
        }
        if (negative) year = -year;

        double hours = 0, minutes = 0, seconds = 0, ms = 0;
        while (Next('T')) {
            hours = minutes = seconds = ms = 0;
            if (!Number(2, &hours)) return NAN;
            if (Next(':')) {
                if (!Number(2, &minutes)) return NAN;
                if (Next(':')) {
                    if (!Number(2, &seconds)) return NAN;
                    if (Next('.')) {
                        if (!Number(3, &ms)) return NAN;
                        break;  // a fraction ends the time part
                    }
                }
            }
        }

        double offset = 0;
        if (Peek() == '+' || Peek() == '-') {
            bool ahead = text_[pos_++] == '+';
            double zoneHours = 0, zoneMinutes = 0;
            if (!Number(2, &zoneHours)) return NAN;
            if (Next(':') && !Number(2, &zoneMinutes)) return NAN;
            offset = MakeTime(zoneHours, zoneMinutes, 0, 0);
            if (ahead) offset = -offset;
        }

        double dayNumber = MakeDay(year, month - 1, day);
        double time = MakeTime(hours, minutes, seconds, ms);
        if (!std::isfinite(dayNumber) || !std::isfinite(time)) return NAN;
        return TimeClip(dayNumber * kMsPerDay + time + offset);
    }

private:
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool Digit() const { return Peek() >= '0' && Peek() <= '9'; }
    bool Next(char c) {
        if (Peek() != c) return false;
        pos_++;
        return true;
    }
    // One to `maxDigits` digits; the first is required.
    bool Number(int maxDigits, double* out) {
        if (!Digit()) return false;
        *out = Number(maxDigits);
        return true;
    }
    double Number(int maxDigits) {
        double n = 0;
        for (int i = 0; i < maxDigits && Digit(); i++) n = n * 10 + (text_[pos_++] - '0');
        return n;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

double ParseDateText(std::string_view text) { return DateTextReader(text).Read(); }

}  // namespace tw
