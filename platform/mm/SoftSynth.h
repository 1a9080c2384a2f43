// The General MIDI software synthesizer among the MIDI outputs (technology MOD_SWSYNTH), listed
// when a SoundFont is found (see FindGeneralMidiSoundFont): first when the MIDI back end has no
// synthesizer of a sound card's, else after its ports. It plays into a JACK client with two
// ports when a JACK server runs (and TALVO_AUDIO is not "virtual"; with TALVO_AUDIO=jack it
// must), joined to the first two physical playback ports unless AUD.INI's [Wave]
// JackAutoConnect is 0; else into the wave output (WAVE_MAPPER), 44.1 kHz.
// Messages reach the synthesizer at their time inside the block being rendered, a fixed
// latency after they were sent.
#pragma once

#include <map>
#include <string>

#include "platform/mm/Midi.h"

#define TALVO_SOFTSYNTH_NAME u"General MIDI Software Synth"

// What an open software synthesizer reports of itself (our own call).
struct TalvoSoftSynthState {
    bool jack = false;              // plays into a JACK client, else into the wave output
    bool unheard = false;           // neither JACK nor a sound card: the wave output is the stand-in
    std::string jackClient;         // the client's name on the server
    bool jackLost = false;          // the JACK server closed the client: nothing is heard
    DWORD jackReopened = 0;         // times the client was opened again after the server closed it
    std::string soundFont;
    DWORD sampleRate = 0;
    DWORD activeVoices = 0;         // after the last block
    ULONGLONG framesRendered = 0;
    DWORD renderThreadId = 0;       // the thread that renders (0 before the first block)
    ULONGLONG lateMessages = 0;     // came after their block was rendered: played at the next one's start
    ULONGLONG droppedMessages = 0;  // found the queue full
    ULONGLONG outputDropouts = 0;   // blocks the audio output refused (a gap heard each time)
    DWORD soundFontBanks = 0;       // banks heard beside the General MIDI set
    ULONGLONG replacements = 0;     // synthesizers the render side took in place of the one it had
    bool held = false;              // opened while held: no synthesizer, nothing else above is set
};

// For a run that plays nothing (one that ends after its batch of conversions): a synthesizer
// opened while held is listed and opened as ever, but reads no SoundFont and opens no audio
// output; its sends answer MMSYSERR_NOTENABLED. One opened before, or after the hold ends, plays.
void TalvoSoftSynthHold(BOOL hold);

// The SoundFont banks heard beside the General MIDI set, bank number to file: the file's banks
// are heard moved up by the number (its bank 0 is bank n). An open synthesizer is replaced by
// one that holds them, made on the calling thread; one opened later starts with them. Not on
// the play thread. FALSE, with the file in 'failed', when one does not load: the synthesizer
// keeps the banks it had.
BOOL TalvoSoftSynthSetBanks(const std::map<WORD, std::string>& banks, std::string* failed);

// MMSYSERR_INVALHANDLE for a handle that is not an open software synthesizer. Not on the play
// thread: a synthesizer replaced by one with other banks is freed here once the render side let it go.
MMRESULT TalvoSoftSynthGetState(HMIDIOUT handle, TalvoSoftSynthState* state);
// After the JACK server closed the synthesizer's client (jackLost): a new client on the server
// that runs now, at the synthesizer's sample rate, its ports joined as at the open. Not on the
// play thread: it waits on the server. MMSYSERR_NODRIVER when no server takes it; nothing to do
// (MMSYSERR_NOERROR) while the client plays.
MMRESULT TalvoSoftSynthReopen(HMIDIOUT handle);
