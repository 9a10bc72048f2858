// The string built-ins: they convert their arguments and call the string engine (KelString.h).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/IndexRange.h"
#include "kelcore/KelString.h"
#include "kelcore/ScriptArguments.h"
#include "modules/ModuleInits.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"
#include "twvm/StringBuilder.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

// A string argument with the text the engine reads.
struct TextArgument {
    // Kept beside the text so that PieceOf can return this very string instead of a copy.
    VXString* string;
    // Refers to the bytes of `string`, so it is usable only while that string lives.
    KelText text;
};

// The string's own ASCII mark chooses the constructor, and the mark travels on in the KelText. No
// bytes are copied: PieceOf depends on the text pointing into the string.
KelText TextOf(const VXString* s) {
    if (s->IsPlainAscii()) return MakeAsciiKelText(s->Text(), s->Length());
    return MakeKelText(s->Text(), s->Length());
}

// The text is taken from the converted string, not from the argument: a number is first turned
// into a string, and that new string is the one to keep.
TextArgument ToTextArgument(const twval& v) {
    VXString* s = ArgToString(v);
    return TextArgument{s, TextOf(s)};
}

}  // namespace

// An explicit specialisation has to stand in the namespace of its template, so the unnamed
// namespace is closed before it and opened again after it.
template <>
struct ArgumentConverter<TextArgument> {
    static TextArgument Convert(const twval& v) { return ToTextArgument(v); }
};

