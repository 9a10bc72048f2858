// Date: time values, fields, setters, the parser and the texts. Tables of cases with the results
// they must give; only mismatches print, so the expected output is the section lines alone. The
// test runs with a time zone two hours east of UTC: dates must not see it.
function same(a, b) {
  if (typeof a === "number" && typeof b === "number" && a !== a && b !== b) return true;
  if (a === 0 && b === 0) return 1 / a === 1 / b;
  return a === b;
}

function check(section, cases) {
  show_debug_message(section);
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    let got;
    try {
      got = c[1]();
    } catch (e) {
      got = `raised ${e.message}`;
    }
    if (!same(got, c[2])) show_debug_message(["MISMATCH", c[0], got, c[2]]);
  }
}

const JAN_2020 = 1577836800000;  // 2020-01-01T00:00:00Z
const SAMPLE = JAN_2020 + 10 * 3600000 + 20 * 60000 + 30000;  // 2020-01-01T10:20:30Z
const at = (t) => new Date(t);
const invalid = () => new Date(NaN);
const toPrimitive = Date.prototype[Object.getOwnPropertySymbols(Date.prototype)[0]];

check("construction", [
  ["year and month", () => new Date(2020, 0).getTime(), JAN_2020],
  ["UTC year and month", () => Date.UTC(2020, 0), JAN_2020],
  ["UTC year alone", () => Date.UTC(2020), JAN_2020],
  ["UTC without arguments", () => Date.UTC(), NaN],
  ["all seven fields", () => new Date(2020, 0, 1, 10, 20, 30, 0).getTime(), SAMPLE],
  ["year 99 means 1999", () => Date.UTC(99, 0), Date.UTC(1999, 0) ],
  ["year 0 means 1900", () => new Date(0, 0).getFullYear(), 1900],
  ["year 100 stays", () => at(Date.UTC(100, 0)).getUTCFullYear(), 100],
  ["year -1 stays", () => at(Date.UTC(-1, 0)).getUTCFullYear(), -1],
  ["8.64e15 is valid", () => at(8.64e15).getTime(), 8.64e15],
  ["8.64e15 + 1 is not", () => at(8.64e15 + 1).getTime(), NaN],
  ["-8.64e15 is valid", () => at(-8.64e15).getTime(), -8.64e15],
  ["-0 is stored as +0", () => at(-0).getTime(), 0],
  ["fractions are cut", () => at(1.9).getTime(), 1],
  ["a string is parsed", () => new Date("2020-01-01T10:20:30Z").getTime(), SAMPLE],
  ["a number string is parsed too", () => new Date("2020").getTime(), JAN_2020],
  ["present undefined date is NaN", () => new Date(2020, 0, undefined).getTime(), NaN],
  ["far year ends", () => Date.UTC(1e300, 2), NaN],
  ["far negative year ends", () => Date.UTC(-1e300, 2), NaN],
  ["last day of the range", () => Date.UTC(275760, 8, 13), 8.64e15],
  ["first day of the range", () => Date.UTC(-271821, 3, 20), -8.64e15],
  ["a day past the range", () => Date.UTC(275760, 8, 14), NaN],
  ["now has whole seconds", () => Date.now() % 1000, 0],
  ["the current date has whole seconds", () => new Date().getMilliseconds(), 0],
  ["Date called is a string", () => typeof Date(2020, 1, 2), "string"],
  ["a date copies another without valueOf", () => {
    const d = at(SAMPLE);
    d.valueOf = () => { throw new Error("valueOf called"); };
    return new Date(d).getTime();
  }, SAMPLE],
  ["UTC leaves later arguments alone without a year", () => {
    let calls = 0;
    const r = Date.UTC(undefined, { valueOf() { calls++; return 1; } });
    return `${calls}/${r}`;
  }, "0/NaN"],
  ["UTC converts left to right", () => {
    let order = "";
    Date.UTC({ valueOf() { order += "y"; return 2020; } }, { valueOf() { order += "m"; return 1; } },
             { valueOf() { order += "d"; return 1; } });
    return order;
  }, "ymd"],
]);

