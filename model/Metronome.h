// A project's metronome settings: when the click sounds (playback, recording, count-in), how the
// MIDI click sounds (port, channel, notes, velocities, length, speaker) and the settings of the
// audio click (a sampled click played by the MIDI plug-in side's click object). One is part of
// every project and is saved with it; the transport copies the MIDI fields into the core.
#pragma once

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"

class CSeq;

// What the audio click object keeps; these are its values after construction.
struct AudioClickSettings {
    LONG settingA = 0;
    LONG settingB = 0;
    CString firstBeatFile;
    CString otherBeatFile;
    LONG firstBeatKey = 96;
    float firstBeatLevel = 101.0f;
    LONG otherBeatKey = 92;
    float otherBeatLevel = 99.0f;
    LONG baseKey = 60;
    LONG engineObject1 = -1;
    LONG engineObject2 = -1;
};

class CMetronome : public COVKPersistObject {
public:
    enum ECountInUnits : LONG { kCountInMeasures = 0, kCountInBeats = 1 };

    CMetronome();
    CMetronome(const CMetronome& other);
    CMetronome& operator=(const CMetronome&) = delete;
    void CopyFrom(const CMetronome& other);

    BOOL IsInlineOnly() override { return TRUE; }
    // A failed load leaves the settings as they were.
    STDMETHOD(Load)(IStream* stream) override;
    // Version 0: the MIDI click; version 1: the audio click. Other versions 0x8CA20008.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // The two sample files, when set, become the same file names in the click-sample folder
    // ("Metronome" beside the program); an empty name stays empty.
    void AttachClick(CSeq* project);
    // The folder the sample files are taken from.
    static CString GetClickSampleFolder();

    // Version 0.
    BOOL m_clickPlayback = FALSE;
    BOOL m_clickRecording = TRUE;
    BOOL m_reserved = TRUE;  // TRUE after every save or load of version 0; the core does not read it
    LONG m_countInLength = 0;
    LONG m_countInUnit = kCountInMeasures;
    BOOL m_speaker = FALSE;
    BOOL m_midiNote = TRUE;
    LONG m_port = 0;
    LONG m_channel = 9;  // 0-based: channel 10
    LONG m_accentNote = 42;
    LONG m_normalNote = 42;
    LONG m_accentVelocity = 127;
    LONG m_normalVelocity = 100;
    LONG m_noteLength = 6;  // MIDI clocks
    // Version 1.
    BOOL m_audioClick = FALSE;
    AudioClickSettings m_click;
};

// A small record every project file carries: written with its defaults, read and discarded.
class CMidiEcho : public COVKPersistObject {
public:
    CMidiEcho();
    BOOL IsInlineOnly() override { return TRUE; }
    // Version 0: six 32-bit values; other versions 0x8CA20008.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    LONG m_values[6] = {2, 0, 0, 0, 0, -1};
};