namespace {

VXString* NewString(std::string_view bytes) { return VXString::FromView(bytes); }

std::optional<double> OrNone(const Optional<double>& argument) {
    return argument.present ? std::optional(argument.value) : std::nullopt;
}

// A piece of an argument: the argument itself when the piece is all of it.
VXString* PieceOf(const TextArgument& source, std::string_view piece) {
    // Both tests are needed: a prefix has the same start but is shorter. Trimming "abc" gives the
    // argument back, while trimming " abc" gives a piece that starts one byte in and becomes a new
    // string.
    if (piece.data() == source.string->Text() && piece.size() == source.string->Length()) return source.string;
    return NewString(piece);
}

// The element values of a list, read in order (getters included).
std::vector<twval> ElementsOf(VXArray* array) {
    std::vector<twval> values;
    // The length is read once, so a getter that changes the array while it is read does not alter
    // how many elements are taken.
    const uint64_t length = array->Length();
    // Reserves room for at most 1048576 values, so an array that only claims a huge length does
    // not cost that memory up front. Longer lists still grow as they are read.
    values.reserve(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
    for (uint64_t i = 0; i < length; i++) values.push_back(array->Get(i));
    return values;
}

// ---- characters and search ----

double Impl_string_length(TextArgument str) { return CharCount(str.text); }
// Counts bytes, which the string knows already, so it takes no TextArgument; string_length counts
// characters.
double Impl_string_byte_length(VXString* str) { return static_cast<double>(str->Length()); }
VXString* Impl_string_char_at(TextArgument str, int32_t index) { return PieceOf(str, CharAt(str.text, index)); }
double Impl_string_ord_at(TextArgument str, int32_t index) { return OrdAt(str.text, index); }
double Impl_string_byte_at(TextArgument str, int32_t index) { return ByteAt(str.text, index); }
// An empty string has no first character: it is answered with 0 here, and Ord is not called.
double Impl_ord(TextArgument str) { return str.string->Length() == 0 ? 0 : Ord(str.text); }
double Impl_string_pos(TextArgument substr, TextArgument str) { return StringPos(substr.text, str.text); }
double Impl_string_pos_ext(TextArgument substr, TextArgument str, int32_t start) {
    return StringPosExt(substr.text, str.text, start);
}
double Impl_string_last_pos(TextArgument substr, TextArgument str) { return StringLastPos(substr.text, str.text); }
double Impl_string_last_pos_ext(TextArgument substr, TextArgument str, int32_t start) {
    return StringLastPosExt(substr.text, str.text, start);
}
double Impl_string_count(TextArgument substr, TextArgument str) { return StringCount(substr.text, str.text); }
// The searched string comes first here and in string_ends_with, whereas string_pos and
// string_count take the substring first.
bool Impl_string_starts_with(TextArgument str, TextArgument substr) { return StartsWith(str.text, substr.text); }
bool Impl_string_ends_with(TextArgument str, TextArgument substr) { return EndsWith(str.text, substr.text); }

// ---- editing ----

VXString* Impl_string_copy(TextArgument str, int32_t index, int32_t len) {
    return PieceOf(str, StringCopy(str.text, index, len));
}
VXString* Impl_string_delete(TextArgument str, int32_t index, int32_t len) {
    return NewString(StringDelete(str.text, index, len));
}
VXString* Impl_string_insert(TextArgument insert, TextArgument original, int32_t index) {
    return NewString(StringInsert(insert.text, original.text, index));
}
VXString* Impl_string_set_byte_at(TextArgument str, int32_t index, int32_t byte) {
    std::string out;
    // `out` is used only after success; a refused index ends in a script error and the argument
    // stays as it was.
    if (!StringSetByteAt(str.text, index, byte, out)) RaiseErrorF("string_set_byte_at : index beyond end of string");
    return NewString(out);
}

VXString* Replace(const TextArgument& str, const TextArgument& substr, const TextArgument& newstr, bool all) {
    std::string out;
    // When StringReplace reports false, `out` is ignored and the script gets its own string back,
    // since the view passed to PieceOf covers all of it.
    if (!StringReplace(str.text, substr.text, newstr.text, all, out)) return PieceOf(str, str.text.View());
    return NewString(out);
}
VXString* Impl_string_replace(TextArgument str, TextArgument substr, TextArgument newstr) {
    return Replace(str, substr, newstr, false);
}
VXString* Impl_string_replace_all(TextArgument str, TextArgument substr, TextArgument newstr) {
    return Replace(str, substr, newstr, true);
}
VXString* Impl_string_repeat(TextArgument str, int32_t count) { return NewString(StringRepeat(str.text, count)); }
VXString* Impl_string_lower(TextArgument str) { return NewString(StringToLower(str.text)); }
VXString* Impl_string_upper(TextArgument str) { return NewString(StringToUpper(str.text)); }
VXString* Impl_string_letters(TextArgument str) { return NewString(StringFilter(str.text, CharFilter::kLetters)); }
VXString* Impl_string_digits(TextArgument str) { return NewString(StringFilter(str.text, CharFilter::kDigits)); }
VXString* Impl_string_lettersdigits(TextArgument str) {
    return NewString(StringFilter(str.text, CharFilter::kLettersDigits));
}

// Any value: a string as it is, anything else its text form.
VXString* Impl_string_hash_to_newline(twval val) {
    // A string needs no text conversion, so the builder below serves only other values.
    if (VXString* s = ValueToStringLeaf(val)) return NewString(HashToNewline(TextOf(s)));
    StringBuilder sb;
    sb.Init(16);
    // The builder's memory is released by hand, so an error thrown by the conversion has to pass
    // through here to free it before it goes on.
    try {
        ValueToText(sb, val);
    } catch (...) {
        sb.Free();
        throw;
    }
    // The text is copied out before the builder is freed, and the copy lives until HashToNewline
    // has read it.
    std::string text(sb.CStr(), static_cast<size_t>(sb.length));
    sb.Free();
    return NewString(HashToNewline(MakeKelText(text.c_str(), text.size())));
}

VXString* Impl_chr(int32_t codePoint) { return NewString(Chr(codePoint)); }
VXString* Impl_ansi_char(int32_t byte) { return NewString(AnsiChar(byte)); }

// ---- formatting ----

// Converts its own arguments: their errors are the converters' own.
twval Impl_string_format(twval value, twval total, twval decimals) {
    // A string comes back unformatted, and total and decimals are then not converted at all, so a
    // bad width beside a string raises no error.
    if (ValueToStringLeaf(value)) return value;
    // The conversions run in argument order, so with several bad arguments the error is that of
    // the first.
    const double number = ArgToReal(value);
    const int32_t width = ArgToInt32(total);
    const int32_t places = ArgToInt32(decimals);
    return BoxLeaf(NewString(FormatNumber(number, width, places)));
}

// ---- trimming ----

// The list's elements as texts; false when one of them is not a string.
bool PiecesOf(VXArray* array, std::vector<KelText>& pieces) {
    // Elements are not converted: a single number in the list makes the whole list refused.
    // `pieces` may by then hold the earlier elements, so callers must drop it on false.
    for (const twval& element : ElementsOf(array)) {
        const VXString* s = ValueToStringLeaf(element);
        if (!s) return false;
        pieces.push_back(TextOf(s));
    }
    return true;
}

// Without a list, spaces are trimmed; with a list that holds a non-string, the text is returned
// untouched. The space branch reads `whole` instead of `text`, which works because both callers
// pass the view of the whole text.
std::string_view TrimStart(std::string_view text, const KelText& whole, const Optional<ArrayArgument>& list) {
    if (!list.present) return TrimSpaceStart(whole);
    std::vector<KelText> pieces;
    if (!PiecesOf(list.value.array, pieces)) return text;
    return TrimPiecesStart(text, pieces);
}

// `text` is the whole text or what is left of it after its start was trimmed.
std::string_view TrimEnd(std::string_view text, const KelText& whole, const Optional<ArrayArgument>& list) {
    // What remains after trimming the start needs its own KelText. Part of an ASCII text is ASCII
    // as well, so the mark is taken over from the whole.
    if (!list.present) return TrimSpaceEnd(KelText{text.data(), text.size(), whole.ascii});
    std::vector<KelText> pieces;
    if (!PiecesOf(list.value.array, pieces)) return text;
    return TrimPiecesEnd(text, pieces);
}

VXString* Impl_string_trim_start(TextArgument str, Optional<ArrayArgument> substrs) {
    return PieceOf(str, TrimStart(str.text.View(), str.text, substrs));
}
VXString* Impl_string_trim_end(TextArgument str, Optional<ArrayArgument> substr) {
    return PieceOf(str, TrimEnd(str.text.View(), str.text, substr));
}
VXString* Impl_string_trim(TextArgument str, Optional<ArrayArgument> substr) {
    // The start goes first and its result is the input for the end: "  ab " becomes "ab " and then
    // "ab". A given list is read once for each side, so its getters run twice.
    return PieceOf(str, TrimEnd(TrimStart(str.text.View(), str.text, substr), str.text, substr));
}

// ---- splitting ----

VXObjectBase* NewStringArray(const TextArgument& source, const std::vector<std::string_view>& pieces) {
    std::vector<twval> values;
    values.reserve(pieces.size());
    // A text in which no delimiter was found is one piece covering everything, so the array then
    // holds the original string itself.
    for (std::string_view piece : pieces) values.push_back(BoxLeaf(PieceOf(source, piece)));
    return NewArrayFromValues(values, kArrayFillUndefined)->GetWrapper();
}

// The largest int32_t, used when max_splits is absent so that the limit does not cut a split
// short.
constexpr int32_t kNoSplitLimit = 2147483647;

// The span covers one local value, enough for a call that builds the array before returning.
VXObjectBase* WholeStringArray(const TextArgument& str) {
    const twval only = BoxLeaf(str.string);
    return NewArrayFromValues(std::span<const twval>(&only, 1), kArrayFillUndefined)->GetWrapper();
}

VXObjectBase* Impl_string_split(TextArgument str, TextArgument delimiter, Optional<bool> removeEmpty,
                                Optional<int32_t> maxSplits) {
    const int32_t limit = maxSplits.Or(kNoSplitLimit);
    // These cases skip SplitText, so remove_empty has no effect in them: an empty string still
    // gives an array with one empty string.
    if (limit <= 0 || delimiter.text.size == 0) return WholeStringArray(str);
    // The single delimiter is passed as a list of one, so both split built-ins share SplitText.
    return NewStringArray(str, SplitText(str.text, std::span(&delimiter.text, 1), removeEmpty.Or(false), limit));
}

VXObjectBase* Impl_string_split_ext(TextArgument str, ArrayArgument delimiters, Optional<bool> removeEmpty,
                                    Optional<int32_t> maxSplits) {
    const int32_t limit = maxSplits.Or(kNoSplitLimit);
    if (limit <= 0) return WholeStringArray(str);
    std::vector<twval> texts;
    // Unlike the trim lists, delimiters are converted: the number 1 splits at "1". All conversions
    // finish before the first text is taken, and `texts` holds the strings that the entries of
    // `list` point into.
    for (const twval& element : ElementsOf(delimiters.array)) texts.push_back(BoxLeaf(ArgToString(element)));
    std::vector<KelText> list;
    list.reserve(texts.size());
    for (const twval& t : texts) list.push_back(TextOf(ValueToStringLeaf(t)));
    return NewStringArray(str, SplitText(str.text, list, removeEmpty.Or(false), limit));
}

// ---- joining ----

// Appends the texts of values with a delimiter between them; the result is checked against the
// string limit as it grows.
class Joiner {
public:
    // Guesses the final size as the delimiters plus 16 bytes for each value: three values joined
    // by ", " reserve 2 * 2 + 48 = 52 bytes. The test for a count of 0 keeps count - 1 from
    // wrapping round, and the guess is capped at the longest string allowed.
    Joiner(std::string_view delimiter, size_t count) : delimiter_(delimiter) {
        const uint64_t wanted = (count > 0 ? (count - 1) * uint64_t{delimiter.size()} : 0) + 16 * uint64_t{count};
        out_.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, VXString::kMaxLength)));
    }
    void Add(const twval& value) {
        const VXString* s = ArgToString(value);
        const KelText text = TextOf(s);
        // Checked before anything is appended, so the buffer does not pass the limit even for a
        // moment. The sum is made in 64 bits.
        CheckStringSize(uint64_t{out_.size()} + (first_ ? 0 : delimiter_.size()) + text.size);
        if (!first_) out_.append(delimiter_);
        out_.append(text.View());
        first_ = false;
    }
    VXString* Result() const { return NewString(out_); }

