/*
 * Builds and tears down the list of wave devices that the engine streams through. Initialize reads
 * the attached settings, makes one object per active output and input, and restarts its work when
 * profiling or a format choice may have changed those settings. The two counts always go with the
 * two arrays, so the lookups and name queries work from the counts and then index the arrays.
 * Shutdown stops streaming, closes handles and drops the devices, and ResetWaveDevSet adds the
 * start values needed for another open.
 */
#include "audio/engine/WaveDevSet.h"

#include <cstring>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/DeviceList.h"
#include "platform/win/Memory.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"

// A marker address, not an object: it differs from null and from a real sample, so it may only be
// compared and never dereferenced.
IMediaSample* const CWaveDevSet::kSilence = reinterpret_cast<IMediaSample*>(intptr_t(-1));

// Shutdown comes first because it still needs the old devices and probe handle. The attached host,
// settings and driver choice are not reset here, so they carry over to the next open.
void ResetWaveDevSet(CWaveDevSet& s) {
    s.Shutdown();
    s.m_sampleRate = CWaveDevSet::kDefaultSampleRate;
    s.m_bitsPerSample = 16;
    s.m_outputBufferCount = 0;
    s.m_position.store(0);
    s.m_outputPosition.store(0);
    s.m_deliveredPosition.store(0);
    s.m_deviceClock = 0;
    s.m_startPosition = 0;
    s.m_startDeviceClock = 0;
    // A pair of -1 means that no loop range is set.
    s.m_loopStart = s.m_loopEnd = -1;
    s.m_loopPassCount = 0;
    s.m_bufferFrames = CWaveDevSet::kDefaultBufferFrames;
    s.m_bufferBytes = 8192;
    s.m_minFrameBytes = 2;
    s.m_mixSampleBytes = 4;
    s.m_mainOutput = nullptr;
    s.m_mainInput = nullptr;
    s.m_mainOutputIndex = 0;
    s.m_driverStats = nullptr;
    // The state must be stopped before the mix width is set, since SetMixSampleBits refuses a
    // change in any other state.
    s.m_state.store(CWaveDevSet::kStopped);
    s.SetMixSampleBits(32);
    s.m_runRecordFlag = 0;
    s.m_scrubActive.store(0);
    s.m_scrubRate.store(1.0);
    s.m_scrubTarget.store(0);
    // A new engine starts without the last one's target (its objects may be gone).
    s.SetSyncTarget(nullptr, nullptr, 0);
    s.m_drainActive = s.m_drainBuffersLeft = 0;
    s.m_enabledOutputCount = s.m_openOutputCount = s.m_enabledInputCount = s.m_openInputCount = 0;
    s.m_badInputs.clear();
    s.m_badOutputs.clear();
    std::memset(s.m_pendingOutputFrames, 0, sizeof s.m_pendingOutputFrames);
    std::memset(s.m_pendingInputPosition, 0, sizeof s.m_pendingInputPosition);
}

CWaveDevSet::CWaveDevSet(const talvo::ks::IFilterSource* ksFilters) : m_ksLists(ksFilters) { m_lock.Create(); }

CWaveDevSet::~CWaveDevSet() {
    FreeWorkBuffers();
    m_outputs.reset();
    m_inputs.reset();
    m_lock.Destroy();
}

void CWaveDevSet::Attach(IWaveDevSetHost* host, CAudioThread* audioThread) {
    m_host = host;
    m_audioThread = audioThread;
}

void CWaveDevSet::AttachConfig(CConfig* config) {
    // Settings let go are not touched (they may be gone by now): they keep reading this choice.
    if (config) config->AttachSet(this);
    // The release store pairs with the acquire load in Config(), so a thread that sees the new
    // pointer also sees what AttachSet did before it.
    m_config.store(config, std::memory_order_release);
    m_vectorMixing.store(!config || config->m_enableSSEMixing != 0, std::memory_order_relaxed);
    // Devices hold their own copy of the settings pointer, so those already made must be updated
    // too; Initialize does the same for new ones.
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) m_outputs[i].m_config = config;
}

void CWaveDevSet::SleepMs(DWORD ms) {
    if (m_host)
        m_host->Sleep(ms);
    else
        ::Sleep(ms);
}

// Null means no settings or no such device. A device whose entry index is outside the list gets
// the default entry instead: with three entries, -1 and 3 both give the default, while 2 gives the
// last one.
DriverEntry* CWaveDevSet::OutputEntry(LONG i) const {
    CConfig* c = Config();
    if (!c || !m_outputs || i < 0 || i >= m_outputCount) return nullptr;
    LONG e = m_outputs[i].m_driverEntryIndex;
    if (e < 0 || e >= LONG(c->Entries().size())) return &c->DefaultEntry();
    return &c->Entries()[size_t(e)];
}

