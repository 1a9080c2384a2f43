// Format probing, the format check with its fallbacks, and format changes of the device set.
#include <cstring>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/mm/MmSystem.h"
#include "platform/user/MessageBox.h"

namespace {

// AUDERR_ENGINE marks a refused format, which CheckMainDevices answers with a second try at 44100
// Hz and 16 bits. Other driver errors become E_FAIL and get no such try.
HRESULT FormatsProbeResult(DWORD code) { return code == WAVERR_BADFORMAT ? AUDERR_ENGINE : E_FAIL; }

}  // namespace

// Writes the format into the shared m_probeHandle and opens the device with it, closing it again
// at once if that worked. Returns the driver's code, 0 meaning the format was accepted. The caller
// has checked the core, the probe handle and the entry.
DWORD CWaveDevSet::OpenProbe(bool output, LONG device, DriverEntry* entry, LONG rate, LONG bits) {
    CWaveCore* core = m_driver.Core();
    entry->BuildWaveFormat(&m_probeHandle->format, rate, bits);
    if (!output) {
        DWORD r = core->OpenInput(m_probeHandle, device, CORE_OPEN_PROBE);
        if (r == 0) core->CloseInput(m_probeHandle);
        return r;
    }
    // A device held by another program is tried again for two seconds; a refused format is
    // not going to change, so it is not retried.
    DWORD r = 0;
    // Eight tries have seven pauses between them, 1750 ms of sleep at most; the last failure
    // returns without a further pause. Errors other than WAVERR_BADFORMAT are all retried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        r = core->OpenOutput(m_probeHandle, device, CORE_OPEN_PROBE);
        if (r == 0 || r == WAVERR_BADFORMAT) break;
        if (attempt < 7) SleepMs(250);
    }
    if (r == 0) core->CloseOutput(m_probeHandle);
    return r;
}

// Tries the entry as it is and, if a stereo one fails for whatever reason, once more in mono. A
// mono success stays in the entry. With a null changed, as SetFormat passes, the settings are not
// told of it.
HRESULT CWaveDevSet::ProbeOne(bool output, LONG device, DriverEntry* entry, LONG rate, LONG bits, BOOL* changed) {
    DWORD r = OpenProbe(output, device, entry, rate, bits);
    if (r != 0 && entry->channels == 2) {
        entry->channels = 1;
        r = OpenProbe(output, device, entry, rate, bits);
        if (r == 0) {
            if (changed) {
                entry->interleave = 1;
                if (CConfig* c = Config()) c->ExchangeDriverEntry(*entry, TRUE);
                *changed = TRUE;
            }
        } else {
            // Mono did not help either, so the entry gets its two channels back and a failed probe
            // leaves no trace in it.
            entry->channels = 2;
        }
    }
    if (r != 0) {
        (output ? m_badOutputs : m_badInputs).insert(device);
        return FormatsProbeResult(r);
    }
    return S_OK;
}

// Tests the active inputs, then the active outputs, and goes on after a failure so that the bad
// sets name every device that failed. The return value is the last failure met, or S_OK.
HRESULT CWaveDevSet::ProbeDevices(LONG rate, LONG bits, BOOL* changed) {
    CConfig* config = Config();
    if (!m_probeHandle || !config || !m_driver.Core()) return EngineFail(E_FAIL);
    if (m_driver.Model() == kDriverModelASIO) return ProbeAsio(rate, bits, changed);
    HRESULT result = S_OK;
    std::set<DriverEntry*> tested;
    for (LONG i = 0; i < config->GetActiveInputCount() && i < kMaxDevices; ++i) {
        LONG id = config->GetActiveInputDevice(i);
        DriverEntry* e = config->GetInputDriverEntry(i);
        // Devices sharing a driver entry are tested once if that test succeeds. A failed entry is
        // not remembered, so the next device using it is tried itself. Devices already in the bad
        // set are skipped and do not affect the result.
        if (!e || m_badInputs.count(id) || tested.count(e)) continue;
        HRESULT hr = ProbeOne(false, id, e, rate, bits, changed);
        if (FAILED(hr))
            result = hr;
        else
            tested.insert(e);
    }
    if (m_host) m_host->SetWaitCursor(TRUE);
    tested.clear();
    for (LONG i = 0; i < config->GetActiveOutputCount() && i < kMaxDevices; ++i) {
        LONG id = config->GetActiveOutputDevice(i);
        DriverEntry* e = config->GetOutputDriverEntry(i);
        if (!e || m_badOutputs.count(id) || tested.count(e)) continue;
        HRESULT hr = ProbeOne(true, id, e, rate, bits, changed);
        if (FAILED(hr))
            result = hr;
        else
            tested.insert(e);
    }
    if (m_host) m_host->SetWaitCursor(FALSE);
    SetLastEngineErrorWord(result);
    return result;
}