private:
    // Only a view: the delimiter's string has to outlive the joiner.
    std::string_view delimiter_;
    std::string out_;
    // A flag, because an empty buffer does not prove that nothing was added: joining "" and "b"
    // with "," has to give ",b".
    bool first_ = true;
};

VXString* JoinRun(std::string_view delimiter, VXArray* array, const Optional<double>& offset,
                  const Optional<double>& length) {
    // The index range works in int32_t, so a longer array is treated as if it ended at INT32_MAX.
    const int32_t total = static_cast<int32_t>(std::min<uint64_t>(array->Length(), INT32_MAX));
    IndexRange range = ComputeIndexRange(total, OrNone(offset), OrNone(length));
    // The count is read for the size guess before the loop, where Next() gives out the positions
    // and uses the count up.
    Joiner joiner(delimiter, static_cast<size_t>(range.count));
    while (range.count > 0) joiner.Add(array->Get(static_cast<uint64_t>(range.Next())));
    return joiner.Result();
}

VXString* Impl_string_join(const BuiltinCall& call) {
    const TextArgument delimiter = call.Convert<TextArgument>(0, "delimiter");
    // Argument 0 is the delimiter, so argc - 1 values are joined, from index 1 on. With the
    // delimiter alone the result is an empty string.
    Joiner joiner(delimiter.text.View(), static_cast<size_t>(call.argc - 1));
    for (int32_t i = 1; i < call.argc; i++) joiner.Add(call.argv[i]);
    return joiner.Result();
}

