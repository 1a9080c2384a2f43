// The recorder's dither: the streams' dither with one state per input device, by the
// "DitherAlgorithm" the caller read.
#pragma once

#include <vector>

#include "audio/engine/record/RecordFiles.h"
#include "audio/streams/Dither.h"

class CRecordDither final : public IRecordDither {
public:
    explicit CRecordDither(LONG algorithm) : m_algorithm(algorithm) {}
    void SetAlgorithm(LONG algorithm) { m_algorithm = algorithm; }

    void Reset(LONG devices, LONG sampleRate) override;
    void Dither(LONG device, int32_t* samples, LONG count, LONG dropBits, LONG channels) override;

private:
    LONG m_algorithm;
    DWORD m_rate = 44100;
    std::vector<AudDitherState> m_states;
};
