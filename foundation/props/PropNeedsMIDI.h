// Properties whose value can be played in from the MIDI input: the note source the editing
// control asks for notes, and the base class that holds it.
#pragma once

#include "foundation/props/Property.h"

struct IMidiNoteListener {
    // TRUE when a note was received since the previous call; note and velocity may be null.
    virtual BOOL GetNote(BYTE* note, BYTE* velocity) = 0;

protected:
    ~IMidiNoteListener() = default;
};

struct IMidiNoteSource {
    virtual IMidiNoteListener* GetListener() = 0;

protected:
    ~IMidiNoteSource() = default;
};

class CPropNeedsMIDI : public CProperty {
public:
    BOOL NeedsMIDI() const override;
    IMidiNoteSource* GetMidiSource() const { return m_midiSource; }
    void SetMidiSource(IMidiNoteSource* source) { m_midiSource = source; }

protected:
    explicit CPropNeedsMIDI(IMidiNoteSource* source) : m_midiSource(source) {}
    CPropNeedsMIDI(const CPropNeedsMIDI&) = default;
    CPropNeedsMIDI& operator=(const CPropNeedsMIDI&) = default;
    ~CPropNeedsMIDI() override;

    IMidiNoteSource* m_midiSource;  // not owned, may be null
};