VXString* Impl_string_join_ext(TextArgument delimiter, ArrayArgument strs, Optional<double> offset,
                               Optional<double> length) {
    return JoinRun(delimiter.text.View(), strs.array, offset, length);
}

// Joining with an empty delimiter; the size check in Joiner applies here as well.
VXString* Impl_string_concat(const BuiltinCall& call) {
    Joiner joiner({}, static_cast<size_t>(call.argc));
    for (int32_t i = 0; i < call.argc; i++) joiner.Add(call.argv[i]);
    return joiner.Result();
}

VXString* Impl_string_concat_ext(ArrayArgument strs, Optional<double> offset, Optional<double> length) {
    return JoinRun({}, strs.array, offset, length);
}

// ---- iteration ----

// Calls f(character, position) for a run of characters. It takes its caller's permission to
// collect and holds the text and the this in handles across the calls.
twval Native_string_foreach(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    constexpr const char* kName = "string_foreach";
    // This function is registered as a plain native, without the built-in wrapper, so it checks
    // the argument count itself before it converts anything.
    if (argc < 2) ArgumentCountError(kName, argc, 2);
    const BuiltinCall call{CallerSelf(self), argc, argv, kName};
    twval& thisValue = scope.Handles().Hold(BoxObject(call.SelfObject()));
    // The converted string is held, not the argument: for a number, the conversion makes a string
    // that the argument list does not refer to.
    twval& held = scope.Handles().Hold(BoxLeaf(call.Convert<TextArgument>(0, "str").string));
    twval& function = scope.Handles().Hold(BoxObject(call.Convert<FunctionArgument>(1, "f").function));
    const Optional<double> offset = call.Convert<Optional<double>>(2, "offset");
    const Optional<double> length = call.Convert<Optional<double>>(3, "length");

    // Taken from the held string and only after all the arguments are converted.
    const KelText text = TextOf(ValueToStringLeaf(held));
    // The whole run is worked out before the first call, so nothing a callback does changes which
    // characters are visited.
    const std::vector<RunCharacter> run = CharacterRun(text, OrNone(offset), OrNone(length));
    for (const RunCharacter& c : run) {
        // Each call gets a fresh pair, so a callback that overwrites its arguments does not affect
        // the next one. What the callback returns is ignored.
        twval args[2] = {BoxLeaf(NewString(c.character)), BoxInt32(c.position)};
        CallFromNative(thisValue, function, 2, args);
    }
    return kUndefined;
}

}  // namespace

