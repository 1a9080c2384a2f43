/*
 * Wraps a synthesizer library loaded at run time and finds the SoundFont it plays. Create loads
 * the library's calls into g_calls, routes its log and builds the settings, the synth and the
 * first SoundFont in that order, since each step needs the one before. Afterwards MIDI bytes come
 * in through ShortMessage and SystemExclusive, and Render pulls the sound out as two float
 * buffers. The call table, the log routing and the count of dropped messages are shared by the
 * whole process, while bank state and mix settings belong to one synthesizer.
 */
#include "platform/mm/FluidSynth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win/Debug.h"
#include "platform/win/SystemLibrary.h"
#include "platform/win/NativePath.h"

namespace talvo::mm {
namespace {

// The library is opened at the first synthesizer made, not at the program's start: a run that
// plays no General MIDI sound never loads it and the many libraries it brings.
#define TALVO_FLUID_CALLS(X) X(delete_fluid_settings) X(delete_fluid_synth) X(fluid_preset_get_banknum) X(fluid_preset_get_name) X(fluid_preset_get_num) X(fluid_set_log_function) X(fluid_settings_setint) X(fluid_settings_setnum) X(fluid_sfont_get_id) X(fluid_sfont_iteration_next) X(fluid_sfont_iteration_start) X(fluid_synth_bank_select) X(fluid_synth_cc) X(fluid_synth_chorus_on) X(fluid_synth_channel_pressure) X(fluid_synth_get_active_voice_count) X(fluid_synth_get_bank_offset) X(fluid_synth_get_sfont) X(fluid_synth_key_pressure) X(fluid_synth_noteoff) X(fluid_synth_noteon) X(fluid_synth_pitch_bend) X(fluid_synth_program_change) X(fluid_synth_reverb_on) X(fluid_synth_set_bank_offset) X(fluid_synth_set_gain) X(fluid_synth_sfcount) X(fluid_synth_sfload) X(fluid_synth_sfunload) X(fluid_synth_sysex) X(fluid_synth_system_reset) X(fluid_synth_write_float) X(new_fluid_settings) X(new_fluid_synth)

// One function pointer per name in the list above, so a call has to be added there before it can
// be used through g_calls.
struct FluidCalls {
    TALVO_FLUID_CALLS(TALVO_CALL_MEMBER)
};

// Filled once, before the first synthesizer exists; read without a lock while one renders.
FluidCalls g_calls;

// The library's calls, loaded at the first call; FALSE with the reason when it cannot be.
bool LoadLibraryCalls(std::string* error) {
    // Kept static because the load is tried once only: a later caller gets the same reason as the
    // first, and a failed load is not tried again.
    static std::string failure;
    // The initialisation of a local static runs once even when several threads arrive together;
    // the others wait until it is over.
    static const bool loaded = [] {
        static const char* const libraries[] = {TALVO_FLUIDSYNTH_LIBRARY, nullptr};
        // Names, slots and members all come from the same list, so the address at position i
        // belongs to the name at position i.
        static const char* const names[] = {TALVO_FLUID_CALLS(TALVO_CALL_NAME)};
        constexpr size_t count = sizeof names / sizeof names[0];
        void* slots[count] = {};
        // Any failure returns before g_calls is written, so the table is either wholly filled or
        // still all null.
        if (!OpenSystemLibraryCalls(libraries, names, slots, count, &failure)) return false;
        FluidCalls calls;
        void** slot = slots;
        TALVO_FLUID_CALLS(TALVO_CALL_TAKE)
        g_calls = calls;
        return true;
    }();
    if (!loaded && error != nullptr) *error = "the synthesizer library is missing: " + failure;
    return loaded;
}

// Set while this thread is inside the library for a message or a block: what the library would
// print then is counted instead.
thread_local bool t_rendering = false;
std::atomic<uint64_t> g_droppedLibraryMessages{0};

// Marks the thread for the length of one library call. The destructor sets the flag to false
// rather than to its former value, so scopes must not be nested: the inner one would end the outer
// one's protection early.
struct RenderingScope {
    RenderingScope() { t_rendering = true; }
    ~RenderingScope() { t_rendering = false; }
};

// Called by the library on whichever thread logs. While that thread renders, the text is only
// counted, which takes no memory and writes nothing.
void LibraryMessage(int level, const char* text, void*) {
    if (t_rendering) {
        g_droppedLibraryMessages.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Lower levels are graver, so panics, errors and warnings go on to the debug output.
    if (level > FLUID_WARN) return;  // information and debugging
    std::string line = "fluidsynth: ";
    line += text;
    line += "\n";
    OutputDebugStringA(line.c_str());
}

// The log functions are global to the library, so they are set once per process. It needs g_calls
// filled, hence its place after LoadLibraryCalls.
void RouteLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            g_calls.fluid_set_log_function(level, LibraryMessage, nullptr);
    });
}

