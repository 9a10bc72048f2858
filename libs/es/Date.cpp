/*
 * Implements the script Date object on top of the plain time arithmetic in DateTime. An object is
 * a date when it has a "[[DateValue]]" property, which holds milliseconds since 1970 or NaN for an
 * invalid date. Getters read it through ThisTime and split off one field; setters rebuild a whole
 * time value and write it back through StoreTime. The property's atom and the prototype are
 * file-wide state that EsDateInit fills, so it has to run before a date is made or read. Local
 * time is UTC, so a local getter or setter and its UTC twin share one implementation under two
 * names.
 */
#include "es/Date.h"

#include <cmath>
#include <ctime>
#include <string>

#include "es/DateTime.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kDateValue = "[[DateValue]]";

// Date.prototype as registration found or made it; new dates without a new-target get it.
VXObjectBase* gDatePrototype = nullptr;
// The atom of "[[DateValue]]", interned once: every getter reads it.
uint32_t gDateValueAtom = 0;

// The clock has whole seconds: dates made from the current time have 0 milliseconds.
double CurrentTimeValue() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// The this value as an object; a failure is the argument error naming "self".
VXObjectBase* SelfObject(twval self, const char* builtin) {
    static const char* const kSelf = "self";
    return detail::ConvertInNativeFrame(builtin, &kSelf, [&] { return ES_ToObject(self); });
}

// The first argument of a setter as a number; a failure is the argument error naming it.
double FirstNumber(int32_t argc, const twval* argv, const char* builtin, const char* argumentName) {
    // A missing argument is read as undefined, which converts to NaN, so setSeconds() with no
    // argument makes the date invalid instead of leaving it alone.
    return detail::ConvertInNativeFrame(builtin, &argumentName,
                                        [&] { return JS_ToNumber(ArgOrUndefined(argc, argv, 0)); });
}

// The own "[[DateValue]]" is what makes an object a date; class and prototype are not looked at.
twval ThisTimeValue(VXObjectBase* o) {
    // An invalid date still has the property, with NaN in it, and passes. Only an object without
    // the property gives kUnset and throws.
    twval v = o->GetPropertyByAtom(gDateValueAtom);
    if (v == kUnset) JS_ThrowTypeError("Invalid date value");
    return v;
}

// Throws for a this value with no object form or no date value, so the callers are left with one
// special case, NaN.
double ThisTime(twval self, const char* builtin) { return JS_ToNumber(ThisTimeValue(SelfObject(self, builtin))); }

twval StringValue(const std::string& text) { return BoxLeaf(VXString::FromStdString(std::string(text))); }

// A field of a time value that may be NaN.
double FieldOr(int (*field)(double), double t) { return std::isnan(t) ? NAN : field(t); }
// Separate from FieldOr because YearFromTime returns a double, while FieldOr takes functions that
// return int.
double YearOr(double t) { return std::isnan(t) ? NAN : YearFromTime(t); }

// Years 0 to 99 given to the constructor or Date.UTC mean 1900 to 1999.
double MapYear(double year) {
    if (std::isnan(year)) return year;
    // The fraction is dropped before the range test: 99.9 becomes 1999, and -0.5 truncates to -0,
    // which counts as 0 and becomes 1900. 100 and -1 stay as they are.
    double whole = std::trunc(year);
    return whole >= 0 && whole <= 99 ? 1900 + whole : year;
}

// Year, month and the optional fields, converted left to right; the time value before clipping.
double TimeFromArguments(int32_t argc, const twval* argv) {
    // These defaults stand for fields that were not passed; the day counts from 1, the others from
    // 0. Date.UTC(2020) therefore means 2020-01-01T00:00:00. An undefined that is passed replaces
    // its default with NaN, unlike in the setters.
    double fields[7] = {NAN, 0, 1, 0, 0, 0, 0};
    // Every passed argument up to the seventh is converted, even after one has given NaN, since a
    // conversion can run script with visible effects. Further arguments are ignored.
    for (int32_t i = 0; i < argc && i < 7; i++) fields[i] = JS_ToNumber(argv[i]);
    // Fields outside their usual range carry over: year 2019 with month 12 becomes month 0 of 2020
    // in MakeDay.
    return MakeDate(MakeDay(MapYear(fields[0]), fields[1], fields[2]),
                    MakeTime(fields[3], fields[4], fields[5], fields[6]));
}