DriverEntry* CWaveDevSet::InputEntry(LONG i) const {
    CConfig* c = Config();
    if (!c || !m_inputs || i < 0 || i >= m_inputCount) return nullptr;
    LONG e = m_inputs[i].m_driverEntryIndex;
    if (e < 0 || e >= LONG(c->Entries().size())) return &c->DefaultEntry();
    return &c->Entries()[size_t(e)];
}

// ---- Initialization ----------------------------------------------------------------------

HRESULT CWaveDevSet::Initialize() {
    CWaveCore* core = m_driver.Core();
    CConfig* config = Config();
    if (!core || !config) return EngineFail(E_FAIL);
    if (CCoreAsio* asio = m_driver.AsioCore()) {
        HRESULT hr = asio->LoadSelectedDriver();
        if (FAILED(hr)) return EngineFail(hr);
    }
    // The probe handle is made once and kept over repeated calls; only Shutdown gives it back.
    if (!m_probeHandle) m_probeHandle = core->CreateStreamHandle(1, 1, 1024);
    if (!m_probeHandle) return EngineFail(E_OUTOFMEMORY);
    m_sampleRate = config->m_defaultSampleRate > 0 ? config->m_defaultSampleRate : 44100;
    m_bitsPerSample = config->m_bitsPerSample;
    m_outputBufferCount = config->GetOutputBufferCountForDriver();
    m_driverStats = &core->m_statistics;
    // Profiling and a dialog answered OK each restart the loop; bound it so that a device that
    // keeps failing cannot keep the engine from opening.
    bool askedToProfile = false;
    for (int round = 0; round < 16; ++round) {
        m_vectorMixing.store(config->m_enableSSEMixing != 0, std::memory_order_relaxed);  // as read now
        // Handles are released while the device objects still exist, because CloseHandles walks
        // the arrays that are dropped a few lines below. It also clears the main device pointers,
        // which would otherwise dangle.
        CloseHandles();
        for (DriverEntry& e : config->Entries()) {
            e.CreateAllDmaRecords(config->SampleRates());
            config->ExchangeDriverEntry(e, FALSE);
            e.channels = e.interleave;
        }
        m_outputs.reset();
        m_inputs.reset();
        // With the counts at zero, the early returns that follow leave a set that is empty but
        // consistent.
        m_outputCount = m_inputCount = 0;
        m_enabledOutputCount = m_enabledInputCount = 0;
        LONG outs = config->GetActiveOutputCount();
        LONG ins = config->GetActiveInputCount();
        if (outs < 1) return EngineFail(AUDERR_NODEVICE);
        // The per-device arrays in the set, such as the pending frames, have kMaxDevices slots, so
        // 200 active outputs would be cut to 128.
        if (outs > kMaxDevices) outs = kMaxDevices;
        if (ins > kMaxDevices) ins = kMaxDevices;
        m_outputs.reset(new (std::nothrow) CWaveOutDev[size_t(outs)]);
        // No inputs is a valid setup and leaves the array null; only a failed allocation for one
        // or more inputs is an error.
        m_inputs.reset(ins > 0 ? new (std::nothrow) CWaveInDev[size_t(ins)] : nullptr);
        if (!m_outputs || (ins > 0 && !m_inputs)) return EngineFail(E_OUTOFMEMORY);
        m_outputCount = outs;
        m_inputCount = ins;
        for (LONG i = 0; i < outs; ++i) {
            m_outputs[i].m_config = config;
            m_outputs[i].m_driver = &m_driver;
            m_outputs[i].m_driverEntryIndex = config->GetActiveOutputEntry(i);
            // Two numberings meet here: i is the place among the active devices, while id is the
            // driver's device number, which indexes the enabled flags. An id outside the flag
            // table counts as disabled.
            LONG id = config->GetActiveOutputDevice(i);
            BOOL on = id >= 0 && id < CConfig::kMaxDevices ? config->m_outputEnabled[id] : FALSE;
            m_outputs[i].SetEnabled(on);
            m_outputs[i].m_enabledInSet = on;
            if (on) ++m_enabledOutputCount;
        }
        for (LONG i = 0; i < ins; ++i) {
            m_inputs[i].m_driver = &m_driver;
            m_inputs[i].m_driverEntryIndex = config->GetActiveInputEntry(i);
            LONG id = config->GetActiveInputDevice(i);
            BOOL on = id >= 0 && id < CConfig::kMaxDevices ? config->m_inputEnabled[id] : FALSE;
            m_inputs[i].SetEnabled(on);
            m_inputs[i].m_enabledInSet = on;
            if (on) ++m_enabledInputCount;
        }
        if (config->m_mainOutput == -1) return EngineFail(AUDERR_NODEVICE);
        LONG* profiled = m_driver.Model() == kDriverModelKS ? &config->m_profiledKS : &config->m_profiledMME;
        const bool asio = m_driver.Model() == kDriverModelASIO;  // ASIO drivers are never profiled
        // At least one device must be enabled, and the local flag limits the question to one per
        // call even if the stored flag stays 0.
        if (!asio && *profiled == 0 && !askedToProfile && (m_enabledOutputCount > 0 || m_enabledInputCount > 0)) {
            // A run that went through marks the model as profiled (1); a No to the question
            // is the user's answer and is kept (2: not asked again until the flag is reset,
            // the devices keep their default sizes); a cancelled or failed run, or a question
            // nobody could see, is offered again at the next open (not again within this one).
            const int result = config->Parts()->RunWaveProfiler(TRUE, nullptr);
            askedToProfile = true;
            config->Serialize(FALSE);
            if (result == kProfilerDone || result == kProfilerDeclined) {
                // The flag is picked again from the model in use now, which need not be the one
                // chosen before the profiler ran.
                profiled = m_driver.Model() == kDriverModelKS ? &config->m_profiledKS : &config->m_profiledMME;
                *profiled = result;
                config->Serialize(TRUE);
            }
            // The next round rebuilds the devices from the settings as they stand after profiling.
            continue;
        }
        HRESULT hr = CheckFormats();
        if (FAILED(hr)) return EngineFail(hr);
        // The user disabled devices, so the present arrays no longer match the settings. They are
        // dropped before the device list is rebuilt, and the next round makes new ones.
        if (hr == 1) {
            if (CCoreAsio* core = m_driver.AsioCore()) core->UnloadDriver(true);
            m_outputs.reset();
            m_inputs.reset();
            m_outputCount = m_inputCount = 0;
            BuildDeviceList(*config, *this);
            continue;
        }
        hr = AllocateBuffers();
        if (FAILED(hr)) return EngineFail(hr);
        hr = CheckMainDevices();
        if (FAILED(hr)) return EngineFail(hr);
        return S_OK;
    }
    return EngineFail(AUDERR_NODEVICE);
}

