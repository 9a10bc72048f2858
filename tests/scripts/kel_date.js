// The date built-ins: tables of calls with the results they must give; only mismatches print. The
// test runs with a time zone two hours east of UTC (TZ=XST-2) and the C locale.
function same(a, b) {
  if (typeof a === "number" && typeof b === "number") return a === b || Math_abs(a - b) < 1e-9;
  return a === b;
}
function Math_abs(x) { return x < 0 ? -x : x; }

function check(section, cases) {
  show_debug_message(section);
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    let got;
    try {
      got = c[1]();
    } catch (e) {
      got = `raised ${typeof e === "string" ? e : e.message}`;
    }
    if (!same(got, c[2])) show_debug_message(["MISMATCH", c[0], got, c[2]]);
  }
}

const SECOND = 1 / 86400;
const EARLY = "raised invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

date_set_timezone(timezone_utc);
const NEW_YEAR = date_create_date(2020, 1, 1);
const MORNING = date_create_datetime(2020, 1, 1, 9, 0, 0);
const EVENING = date_create_datetime(2020, 1, 1, 17, 0, 0);

check("creation in UTC", [
  ["2020-01-01", () => date_create_date(2020, 1, 1), 43831.000005787035],
  ["year", () => date_get_year(NEW_YEAR), 2020],
  ["month", () => date_get_month(NEW_YEAR), 1],
  ["day", () => date_get_day(NEW_YEAR), 1],
  ["31 December 1969", () => date_create_date(1969, 12, 31), EARLY],
  ["years before 1900 are 1900", () => date_create_datetime(1800, 1, 1, 0, 0, 0), EARLY],
  ["the epoch", () => date_create_date(1970, 1, 1), 25569 + 0.5 * SECOND],
  ["29 February 2021 is 1 March", () => date_create_date(2021, 2, 29), date_create_date(2021, 3, 1)],
  ["the last day of 3000", () => date_get_year(date_create_date(3000, 12, 31)), 3000],
  ["past the year 3000", () => date_create_date(3001, 1, 1), EARLY],
  ["date and time", () => date_create_datetime(2020, 1, 1, 10, 20, 30), 43831 + 37230.5 * SECOND],
  ["the time alone", () => date_time_of(date_create_time(6, 0, 0)), 0.25],
]);

check("validation", [
  ["29 February 2021", () => date_valid_date(2021, 2, 29), false],
  ["29 February 2024", () => date_valid_date(2024, 2, 29), true],
  ["29 February 2100", () => date_valid_date(2100, 2, 29), false],
  ["29 February 2000", () => date_valid_date(2000, 2, 29), true],
  ["1969", () => date_valid_date(1969, 1, 1), false],
  ["month 13", () => date_valid_date(2020, 13, 1), false],
  ["day 0", () => date_valid_date(2020, 1, 0), false],
  ["hour 24", () => date_valid_time(24, 0, 0), false],
  ["23:59:59", () => date_valid_time(23, 59, 59), true],
  ["negative second", () => date_valid_time(0, 0, -1), false],
  ["both", () => date_valid_datetime(2020, 4, 30, 12, 0, 0), true],
  ["both, day 31 of April", () => date_valid_datetime(2020, 4, 31, 12, 0, 0), false],
]);

check("increments", [
  ["31 January plus a month", () => date_inc_month(date_create_date(2021, 1, 31), 1), date_create_date(2021, 3, 3)],
  ["29 February plus a year", () => date_inc_year(date_create_date(2024, 2, 29), 1), date_create_date(2025, 3, 1)],
  ["a day by 0", () => date_inc_day(MORNING, 0), MORNING],
  ["a week", () => date_inc_week(NEW_YEAR, 1), date_create_date(2020, 1, 8)],
  ["10.6 hours after 05:00", () => date_get_hour(date_inc_hour(date_create_datetime(2020, 1, 1, 5, 0, 0), 10.6)), 15],
  ["minutes roll into hours", () => date_inc_minute(MORNING, 90), date_create_datetime(2020, 1, 1, 10, 30, 0)],
  ["seconds backwards", () => date_inc_second(MORNING, -1), date_create_datetime(2020, 1, 1, 8, 59, 59)],
  ["before 1970", () => date_inc_day(25000, 1), -1],
  ["back past 1970", () => date_inc_year(NEW_YEAR, -60), -1],
  ["a NaN date", () => date_inc_day(NaN, 1), -1],
]);