// Each definition gives the script name first and then the argument names in parameter order;
// those names appear in conversion errors. They need not match the C++ parameters:
// string_set_byte_at calls its byte "char".
void StringModuleInit() {
    DefineBuiltin<Impl_string_length, "string_length", "str">();
    DefineBuiltin<Impl_string_pos, "string_pos", "substr", "str">();
    DefineBuiltin<Impl_string_pos_ext, "string_pos_ext", "substr", "str", "start">();
    DefineBuiltin<Impl_string_last_pos, "string_last_pos", "substr", "str">();
    DefineBuiltin<Impl_string_last_pos_ext, "string_last_pos_ext", "substr", "str", "start">();
    DefineBuiltin<Impl_string_copy, "string_copy", "str", "index", "len">();
    DefineBuiltin<Impl_string_char_at, "string_char_at", "str", "index">();
    DefineBuiltin<Impl_string_ord_at, "string_ord_at", "str", "index">();
    DefineBuiltin<Impl_string_byte_length, "string_byte_length", "str">();
    DefineBuiltin<Impl_string_byte_at, "string_byte_at", "str", "index">();
    DefineBuiltin<Impl_string_set_byte_at, "string_set_byte_at", "str", "index", "char">();
    DefineBuiltin<Impl_string_delete, "string_delete", "str", "index", "len">();
    DefineBuiltin<Impl_string_insert, "string_insert", "insert", "original", "index">();
    DefineBuiltin<Impl_string_lower, "string_lower", "str">();
    DefineBuiltin<Impl_string_upper, "string_upper", "str">();
    DefineBuiltin<Impl_string_repeat, "string_repeat", "str", "count">();
    DefineBuiltin<Impl_string_letters, "string_letters", "str">();
    DefineBuiltin<Impl_string_digits, "string_digits", "str">();
    DefineBuiltin<Impl_string_lettersdigits, "string_lettersdigits", "str">();
    DefineBuiltin<Impl_string_replace, "string_replace", "str", "substr", "newstr">();
    DefineBuiltin<Impl_string_replace_all, "string_replace_all", "str", "substr", "newstr">();
    DefineBuiltin<Impl_string_count, "string_count", "substr", "str">();
    DefineBuiltin<Impl_string_hash_to_newline, "string_hash_to_newline", "val">();
    DefineBuiltin<Impl_ord, "ord", "str">();
    DefineBuiltin<Impl_chr, "chr", "char">();
    DefineBuiltin<Impl_string_format, "string_format", "value", "total", "decimals">();
    DefineBuiltin<Impl_ansi_char, "ansi_char", "char">();
    // Where trailing arguments are Optional, the length is given by hand and counts the required
    // ones only, as in the split, join and concat definitions below.
    DefineBuiltin<Impl_string_trim_start, "string_trim_start", "str", "substrs">({.length = 1});
    DefineBuiltin<Impl_string_trim_end, "string_trim_end", "str", "substr">({.length = 1});
    DefineBuiltin<Impl_string_trim, "string_trim", "str", "substr">({.length = 1});
    DefineBuiltin<Impl_string_starts_with, "string_starts_with", "str", "substr">();
    DefineBuiltin<Impl_string_ends_with, "string_ends_with", "str", "substr">();
    DefineBuiltin<Impl_string_split, "string_split", "str", "delimiter", "remove_empty", "max_splits">({.length = 2});
    DefineBuiltin<Impl_string_split_ext, "string_split_ext", "str", "delimiters", "remove_empty", "max_splits">(
        {.length = 2});
    DefineVariadicBuiltin<Impl_string_join, "string_join", 1>();
    DefineBuiltin<Impl_string_join_ext, "string_join_ext", "delimiter", "strs", "offset", "length">({.length = 2});
    DefineVariadicBuiltin<Impl_string_concat, "string_concat", 0>();
    DefineBuiltin<Impl_string_concat_ext, "string_concat_ext", "strs", "offset", "length">({.length = 1});
    // Defined directly because the function opens its own call scope and handles; 2 counts str and
    // the callback.
    DefineNativeFunction(nullptr, InternAtom("string_foreach"), Native_string_foreach, 2, "string_foreach",
                         kAttrRegistration);
}

}  // namespace tw
