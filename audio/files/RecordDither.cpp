#include "audio/files/RecordDither.h"

void CRecordDither::Reset(LONG devices, LONG sampleRate) {
    m_rate = sampleRate > 0 ? DWORD(sampleRate) : 44100;
    // Each device its own state made afresh: copies of one would draw the same noise.
    m_states.clear();
    m_states.reserve(size_t(devices > 0 ? devices : 0));
    for (LONG d = 0; d < devices; ++d) m_states.emplace_back(m_algorithm);
}

void CRecordDither::Dither(LONG device, int32_t* samples, LONG count, LONG dropBits, LONG channels) {
    if (device < 0 || device >= LONG(m_states.size())) return;
    DitherIntBuffer(&m_states[size_t(device)], samples, int(count), int(dropBits), int(channels), m_rate);
}
