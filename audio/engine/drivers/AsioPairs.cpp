/*
 * Tries out the installed ASIO drivers one at a time and lists their channels as stereo pairs.
 * Enumerate walks the host's driver list, lets ProbeDriver test a driver, and turns its channels
 * into the entries GetCaps describes. Reset requests arrive in Message and are just flagged there;
 * HandlePendingReset acts on them later. m_buffersCreated tells whether driver buffers exist, so
 * DisposeBuffers can be called with or without them. The free functions at the end check formats
 * and rates against a host.
 */
#include "audio/engine/drivers/AsioPairs.h"

#include <cstring>
#include <string>

#include "audio/engine/EngineError.h"
#include "audio/engine/drivers/AsioDriverHelpers.h"
#include "platform/asio/AsioBuffers.h"
#include "platform/win/Text.h"

using namespace talvo::asio;

namespace {

AsioDriverInfo HostDriverInfo() {
    AsioDriverInfo info;
    info.asioVersion = 2;
    info.sysRef = nullptr;  // no main window in the engine's own calls
    return info;
}

}  // namespace

// The records and the flag are cleared even when the driver reports an error, so a second call
// returns ASE_OK without reaching the driver.
AsioError CAsioProbe::DisposeBuffers() {
    if (!m_buffersCreated) return ASE_OK;
    const AsioError r = m_host.DisposeBuffers();
    std::memset(static_cast<void*>(m_bufferInfos), 0, sizeof m_bufferInfos);
    m_buffersCreated = false;
    return r;
}

void CAsioProbe::HandlePendingReset(bool forced) {
    // fetch_add gives the count before the increment, so the entrant that sees 0 does the work and
    // a nested or concurrent one falls through to the decrement.
    if (m_resetEntry.fetch_add(1) == 0) {
        // Taking and clearing the flag in one step, ahead of the work, keeps a request that
        // arrives meanwhile set for the next call.
        const bool requested = m_resetRequested.exchange(false);
        if (requested || m_reconfigureFailed) {
            DisposeBuffers();
            // A failed reconfiguration stays recorded, so the next call retries it even unforced
            // and with no new request; success clears the mark.
            if (forced || m_reconfigureFailed) m_reconfigureFailed = FAILED(ReconfigureDevices());
        }
    }
    m_resetEntry.fetch_sub(1);
}

AsioError CAsioProbe::ProbeDriver(const char* name, LONG* inputs, LONG* outputs) {
    HandlePendingReset(true);
    AsioError kept = ASE_OK;
    // A reset request during the first round drops the buffers and runs the whole sequence again,
    // loading by name included; a request in the second round ends the probe with the kept result.
    for (int round = 0; round < 2; ++round) {
        if (name != nullptr) {
            if (!m_host.LoadDriver(name)) return ASE_NotPresent;
            AsioDriverInfo info = HostDriverInfo();
            const AsioError r = m_host.Init(&info);
            if (r != ASE_OK) {
                m_host.Exit();
                return r;
            }
        }
        int32_t in = 0, out = 0;
        AsioError r = m_host.GetChannels(&in, &out);
        if (r != ASE_OK) return r;
        if (inputs) *inputs = in;
        if (outputs) *outputs = out;
        if (out < 2) return ASE_NotPresent;
        int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        r = m_host.GetBufferSize(&minimum, &maximum, &preferred, &granularity);
        if (r != ASE_OK) return r;
        m_outputReady = m_host.OutputReady() == ASE_OK;
        if (in == 0) return ASE_OK;
        m_bufferInfos[0] = {1, 0, {}};
        m_bufferInfos[1] = {1, 1, {}};
        m_bufferInfos[2] = {0, 0, {}};
        m_bufferInfos[3] = {0, 1, {}};
        // A refusal (a driver with one input, say) still lets the probe start the driver.
        if (!m_buffersCreated) {
            const int32_t frames = preferred == -1 ? m_deviceSetFrames : preferred;
            m_buffersCreated = m_host.CreateBuffers(m_bufferInfos, 4, frames, this) == ASE_OK;
        }
        r = m_host.Start();
        if (r != ASE_OK) {
            DisposeBuffers();
            return r;
        }
        double rate = 0;
        kept = m_host.GetSampleRate(&rate);
        if (!m_resetRequested.load()) {
            const AsioError s = m_host.SetSampleRate(rate);
            if (s == ASE_NoClock) {
                m_host.SetSampleRate(0.0);
                kept = ASE_OK;
            } else if (s != ASE_OK) {
                kept = s;
            }
        }
        if (!m_resetRequested.load()) {
            return m_host.Stop();
        }
        m_host.Stop();
        // Unforced, this clears the request and disposes the buffers, so the next round creates
        // them afresh with the size the driver then reports.
        HandlePendingReset();
    }
    return kept;
}

