// The input thread's engine face over the sequencer engine's live input path: new input in the
// core's ring goes through CLiveMidiInput (takes, observers, echo). The MIDI effects' input pass
// and the engine's scheduled actions belong to the effects' host; until one is handed in they are
// absent (the pass answers E_NOTIMPL, and that is logged once when this is made).
#pragma once

#include "midiplugins/host/InputPulse.h"

class CLiveMidiInput;

class CLiveInputEngine final : public IMidiInputEngine {
public:
    // effects: the effects' input pass and scheduled actions; null when there is none yet.
    CLiveInputEngine(CLiveMidiInput* live, IMidiInputEngine* effects);
    void RunDueScheduledActions() override;
    BOOL HasUnreadInput() override;
    HRESULT ProcessMidiInputRing() override;
    HRESULT RunMidiInputPass(CMidiDataQueue* queue, LONG offset) override;

private:
    CLiveMidiInput* m_live;
    IMidiInputEngine* m_effects;
};