check("queries", [
  ["week of 6 January", () => date_get_week(date_create_date(2020, 1, 6)), 0],
  ["week of 7 January", () => date_get_week(date_create_date(2020, 1, 7)), 1],
  ["day of year of 1 January", () => date_get_day_of_year(NEW_YEAR), 1],
  ["day of year of 31 December 2020", () => date_get_day_of_year(date_create_date(2020, 12, 31)), 366],
  ["hour of year at 00:30", () => date_get_hour_of_year(date_create_datetime(2020, 1, 1, 0, 30, 0)), 0],
  ["minute of year at 00:30", () => date_get_minute_of_year(date_create_datetime(2020, 1, 2, 0, 30, 0)), 1470],
  ["second of year at 00:00:01", () => date_get_second_of_year(date_create_datetime(2020, 1, 1, 0, 0, 1)), 1],
  ["weekday of 1 January 2020", () => date_get_weekday(NEW_YEAR), 3],
  ["hour, minute and second", () => [date_get_hour(EVENING), date_get_minute(EVENING), date_get_second(EVENING)].join(), "17,0,0"],
  ["days in February 2020", () => date_days_in_month(date_create_date(2020, 2, 10)), 29],
  ["days in February 2100", () => date_days_in_month(date_create_date(2100, 2, 10)), 28],
  ["days in 2020", () => date_days_in_year(NEW_YEAR), 366],
  ["leap 2020", () => date_leap_year(NEW_YEAR), true],
  ["leap 2021", () => date_leap_year(date_create_date(2021, 6, 1)), false],
  ["year before 1970", () => date_get_year(25000), -1],
  ["day of year before 1970", () => date_get_day_of_year(25000), 0],
  ["hour of year before 1970", () => date_get_hour_of_year(25000), 0],
  ["days in year before 1970", () => date_days_in_year(25000), 365],
  ["days in month before 1970", () => date_days_in_month(25000), 0],
  ["leap before 1970", () => date_leap_year(25000), false],
  ["text before 1970", () => date_datetime_string(25000), "invalid time"],
  ["year of a NaN date", () => date_get_year(NaN), -1],
  ["year of a far date", () => date_get_month(1e300), -1],
  ["past the year 3000", () => date_get_year(420000), -1],
  ["is today", () => date_is_today(date_current_datetime()), true],
  ["a day long ago is not today", () => date_is_today(NEW_YEAR), false],
  ["today before 1970", () => date_is_today(25000), false],
]);

check("spans and comparisons", [
  ["36 hours in days", () => date_day_span(MORNING, MORNING + 1.5), 1.5],
  ["36 hours in days, reversed", () => date_day_span(MORNING + 1.5, MORNING), 1.5],
  ["36 hours in hours", () => date_hour_span(MORNING, MORNING + 1.5), 36],
  ["minutes", () => date_minute_span(0, 1), 1440],
  ["seconds", () => date_second_span(0, 1), 86400],
  ["weeks", () => date_week_span(0, 14), 2],
  ["years", () => date_year_span(0, 365.25), 1],
  ["months", () => date_month_span(0, 365.25), 12],
  ["same instant", () => date_compare_datetime(MORNING, MORNING), 0],
  ["later", () => date_compare_datetime(EVENING, MORNING), 1],
  ["earlier", () => date_compare_datetime(MORNING, EVENING), -1],
  ["NaN", () => date_compare_datetime(NaN, MORNING), -1],
  ["same day", () => date_compare_date(MORNING, EVENING), 0],
  ["time of day", () => date_compare_time(MORNING, EVENING), -1],
  ["day part", () => date_date_of(EVENING), 43831],
  ["time part", () => date_time_of(43831.75), 0.75],
  ["time part of a negative date", () => date_time_of(-1.25), -0.25],
]);

check("texts in the C locale", [
  ["date and time", () => date_datetime_string(date_create_datetime(2020, 1, 1, 10, 20, 30)), "Wed Jan  1 10:20:30 2020"],
  ["date", () => date_date_string(NEW_YEAR), "01/01/20"],
  ["time", () => date_time_string(EVENING), "17:00:00"],
]);

check("the current time", [
  ["date and datetime agree", () => date_current_date() === date_current_datetime() || date_current_date() - date_current_datetime() < 2 * SECOND, true],
  // One read: the clock may move on between two.
  ["current time is a whole number", () => { const t = current_time; return t === Math_floor(t); }, true],
  ["current year", () => current_year === date_get_year(date_current_datetime()), true],
  ["current month", () => current_month >= 1 && current_month <= 12, true],
  ["current weekday", () => current_weekday === date_get_weekday(date_current_datetime()), true],
]);
function Math_floor(x) { return x - (x % 1); }

check("time zone mode", [
  ["UTC is 1", () => date_get_timezone(), 1],
  ["a UTC morning read in local time", () => { date_set_timezone(timezone_local); const h = date_get_hour(MORNING); date_set_timezone(timezone_utc); return h; }, 11],
  ["local creation is two hours earlier", () => { date_set_timezone(timezone_local); const d = date_create_datetime(2020, 1, 1, 9, 0, 0); date_set_timezone(timezone_utc); return date_get_hour(d); }, 7],
  ["local 1970-01-01 lies before the epoch", () => { date_set_timezone(timezone_local); try { return date_create_date(1970, 1, 1); } finally { date_set_timezone(timezone_utc); } }, EARLY],
  ["an increment keeps the instant in either mode", () => { date_set_timezone(timezone_local); const d = date_inc_day(MORNING, 0); date_set_timezone(timezone_utc); return d; }, MORNING],
  ["5 means UTC", () => { date_set_timezone(5); return date_get_timezone(); }, 1],
  ["0 means local", () => { date_set_timezone(0); const tz = date_get_timezone(); date_set_timezone(1); return tz; }, 0],
]);

check("arguments", [
  ["a missing argument", () => date_create_date(2020, 1), "raised at least 3 arguments required in call to 'date_create_date', got 2"],
]);