// Every year from -2000 to 3000 in steps of 13, at its first and last millisecond: the year search
// must land on the year itself, not one either side.
check("years", (() => {
  const cases = [];
  for (let y = -2000; y <= 3000; y += 13) {
    const start = at(0).setUTCFullYear(y, 0, 1), next = at(0).setUTCFullYear(y + 1, 0, 1);
    cases.push([`start of ${y}`, () => at(start).getUTCFullYear() - y, 0]);
    cases.push([`end of ${y}`, () => at(next - 1).getUTCFullYear() - y, 0]);
    cases.push([`31 December ${y}`, () => at(next - 1).getUTCDate() * 100 + at(next - 1).getUTCMonth(), 3111]);
  }
  return cases;
})());

check("fields", [
  ["-1 year", () => at(-1).getFullYear(), 1969],
  ["-1 month", () => at(-1).getMonth(), 11],
  ["-1 date", () => at(-1).getDate(), 31],
  ["-1 weekday", () => at(-1).getDay(), 3],
  ["-1 hours", () => at(-1).getHours(), 23],
  ["-1 minutes", () => at(-1).getUTCMinutes(), 59],
  ["-1 seconds", () => at(-1).getSeconds(), 59],
  ["-1 milliseconds", () => at(-1).getUTCMilliseconds(), 999],
  ["local hours are UTC", () => at(SAMPLE).getHours(), 10],
  ["UTC hours", () => at(SAMPLE).getUTCHours(), 10],
  ["zone offset", () => at(SAMPLE).getTimezoneOffset(), 0],
  ["29 February 2020", () => at(Date.UTC(2020, 1, 29)).getUTCDate(), 29],
  ["1 March 2020", () => at(Date.UTC(2020, 2, 1)).getUTCDate(), 1],
  ["28 February 2021", () => at(Date.UTC(2021, 1, 28)).getUTCDate(), 28],
  ["1 March 2021", () => at(Date.UTC(2021, 1, 29)).getUTCMonth(), 2],
  ["31 December of a leap year", () => at(Date.UTC(2024, 11, 31)).getDate(), 31],
  ["invalid weekday", () => invalid().getDay(), NaN],
  ["invalid zone offset", () => invalid().getTimezoneOffset(), NaN],
  ["invalid year", () => invalid().getFullYear(), NaN],
  ["getTime of an invalid date", () => invalid().getTime(), NaN],
]);

const edited = (f) => () => { const d = at(SAMPLE + 456); f(d); return d.getTime(); };

check("setters", [
  ["setSeconds keeps ms with undefined", edited((d) => d.setSeconds(5, undefined)), JAN_2020 + 37205456],
  ["setSeconds with NaN ms", edited((d) => d.setSeconds(5, NaN)), NaN],
  ["setMilliseconds", edited((d) => d.setMilliseconds(7)), SAMPLE + 7],
  ["setMinutes with seconds", edited((d) => d.setMinutes(0, 0)), JAN_2020 + 36000456],
  ["setHours with everything", edited((d) => d.setUTCHours(0, 0, 0, 0)), JAN_2020],
  ["setMonth 12 moves to next January", edited((d) => d.setMonth(12)), Date.UTC(2021, 0, 1, 10, 20, 30, 456)],
  ["setDate 0 moves to the month before", edited((d) => d.setDate(0)), Date.UTC(2019, 11, 31, 10, 20, 30, 456)],
  ["setFullYear with month and date", edited((d) => d.setFullYear(2021, 5, 15)), Date.UTC(2021, 5, 15, 10, 20, 30, 456)],
  ["setFullYear 10 is not mapped", () => at(at(SAMPLE).setUTCFullYear(10)).getUTCFullYear(), 10],
  ["setTime", edited((d) => d.setTime(5)), 5],
  ["setTime to a far value", edited((d) => d.setTime(9e15)), NaN],
  ["setter result", () => at(SAMPLE).setMilliseconds(1), SAMPLE + 1],
  ["setFullYear on an invalid date", () => invalid().setFullYear(2000), 946684800000],
  ["setMonth on an invalid date", () => invalid().setMonth(1), NaN],
  ["setHours on an invalid date", () => invalid().setHours(1), NaN],
  ["setDate with a far value", edited((d) => d.setDate(1e20)), NaN],
  ["a setter on a plain object", () => Date.prototype.setMonth.call({}, 1), "raised Invalid date value"],
  ["setTime on a plain object", () => Date.prototype.setTime.call({}, 1), "raised Invalid date value"],
  ["a setter's later argument converts", edited((d) => d.setHours(1, { valueOf() { return 2; } })), Date.UTC(2020, 0, 1, 1, 2, 30, 456)],
]);