// The library as Debian builds it loads a SoundFont's samples in an OpenMP region with a thread
// per processor, whose reads share one lock; after it every team thread spins a while before it
// sleeps, which cost a start-up more processor time than all its other work. The load runs with
// a team of one instead, through the OpenMP runtime the library brought (none: nothing to do).
class OneThreadLoad {
public:
    OneThreadLoad() {
        // Looked up once and kept, even when nothing was found. The library must therefore be
        // loaded before the first object of this class is made, as Create and AddSoundFont both
        // ensure.
        static const Calls calls = Find();
        if (!calls.set || !calls.get) return;
        m_set = calls.set;
        // The old size is read before it is changed. The setting belongs to the calling thread, so
        // the object has to be destroyed on the thread that made it, which a local variable
        // guarantees.
        m_before = calls.get();
        m_set(1);
    }
    ~OneThreadLoad() {
        // A null m_set means the constructor changed nothing, so there is nothing to put back.
        if (m_set) m_set(m_before);
    }
    OneThreadLoad(const OneThreadLoad&) = delete;
    OneThreadLoad& operator=(const OneThreadLoad&) = delete;

private:
    struct Calls {
        void (*set)(int) = nullptr;
        int (*get)() = nullptr;
    };
    static Calls Find() {
        Calls c;
        // The runtime came with the library, loaded apart from the program's own scope.
        void* library = dlopen(TALVO_FLUIDSYNTH_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        // With NOLOAD a null handle means the library is not loaded, and the empty Calls turns the
        // class into a no-op.
        if (!library) return c;
        c.set = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_num_threads"));
        c.get = reinterpret_cast<int (*)()>(dlsym(library, "omp_get_max_threads"));
        dlclose(library);  // the reference NOLOAD took; the library stays
        return c;
    }
    void (*m_set)(int) = nullptr;
    int m_before = 1;
};

// In order of preference; the first that passes IsSoundFont is taken.
const char* const kDebianSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// A RIFF file of form "sfbk" (SoundFont 2, and 3 with compressed samples). The library's own
// test goes through a file-type library that leaks a little at every call.
bool IsSoundFont(const std::string& path) {
    std::FILE* f = TalvoOpenRegularStream(path);
    if (f == nullptr) return false;
    // Bytes 0 to 3 hold "RIFF", 4 to 7 the size, which is not checked, and 8 to 11 the form. A
    // file shorter than 12 bytes fails the read and is no SoundFont.
    char head[12] = {};
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

}  // namespace

std::unique_ptr<FluidSynth> FluidSynth::Create(const FluidSynthSettings& settings, const std::string& soundFont,
                                               std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<FluidSynth> {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    std::string missing;
    if (!LoadLibraryCalls(&missing)) return fail(missing);
    RouteLibraryMessages();
    fluid_settings_t* librarySettings = g_calls.new_fluid_settings();
    if (librarySettings == nullptr) return fail("the synthesizer's settings could not be made");
    // These go in before new_fluid_synth, which reads them as it builds the synth. Turning the
    // thread-safe API off is what obliges callers to keep to one thread.
    g_calls.fluid_settings_setint(librarySettings, "synth.threadsafe-api", 0);
    g_calls.fluid_settings_setnum(librarySettings, "synth.sample-rate", settings.sampleRate);
    g_calls.fluid_settings_setnum(librarySettings, "synth.gain", settings.gain);
    g_calls.fluid_settings_setint(librarySettings, "synth.reverb.active", settings.reverb ? 1 : 0);
    g_calls.fluid_settings_setint(librarySettings, "synth.chorus.active", settings.chorus ? 1 : 0);
    g_calls.fluid_settings_setint(librarySettings, "synth.polyphony", settings.polyphony);
    g_calls.fluid_settings_setint(librarySettings, "synth.cpu-cores", 1);  // no helper threads
    fluid_synth_t* synth = g_calls.new_fluid_synth(librarySettings);
    if (synth == nullptr) {
        g_calls.delete_fluid_settings(librarySettings);
        return fail("the synthesizer could not be made");
    }
    // Lives to the end of the function, so the team size is restored on the failing return as
    // well.
    OneThreadLoad oneThread;
    // The last argument, 1, makes the channels choose their presets anew from this font.
    if (g_calls.fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        g_calls.delete_fluid_synth(synth);
        g_calls.delete_fluid_settings(librarySettings);
        return fail("the SoundFont " + soundFont + " does not load");
    }
    // From here the object owns both pointers; the failing paths above free them by hand.
    return std::unique_ptr<FluidSynth>(new FluidSynth(settings, librarySettings, synth));
}

FluidSynth::~FluidSynth() {
    // The synth goes first because it was built on the settings.
    g_calls.delete_fluid_synth(m_synth);
    g_calls.delete_fluid_settings(m_librarySettings);
}

bool FluidSynth::AddSoundFont(const std::string& soundFont, int bankOffset, std::string* error) {
    if (!IsSoundFont(soundFont)) {
        if (error != nullptr) *error = "the SoundFont " + soundFont + " does not load";
        return false;
    }
    OneThreadLoad oneThread;
    // The 0 leaves the presets the channels already have alone; a later program change can pick
    // from the new font.
    const int id = g_calls.fluid_synth_sfload(m_synth, soundFont.c_str(), 0);
    if (id == FLUID_FAILED) {
        if (error != nullptr) *error = "the SoundFont " + soundFont + " does not load";
        return false;
    }
    if (bankOffset != 0 && g_calls.fluid_synth_set_bank_offset(m_synth, id, bankOffset) == FLUID_FAILED) {
        // Unloading takes back the load above, so a refused offset leaves the synth with the fonts
        // it had.
        g_calls.fluid_synth_sfunload(m_synth, id, 0);
        if (error != nullptr) *error = "the SoundFont " + soundFont + " cannot take bank " + std::to_string(bankOffset);
        return false;
    }
    return true;
}

void FluidSynth::ShortMessage(const BYTE* m, size_t size) {
    if (size == 0) return;
    RenderingScope scope;
    const int channel = m[0] & 0x0F;
    // Missing data bytes count as 0, so a note-on cut to two bytes acts as a note-off.
    const int d1 = size > 1 ? m[1] : 0;
    const int d2 = size > 2 ? m[2] : 0;
    switch (m[0] & 0xF0) {
    case 0x80: g_calls.fluid_synth_noteoff(m_synth, channel, d1); break;
    case 0x90:
        // A note-on with velocity 0 is MIDI's other way to write a note-off.
        if (d2 == 0) g_calls.fluid_synth_noteoff(m_synth, channel, d1);
        else g_calls.fluid_synth_noteon(m_synth, channel, d1, d2);
        break;
    case 0xA0: g_calls.fluid_synth_key_pressure(m_synth, channel, d1, d2); break;
    case 0xB0:
        g_calls.fluid_synth_cc(m_synth, channel, d1, d2);
        // Controller 0 is remembered per channel, because the library does not tell it back when
        // controller 32 arrives. With 0 stored, controller 32 of value 5 selects bank 5; with 3
        // stored, the value 5 changes no bank here. Channel 9, the drums, is left out.
        if (d1 == 0) m_bankMsb[channel] = BYTE(d2);
        else if (d1 == 32 && m_bankMsb[channel] == 0 && channel != 9) g_calls.fluid_synth_bank_select(m_synth, channel, d2);
        break;
    case 0xC0: g_calls.fluid_synth_program_change(m_synth, channel, d1); break;
    case 0xD0: g_calls.fluid_synth_channel_pressure(m_synth, channel, d1); break;
    // Low seven bits first: 0x00 and 0x40 give 0 | 64 << 7 = 8192, the centre of the wheel.
    case 0xE0: g_calls.fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7)); break;
    default:
        if (m[0] == 0xFF) {
            g_calls.fluid_synth_system_reset(m_synth);
            // The remembered banks go back to 0 together with the library's own state.
            std::memset(m_bankMsb, 0, sizeof m_bankMsb);
        }
        break;
    }
}

