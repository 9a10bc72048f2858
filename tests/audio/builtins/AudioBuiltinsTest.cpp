// The audio interface and its built-ins over the running engine: the engine renders into a file
// sink on a clock the test moves, its events arrive as asynchronous events, the process logger is
// captured. Everything is stopped and reset after each test.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBuiltins.h"
#include "audio/AudioInterface.h"
#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Capture.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/Vxal.h"
#include "audioin/CaptureBackend.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "core/AsyncEvents.h"
#include "os/Timer.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

// Declared in tw itself: inside the unnamed namespace below it would name a different function,
// and the link would fail.
void BufferModuleInit();

namespace {

// A started VM with the buffer and audio built-ins only.
class AudioEnvironment : public ::testing::Environment {
public:
    // Call finds built-ins by name on the global object, so the VM must be up and both
    // registrations done before the first test body runs.
    void SetUp() override {
        VMInit(2, false);
        BufferModuleInit();
        RegisterAudioPlaybackBuiltins();
    }
};
// The initializer runs before main, which registers the environment in time; GoogleTest then owns
// the object and runs its SetUp once before the first test. The variable itself is not read.
[[maybe_unused]] ::testing::Environment* const gAudioEnvironment =
    ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

// Shorthands for the argument tables. An id can go in as an int32 or as a double, and only D can
// carry numbers outside the int32 range, such as 2147483648.0.
twval I(int32_t i) { return BoxInt32(i); }
twval D(double d) { return BoxDouble(d); }
twval S(const char* text) { return BoxCString(text); }

// Goes through the global object as a script call would, with undefined as the self value. A
// script error leaves as a ScriptException, so a test that expects one uses Raised instead.
twval Call(const char* name, std::vector<twval> args = {}) {
    const twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
}
double CallReal(const char* name, std::vector<twval> args = {}) { return ArgToReal(Call(name, std::move(args))); }

// Turns a raised error into its text for comparison. Only ScriptException is caught, so another
// kind of exception still fails the test, and a normal return gives a marker text that tests can
// also expect.
std::string Raised(const char* name, std::vector<twval> args = {}) {
    try {
        Call(name, std::move(args));
    } catch (const ScriptException& e) {
        // The thrown value can be an error object, whose text is in its message member, or a plain
        // value, which is converted as it is.
        if (VXObjectBase* error = ValueToObjectOrNull(e.value))
            return ArgToString(error->GetPropertyByName("message"))->Copy();
        return ArgToString(e.value)->Copy();
    }
    return "<nothing raised>";
}

// A plain script object with number members.
twval Struct(const std::vector<std::pair<const char*, twval>>& members) {
    VXObjectBase* o = VXObjectBase::Create();
    for (const auto& [name, value] : members) o->OpDefineOwnPropertyByName(name, value, kAttrDefault);
    return BoxObject(o);
}

// The process logger's lines while a test runs.
struct CapturedLines : log::Sink {
    // Copies by length and keeps a line's own newline, so texts given to Logged must end in one
    // where the logged message does.
    void Write(const char* text, size_t length) override { lines.emplace_back(text, length); }
    void Flush() override {}
    std::vector<std::string> lines;
};

// Every asynchronous event delivered: its number and its map's values.
struct Delivered {
    // Strings go to texts and values of other kinds to reals, so a test can compare a whole map at
    // once and notice an extra key as well as an absent one.
    int32_t number;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
};
// Collects across Deliver calls; Start empties it, and a test with several stages clears it
// between them.
std::vector<Delivered>& DeliveredEvents() {
    static std::vector<Delivered> events;
    return events;
}
// The callback for the event queue. It copies the event's values while that event is the current
// one, so they can be compared after Process has returned.
void Record(int32_t number) {
    Delivered d{number, {}, {}};
    CDS_Map* map = ValueToDSMap(GetAsyncLoad());
    // Without a map the walk starts at -1 and is skipped; the event is still recorded, with its
    // number and no values.
    for (int32_t n = map ? map->First() : -1; n >= 0; n = map->Next(n)) {
        const CDS_Map::Entry& e = map->At(n);
        const std::string key = ArgToString(e.key)->Copy();
        if (ValueKind(e.value) == kKindString)
            d.texts[key] = ArgToString(e.value)->Copy();
        else
            d.reals[key] = ArgToReal(e.value);
    }
    DeliveredEvents().push_back(d);
}

// In nanoseconds: Frame adds 1000000 for each millisecond. Only Start and Frame change it, so
// engine time stands still between frames.
int64_t gNow = 0;
int64_t TestClock() { return gNow; }
// Set when the engine opens its output through OpenSink. Frame dereferences it, so a test may call
// Frame only after audio has been started with sound; the test without audio calls
// AudioFrameEvents directly.
vxal::ALCdevice_filesink* gSink = nullptr;
// Frame depends on this format: 48000 Hz gives its 48 frames per millisecond, and 16-bit stereo
// its 4 bytes per frame.
vxal::ALCdevice_struct* OpenSink() {
    gSink = new vxal::ALCdevice_filesink(vxal::AL_FORMAT_STEREO16, 48000);
    vxal::InitialisePanning(*gSink);
    return gSink;
}

// Walks every slot, in use or not, so buffers left by one test do not reach the next. The queue
// may not exist yet, hence the check.
void ClearBuffersAndEvents() {
    if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Clear();
    for (int32_t i = 0; i < BufferSlotCount(); ++i) FreeBufferSlot(i);
}

class AudioBuiltins : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }

    // Apart from SetUp so that a test can call TearDown, register assets or choose to run without
    // audio, and start again. Group and emitter resets are left to TearDown, because two tests
    // register their groups and sounds before calling this.
    void Start(bool disabled) {
        CreateAsyncEventQueue();
        ClearBuffersAndEvents();
        DeliveredEvents().clear();
        captured = std::make_shared<CapturedLines>();
        // Must see the real default logger. A second Start without a TearDown between would save
        // the capturing logger here, and the real one would not come back.
        savedLogger = log::GetLoggerRegistry().defaultLogger;
        auto logger = std::make_shared<log::Logger>("", std::vector<std::shared_ptr<log::Sink>>{captured});
        // Lets detailed lines through as well, so a test that expects no lines covers more than
        // warnings.
        logger->SetLevel(log::kDetail);
        log::GetLoggerRegistry().defaultLogger = logger;
        gNow = 1000000000;
        vxal::VxalSetClock(TestClock);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        // The opener, the clock and the disabled flag must all be in place before AudioStartup at
        // the end, which is what brings the engine up.
        vxal::VxalSetOutputDeviceOpener(OpenSink);
        vxal::EngineResetForTests();
        AudioSetDisabled(disabled);
        AudioStartup();
    }

    // Pairs with one Start. A test that calls it early must call Start again, since the fixture
    // runs it once more at the end.
    void TearDown() override {
        AudioShutdown();
        AudioSetDisabled(false);
        vxal::QueueEvents().clear();  // what the shutdown returned, for buffers of this test only
        vxal::EngineResetForTests();
        vxal::AudioGroupsResetForTests();
        vxal::EmittersResetForTests();
        vxal::VxalSetOutputDeviceOpener(nullptr);
        vxal::VxalSetClock(nullptr);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VXAL_SetLogger(nullptr);
        vxal::VXAL_SetAllocator(nullptr);
        vxal::VXAL_SetFileSystem(nullptr);
        vxal::VXAL_SetMutexFunctions(nullptr);
        vxal::VXAL_SetThreadFunctions(nullptr);
        ClearBuffersAndEvents();
        // Put back last, so lines logged during the shutdown still go to the captured list.
        log::GetLoggerRegistry().defaultLogger = savedLogger;
    }

    // Compares whole lines, not parts of them, over everything logged since Start or since the
    // test last cleared the list.
    bool Logged(const std::string& text) const {
        for (const std::string& line : captured->lines)
            if (line == text) return true;
        return false;
    }

    // A buffer_s16 buffer of a sine at full used size.
    int32_t SineBuffer(int32_t frames, uint32_t type = kBufferFixed) {
        // Two bytes per frame, so 400 frames make an 800-byte buffer; the bounds tables below
        // count on that.
        const int32_t index = CreateBuffer(frames * 2, static_cast<int32_t>(type), 1);
        IBuffer* b = GetBuffer(index);
        for (int32_t i = 0; i < frames; ++i) {
            // A step of 0.05 radians repeats about every 126 samples, near 382 Hz at 48 kHz. A 20
            // ms frame of 960 samples thus holds over seven periods, and its peak does not depend
            // on where the frame starts.
            const auto sample = static_cast<int16_t>(std::lround(12000.0 * std::sin(i * 0.05)));
            std::memcpy(b->data + i * 2, &sample, 2);
        }
        // The samples are written through the data pointer, so the used size has to be set by
        // hand; a buffer whose used size is still 0 is refused as empty.
        b->usedSize = frames * 2;
        return index;
    }

    // Moves the clock, renders that much into the sink and runs the frame's audio work; returns
    // the peak of the rendered left channel.
    int32_t Frame(int32_t milliseconds = 20) {
        // The clock moves before the render. The product is taken in 64 bits, since 3000 ms would
        // already be 3000000000 ns, more than an int32 holds.
        gNow += int64_t{milliseconds} * 1000000;
        const size_t before = gSink->bytes.size();
        // The sink only grows, so the bytes from the old size onward are this frame's: 20 ms adds
        // 960 frames, or 3840 bytes.
        gSink->Render(48 * milliseconds);
        int32_t peak = 0;
        for (size_t at = before; at + 4 <= gSink->bytes.size(); at += 4) {
            int16_t left = 0;
            std::memcpy(&left, gSink->bytes.data() + at, 2);
            // Widened to 32 bits first, so that the absolute value of -32768 can be represented.
            peak = std::max(peak, std::abs(int32_t{left}));
        }
        // Comes after the render, so a sound that ends within it can be reported in the same
        // frame.
        AudioFrameEvents();
        return peak;
    }

    // Events wait in the queue until this is called, which lets a test check the count before
    // anything is delivered.
    void Deliver() { GetAsyncEventQueue()->Process(Record); }

    std::shared_ptr<CapturedLines> captured;
    std::shared_ptr<log::Logger> savedLogger;
};