// Tries the settings' format, then the core's native one, and finally asks the user. Returns S_OK
// when nothing was disabled, 1 when devices were switched off, and a failure only if the probe
// cannot be run.
HRESULT CWaveDevSet::CheckFormats() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!m_probeHandle || !config || !core) return EngineFail(E_FAIL);
    m_badInputs.clear();
    m_badOutputs.clear();
    BOOL changed = FALSE;
    LONG rate = config->m_defaultSampleRate > 0 ? config->m_defaultSampleRate : 44100;
    // The return value is not needed: the two bad sets, emptied just above, hold the outcome.
    ProbeDevices(rate, config->m_bitsPerSample, &changed);
    if (m_badInputs.empty() && m_badOutputs.empty()) {
        if (changed && m_host) m_host->ShowMessage(27500, 0, 0);
        return S_OK;
    }
    WAVEFORMATEX native{};
    LONG packing = 0;
    core->GetNativeFormat(&native, &packing);
    LONG nativeRate = LONG(native.nSamplesPerSec), nativeBits = native.wBitsPerSample;
    if (nativeRate != rate || nativeBits != config->m_bitsPerSample) {
        // The sets must be emptied again, or the devices that failed the first format would be
        // skipped and the native one would seem to pass.
        m_badInputs.clear();
        m_badOutputs.clear();
        ProbeDevices(nativeRate, nativeBits, &changed);
        if (m_badInputs.empty() && m_badOutputs.empty()) {
            config->SetDefaultSampleRate(nativeRate);
            // A native depth of 32 is stored as 24, the most DeliverHeld converts to; 16 stays 16.
            config->m_bitsPerSample = nativeBits == 32 ? 24 : nativeBits;
            config->Serialize(TRUE);
            m_sampleRate = nativeRate;
            m_bitsPerSample = config->m_bitsPerSample;
            if (m_host) m_host->ShowMessage(27501, nativeRate, nativeBits);
            return S_OK;
        }
    }
    INT_PTR answer = m_host ? m_host->ShowBadFormatDialog(*this) : IDCANCEL;
    // When the user declines, or there is no host to ask, the bad sets stay filled and the next
    // ProbeDevices passes over those devices.
    if (answer != IDOK) return S_OK;
    for (LONG id : m_badOutputs)
        if (id >= 0 && id < CConfig::kMaxDevices) config->m_outputEnabled[id] = FALSE;
    for (LONG id : m_badInputs)
        if (id >= 0 && id < CConfig::kMaxDevices) config->m_inputEnabled[id] = FALSE;
    m_badOutputs.clear();
    m_badInputs.clear();
    config->Serialize(TRUE);
    // A positive value passes FAILED as success, so Reconfigure carries on with the reduced set of
    // devices.
    return 1;
}

