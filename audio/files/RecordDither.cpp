#include "audio/files/RecordDither.h"

void CRecordDither::Reset(LONG devices, LONG sampleRate) {
    m_rate = sampleRate > 0 ? DWORD(sampleRate) : 44100;
    m_states.assign(size_t(devices > 0 ? devices : 0), AudDitherState(m_algorithm));
    for (AudDitherState& state : m_states) InitDitherState(&state, FALSE);
}

void CRecordDither::Dither(LONG device, int32_t* samples, LONG count, LONG dropBits, LONG channels) {
    if (device < 0 || device >= LONG(m_states.size())) return;
    DitherIntBuffer(&m_states[size_t(device)], samples, int(count), int(dropBits), int(channels), m_rate);
}