HRESULT CAsioProbe::Enumerate() {
    // Stream handles opened by CAsioStreams point at elements of these vectors, so a new
    // enumeration must wait until the streams are closed.
    m_outputs.clear();
    m_inputs.clear();
    const AsioDriverList& list = m_host.Drivers();
    for (int32_t d = 0; d < list.Count(); ++d) {
        char name[kDriverNameBytes];
        if (!list.Name(d, name, sizeof name)) return EngineFail(E_FAIL);
        LONG inputs = 0, outputs = 0;
        if (ProbeDriver(name, &inputs, &outputs) != ASE_OK) {
            DisposeBuffers();
            m_host.RemoveCurrentDriver();
            continue;
        }
        for (int dir = 0; dir < 2; ++dir) {
            const bool input = dir == 1;
            const LONG count = input ? inputs : outputs;
            // A last odd channel makes no pair: its partner does not exist.
            for (LONG c = 0; c + 1 < count; c += 2) {
                AsioChannelInfo info;
                info.channel = c;
                info.isInput = input ? 1 : 0;
                if (m_host.GetChannelInfo(&info) != ASE_OK) {
                    DisposeBuffers();
                    m_host.Exit();
                    HandlePendingReset(true);
                    continue;
                }
                AsioPairEntry e;
                e.channelCount = count;
                e.firstChannel = c;
                CopyTerminated(e.driverName, sizeof e.driverName, name);
                CopyTerminated(e.channelName, sizeof e.channelName, info.name);
                e.input = input ? 1 : 0;
                e.sampleType = info.type;
                (input ? m_inputs : m_outputs).push_back(e);
            }
        }
        DisposeBuffers();
        m_host.Exit();
        HandlePendingReset(true);
    }
    m_host.RemoveCurrentDriver();
    return S_OK;
}

DWORD CAsioProbe::GetCaps(bool output, LONG index, DriverDeviceCaps* caps) const {
    const std::vector<AsioPairEntry>& entries = output ? m_outputs : m_inputs;
    // The index is tested before the pointer, so a bad index gives 2 even with null caps; a good
    // one with null caps gives 11.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return 2;
    if (caps == nullptr) return 11;
    const AsioPairEntry& e = entries[static_cast<size_t>(index)];
    caps->kind = 3;
    caps->flags = output ? 0x20 : 0;
    caps->name = AnsiToUtf16(std::string(e.driverName) + " " + e.channelName);
    std::u16string driver = AnsiToUtf16(e.driverName);
    if (driver.size() > 259) driver.resize(259);
    caps->driver1 = driver;
    return 0;
}

void CAsioProbe::BufferSwitch(int32_t, bool) {
    if (m_outputReady) m_host.OutputReady();
}

int32_t CAsioProbe::Message(int32_t selector, int32_t, void*, double*) {
    switch (selector) {
    case kAsioEngineVersion: return 2;
    // Disposing buffers here would happen inside the driver's own callback; storing the flag
    // leaves that to HandlePendingReset.
    case kAsioResetRequest: m_resetRequested.store(true); return 1;
    case kAsioResyncRequest: return 1;
    default: return 0;
    }
}

AsioTime* CAsioProbe::BufferSwitchTimeInfo(AsioTime* time, int32_t index, bool direct) {
    if (!m_haveTime && time != nullptr) {
        m_time = *time;
        m_haveTime = true;
    }
    // The call is virtual: in CAsioStreams it runs the streaming switch, whichever of the two
    // callbacks the driver uses.
    BufferSwitch(index, direct);
    return &m_time;
}

LONG CheckAsioChannelFormat(AsioHost& host, const WAVEFORMATEX& format, LONG channel, bool input) {
    CAsioHostCalls calls(host);
    const HRESULT hr = CheckAsioChannelFormat(calls, &format, channel, input ? 1 : 0);
    return hr == S_OK ? 0 : hr == kAsioFormatRefused ? -3 : -1;
}

AsioError SetAsioDriverRate(AsioHost& host, double rate) {
    CAsioHostCalls calls(host);
    return ApplyAsioSampleRate(calls, rate);
}

// The block align covers a stereo frame: packed 24-bit gives 2 * 3 = 6 bytes, a 32-bit container 2
// * 4 = 8 whatever its valid bits. Int24LSB at 48000 Hz thus gives 6 * 48000 = 288000 bytes a
// second.
bool AsioNativeFormat(SampleType type, LONG rate, WAVEFORMATEX* format, LONG* packing) {
    WORD bits = 0, align = 0;
    LONG pack = 0;
    switch (type) {
    case SampleType::Int16LSB: bits = 16, align = 4; break;
    case SampleType::Int24LSB: bits = 24, align = 6; break;
    case SampleType::Int32LSB: bits = 32, align = 8, pack = 4; break;
    case SampleType::Int32LSB16: bits = 16, align = 8, pack = 3; break;
    case SampleType::Int32LSB18: bits = 18, align = 8, pack = 1; break;
    case SampleType::Int32LSB20: bits = 20, align = 8, pack = 1; break;
    case SampleType::Int32LSB24: bits = 24, align = 8, pack = 1; break;
    default: return false;
    }
    // With a null format the call just answers whether the type can be streamed, and packing is
    // left unwritten.
    if (format == nullptr) return true;
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 2;
    format->wBitsPerSample = bits;
    format->nBlockAlign = align;
    format->nSamplesPerSec = static_cast<DWORD>(rate);
    format->nAvgBytesPerSec = static_cast<DWORD>(align) * static_cast<DWORD>(rate);
    if (packing) *packing = pack;
    return true;
}