// The one place here that writes the date value. TimeClip keeps it either NaN or a whole number
// within kMaxTimeValue: 1.9 is stored as 1, and 8.64e15 + 1 as NaN. The stored value is returned
// because it is also the result of the setters.
twval StoreTime(VXObjectBase* o, double t) {
    twval v = BoxDouble(TimeClip(t));
    o->SetPropertyByAtom(gDateValueAtom, v);
    return v;
}

// ---- the constructor and its functions ----

twval DateCall(twval self, twval, int32_t, twval*) {
    // The object is not used; the conversion is there to throw for a this value that has no object
    // form. The arguments are ignored, so a plain call gives the text of the current time whatever
    // it is passed.
    SelfObject(self, "invoke");
    return StringValue(FormatDateTimeText(CurrentTimeValue()));
}

twval DateConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    // Without an object as new-target this acts as a plain call and gives a string, not a date.
    // The function itself is handed on as the this value.
    if (!ValueIsObjectTag(newTarget)) return DateCall(function, function, argc, argv);
    double tv;
    if (argc == 0) {
        tv = CurrentTimeValue();
    } else if (argc == 1) {
        VXObjectBase* source = ValueToObjectOrNull(argv[0]);
        twval stored = source ? source->GetPropertyByAtom(gDateValueAtom) : kUnset;
        // Another date is copied by its number. Going through its text would lose the
        // milliseconds, which FormatDateTimeText does not print.
        if (stored != kUnset) {
            tv = JS_ToNumber(stored);
        } else {
            twval v = F_JS_ToPrimitive(argv[0], kHintDefault);
            // The type of the primitive decides: "2020" is parsed and means the start of that
            // year, while the number 2020 means 2020 milliseconds after the start of 1970.
            tv = ValueIsString(v) ? ParseDateText(ValueToStringLeaf(v)->View()) : JS_ToNumber(v);
        }
    } else {
        tv = TimeFromArguments(argc, argv);
    }
    // The object is made only after the arguments have been converted, so a conversion that throws
    // leaves no date without a value behind.
    VXObjectBase* date = OrdinaryCreateFromConstructor(newTarget, gDatePrototype);
    StoreTime(date, tv);
    return BoxObject(date);
}

twval DateNow(twval, twval, int32_t, twval*) { return BoxDouble(CurrentTimeValue()); }

twval DateUTC(twval, twval, int32_t argc, twval* argv) {
    // A missing or undefined year answers NaN at once, without converting the arguments after it.
    if (ArgOrUndefined(argc, argv, 0) == kUndefined) return BoxDouble(NAN);
    return BoxDouble(TimeClip(TimeFromArguments(argc, argv)));
}

twval DateParseBuiltin(twval, twval, int32_t argc, twval* argv) {
    static const char* const kArgument = "dateString";
    VXString* text = detail::ConvertInNativeFrame(
        "parse", &kArgument, [&] { return ES_ToString(ArgOrUndefined(argc, argv, 0)); });
    // Parsing is lenient: "hello" has no recognised field, so the defaults stand and the result is
    // 0. "2020-x" gives NaN, because a digit must follow the dash.
    return BoxDouble(ParseDateText(text->View()));
}

// ---- values and getters ----

template <NameLiteral Name>
twval ValueOf(twval self, twval, int32_t, twval*) {
    return ThisTimeValue(SelfObject(self, Name.text));
}

// The field function and the name are template arguments, so each instantiation is a plain
// function whose address fits a NativeMember.
template <int (*Field)(double), NameLiteral Name>
twval Getter(twval self, twval, int32_t, twval*) {
    return BoxDouble(FieldOr(Field, ThisTime(self, Name.text)));
}

