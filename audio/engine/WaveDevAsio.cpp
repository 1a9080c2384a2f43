// The device set's probe of an ASIO driver: the driver is run briefly, asked for the rate, and
// its buffer sizes become the figures the buffers are sized by.
#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/CoreAsio.h"

// Only the first enabled output is looked at, and its entry receives the packing mode and buffer
// sizes. The result is also left as the last engine error word.
HRESULT CWaveDevSet::ProbeAsio(LONG rate, LONG, BOOL*) {
    CCoreAsio* asio = m_driver.AsioCore();
    CConfig* config = Config();
    if (!asio || !config) return EngineFail(E_FAIL);
    LONG first = -1;
    for (LONG i = 0; m_outputs && i < m_outputCount && first < 0; ++i)
        if (m_outputs[i].IsEnabled()) first = i;
    // Having no enabled output counts as success, and the driver is not run.
    if (first < 0) {
        SetLastEngineErrorWord(S_OK);
        return S_OK;
    }
    DriverEntry* entry = OutputEntry(first);
    const LONG device = config->GetActiveOutputDevice(first);
    if (entry) {
        LONG packing = entry->packingMode;
        asio->GetNativeFormat(nullptr, &packing);
        entry->packingMode = packing;
    }
    HRESULT result = S_OK;
    talvo::asio::AsioHost& host = asio->Host();
    if (asio->ProbeDriver(nullptr, nullptr, nullptr) != talvo::asio::ASE_OK || host.CanSampleRate(double(rate)) != 0) {
        result = AUDERR_ENGINE;
    } else if (entry) {
        int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        // A preferred size that is not positive gives way to the maximum: with maximum 1024 and
        // preferred 0, each dma entry gets 1024 as its last figure.
        if (host.GetBufferSize(&minimum, &maximum, &preferred, &granularity) == talvo::asio::ASE_OK)
            for (auto& kv : entry->dma) kv.second = {minimum, maximum, granularity, preferred > 0 ? preferred : maximum};
    }
    // Reached after a failed probe too, so a started probe is always ended before the result is
    // recorded.
    asio->FinishProbe(false);
    if (FAILED(result)) m_badOutputs.insert(device);
    SetLastEngineErrorWord(result);
    return result;
}
