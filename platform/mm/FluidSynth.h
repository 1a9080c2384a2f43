// A General MIDI synthesizer over libfluidsynth with one SoundFont. It is made and loaded on
// any thread; afterwards one thread, the one that renders, makes every other call: the
// library's own lock is off, so messages and rendering never wait on each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace talvo::mm {

struct FluidSynthSettings {
    double sampleRate = 44100.0;
    double gain = 0.2;  // the library's default: a full General MIDI arrangement stays unclipped
    // Off for rendering in real time: the library as Debian builds it runs its effects in an
    // OpenMP region that allocates a thread team at every block.
    bool reverb = false;
    bool chorus = false;
    int polyphony = 256;
};

struct FluidPreset {
    int bank = 0;
    int program = 0;
    std::string name;
};

class FluidSynth {
public:
    // Null, with the reason in 'error', when the SoundFont does not load.
    static std::unique_ptr<FluidSynth> Create(const FluidSynthSettings& settings, const std::string& soundFont,
                                              std::string* error);
    ~FluidSynth();
    FluidSynth(const FluidSynth&) = delete;
    FluidSynth& operator=(const FluidSynth&) = delete;

    // A further SoundFont whose banks are heard moved up by bankOffset (bank b of the file is
    // bank b + bankOffset); it is searched before those loaded earlier. FALSE, with the reason,
    // when it does not load (the synth keeps what it had).
    bool AddSoundFont(const std::string& soundFont, int bankOffset, std::string* error);
    // A whole channel message (status first) or a system reset (FF); other bytes are ignored.
    // A bank is chosen by controller 0, or by controller 32 while controller 0 is 0 (banks 1 to
    // 127 either way); the drum channel keeps the library's own choice.
    void ShortMessage(const BYTE* message, size_t size);
    // A whole system-exclusive message, F0 to F7.
    void SystemExclusive(const BYTE* message, size_t size);
    // Writes the next 'frames' of the mix, reverb and chorus included, over the buffers.
    void Render(float* left, float* right, size_t frames);
    int ActiveVoices() const;
    // A new gain and effects switches for what plays on, sounding notes kept (the rendering
    // thread's call, as the messages are).
    void SetMix(double gain, bool reverb, bool chorus);
    // The presets of every SoundFont, the first loaded first, each in the library's own order
    // (bank, then program), with the banks as they are heard.
    std::vector<FluidPreset> Presets() const;
    const FluidSynthSettings& Settings() const { return m_settings; }

    // Messages of the library dropped because they came up while rendering (where nothing may
    // be written out); they are counted instead.
    static uint64_t DroppedLibraryMessages();

private:
    FluidSynth(const FluidSynthSettings& settings, fluid_settings_t* librarySettings, fluid_synth_t* synth)
        : m_settings(settings), m_librarySettings(librarySettings), m_synth(synth) {}

    FluidSynthSettings m_settings;
    fluid_settings_t* m_librarySettings;
    fluid_synth_t* m_synth;
    BYTE m_bankMsb[16] = {};
};

// Where the General MIDI SoundFont is looked for: TALVO_SOUNDFONT (SoundFont files separated by
// ':'), else the SoundFonts Debian installs (default-GM.sf2, TimGM6mb.sf2, FluidR3_GM.sf2).
// The first that is a SoundFont; empty, with the reason in 'reason', when none is.
std::string FindGeneralMidiSoundFont(std::string* reason);

}  // namespace talvo::mm