check("dates only by their slot", [
  ["getDay of the prototype", () => Date.prototype.getDay(), "raised Invalid date value"],
  ["getTime of a plain object", () => Date.prototype.getTime.call({}), "raised Invalid date value"],
  ["valueOf of a plain object", () => Date.prototype.valueOf.call({}), "raised Invalid date value"],
  ["toString of the prototype", () => Date.prototype.toString(), "raised Invalid date value"],
  ["toISOString of a plain object", () => Date.prototype.toISOString.call({}), "raised Invalid date value"],
  ["a date's methods on an object inheriting from one", () => Date.prototype.getTime.call(Object.create(at(5))), "raised Invalid date value"],
]);

check("parse", [
  ["ISO with milliseconds", () => Date.parse("2020-06-15T10:20:30.123Z"), Date.UTC(2020, 5, 15, 10, 20, 30, 123)],
  ["round trip", () => at(Date.parse("2020-06-15T10:20:30.123Z")).toISOString(), "2020-06-15T10:20:30.123Z"],
  ["zone ahead", () => Date.parse("2020-06-15T10:00+02:00"), Date.UTC(2020, 5, 15, 8)],
  ["zone behind", () => Date.parse("2020-06-15T10:00-02:00"), Date.UTC(2020, 5, 15, 12)],
  ["zone without colon", () => Date.parse("2020-06-15T10:00+0200"), Date.UTC(2020, 5, 15, 8)],
  ["zone with minutes", () => Date.parse("2020-06-15T10:00+01:30"), Date.UTC(2020, 5, 15, 8, 30)],
  ["empty", () => Date.parse(""), 0],
  ["a word", () => Date.parse("hello"), 0],
  ["a Tuesday's text", () => Date.parse("Tue Jan 07 2020 10:20:30 GMT+0000"), NaN],
  ["a Thursday's text", () => Date.parse("Thu Jan 02 2020"), NaN],
  ["a Wednesday's text", () => Date.parse("Wed Jan 01 2020"), 0],
  ["a leading space", () => Date.parse(" 2020"), 0],
  ["a time alone", () => Date.parse("T10:20"), 37200000],
  ["a year alone", () => Date.parse("2020"), JAN_2020],
  ["one-digit fields", () => Date.parse("2020-1-5"), Date.UTC(2020, 0, 5)],
  ["six-digit year", () => Date.parse("+002020-01-01"), JAN_2020],
  ["negative year", () => Date.parse("-000001-01-01"), Date.UTC(-1, 0, 1)],
  ["a lone minus", () => Date.parse("-"), Date.UTC(-1970, 0, 1)],
  ["eight digits at most", () => Date.parse("000020201"), JAN_2020],
  ["month 13", () => Date.parse("2020-13-01"), Date.UTC(2021, 0, 1)],
  ["hour 24", () => Date.parse("2020-01-01T24:00"), Date.UTC(2020, 0, 2)],
  ["a space ends the text", () => Date.parse("2020-06-15 10:20"), Date.UTC(2020, 5, 15)],
  ["dash without month", () => Date.parse("2020-"), NaN],
  ["T without hours", () => Date.parse("2020-01-01T"), NaN],
  ["colon without minutes", () => Date.parse("2020-01-01T10:"), NaN],
  ["sign without zone", () => Date.parse("2020-01-01T10:00+"), NaN],
  ["dot without fraction", () => Date.parse("2020-01-01T10:00:00."), NaN],
  ["one-digit fraction", () => Date.parse("1970-01-01T00:00:00.5"), 5],
  ["long fraction", () => Date.parse("1970-01-01T00:00:00.123456"), 123],
  ["a second T replaces the time", () => Date.parse("2020-01-01T10:20T05"), Date.UTC(2020, 0, 1, 5)],
  ["Z means no offset", () => Date.parse("2020-01-01T10:20:30Z"), SAMPLE],
  ["lower-case t is not a time", () => Date.parse("2020-01-01t10:20"), JAN_2020],
  ["past the range", () => Date.parse("+275760-09-13T00:00:00.001Z"), NaN],
  ["a number argument is text", () => Date.parse(2020), JAN_2020],
]);