// A device whose entry has one channel offers one record input, and any other offers three. With
// entries of 2, 1 and 2 channels the counts are 3, 1 and 3, so device 2 starts at record input 4.
// For an index out of range the answer is 0 and firstIndex is left unwritten.
LONG CWaveDevSet::CountRecordInputs(LONG inputDevice, LONG* firstIndex) const {
    auto countOf = [this](LONG i) -> LONG {
        DriverEntry* e = InputEntry(i);
        return e && e->channels == 1 ? 1 : 3;
    };
    if (!firstIndex) return inputDevice >= 0 && inputDevice < m_inputCount ? countOf(inputDevice) : 0;
    if (inputDevice < 0 || inputDevice >= m_inputCount) return 0;
    LONG sum = 0;
    for (LONG i = 0; i < inputDevice; ++i) sum += countOf(i);
    *firstIndex = sum;
    return countOf(inputDevice);
}

LONG CWaveDevSet::GetInputCount() const {
    LONG n = 0;
    for (LONG i = 0; i < m_inputCount; ++i) n += CountRecordInputs(i, nullptr);
    return n;
}

// The reverse of CountRecordInputs: it walks the devices, adding up their ranges. With counts 3, 1
// and 3, record input 5 falls in the range 4 to 6 and gives device 2 with first index 4; 7 gives
// null and leaves firstIndex unwritten.
CWaveInDev* CWaveDevSet::FindInputDevice(LONG recordInput, LONG* firstIndex) const {
    LONG first = 0;
    for (LONG i = 0; i < m_inputCount; ++i) {
        LONG n = CountRecordInputs(i, nullptr);
        if (recordInput >= first && recordInput < first + n) {
            if (firstIndex) *firstIndex = first;
            return &m_inputs[i];
        }
        first += n;
    }
    return nullptr;
}

LONG CWaveDevSet::GetInputEntryIndex(LONG recordInput) const {
    CWaveInDev* d = FindInputDevice(recordInput, nullptr);
    // An unknown input or a negative entry index answers 0, which a caller cannot tell from the
    // real entry 0.
    return d && d->m_driverEntryIndex >= 0 ? d->m_driverEntryIndex : 0;
}

