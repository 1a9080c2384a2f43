// The sequencer's soft-synth pump as an offline render drives it: each call moves the project's
// MIDI for the next samples into the synths' queues, ahead of the frames the render pulls.
#pragma once

#include "audio/engine/OfflineRender.h"

class CSoftSynthPump;

class COfflineSynthPump final : public ISoftSynthPump {
public:
    explicit COfflineSynthPump(CSoftSynthPump& pump) : m_pump(pump) {}
    HRESULT Reset() override;
    HRESULT Pump(LONG samples) override;
    BOOL IsDone(LONG position, LONG frames) override;
    HRESULT Locate() override;

private:
    CSoftSynthPump& m_pump;
};