check("texts", [
  ["toString", () => at(SAMPLE).toString(), "Wed Jan 01 2020 10:20:30 GMT+0000"],
  ["toDateString", () => at(SAMPLE).toDateString(), "Wed Jan 01 2020"],
  ["toTimeString", () => at(SAMPLE).toTimeString(), "10:20:30 GMT+0000"],
  ["toUTCString", () => at(SAMPLE).toUTCString(), "Wed, 01 Jan 2020 10:20:30 GMT"],
  ["toLocaleString", () => at(SAMPLE).toLocaleString(), "01/01/2020, 10:20:30"],
  ["toLocaleString ignores its arguments", () => at(SAMPLE).toLocaleString("de-DE", {}), "01/01/2020, 10:20:30"],
  ["toLocaleDateString", () => at(Date.UTC(2020, 5, 1)).toLocaleDateString(), "01/06/2020"],
  ["toLocaleTimeString", () => at(SAMPLE).toLocaleTimeString(), "10:20:30"],
  ["toISOString", () => at(SAMPLE).toISOString(), "2020-01-01T10:20:30.000Z"],
  ["year -5", () => at(Date.UTC(-5, 0, 1)).toDateString(), "Sun Jan 01 -0005"],
  ["year -5 in UTC text", () => at(Date.UTC(-5, 0, 1)).toUTCString(), "Sun, 01 Jan -0005 00:00:00 GMT"],
  ["year 5 in locale text", () => { const d = at(0); d.setUTCFullYear(5); return d.toLocaleDateString(); }, "01/01/   5"],
  ["ISO year 10000", () => at(Date.UTC(10000, 0, 1)).toISOString(), "+010000-01-01T00:00:00.000Z"],
  ["ISO year -1", () => at(Date.UTC(-1, 0, 1)).toISOString(), "-000001-01-01T00:00:00.000Z"],
  ["ISO of the last day", () => at(8.64e15).toISOString(), "+275760-09-13T00:00:00.000Z"],
  ["ISO of -1", () => at(-1).toISOString(), "1969-12-31T23:59:59.999Z"],
  ["invalid toString", () => invalid().toString(), "Invalid Date"],
  ["invalid toUTCString", () => invalid().toUTCString(), "Invalid Date"],
  ["invalid toLocaleTimeString", () => invalid().toLocaleTimeString(), "Invalid Date"],
  ["invalid toISOString", () => invalid().toISOString(), "raised Invalid time value"],
  ["template text", () => `${at(SAMPLE)}`, "Wed Jan 01 2020 10:20:30 GMT+0000"],
  ["toJSON", () => at(SAMPLE).toJSON(), "2020-01-01T10:20:30.000Z"],
  ["invalid toJSON", () => `${invalid().toJSON()}`, "null"],
  ["toJSON of a plain object", () => Date.prototype.toJSON.call({ toISOString() { return "iso"; } }), "iso"],
  ["toJSON of an infinite value", () => `${Date.prototype.toJSON.call({ valueOf() { return Infinity; }, toISOString() { return "iso"; } })}`, "null"],
  ["toJSON without toISOString", () => Date.prototype.toJSON.call({}), "raised Invalid call target"],
]);

check("toPrimitive", [
  ["hint x", () => toPrimitive.call(at(SAMPLE), "x"), "raised Invalid hint"],
  ["hint as a number", () => toPrimitive.call(at(SAMPLE), 1), "raised Invalid hint"],
  ["hint default", () => toPrimitive.call(at(SAMPLE), "default"), "Wed Jan 01 2020 10:20:30 GMT+0000"],
  ["hint string", () => toPrimitive.call(at(SAMPLE), "string"), "Wed Jan 01 2020 10:20:30 GMT+0000"],
  ["hint number", () => toPrimitive.call(at(SAMPLE), "number"), SAMPLE],
  ["on a plain object", () => toPrimitive.call({ valueOf() { return 3; } }, "number"), 3],
]);

check("shape", [
  ["Date length", () => Date.length, 7],
  ["UTC length", () => Date.UTC.length, 7],
  ["parse length", () => Date.parse.length, 1],
  ["setHours length", () => Date.prototype.setHours.length, 4],
  ["toLocaleString length", () => Date.prototype.toLocaleString.length, 2],
  ["toPrimitive length", () => toPrimitive.length, 1],
  ["constructor link", () => Date.prototype.constructor === Date, true],
  ["prototype of a date", () => Object.getPrototypeOf(at(0)) === Date.prototype, true],
  ["instanceof", () => at(0) instanceof Date, true],
  ["slot is hidden", () => Object.keys(at(0)).length, 0],
  ["no getYear", () => typeof Date.prototype.getYear, "undefined"],
  ["subclass", () => { class Day extends Date { what() { return this.getUTCDate(); } } return new Day(SAMPLE).what(); }, 1],
]);
