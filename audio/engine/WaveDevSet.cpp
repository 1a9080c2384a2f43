#include "audio/engine/WaveDevSet.h"


CWaveDevSet& TheWaveDevSet() {
    static CWaveDevSet set;
    return set;
}

// No ASIO driver can be current on this platform, so there is nothing to unload.
HRESULT CWaveDevSet::ReleaseDriver() { return m_state == kStopped ? S_OK : E_UNEXPECTED; }