template <NameLiteral Name>
twval YearGetter(twval self, twval, int32_t, twval*) {
    return BoxDouble(YearOr(ThisTime(self, Name.text)));
}

twval GetTimezoneOffset(twval self, twval, int32_t, twval*) {
    double t = ThisTime(self, "getTimezoneOffset");
    return BoxDouble(std::isnan(t) ? NAN : 0.0);  // local time is UTC
}

// ---- setters ----

twval SetTime(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = SelfObject(self, "setTime");
    // Called for its check alone: a this value that is not a date throws before the argument's
    // conversion can run script.
    ThisTimeValue(o);
    return StoreTime(o, FirstNumber(argc, argv, "setTime", "timeValue"));
}

// The field that a setter's first argument supplies. Optional arguments go on to the finer fields:
// Hours also takes minutes, seconds and milliseconds, FullYear also month and date.
enum class SetField { Milliseconds, Seconds, Minutes, Hours, Date, Month, FullYear };

// The optional arguments count as absent when undefined, passed or not: an explicit undefined keeps
// the field the date has, where a NaN makes the date invalid.
struct OptionalFields {
    int32_t argc;
    const twval* argv;

    // The index counts from the first argument, so the optional ones start at 1.
    double Read(int32_t index, double fallback) const {
        twval v = ArgOrUndefined(argc, argv, index);
        return v == kUndefined ? fallback : JS_ToNumber(v);
    }
};

// Rebuilds the whole time value: fields the setter does not take are read back from the old one,
// and excess carries over. At 10:20:30, setMinutes(90) combines hour 10, minute 90 and second 30
// into 11:30:30.
template <SetField F, NameLiteral Name, NameLiteral ArgumentName>
twval Setter(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = SelfObject(self, Name.text);
    // Read before the arguments are converted. If a conversion runs script that changes this same
    // date, the old fields are still used and the final store overwrites that change.
    double t = JS_ToNumber(ThisTimeValue(o));
    // setFullYear can revive an invalid date, starting from 1970-01-01T00:00:00. In the other
    // setters the NaN passes through the day or year into the result, so the date stays invalid.
    if (F == SetField::FullYear && std::isnan(t)) t = 0;
    const double first = FirstNumber(argc, argv, Name.text, ArgumentName.text);
    const OptionalFields optional{argc, argv};
    double day = DateDay(t), result = NAN;
    switch (F) {
        case SetField::Milliseconds:
            result = MakeDate(day, MakeTime(FieldOr(HourFromTime, t), FieldOr(MinFromTime, t),
                                            FieldOr(SecFromTime, t), first));
            break;
        case SetField::Seconds: {
            // Optional arguments are read in statements of their own, here and below, because
            // conversions can run script and must go left to right; C++ leaves the order of
            // evaluation within a call's arguments open.
            double ms = optional.Read(1, FieldOr(MsFromTime, t));
            result = MakeDate(day, MakeTime(FieldOr(HourFromTime, t), FieldOr(MinFromTime, t), first, ms));
            break;
        }
        case SetField::Minutes: {
            double sec = optional.Read(1, FieldOr(SecFromTime, t));
            double ms = optional.Read(2, FieldOr(MsFromTime, t));
            result = MakeDate(day, MakeTime(FieldOr(HourFromTime, t), first, sec, ms));
            break;
        }
        case SetField::Hours: {
            double min = optional.Read(1, FieldOr(MinFromTime, t));
            double sec = optional.Read(2, FieldOr(SecFromTime, t));
            double ms = optional.Read(3, FieldOr(MsFromTime, t));
            result = MakeDate(day, MakeTime(first, min, sec, ms));
            break;
        }
        case SetField::Date:
            // Date 0 is the day before the first: in March 2020, setDate(0) gives 29 February.
            // TimeWithinDay keeps the time of day.
            result = MakeDate(MakeDay(YearOr(t), FieldOr(MonthFromTime, t), first), TimeWithinDay(t));
            break;
        case SetField::Month: {
            double date = optional.Read(1, FieldOr(DateFromTime, t));
            // The old date is kept even if the new month is shorter: setMonth(1) on 31 January
            // 2020 gives 2 March.
            result = MakeDate(MakeDay(YearOr(t), first, date), TimeWithinDay(t));
            break;
        }
        case SetField::FullYear: {
            double month = optional.Read(1, FieldOr(MonthFromTime, t));
            double date = optional.Read(2, FieldOr(DateFromTime, t));
            // The year is taken as given, without MapYear, so 99 means the year 99.
            result = MakeDate(MakeDay(first, month, date), TimeWithinDay(t));
            break;
        }
    }
    return StoreTime(o, result);
}