void FluidSynth::SystemExclusive(const BYTE* m, size_t size) {
    if (size < 3 || m[0] != 0xF0 || m[size - 1] != 0xF7) return;
    RenderingScope scope;
    // The library wants the body without F0 and F7: a message of 6 bytes is passed as the 4
    // between them. No reply buffer is given, so answers are dropped.
    g_calls.fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(m + 1), static_cast<int>(size - 2), nullptr, nullptr,
                      nullptr, 0);
}

void FluidSynth::SetMix(double gain, bool reverb, bool chorus) {
    RenderingScope scope;
    // Group -1 is every effects group.
    if (gain != m_settings.gain) g_calls.fluid_synth_set_gain(m_synth, static_cast<float>(gain));
    // Only what differs from m_settings reaches the library, so m_settings must be updated after
    // these comparisons and on every call.
    if (reverb != m_settings.reverb) g_calls.fluid_synth_reverb_on(m_synth, -1, reverb ? 1 : 0);
    if (chorus != m_settings.chorus) g_calls.fluid_synth_chorus_on(m_synth, -1, chorus ? 1 : 0);
    m_settings.gain = gain;
    m_settings.reverb = reverb;
    m_settings.chorus = chorus;
}

void FluidSynth::Render(float* left, float* right, size_t frames) {
    RenderingScope scope;
    // Offset 0 and step 1 for each side write two separate buffers, not interleaved samples.
    g_calls.fluid_synth_write_float(m_synth, static_cast<int>(frames), left, 0, 1, right, 0, 1);
}