namespace {

// Copies text from position at and cuts it to fit, always ending with a zero. The caller must
// ensure that at is below capacity. With capacity 5 and at 0, "Speakers" becomes "Spea".
void DevSetCopyName(LPWSTR buffer, LONG capacity, LONG at, const std::u16string& text) {
    LONG i = 0;
    for (; at + i < capacity - 1 && i < LONG(text.size()); ++i) buffer[at + i] = text[size_t(i)];
    buffer[at + i] = 0;
    buffer[capacity - 1] = 0;
}

}  // namespace

HRESULT CWaveDevSet::GetOutputName(LONG output, LPWSTR buffer, LONG capacity) const {
    CWaveCore* core = m_driver.Core();
    CConfig* config = Config();
    if (!buffer || capacity < 1) return E_POINTER;
    if (!core || !config) return E_FAIL;
    // Wraps any index into range, negative ones included, where a plain remainder would stay
    // negative. With three outputs, -1 gives 2 and 4 gives 1.
    if (m_outputCount > 0) output = ((output % m_outputCount) + m_outputCount) % m_outputCount;
    DriverDeviceCaps caps;
    DWORD r = core->GetOutputCaps(config->GetActiveOutputDevice(output), &caps);
    if (r) return EngineDriverError(r);
    DevSetCopyName(buffer, capacity, 0, caps.name);
    return S_OK;
}

HRESULT CWaveDevSet::GetInputName(LONG recordInput, LPWSTR buffer, LONG capacity) const {
    CWaveCore* core = m_driver.Core();
    CConfig* config = Config();
    if (!buffer || capacity < 1) return E_POINTER;
    if (!core || !config) return E_FAIL;
    LONG count = GetInputCount();
    if (count > 0) recordInput = ((recordInput % count) + count) % count;
    LONG first = 0;
    CWaveInDev* dev = FindInputDevice(recordInput, &first);
    if (!dev) return E_FAIL;
    // The device lies inside the input array, so the pointer difference is its index.
    LONG index = LONG(dev - m_inputs.get());
    DriverEntry* e = InputEntry(index);
    // The three inputs of a device take consecutive string ids by their offset from its first.
    // Record input 5 on a device starting at 4 has offset 1, hence 27507.
    UINT id = e && e->channels == 1 ? 27505 : UINT(27506 + (recordInput - first) % 3);
    WCHAR prefix[256] = {};
    int n = LoadStringW(AfxGetResourceHandle(), id, prefix, 256);
    if (n <= 0) return E_FAIL;
    DriverDeviceCaps caps;
    DWORD r = core->GetInputCaps(config->GetActiveInputDevice(index), &caps);
    if (r) return EngineDriverError(r);
    DevSetCopyName(buffer, capacity, 0, std::u16string(prefix, size_t(n)));
    // The device name starts on the prefix's terminating zero, and is added only if at least one
    // character and a new terminator fit.
    if (n + 1 < capacity) DevSetCopyName(buffer, capacity, n, caps.name);
    return S_OK;
}

void CWaveDevSet::FreeWorkBuffers() {
    for (BYTE** b : {&m_conversionBuffer, &m_recordBuffer, &m_channelBuffer, &m_stretchBuffer}) {
        if (*b) {
            // One size covers all four buffers, so it may be cleared only after the loop.
            // Unlocking needs that size, whereas a release must be given 0.
            VirtualUnlock(*b, m_workSize);
            VirtualFree(*b, 0, MEM_RELEASE);
        }
        *b = nullptr;
    }
    m_workSize = 0;
}

// The device objects and their counts stay, so the same devices can be opened again; Shutdown is
// what drops them.
HRESULT CWaveDevSet::CloseHandles() {
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) m_outputs[i].ReleaseHandle();
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) m_inputs[i].ReleaseHandle();
    FreeWorkBuffers();
    m_mainOutput = nullptr;
    m_mainInput = nullptr;
    return S_OK;
}

HRESULT CWaveDevSet::Shutdown() {
    Stop();
    CloseHandles();
    m_outputs.reset();
    m_inputs.reset();
    m_outputCount = m_inputCount = 0;
    if (m_probeHandle) {
        // The core that made the handle destroys it. When no core is chosen any more, the handle's
        // blocks are freed directly.
        if (CWaveCore* core = m_driver.Core())
            core->DestroyStreamHandle(m_probeHandle);
        else
            FreeStreamHandleBlocks(m_probeHandle);
        m_probeHandle = nullptr;
    }
    return S_OK;
}

HRESULT CWaveDevSet::ReleaseDriver() {
    // A set that is only prepared is refused as well as a running one. Without an ASIO core there
    // is nothing to release, and the call still succeeds.
    if (m_state.load() != kStopped) return E_UNEXPECTED;
    if (CCoreAsio* asio = m_driver.AsioCore()) asio->ReleaseDriver();
    return S_OK;
}