// ---- texts ----

template <std::string (*Format)(double), NameLiteral Name>
twval Text(twval self, twval, int32_t, twval*) {
    double t = ThisTime(self, Name.text);
    // The formatters index their name tables with the date's fields and need a valid time value,
    // so NaN must stop here.
    if (std::isnan(t)) return BoxCString("Invalid Date");
    return StringValue(Format(t));
}

twval ToISOString(twval self, twval, int32_t, twval*) {
    double t = ThisTime(self, "toISOString");
    // Where the other texts answer "Invalid Date", an invalid date throws here.
    if (!std::isfinite(t) || std::fabs(t) > kMaxTimeValue) JS_ThrowRangeError("Invalid time value");
    return StringValue(FormatISOText(t));
}

// Works on any object with a "toISOString" method; only a non-finite number as its primitive makes null.
twval ToJSON(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = SelfObject(self, "toJSON");
    // The calls below can run script and collect garbage. If self was a primitive, o is a new
    // wrapper, so it is held until the call ends.
    call.Handles().HoldObject(o);
    twval tv = F_JS_ToPrimitive(BoxObject(o), kHintNumber, call.Collecting());
    // An invalid date ends here as null and does not reach toISOString, which would throw.
    if (ValueKind(tv) == kKindNumber && !std::isfinite(ValueDouble(tv))) return kNull;
    twval method = JS_GetByName(o, "toISOString");
    return InvokeFunctionCollecting(BoxObject(o), method, 0, nullptr, call.Collecting());
}

twval ToPrimitive(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = SelfObject(self, "[Symbol.toPrimitive]");
    call.Handles().HoldObject(o);
    twval hint = ArgOrUndefined(argc, argv, 0);
    if (ValueIsString(hint)) {
        std::string_view text = ValueToStringLeaf(hint)->View();
        // For a date "default" means string, so date + 1 joins texts instead of adding numbers.
        if (text == "string" || text == "default") return JS_OrdinaryToPrimitive(o, kHintString, call.Collecting());
        if (text == "number") return JS_OrdinaryToPrimitive(o, kHintNumber, call.Collecting());
    }
    // Reached for a missing hint, one that is not a string, and any other text.
    JS_ThrowTypeError("Invalid hint");
}

template <std::string (*Format)(double), NameLiteral Name>
constexpr NativeMember TextMember(uint32_t length) {
    return {Name.text, &Text<Format, Name>, length};
}

template <int (*Field)(double), NameLiteral Name>
constexpr NativeMember GetterMember() {
    return {Name.text, &Getter<Field, Name>, 0};
}

template <SetField F, NameLiteral Name, NameLiteral ArgumentName>
constexpr NativeMember SetterMember(uint32_t length) {
    return {Name.text, &Setter<F, Name, ArgumentName>, length};
}

}  // namespace