// Checks that the main devices exist and settles on a format the set accepts, falling back to
// 44100 Hz and 16 bits. Except with ASIO, it then opens the main output once as a test.
HRESULT CWaveDevSet::CheckMainDevices() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core) return EngineFail(E_FAIL);
    if (config->m_mainOutput == -1) return EngineFail(AUDERR_NODEVICE);
    DriverDeviceCaps caps;
    DWORD r = core->GetOutputCaps(config->m_mainOutput, &caps);
    if (r) return EngineFail(EngineDriverError(r));
    if (caps.flags & 0x10) {
        // The choice is cleared and saved, so later calls fail at the -1 test above until another
        // main output is set.
        config->m_mainOutput = -1;
        config->Serialize(TRUE);
        return EngineFail(AUDERR_NODEVICE);
    }
    if (config->m_mainInput != -1) {
        r = core->GetInputCaps(config->m_mainInput, &caps);
        if (r) return EngineFail(EngineDriverError(r));
    }
    LONG rate = config->m_defaultSampleRate > 0 ? config->m_defaultSampleRate : 44100;
    HRESULT hr = SetFormat(rate, config->m_bitsPerSample);
    // Only a refused format above the fallback's rate or depth is worth a second try: 96000 Hz at
    // 24 bits qualifies, 44100 Hz at 16 bits does not and fails below.
    if (hr == AUDERR_ENGINE && (rate > 44100 || config->m_bitsPerSample > 16)) {
        hr = SetFormat(44100, 16);
        if (SUCCEEDED(hr)) {
            config->SetDefaultSampleRate(44100);
            config->m_bitsPerSample = 16;
            config->Serialize(TRUE);
            if (m_host) m_host->ShowMessage(27503, 0, 0);
        } else {
            if (m_host) m_host->ShowMessage(27504, 0, 0);
            return EngineFail(AUDERR_NODEVICE);
        }
    } else if (FAILED(hr)) {
        return EngineFail(hr);
    }
    // With ASIO the driver is checked by its probe, not by opening a pair.
    if (m_driver.Model() == kDriverModelASIO) return S_OK;
    // The main output at the set's format, mono as the fallback.
    LONG mainIndex = 0;
    for (LONG i = 0; i < config->GetActiveOutputCount(); ++i)
        if (config->GetActiveOutputDevice(i) == config->m_mainOutput) mainIndex = i;
    DriverEntry* e = config->GetOutputDriverEntry(mainIndex);
    e->BuildWaveFormat(&m_probeHandle->format, m_sampleRate, m_bitsPerSample);
    r = core->OpenOutput(m_probeHandle, config->m_mainOutput, CORE_OPEN_PROBE);
    if (r == WAVERR_BADFORMAT && e->channels == 2) {
        e->channels = 1;
        e->BuildWaveFormat(&m_probeHandle->format, m_sampleRate, m_bitsPerSample);
        r = core->OpenOutput(m_probeHandle, config->m_mainOutput, CORE_OPEN_PROBE);
        // Mono failed as well, so the entry returns to stereo.
        if (r) e->channels = 2;
    }
    if (m_probeHandle->deviceHandle) core->CloseOutput(m_probeHandle);
    if (r == WAVERR_BADFORMAT || r == MMSYSERR_ALLOCATED) return EngineFail(AUDERR_NODEVICE);
    if (r) return EngineFail(EngineDriverError(r));
    return S_OK;
}

// True if a handle's format is not what its entry would now give, if the rate or depth is new, or
// if no handle exists yet. That last case makes SetFormat allocate buffers even for an unchanged
// format.
bool CWaveDevSet::FormatsDiffer(LONG rate, LONG bits) const {
    WAVEFORMATEXTENSIBLE want;
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) {
        if (!m_outputs[i].m_handle) continue;
        if (DriverEntry* e = OutputEntry(i)) {
            e->BuildWaveFormat(&want, rate, bits);
            // The 18 bytes are the WAVEFORMATEX part. Differences in the extensible fields after
            // it are not seen here.
            if (std::memcmp(&want.Format, &m_outputs[i].m_handle->format.Format, 18) != 0) return true;
        }
    }
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) {
        if (!m_inputs[i].m_handle) continue;
        if (DriverEntry* e = InputEntry(i)) {
            e->BuildWaveFormat(&want, rate, bits);
            if (std::memcmp(&want.Format, &m_inputs[i].m_handle->format.Format, 18) != 0) return true;
        }
    }
    bool anyHandle = false;
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) anyHandle |= m_outputs[i].m_handle != nullptr;
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) anyHandle |= m_inputs[i].m_handle != nullptr;
    return !anyHandle || rate != m_sampleRate || bits != m_bitsPerSample;
}