std::vector<FluidPreset> FluidSynth::Presets() const {
    std::vector<FluidPreset> presets;
    // The library keeps its SoundFonts newest first.
    for (int i = g_calls.fluid_synth_sfcount(m_synth) - 1; i >= 0; --i) {
        fluid_sfont_t* font = g_calls.fluid_synth_get_sfont(m_synth, static_cast<unsigned int>(i));
        if (font == nullptr) continue;
        // The offset is added to the bank in the file: bank 0 of a font loaded with offset 10 is
        // listed as bank 10.
        const int offset = g_calls.fluid_synth_get_bank_offset(m_synth, g_calls.fluid_sfont_get_id(font));
        g_calls.fluid_sfont_iteration_start(font);
        while (fluid_preset_t* preset = g_calls.fluid_sfont_iteration_next(font)) {
            const char* name = g_calls.fluid_preset_get_name(preset);
            presets.push_back(
                {g_calls.fluid_preset_get_banknum(preset) + offset, g_calls.fluid_preset_get_num(preset), name ? name : ""});
        }
    }
    return presets;
}

int FluidSynth::ActiveVoices() const { return g_calls.fluid_synth_get_active_voice_count(m_synth); }

uint64_t FluidSynth::DroppedLibraryMessages() { return g_droppedLibraryMessages.load(std::memory_order_relaxed); }

std::string FindGeneralMidiSoundFont(std::string* reason) {
    std::vector<std::string> candidates;
    const char* list = std::getenv("TALVO_SOUNDFONT");
    if (list != nullptr && *list != 0) {
        std::string all = list;
        size_t at = 0;
        // Empty entries are skipped: "a.sf2::b.sf2" gives a.sf2 from 0 to 5, nothing at 6, and
        // b.sf2 from 7 to 12. After the last entry "at" is one past the size, which ends the loop.
        while (at <= all.size()) {
            const size_t end = std::min(all.find(':', at), all.size());
            if (end > at) candidates.push_back(all.substr(at, end - at));
            at = end + 1;
        }
    } else {
        // Used only when the variable is unset or empty. A list in which no file fits does not
        // fall back to these.
        candidates.assign(std::begin(kDebianSoundFonts), std::end(kDebianSoundFonts));
    }
    for (const std::string& path : candidates)
        if (IsSoundFont(path)) return path;
    if (reason != nullptr) {
        *reason = "no General MIDI SoundFont found (looked for";
        for (const std::string& path : candidates) *reason += " " + path;
        *reason += list != nullptr && *list != 0 ? ", from TALVO_SOUNDFONT)" : "; TALVO_SOUNDFONT names others)";
    }
    return {};
}

}  // namespace talvo::mm