void EsDateInit() {
    gDateValueAtom = InternAtom(kDateValue);
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("[[Object]]", "[[Date]]", kAttrLocked);

    // The locale texts report a length of 2, although Text reads no arguments.
    static const NativeMember kTexts[] = {
        TextMember<FormatDateTimeText, "toString">(0),
        TextMember<FormatDateText, "toDateString">(0),
        TextMember<FormatTimeText, "toTimeString">(0),
        TextMember<FormatLocaleText, "toLocaleString">(2),
        TextMember<FormatLocaleDateText, "toLocaleDateString">(2),
        TextMember<FormatLocaleTimeText, "toLocaleTimeString">(2),
        {"valueOf", &ValueOf<"valueOf">, 0},
        {"getTime", &ValueOf<"getTime">, 0},
        {"getFullYear", &YearGetter<"getFullYear">, 0},
        {"getUTCFullYear", &YearGetter<"getUTCFullYear">, 0},
        GetterMember<MonthFromTime, "getMonth">(),
        GetterMember<MonthFromTime, "getUTCMonth">(),
        GetterMember<DateFromTime, "getDate">(),
        GetterMember<DateFromTime, "getUTCDate">(),
        GetterMember<WeekDay, "getDay">(),
        GetterMember<WeekDay, "getUTCDay">(),
        GetterMember<HourFromTime, "getHours">(),
        GetterMember<HourFromTime, "getUTCHours">(),
        GetterMember<MinFromTime, "getMinutes">(),
        GetterMember<MinFromTime, "getUTCMinutes">(),
        GetterMember<SecFromTime, "getSeconds">(),
        GetterMember<SecFromTime, "getUTCSeconds">(),
        GetterMember<MsFromTime, "getMilliseconds">(),
        GetterMember<MsFromTime, "getUTCMilliseconds">(),
        {"getTimezoneOffset", &GetTimezoneOffset, 0},
        {"setTime", &SetTime, 1},
        SetterMember<SetField::Milliseconds, "setMilliseconds", "millisecondsValue">(1),
        SetterMember<SetField::Milliseconds, "setUTCMilliseconds", "millisecondsValue">(1),
        SetterMember<SetField::Seconds, "setSeconds", "secondsValue">(2),
        SetterMember<SetField::Seconds, "setUTCSeconds", "secondsValue">(2),
        SetterMember<SetField::Minutes, "setMinutes", "minutesValue">(3),
        SetterMember<SetField::Minutes, "setUTCMinutes", "minutesValue">(3),
        SetterMember<SetField::Hours, "setHours", "hoursValue">(4),
        SetterMember<SetField::Hours, "setUTCHours", "hoursValue">(4),
        SetterMember<SetField::Date, "setDate", "dayValue">(1),
        SetterMember<SetField::Date, "setUTCDate", "dayValue">(1),
        SetterMember<SetField::Month, "setMonth", "monthValue">(2),
        SetterMember<SetField::Month, "setUTCMonth", "monthValue">(2),
        SetterMember<SetField::FullYear, "setFullYear", "yearValue">(3),
        SetterMember<SetField::FullYear, "setUTCFullYear", "yearValue">(3),
        TextMember<FormatUTCText, "toUTCString">(0),
        {"toISOString", &ToISOString, 0},
        {"toJSON", &ToJSON, 0},
    };
    DefineNativeMembers(prototype, kTexts, kAttrHidden);
    // Defined apart from the table because its key is a symbol and its attributes differ.
    DefineNativeFunction(prototype, gSymbols.toPrimitive, &ToPrimitive, 1, "[Symbol.toPrimitive]",
                         kAttrBuiltinAccessor);

    CScriptRef* constructor = DefineConstructor("[[Date]]", &DateCall, &DateConstruct, 7, "Date", kAttrHidden);
    DefineNativeFunction(constructor, InternAtom("now"), &DateNow, 0, "now", kAttrHidden);
    DefineNativeFunction(constructor, InternAtom("UTC"), &DateUTC, 7, "UTC", kAttrHidden);
    DefineNativeFunction(constructor, InternAtom("parse"), &DateParseBuiltin, 1, "parse", kAttrHidden);

    // gDatePrototype is a plain C++ pointer, so the root is what keeps the prototype alive for it.
    GCAddPermanentRoot(prototype);
    gDatePrototype = prototype;
}

}  // namespace tw