void CWaveDevSet::RebuildHandleFormats(LONG rate, LONG bits) {
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i)
        if (m_outputs[i].m_handle)
            if (DriverEntry* e = OutputEntry(i)) e->BuildWaveFormat(&m_outputs[i].m_handle->format, rate, bits);
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i)
        if (m_inputs[i].m_handle)
            if (DriverEntry* e = InputEntry(i)) e->BuildWaveFormat(&m_inputs[i].m_handle->format, rate, bits);
}

// Changes the format of the whole set, stopping and restarting it if it was running. A refused
// format leaves the old rate and depth in force with new buffers, and the refusal is still
// returned.
HRESULT CWaveDevSet::SetFormat(LONG rate, LONG bits) {
    if (!FormatsDiffer(rate, bits)) return S_OK;
    bool wasRunning = m_state.load() == kRunning;
    if (wasRunning) Stop();
    // The handles go before the probe, so the set's own streams do not hold the devices that
    // ProbeDevices opens.
    CloseHandles();
    HRESULT probe = ProbeDevices(rate, bits, nullptr);
    if (SUCCEEDED(probe)) {
        m_sampleRate = rate;
        m_bitsPerSample = bits;
    }
    HRESULT hr = AllocateBuffers();
    if (FAILED(hr)) return EngineFail(hr);
    // The handles carry the format the set actually took (a refused one is not taken).
    RebuildHandleFormats(m_sampleRate, m_bitsPerSample);
    if (wasRunning) {
        hr = RestartStreaming();
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Returned last, so the caller learns of a refusal although buffers and streaming are back.
    return probe;
}

HRESULT CWaveDevSet::RestartStreaming() {
    m_state.store(kStopped);
    HRESULT hr = Prepare(TRUE);
    if (FAILED(hr)) return hr;
    return Run(FALSE);
}

// Brings a stopped set in line with changed settings: buffer figures first, then the format, then
// the final sizes. A set without devices has nothing to do and succeeds.
HRESULT CWaveDevSet::Reconfigure() {
    CConfig* config = Config();
    if (!config || (m_outputCount == 0 && m_inputCount == 0)) return S_OK;
    if (m_state.load() != kStopped) return EngineFail(E_UNEXPECTED);
    if (CCoreAsio* asio = m_driver.AsioCore()) {
        // The driver is unloaded and probed afresh so that its current buffer sizes are in the
        // entry before the figures are computed.
        asio->UnloadDriver(true);
        ProbeAsio(m_sampleRate, config->m_bitsPerSample, nullptr);
    }
    m_mixSampleBytes = LONG(MixSampleBytes(&m_mixWidth));
    LONG bytes = 0, minBytes = 0;
    ComputeBufferFigures(&bytes, &minBytes);
    LONG outBuffers = config->GetOutputBufferCountForDriver();
    // Handles are rebuilt only if one of these four figures has changed since the last time; they
    // are recorded before allocating.
    if (bytes != m_lastBufferBytes || minBytes != m_lastMinFrameBytes || outBuffers != m_lastOutputBuffers ||
        m_mixSampleBytes != m_lastMixBytes) {
        m_lastBufferBytes = bytes;
        m_lastMinFrameBytes = minBytes;
        m_lastOutputBuffers = outBuffers;
        m_lastMixBytes = m_mixSampleBytes;
        m_outputBufferCount = outBuffers;
        CloseHandles();
        HRESULT hr = AllocateBuffers();
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Must come before the settings' rate is read below, since falling back to the native format
    // rewrites it.
    HRESULT hr = CheckFormats();
    if (FAILED(hr)) return EngineFail(hr);
    // Without the audio document here the project's rate is the settings' one.
    LONG rate = config->m_defaultSampleRate > 0 ? config->m_defaultSampleRate : m_sampleRate;
    hr = SetFormat(rate, config->m_bitsPerSample);
    if (FAILED(hr)) return EngineFail(hr);
    SizeBuffers();
    return S_OK;
}