TEST_F(AudioBuiltins, ErrorsRaiseTheirOwnTexts) {
    // Has 16 bytes of room but nothing written, so it is refused as empty although a length of 2
    // would fit.
    const int32_t emptyBuffer = CreateBuffer(16, kBufferFixed, 1);
    // Texts are compared exactly, including the closing newline that some have and others lack.
    // Several rows hold just one argument too few for the built-in.
    const struct {
        const char* name;
        std::vector<twval> args;
        std::string message;
    } cases[] = {
        {"audio_play_sound", {I(0), I(0)}, "audio_play_sound requires at least 3 arguments"},
        {"audio_play_sound_on", {I(0), I(0), I(0)}, "audio_play_sound_on requires at least 4 arguments"},
        {"audio_play_sound_at",
         {I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0)},
         "audio_play_sound_at requires at least 9 arguments"},
        {"audio_stop_sound", {kUndefined}, "I64 argument is undefined"},
        {"audio_sound_is_playable", {kUndefined}, "I64 argument is undefined"},
        {"audio_group_load", {kNull}, "I64 argument is null"},
        {"audio_sound_get_gain", {I(12345)}, "Index did not map to an existing audio asset\n"},
        {"audio_sound_gain", {I(12345), I(1), I(0)}, "Index did not map to an existing audio asset or sound instance\n"},
        {"audio_listener_set_position", {I(1), I(0), I(0), I(0)}, "Index did not map to an existing audio listener\n"},
        {"audio_play_sound_ext", {Struct({{"sound", I(0)}, {"position", I(5)}})}, "expected object"},
        {"audio_create_stream", {S("missing.ogg")}, "audio_create_stream: could not find file 'missing.ogg'\n"},
        {"audio_create_stream",
         {S("../../../../etc/passwd")},
         "audio_create_stream: could not find file '../../../../etc/passwd'\n"},
        {"audio_create_play_queue",
         {I(kBufferS16), I(44100), I(3)},
         "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
        {"audio_create_play_queue",
         {I(kBufferS16), I(7999), I(0)},
         "audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n"},
        {"audio_create_play_queue",
         {I(kBufferU16), I(8000), I(0)},
         "audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)"},
        {"audio_create_buffer_sound",
         {I(emptyBuffer), I(kBufferS16), I(8000), I(0), I(2), I(0)},
         "audio_create_buffer_sound: buffer with index " + std::to_string(emptyBuffer) + " is empty\n"},
        {"audio_free_buffer_sound", {I(100000)}, "Index did not map to an existing buffer sound\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Raised(c.name, c.args), c.message) << c.name;

    // The shared count message and the framed conversion message.
    EXPECT_EQ(Raised("audio_stop_sound"), "at least 1 argument required in call to 'audio_stop_sound', got 0");
    // Searched rather than compared, because the checked phrase is only part of the message.
    const std::string framed = Raised("audio_sound_gain", {I(0), S("loud"), I(0)});
    EXPECT_NE(framed.find("argument 'volume' was invalid in call to 'audio_sound_gain'"), std::string::npos) << framed;
}

TEST_F(AudioBuiltins, ResultCodesRaiseLogOrPass) {
    // Codes 0 and 8 come back without a log line or an error.
    EXPECT_EQ(AudioCheckError(0), 0);
    EXPECT_EQ(AudioCheckError(8), 8);
    EXPECT_TRUE(captured->lines.empty());
    // Sets the text that the next check reports: code 6 logs it and returns the code, while code
    // 99 gets a general text of its own.
    vxal::VxalFail(vxal::kVxalNoSuchInstance, "Index did not map to an existing sound instance\n");
    EXPECT_EQ(AudioCheckError(6), 6);
    EXPECT_TRUE(Logged("Index did not map to an existing sound instance\n"));
    EXPECT_EQ(AudioCheckError(99), 99);
    EXPECT_TRUE(Logged("[vxal] Unknown error - please report this as a bug!\n"));
    // The engine's text is a message, never a format.
    vxal::VxalFail(vxal::kVxalNoSuchObject, "%s", "100%s %n");
    try {
        AudioCheckError(5);
        // Without this the test would pass if the call simply returned, since the expectation sits
        // in the handler.
        ADD_FAILURE() << "code 5 raises";
    } catch (const ScriptException& e) {
        EXPECT_EQ(ArgToString(ValueToObjectOrNull(e.value)->GetPropertyByName("message"))->Copy(), "100%s %n");
    }
    // An instance that is not playing: a warning, and undefined.
    EXPECT_EQ(Call("audio_sound_get_asset", {I(400999)}), kUndefined);
    EXPECT_TRUE(Logged("Index did not map to an existing sound instance\n"));
}

TEST_F(AudioBuiltins, NoAudioGivesEveryDefaultAndPostsNothing) {
    // SetUp has already started audio, so it is taken down first; this also restores the real
    // logger before Start saves it again.
    TearDown();
    Start(true);
    const int32_t grow = CreateBuffer(16, kBufferGrow, 1);
    // Each group of built-ins keeps its own answer without audio: -1 for ids, 1 for pitch and
    // listener mask, 0 for counts, null for maps and undefined for the asset of an instance.
    EXPECT_EQ(CallReal("audio_play_sound", {I(0), I(0), kFalse}), -1);
    EXPECT_EQ(CallReal("audio_play_sound_ext", {Struct({{"sound", I(0)}})}), -1);
    EXPECT_EQ(ArgToString(Call("audio_get_name", {I(0)}))->Copy(), "<undefined>");
    EXPECT_EQ(ArgToString(Call("audio_group_name", {I(0)}))->Copy(), "<undefined>");
    EXPECT_EQ(CallReal("audio_sound_length", {I(0)}), -1);
    EXPECT_EQ(CallReal("audio_sound_get_pitch", {I(0)}), 1);
    EXPECT_EQ(CallReal("audio_emitter_create"), -1);
    EXPECT_EQ(CallReal("audio_emitter_get_pitch", {I(0)}), 1);
    EXPECT_EQ(CallReal("audio_emitter_get_listener_mask", {I(0)}), 1);
    EXPECT_EQ(Call("audio_listener_get_data", {I(0)}), kNull);
    EXPECT_EQ(Call("audio_get_recorder_info", {I(0)}), kNull);
    EXPECT_EQ(CallReal("audio_get_listener_count"), 0);
    EXPECT_EQ(CallReal("audio_get_recorder_count"), 0);
    EXPECT_EQ(CallReal("audio_stop_recording", {I(0)}), -1);
    EXPECT_EQ(CallReal("audio_destroy_stream", {I(300000)}), -1);
    EXPECT_EQ(CallReal("audio_create_stream", {S("missing.ogg")}), -1);
    // No argument check at all, not even of a buffer_grow buffer or an undefined one.
    EXPECT_EQ(CallReal("audio_create_buffer_sound", {I(grow), I(9), I(1), I(-5), I(0), I(7)}), -1);
    EXPECT_EQ(CallReal("audio_create_buffer_sound", {kUndefined, I(9), I(1), I(-5), I(0), I(7)}), -1);
    EXPECT_EQ(CallReal("audio_queue_sound", {I(200000), I(grow), I(0), I(0)}), -1);
    EXPECT_EQ(Call("audio_sound_get_asset", {I(400001)}), kUndefined);
    EXPECT_EQ(ValueAs<VXArray>(Call("audio_group_get_assets", {I(0)}))->Length(), 0u);
    EXPECT_EQ(CallReal("audio_system"), 1);
    EXPECT_EQ(Call("audio_is_playing", {I(0)}), kFalse);
    EXPECT_EQ(Raised("audio_stop_sound", {I(12345)}), "<nothing raised>");
    AudioFrameEvents();
    AudioQueueEvents();
    // A queue that does not exist counts as empty, so both outcomes mean that nothing was posted.
    EXPECT_EQ(GetAsyncEventQueue() ? GetAsyncEventQueue()->Count() : 0u, 0u);
}

// Each buffer check, in its order, and the bounds compared in 64 bits.
TEST_F(AudioBuiltins, BufferSoundAndQueueChecks) {
    const int32_t sine = SineBuffer(400);  // 800 bytes
    const int32_t grow = SineBuffer(400, kBufferGrow);
    const int32_t wrap = SineBuffer(400, kBufferWrap);
    // Deleted, but its index is still used in the tables. No later line of this test creates a
    // buffer, so the slot is not taken again and the index stays invalid.
    const int32_t gone = SineBuffer(400);
    DeleteBuffer(gone);
    // The two built-ins word this differently: here the numbers read "0 length 801", while the
    // queue's text reads "0 and length 801".
    const std::string tooLittle = "audio_create_buffer_sound: not enough data in buffer to create sound with offset ";
    const std::string rate = "audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n";
    // A 32-bit sum would let two rows through: 2147483647 + 1 and 2 + 2147483647 both turn
    // negative and look smaller than 800. In the last row 10 + INT32_MIN is truly negative, so it
    // passes the bounds and is stopped by the length check after them.
    const struct {
        int32_t buffer, format, rate, offset, length, channels;
        std::string message;  // empty: accepted
    } cases[] = {
        {sine, kBufferS16, 8000, 0, 800, 0, ""},
        {sine, kBufferS16, 48000, 0, 800, 1, ""},
        {wrap, kBufferU8, 22050, 0, 800, 2, ""},
        {sine, kBufferS16, 7999, 0, 800, 0, rate},
        {sine, kBufferS16, 48001, 0, 800, 0, rate},
        {sine, kBufferS16, -1, 0, 800, 0, rate},
        {grow, kBufferS16, 8000, 0, 800, 0, "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n"},
        {gone, kBufferS16, 8000, 0, 800, 0,
         "audio_create_buffer_sound: invalid buffer id: " + std::to_string(gone) + "\n"},
        {-1, kBufferS16, 8000, 0, 800, 0, "audio_create_buffer_sound: invalid buffer id: -1\n"},
        {INT32_MAX, kBufferS16, 8000, 0, 800, 0, "audio_create_buffer_sound: invalid buffer id: 2147483647\n"},
        {sine, kBufferF32, 8000, 0, 800, 0,
         "audio_create_buffer_sound: unsupported format (use buffer_u8 or buffer_s16)\n"},
        {sine, kBufferS16, 8000, -2, 800, 0, "audio_create_buffer_sound: offset cannot be a negative value\n"},
        {sine, kBufferS16, 8000, 0, 801, 0, tooLittle + "0 length 801"},
        {sine, kBufferS16, 8000, INT32_MAX, 1, 0, tooLittle + "2147483647 length 1"},
        {sine, kBufferS16, 8000, 2, INT32_MAX, 0, tooLittle + "2 length 2147483647"},
        {sine, kBufferS16, 8000, 0, 800, 3,
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {sine, kBufferS16, 8000, 0, 800, -1,
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {sine, kBufferS16, 8000, 0, 0, 0, "audio_create_buffer_sound: length must be greater than zero"},
        {sine, kBufferS16, 8000, 10, INT32_MIN, 0, "audio_create_buffer_sound: length must be greater than zero"},
    };
    // Each accepted sound holds one count on its buffer and a refused one holds none. Two rows on
    // sine and one on wrap are accepted, so the counts must add up to 3.
    int32_t accepted = 0;
    for (const auto& c : cases) {
        const std::vector<twval> args{I(c.buffer), I(c.format), I(c.rate), I(c.offset), I(c.length), I(c.channels)};
        if (c.message.empty()) {
            // The tests tell handles apart by range: buffer sounds from 100000, queues from
            // 200000, and playing instances above 400000.
            EXPECT_GE(CallReal("audio_create_buffer_sound", args), 100000) << c.rate;
            ++accepted;
        } else {
            EXPECT_EQ(Raised("audio_create_buffer_sound", args), c.message) << c.rate << " " << c.offset;
        }
    }
    EXPECT_EQ(GetBuffer(sine)->refCount + GetBuffer(wrap)->refCount, accepted);

    const double queue = CallReal("audio_create_play_queue", {I(kBufferS16), I(8000), I(2)});
    // The rows below need a real queue; with another id they would fail for a different reason
    // than the one each is about.
    ASSERT_GE(queue, 200000);
    const std::string queueTooLittle = "audio_queue_sound: not enough data in buffer to queue sound with offset ";
    const struct {
        int32_t buffer, offset, length;
        std::string message;
    } queued[] = {
        {sine, 0, 800, ""},
        {grow, 0, 800, "audio_queue_sound: unsupported buffer type (buffer_grow)\n"},
        {gone, 0, 800, "audio_queue_sound: invalid buffer id: " + std::to_string(gone) + "\n"},
        {sine, -1, 800, "audio_queue_sound: offset cannot be a negative value\n"},
        {sine, 0, 801, queueTooLittle + "0 and length 801"},
        {sine, INT32_MAX, 1, queueTooLittle + "2147483647 and length 1"},
        {sine, 0, 0, "audio_queue_sound: length must be greater than zero"},
    };
    // An accepted block returns a handle in the instance range, although nothing plays the queue
    // yet.
    for (const auto& c : queued) {
        const std::vector<twval> args{D(queue), I(c.buffer), I(c.offset), I(c.length)};
        if (c.message.empty())
            EXPECT_GT(CallReal("audio_queue_sound", args), 400000);
        else
            EXPECT_EQ(Raised("audio_queue_sound", args), c.message) << c.offset;
    }
}

// A buffer behind a playing buffer sound is neither deleted nor resized; the sound plays on over
// the same memory, and once the sound is freed the buffer goes.
TEST_F(AudioBuiltins, BuffersInUseAreNotFreedUnderTheMixer) {
    // One second of sound, 96000 bytes, far longer than the few 20 ms frames of this test, so
    // silence can only come from freeing it.
    const int32_t buffer = SineBuffer(48000);
    const double sound = CallReal("audio_create_buffer_sound", {I(buffer), I(kBufferS16), I(48000), I(0), I(96000), I(0)});
    ASSERT_GE(sound, 100000);
    EXPECT_EQ(GetBuffer(buffer)->refCount, 1);
    const double instance = CallReal("audio_play_sound", {D(sound), I(0), kFalse});
    ASSERT_GT(instance, 400000);
    EXPECT_GT(Frame(), 1000);
    // Still 1 with an instance playing: the sound holds the buffer, and playing it adds no count.
    ASSERT_EQ(GetBuffer(buffer)->refCount, 1);
    EXPECT_EQ(Raised("buffer_delete", {I(buffer)}), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_EQ(Raised("buffer_resize", {I(buffer), I(4)}), "Cannot resize buffer, it's in use by 1 others");
    ASSERT_NE(GetBuffer(buffer), nullptr);
    // Audible output after both refusals shows that the samples are still there and still being
    // read.
    EXPECT_GT(Frame(), 1000);
    EXPECT_EQ(Call("audio_is_playing", {D(instance)}), kTrue);

    // Freed while an instance still plays it: the buffer's count drops at once, the next frame is
    // silent, and only then does deleting the buffer succeed.
    EXPECT_EQ(CallReal("audio_free_buffer_sound", {D(sound)}), 1);
    EXPECT_EQ(GetBuffer(buffer)->refCount, 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Raised("buffer_delete", {I(buffer)}), "<nothing raised>");
    EXPECT_EQ(GetBuffer(buffer), nullptr);
    EXPECT_EQ(Raised("audio_free_buffer_sound", {D(sound)}), "Index did not map to an existing buffer sound\n");
    // Freeing a sound whose buffer count is already 0 logs and goes below.
    const int32_t other = SineBuffer(100);
    const double second = CallReal("audio_create_buffer_sound", {I(other), I(kBufferS16), I(8000), I(0), I(200), I(0)});
    // Forces the count out of step with the sound that still holds the buffer, to reach the branch
    // that logs.
    GetBuffer(other)->refCount = 0;
    EXPECT_EQ(CallReal("audio_free_buffer_sound", {D(second)}), 1);
    EXPECT_EQ(GetBuffer(other)->refCount, -1);
    EXPECT_TRUE(Logged("Decrementing buffer ref count to less than zero\n"));
}

TEST_F(AudioBuiltins, EndedSoundsAndQueueBlocksBecomeAsyncEvents) {
    // 480 frames are 10 ms, so the sound ends within the first 20 ms frame. The loop below allows
    // up to ten frames and stops at the first queued event.
    const int32_t buffer = SineBuffer(480);
    const double sound = CallReal("audio_create_buffer_sound", {I(buffer), I(kBufferS16), I(48000), I(0), I(960), I(0)});
    const double instance = CallReal("audio_play_sound", {D(sound), I(0), kFalse});
    ASSERT_GT(instance, 400000);
    for (int i = 0; i < 10 && GetAsyncEventQueue()->Count() == 0; ++i) Frame();
    Deliver();
    ASSERT_EQ(DeliveredEvents().size(), 1u);
    EXPECT_EQ(DeliveredEvents()[0].number, 80);
    // The whole map is compared, so an extra key fails too. was_stopped is 0 because the sound ran
    // to its end.
    EXPECT_EQ(DeliveredEvents()[0].reals, (std::map<std::string, double>{
                                              {"sound_id", instance}, {"asset_id", sound}, {"was_stopped", 0}}));

    // Three blocks on a queue: each played block comes back once, its buffer's count dropping.
    DeliveredEvents().clear();
    const double queue = CallReal("audio_create_play_queue", {I(kBufferS16), I(48000), I(0)});
    for (int i = 0; i < 3; ++i) CallReal("audio_queue_sound", {D(queue), I(buffer), I(0), I(960)});
    // One count for the buffer sound and one for each of the three queued blocks, though all four
    // use the same bytes.
    EXPECT_EQ(GetBuffer(buffer)->refCount, 4);
    EXPECT_GT(CallReal("audio_play_sound", {D(queue), I(0), kFalse}), 400000);
    // 200 ms of rendering for 30 ms of queued sound, so all three blocks have ended before the
    // events are delivered.
    for (int i = 0; i < 10; ++i) Frame();
    Deliver();
    ASSERT_EQ(DeliveredEvents().size(), 3u);
    for (const Delivered& d : DeliveredEvents()) {
        EXPECT_EQ(d.number, 74);
        EXPECT_EQ(d.reals, (std::map<std::string, double>{
                               {"queue_id", queue}, {"buffer_id", buffer}, {"queue_shutdown", 0}}));
    }
    // Only the buffer sound's count is left.
    EXPECT_EQ(GetBuffer(buffer)->refCount, 1);

    // Freeing a queue posts its shutdown events at once, before any frame.
    DeliveredEvents().clear();
    CallReal("audio_queue_sound", {D(queue), I(buffer), I(0), I(960)});
    CallReal("audio_queue_sound", {D(queue), I(buffer), I(0), I(960)});
    EXPECT_EQ(CallReal("audio_free_play_queue", {D(queue)}), 1);
    // Checked before Deliver: freeing the queue gives up the two unplayed blocks' counts itself
    // and does not wait for their events to be handled.
    EXPECT_EQ(GetBuffer(buffer)->refCount, 1);
    Deliver();
    ASSERT_EQ(DeliveredEvents().size(), 2u);
    for (const Delivered& d : DeliveredEvents()) EXPECT_EQ(d.reals.at("queue_shutdown"), 1);
}

TEST_F(AudioBuiltins, PlayRequestsFromArgumentsAndStructs) {
    const int32_t buffer = SineBuffer(48000);
    const double sound = CallReal("audio_create_buffer_sound", {I(buffer), I(kBufferS16), I(48000), I(0), I(96000), I(0)});
    const double emitter = CallReal("audio_emitter_create");
    Call("audio_emitter_set_listener_mask", {D(emitter), I(2)});
    // The mask is kept as 32 unsigned bits, so -1 reads back as 4294967295, every bit set.
    Call("audio_set_listener_mask", {I(-1)});
    EXPECT_EQ(CallReal("audio_get_listener_mask"), 4294967295.0);

    // gain skipped by undefined, offset given; then a struct on an emitter, with and without a mask.
    const double plain = CallReal("audio_play_sound", {D(sound), I(0), kFalse, kUndefined, D(0.5)});
    EXPECT_FLOAT_EQ(static_cast<float>(CallReal("audio_sound_get_gain", {D(plain)})), 1.0f);
    // The start offset is in seconds. No frame has been rendered since the call, so the position
    // is still close to 0.5.
    EXPECT_NEAR(CallReal("audio_sound_get_track_position", {D(plain)}), 0.5, 0.01);
    // Without a mask of its own the instance takes the emitter's, which was set to 2 above.
    const double onEmitter = CallReal("audio_play_sound_ext", {Struct({{"sound", D(sound)}, {"emitter", D(emitter)}})});
    EXPECT_EQ(CallReal("audio_sound_get_listener_mask", {D(onEmitter)}), 2);
    // A mask in the struct wins over the emitter's. The position of 5 would raise "expected
    // object" by itself, but beside an emitter it is passed over.
    const double masked = CallReal("audio_play_sound_ext", {Struct({{"sound", D(sound)},
                                                                    {"emitter", D(emitter)},
                                                                    {"position", I(5)},
                                                                    {"listener_mask", I(4)}})});
    EXPECT_EQ(CallReal("audio_sound_get_listener_mask", {D(masked)}), 4);
    EXPECT_EQ(Call("audio_exists", {D(plain)}), kTrue);
    // Answers false for values that cannot be a handle, where other built-ins raise on undefined.
    EXPECT_EQ(Call("audio_exists", {kUndefined}), kFalse);
    EXPECT_EQ(Call("audio_exists", {Struct({})}), kFalse);

    Call("audio_emitter_position", {D(emitter), I(1), I(2), I(3)});
    EXPECT_EQ(CallReal("audio_emitter_get_y", {D(emitter)}), 2);
    const twval data = Call("audio_listener_get_data", {I(0)});
    CDS_Map* map = ValueToDSMap(data);
    ASSERT_NE(map, nullptr);
    // Counts the entries, so adding a field to the listener's data means changing this number.
    EXPECT_EQ(map->Size(), 12);
    CDS_Map* info = ValueToDSMap(Call("audio_get_listener_info", {I(0)}));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ArgToString(info->FindEntry(S("name"))->value)->Copy(), "default");
    EXPECT_EQ(CallReal("lin_to_db", {I(1)}), 0);
    // Decibels of amplitude: 10 to the power of -20 / 20 is 0.1. The other way, 1 gives 0 and 0
    // gives minus infinity.
    EXPECT_NEAR(CallReal("db_to_lin", {I(-20)}), 0.1, 1e-15);
    EXPECT_EQ(CallReal("lin_to_db", {I(0)}), -std::numeric_limits<double>::infinity());
}

// Every built-in given undefined, NaN, a string, a struct, a deleted buffer or an id near 2^31
// raises a message or answers; none crashes.
TEST_F(AudioBuiltins, BadInputNeverCrashes) {
    const int32_t gone = SineBuffer(100);
    DeleteBuffer(gone);
    // The doubles lie just outside int32 on both sides. The last one, cut to 32 bits, becomes
    // 400001 and would pass for an instance handle.
    const twval bad[] = {kUndefined, D(std::nan("")), S("x"), Struct({{"a", I(1)}}), I(gone), I(INT32_MAX),
                         I(INT32_MIN), D(2147483648.0), D(-2147483649.0), D(4294967296.0 + 400001)};
    // Listed by hand, so a new built-in is covered only once its name is added here.
    const char* names[] = {
        "audio_play_sound", "audio_play_sound_on", "audio_play_sound_at", "audio_play_sound_ext",
        "audio_stop_sound", "audio_pause_sound", "audio_resume_sound", "audio_is_playing", "audio_is_paused",
        "audio_exists", "audio_sound_is_playable", "audio_sound_gain", "audio_sound_get_gain", "audio_sound_pitch",
        "audio_sound_get_pitch", "audio_sound_length", "audio_sound_set_track_position",
        "audio_sound_get_track_position", "audio_sound_loop", "audio_sound_get_loop", "audio_sound_loop_start",
        "audio_sound_get_loop_start", "audio_sound_loop_end", "audio_sound_get_loop_end", "audio_sound_get_asset",
        "audio_get_type", "audio_get_name", "audio_sound_get_listener_mask", "audio_sound_set_listener_mask",
        "audio_master_gain", "audio_set_master_gain", "audio_get_master_gain", "audio_channel_num",
        "audio_emitter_free", "audio_emitter_exists", "audio_emitter_position", "audio_emitter_velocity",
        "audio_emitter_gain", "audio_emitter_pitch", "audio_emitter_falloff", "audio_emitter_get_gain",
        "audio_emitter_get_pitch", "audio_emitter_get_x", "audio_emitter_get_vz", "audio_emitter_get_listener_mask",
        "audio_emitter_set_listener_mask", "audio_listener_position", "audio_listener_set_position",
        "audio_listener_set_orientation", "audio_listener_get_data", "audio_set_listener_mask",
        "audio_get_listener_info", "audio_falloff_set_model", "audio_group_load", "audio_group_unload",
        "audio_group_is_loaded", "audio_group_load_progress", "audio_group_name", "audio_group_stop_all",
        "audio_group_set_gain", "audio_group_get_gain", "audio_group_get_assets", "audio_sound_get_audio_group",
        "audio_create_buffer_sound", "audio_free_buffer_sound", "audio_create_play_queue", "audio_free_play_queue",
        "audio_queue_sound", "audio_start_recording", "audio_stop_recording", "audio_get_recorder_info",
        "audio_create_sync_group", "audio_destroy_sync_group", "audio_play_in_sync_group", "audio_start_sync_group",
        "audio_pause_sync_group", "audio_resume_sync_group", "audio_stop_sync_group",
        "audio_sync_group_get_track_pos", "audio_sync_group_debug", "audio_sync_group_is_playing",
        "audio_sync_group_is_paused", "audio_create_stream", "audio_destroy_stream", "audio_play_music"};
    // Ten values in nine places make 90 calls for each name. Nine is the number of arguments that
    // audio_play_sound_at requires, the largest count checked above.
    for (const char* name : names) {
        for (const twval& value : bad) {
            // The bad value in every place, the other places holding a valid small number.
            for (int place = 0; place < 9; ++place) {
                std::vector<twval> args(9, I(0));
                args[static_cast<size_t>(place)] = value;
                // The text is dropped, since either outcome is accepted; an exception of another
                // type still gets out and fails the test.
                Raised(name, args);
            }
        }
    }
    // Renders once more, so that whatever state those calls left behind also goes through the
    // mixer and the frame's work.
    Frame();
    SUCCEED();
}

// Endpoints by name only; opening one fails.
struct NamedEndpoints : CaptureBackend {
    std::vector<std::string> Names() override { return {"Microphone"}; }
    // A nonzero result with no stream is how an endpoint reports failure; audio_start_recording
    // then answers -1.
    std::unique_ptr<CaptureStream> Open(int32_t, const CaptureFormat&, int32_t, int32_t* result) override {
        *result = 1;
        return nullptr;
    }
};

TEST_F(AudioBuiltins, RecorderInfoIsSixteenBitMonoAt16k) {
    NamedEndpoints endpoints;
    vxal::VxalSetCaptureBackend(&endpoints);
    // Counting and describing recorders needs only the names, so both work although no endpoint
    // can be opened.
    EXPECT_EQ(CallReal("audio_get_recorder_count"), 1);
    CDS_Map* info = ValueToDSMap(Call("audio_get_recorder_info", {I(0)}));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ArgToString(info->FindEntry(S("name"))->value)->Copy(), "Microphone");
    EXPECT_EQ(ArgToReal(info->FindEntry(S("index"))->value), 0);
    EXPECT_EQ(ArgToReal(info->FindEntry(S("data_format"))->value), 4);
    EXPECT_EQ(ArgToReal(info->FindEntry(S("sample_rate"))->value), 16000);
    EXPECT_EQ(ArgToReal(info->FindEntry(S("channels"))->value), 0);
    EXPECT_EQ(CallReal("audio_start_recording", {I(0)}), -1);
    // No open input: the frame polls nothing and posts nothing.
    AudioFrameEvents();
    EXPECT_EQ(GetAsyncEventQueue() ? GetAsyncEventQueue()->Count() : 0u, 0u);
    // The backend is a local object and TearDown does not clear the pointer to it, so it is taken
    // out before the function ends.
    vxal::VxalSetCaptureBackend(nullptr);
}

// An endpoint that hands out a given number of 10 ms packets of 16-bit mono at 16 kHz, sample k of
// every packet being k; the capture thread reads it from its own thread.
struct CountedStream : CaptureStream {
    // The counter belongs to CountedEndpoints, which must therefore outlive the stream.
    explicit CountedStream(std::atomic<int32_t>* left) : left_(left) {
        for (int16_t k = 0; k < 160; ++k) samples_[k] = k;
    }
    const CaptureFormat& Format() const override { return format_; }
    int32_t Start() override { return 0; }
    int32_t Stop() override { return 0; }
    // Offers a packet for as long as the counter is above 0, and 0 frames afterwards.
    int32_t GetNextPacketSize(int32_t* frames) override {
        *frames = left_->load() > 0 ? 160 : 0;
        return 0;
    }
    // Each packet points at the same 160 samples inside the stream, so the reader has to copy them
    // to keep them.
    int32_t GetBuffer(CapturePacket* packet) override {
        *packet = {samples_, 160, 1, 16, false};
        return 0;
    }
    // The count drops on release and not on reading, so once it reaches 0 the last packet has
    // already been handed back.
    int32_t ReleaseBuffer() override {
        left_->fetch_sub(1);
        return 0;
    }

private:
    CaptureFormat format_{16000, 1, 16};
    // Atomic because the test sets and watches the counter while the capture thread lowers it.
    std::atomic<int32_t>* left_;
    int16_t samples_[160];
};

struct CountedEndpoints : CaptureBackend {
    std::vector<std::string> Names() override { return {"Line in", "Microphone"}; }
    // The endpoint index is not used: counters are given out in the order of opening, so a test
    // must open recorder 0 first for packets[1] to belong to recorder 1. There are two counters,
    // so at most two streams may be opened.
    std::unique_ptr<CaptureStream> Open(int32_t, const CaptureFormat&, int32_t, int32_t*) override {
        return std::make_unique<CountedStream>(&packets[opened++]);
    }
    std::atomic<int32_t> packets[2] = {0, 0};
    int32_t opened = 0;
};

// Recorded data arrives as event 73 in a buffer deleted with the event; a stopped recording's
// handle is skipped quietly while the other's data still comes.
TEST_F(AudioBuiltins, RecordedDataBecomesAsyncEvents) {
    CountedEndpoints endpoints;
    vxal::VxalSetCaptureBackend(&endpoints);
    const double first = CallReal("audio_start_recording", {I(0)});
    const double second = CallReal("audio_start_recording", {I(1)});
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(CallReal("audio_stop_recording", {D(first)}), 0);
    // From here on a logged line can only come from the frame's work, which must skip the stopped
    // recording without a word.
    captured->lines.clear();
    // Set only now, with both streams already open, so no data arrives before the first recording
    // is stopped.
    endpoints.packets[1] = 2;
    // The capture thread polls every 10 ms.
    for (int i = 0; i < 500 && endpoints.packets[1].load() > 0; ++i) SleepMicroseconds(2000);
    // The counter reaches 0 when the packet is released, perhaps before the thread has stored its
    // data; 20 ms gives it about two more polls.
    SleepMicroseconds(20000);
    AudioFrameEvents();
    // The message is evaluated only on failure, when the list has at least one line, so reading
    // the first one is fine.
    EXPECT_TRUE(captured->lines.empty()) << captured->lines[0];
    ASSERT_EQ(GetAsyncEventQueue()->Count(), 1u);
    // Static so that the lambda below can use them without a capture, as a plain function would.
    static int32_t bufferId = -1;
    static std::vector<int16_t> recorded;
    GetAsyncEventQueue()->Process([](int32_t number) {
        Record(number);
        bufferId = static_cast<int32_t>(DeliveredEvents().back().reals.at("buffer_id"));
        // The samples must be copied inside the callback, because the buffer is deleted together
        // with its event.
        const IBuffer* b = GetBuffer(bufferId);
        recorded.assign(reinterpret_cast<const int16_t*>(b->data),
                        reinterpret_cast<const int16_t*>(b->data) + b->usedSize / 2);
    });
    ASSERT_EQ(DeliveredEvents().size(), 1u);
    EXPECT_EQ(DeliveredEvents()[0].number, 73);
    EXPECT_EQ(DeliveredEvents()[0].reals.at("channel_index"), second);
    // Two packets of 160 samples at 2 bytes each, joined into one event; the counting from 0 to
    // 159 therefore starts over at sample 160.
    EXPECT_EQ(DeliveredEvents()[0].reals.at("data_len"), 640);
    ASSERT_EQ(recorded.size(), 320u);
    for (size_t k = 0; k < recorded.size(); ++k) ASSERT_EQ(recorded[k], static_cast<int16_t>(k % 160)) << k;
    EXPECT_EQ(GetBuffer(bufferId), nullptr);  // deleted with its event
    // Recording stops before the backend is removed and endpoints goes out of scope, since the
    // capture thread uses the counters inside it.
    CallReal("audio_stop_recording", {D(second)});
    vxal::VxalSetCaptureBackend(nullptr);
}

// A streamed sound's file is looked for in the game's folder when it is played.
TEST_F(AudioBuiltins, StreamedSoundsNeedTheirFile) {
    // Audio is stopped first so that the sound is registered before the start, as a game's own
    // sounds are.
    TearDown();
    int32_t group = -1;
    ASSERT_EQ(vxal::VXAL_AudioGroupCreate("audiogroup_default", &group), 0);
    vxal::AudioAssetDesc desc;
    desc.name = "music";
    desc.file_path = "no_such_music.ogg";
    desc.kind = 100;
    int32_t music = -1;
    // Creating the sound succeeds although its file does not exist; the error appears only when it
    // is played, by either way of playing.
    ASSERT_EQ(vxal::VXAL_AudioCreate(&desc, &music), 0);
    Start(false);
    EXPECT_EQ(Raised("audio_play_sound", {I(music), I(0), kFalse}),
              "Failed to find streamed sound with path 'no_such_music.ogg'\n");
    EXPECT_EQ(Raised("audio_play_sound_ext", {Struct({{"sound", I(music)}})}),
              "Failed to find streamed sound with path 'no_such_music.ogg'\n");
    ASSERT_EQ(vxal::VXAL_AudioDestroy(music), 0);
}

// A group file's entry: a u32 length, then a RIFF WAVE of 16-bit mono samples at 48 kHz.
std::vector<uint8_t> WaveEntry(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> wave;
    // Both writers append to wave, lowest byte first.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wave.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    const auto dataSize = static_cast<uint32_t>(samples.size() * 2);
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
    // header, then the samples.
    u32(36 + dataSize);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    // Bytes per second, 48000 frames of 2 bytes each; the next value is that frame size.
    u32(96000);
    u16(2);
    u16(16);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    u32(dataSize);
    for (int16_t sample : samples) u16(static_cast<uint16_t>(sample));
    std::vector<uint8_t> entry;
    // The writer only appends to wave, so the length is put at the end and then moved to the
    // front. Its argument is taken before the append and leaves those 4 bytes out: 4800 samples
    // give 44 + 9600 = 9644.
    u32(static_cast<uint32_t>(wave.size()));
    entry.assign(wave.end() - 4, wave.end());
    entry.insert(entry.end(), wave.begin(), wave.end() - 4);
    return entry;
}

// A finished group load arrives as event 72; the file image the engine hands back after an unload
// is freed by the frame's work.
TEST_F(AudioBuiltins, LoadedGroupsBecomeAsyncEvents) {
    // Groups can only be registered with audio down here, so the audio that SetUp started is
    // stopped first.
    TearDown();
    // The game file registers its groups and sounds before audio starts.
    int32_t group = -1;
    ASSERT_EQ(vxal::VXAL_AudioGroupCreate("audiogroup_default", &group), 0);
    // Overwrites the default group's id, so from here on group means "music".
    ASSERT_EQ(vxal::VXAL_AudioGroupCreate("music", &group), 0);
    vxal::AudioAssetDesc desc;
    desc.name = "tone";
    desc.kind = 101;
    desc.group_id = group;
    // The sound's place in its group; it must match the index given to VXAL_AudioGroupSetAssetData
    // below.
    desc.group_index = 0;
    int32_t tone = -1;
    ASSERT_EQ(vxal::VXAL_AudioCreate(&desc, &tone), 0);
    const std::vector<uint8_t> entry = WaveEntry(std::vector<int16_t>(4800, 3000));
    // No size is passed along: the entry's leading length is what says where its wave ends.
    ASSERT_EQ(vxal::VXAL_AudioGroupSetAssetData(group, 0, entry.data()), 0);
    Start(false);

    // Allocated with TW_ALLOC because it is given away: the engine hands it back after the unload,
    // and the frame's work frees it.
    void* image = TW_ALLOC(16, true);  // stands for the group file's image
    ASSERT_EQ(vxal::VXAL_AudioGroupLoad(group, image), 0);
    // Loading does not finish within the call, so real time has to pass: up to 500 waits of 2 ms,
    // with only 1 ms of engine time moved per round.
    for (int i = 0; i < 500 && GetAsyncEventQueue()->Count() == 0; ++i) {
        SleepMicroseconds(2000);
        Frame(1);
    }
    Deliver();
    ASSERT_EQ(DeliveredEvents().size(), 1u);
    EXPECT_EQ(DeliveredEvents()[0].number, 72);
    // The group's id comes as a number and the type as text, so both maps are compared to cover
    // the whole event.
    EXPECT_EQ(DeliveredEvents()[0].texts, (std::map<std::string, std::string>{{"type", "audiogroup_load"}}));
    EXPECT_EQ(DeliveredEvents()[0].reals, (std::map<std::string, double>{{"group_id", group}}));
    EXPECT_EQ(Call("audio_group_is_loaded", {I(group)}), kTrue);
    VXArray* assets = ValueAs<VXArray>(Call("audio_group_get_assets", {I(group)}));
    ASSERT_NE(assets, nullptr);
    ASSERT_EQ(assets->Length(), 1u);
    EXPECT_EQ(assets->Get(0), I(tone));
    EXPECT_EQ(CallReal("audio_sound_get_audio_group", {I(tone)}), group);
    EXPECT_EQ(ArgToString(Call("audio_group_name", {I(group)}))->Copy(), "music");
    EXPECT_EQ(Call("audio_group_unload", {I(group)}), kTrue);
    // The image comes back once nothing plays from it; the leak check sees it freed.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Call("audio_group_is_loaded", {I(group)}), kFalse);
    void* left = nullptr;
    // Empty means that the frames above have already taken the image; a pointer returned here
    // would be one that nobody freed.
    EXPECT_EQ(vxal::VXAL_PopDeferredFree(&left), vxal::kVxalEmpty);
    ASSERT_EQ(vxal::VXAL_AudioDestroy(tone), 0);
}

}  // namespace
}  // namespace tw
