/*
 * Turns the kernel-streaming devices of a filter source into filter objects with usable wave pins,
 * and moves packets through those pins. EnumerateKsFilters opens each device and has it sort its
 * pins by direction and communication; CKsFilterLists keeps the render and capture results until
 * they are released. To stream, a filter picks the first pin whose ranges fit the format, then
 * sets the format, instantiates the pin and allocates its packets, in that order because each step
 * needs the one before. Lists own filters, filters own pins and pins own packets, so releasing a
 * list ends everything below it.
 */
#include "audio/engine/drivers/KsFilters.h"

#include <cstring>
#include <new>

#include "platform/win/Errors.h"
#include "platform/win/Memory.h"
#include "platform/win/Sync.h"

namespace ks = talvo::ks;

namespace {

// Ranges of another size are not read for channels, rates or bits, so they can never satisfy
// FindPin.
constexpr ULONG kAudioRangeBytes = 88;

// The set alone is not enough: an entry of the same set with a nonzero id does not count.
bool Has(const std::vector<ks::Identifier>& list, const GUID& set) {
    for (const ks::Identifier& i : list)
        if (i.set == set && i.id == 0) return true;
    return false;
}

// Besides the wave family the null GUID passes, which kernel streaming uses as the wildcard
// subformat.
bool SubFormatAccepted(const GUID& g) {
    static const GUID kNull{};
    GUID pcm = ks::kSubtypeWaveFormatEx;
    pcm.Data1 = WAVE_FORMAT_PCM;
    return IsWaveFormatFamily(g) || g == pcm || g == kNull;
}

// Rounds up to a whole number of steps: 1000 in steps of 441 gives 1440 / 441 = 3 steps, so 1323.
// A step of 0 returns the value unchanged instead of dividing by it.
ULONG RoundUp(ULONG value, ULONG step) { return step ? (value + step - 1) / step * step : value; }

// Takes the pointer by reference and nulls it, so the next MakeList enumerates afresh.
void DeleteList(KsFilterList*& list) {
    if (!list) return;
    for (CPCMAudioFilter* f : *list) delete f;
    delete list;
    list = nullptr;
}

// Creates the list on first call and enumerates the source's filters into it once.
HRESULT MakeList(const ks::IFilterSource* source, KsFilterList*& list, ks::Category second) {
    if (list) return S_OK;
    list = new (std::nothrow) KsFilterList;
    if (!list) return E_OUTOFMEMORY;
    // The devices are listed under Audio; the second category then only filters them, by asking
    // for an alias in it.
    const ks::Category categories[] = {ks::Category::Audio, second};
    if (!EnumerateKsFilters(source, list, categories, 2, TRUE, TRUE)) return E_OUTOFMEMORY;
    return list->empty() ? E_FAIL : S_OK;
}

}  // namespace

// The low 16 bits of Data1 carry the wave format tag, so masking them makes PCM (tag 1) and IEEE
// float (tag 3) compare equal to the family's base GUID.
bool IsWaveFormatFamily(const GUID& g) {
    GUID a = g, b = ks::kSubtypeWaveFormatEx;
    a.Data1 &= 0xFFFF0000u;
    b.Data1 &= 0xFFFF0000u;
    return a == b;
}

// Returns 0 when no range qualifies. A wildcard subformat keeps a pin in EnumeratePins but is not
// counted here.
ULONG LargestAudioChannels(const CKsPin& pin) {
    ULONG most = 0;
    for (const ks::DataRange& r : pin.m_ranges)
        if (r.major == ks::kTypeAudio && r.size == kAudioRangeBytes && IsWaveFormatFamily(r.subFormat) &&
            r.maxChannels > most)
            most = r.maxChannels;
    return most;
}

// ---- Pins ------------------------------------------------------------------------------------

CKsPin::~CKsPin() {
    // Close returns early when the pin was never created, so the second call is what frees the
    // packets left by a failed Instantiate.
    Close();
    FreePackets();
}

BOOL CPCMAudioPin::InitConnect() { return TRUE; }

BOOL CKsPin::SetFormat(const WAVEFORMATEXTENSIBLE& format) {
    m_format = format;
    m_hasFormat = true;
    return TRUE;
}

// Frees block only, since data points inside it. It does not wait for requests, so none may be
// outstanding.
void CKsPin::FreePackets() {
    for (Packet& p : m_packets) {
        if (p.overlapped.event) CloseHandle(p.overlapped.event);
        if (p.block) LocalFree(reinterpret_cast<HLOCAL>(p.block));
    }
    m_packets.clear();
}

// Needs a format and at least one packet. The packet vector gets its size here and keeps it while
// the pin streams, because the stream calls are given the addresses of the headers and overlapped
// blocks inside it. After a failure the packets stay until the next Instantiate or the destructor.
BOOL CKsPin::Instantiate(LONG n, BOOL looped) {
    if (!m_hasFormat || n < 1) return FALSE;
    FreePackets();
    try {
        m_packets.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // Idle packets count as finished: their events start signalled.
    for (Packet& p : m_packets) {
        // Manual reset, so that polling in IsPacketDone does not use up the signal.
        p.overlapped.event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        if (!p.overlapped.event) return FALSE;
    }
    if (!InitConnect()) return FALSE;
    m_looped = looped;
    ks::Pin* made = nullptr;
    if (ks::CreatePin(m_filter->m_handle, m_id, m_format.Format, looped, &made) != 0) return FALSE;
    m_handle = made;
    m_state = ks::kStateStop;
    return TRUE;
}

// Asks the open pin, so it is valid only after Instantiate. The fallback for 44100 Hz with 4-byte
// frames is 441 * 4 = 1764 bytes.
ULONG CKsPin::FrameBytes() {
    ULONG bytes = 0;
    if (ks::GetAllocatorFraming(m_handle, &bytes) && bytes) return bytes;
    if (ks::GetAllocatorFramingEx(m_handle, &bytes) && bytes) return bytes;
    return m_format.Format.nSamplesPerSec / 100 * m_format.Format.nBlockAlign;
}

// Sizes are rounded to the pin's frame size, then the block to 4096. With 4-byte frames, a
// 1764-byte frame size, 500 device frames, 1000 handle frames and 32 header bytes, m_packetBytes
// is 3528, the other size 5292, and the block 5324 rounded up to 8192. Expects packets fresh from
// Instantiate, as an existing block pointer would be overwritten.
BOOL CKsPin::AllocatePackets(LONG deviceFrames, LONG handleFrames, LONG headerBytes) {
    m_headerBytes = headerBytes;
    if (!m_hasFormat) return FALSE;
    const ULONG frame = FrameBytes();
    const ULONG align = m_format.Format.nBlockAlign;
    m_packetBytes = RoundUp(align * ULONG(deviceFrames), frame);
    const ULONG other = RoundUp(align * ULONG(handleFrames), frame);
    const ULONG block = RoundUp((m_packetBytes > other ? m_packetBytes : other) + ULONG(headerBytes), 4096);
    for (Packet& p : m_packets) {
        // LPTR zeroes the memory, so a packet sent before it is filled holds zeros and not
        // leftover heap data.
        p.block = reinterpret_cast<BYTE*>(LocalAlloc(LPTR, block));
        if (!p.block) return FALSE;
        p.data = p.block + headerBytes;
    }
    return TRUE;
}

// m_state records the state asked for, before the driver answers; WritePacket reads it to decide
// on preroll.
BOOL CKsPin::SetState(ULONG state) {
    if ((m_directionKind != 0 && m_directionKind != 1) || state > ks::kStateRun || !m_handle) return FALSE;
    m_state = state;
    return ks::SetPinState(m_handle, state);
}

BOOL CKsPin::WritePacket(LONG i, ULONG bytes) {
    if (i < 0 || size_t(i) >= m_packets.size()) return FALSE;
    Packet& p = m_packets[size_t(i)];
    p.header = ks::StreamHeader{};
    p.header.data = p.data;
    p.header.frameExtent = m_packetBytes;
    // Caps the length at the packet: 4000 bytes asked of a 3528-byte packet send 3528.
    p.header.dataUsed = bytes < m_packetBytes ? bytes : m_packetBytes;
    p.header.options = (m_looped ? ULONG(ks::kOptionLooped) : 0u) | (m_state == ks::kStatePause ? ULONG(ks::kOptionPreroll) : 0u);
    // Reset before the request goes out: it may finish before WriteStream returns, and a later
    // reset would wipe out that signal.
    ResetEvent(p.overlapped.event);
    if (ks::WriteStream(m_handle, &p.header, &p.overlapped)) return TRUE;
    // A refused packet never reached the device, so it is marked finished again; otherwise
    // IsPacketDone would report it busy for good.
    SetEvent(p.overlapped.event);
    return FALSE;
}

// Follows the same event order as WritePacket: reset, request, and signal again on refusal.
BOOL CKsPin::ReadPacket(LONG i) {
    if (i < 0 || size_t(i) >= m_packets.size()) return FALSE;
    Packet& p = m_packets[size_t(i)];
    p.header = ks::StreamHeader{};
    p.header.data = p.data;
    p.header.frameExtent = m_packetBytes;  // one split: the whole packet
    ResetEvent(p.overlapped.event);
    if (ks::ReadStream(m_handle, &p.header, &p.overlapped)) return TRUE;
    SetEvent(p.overlapped.event);
    return FALSE;
}

// Polls with a zero timeout and never blocks. A bad index also gives FALSE, the same answer as a
// packet still out.
BOOL CKsPin::IsPacketDone(LONG i) const {
    if (i < 0 || size_t(i) >= m_packets.size() || !m_packets[size_t(i)].overlapped.event) return FALSE;
    return WaitForSingleObject(m_packets[size_t(i)].overlapped.event, 0) == WAIT_OBJECT_0;
}

// The stored offsets change only when the query succeeds; either pointer may be null.
BOOL CKsPin::GetPosition(ULONGLONG* play, ULONGLONG* write) {
    ULONGLONG p = 0, w = 0;
    if (!ks::GetAudioPosition(m_handle, &p, &w)) return FALSE;
    m_playOffset = p;
    m_writeOffset = w;
    if (play) *play = p;
    if (write) *write = w;
    return TRUE;
}

void CKsPin::Close() {
    if (!m_handle) return;
    // Every packet is cancelled and has come back before its memory goes: a request still out
    // would be written into freed memory.
    SetState(ks::kStateStop);
    ks::ClosePin(m_handle);
    // A null handle makes a second Close do nothing. The format is kept, so the pin can be
    // instantiated again without SetFormat, and the sharers are only forgotten, not deleted.
    m_handle = nullptr;
    FreePackets();
    m_headerBytes = 0;
    m_useCount = 0;
    for (DriverStreamHandle*& s : m_sharers) s = nullptr;
}

// ---- Filters ---------------------------------------------------------------------------------

CKsFilter::~CKsFilter() {
    // Pins go first, because their handles were created on this filter's handle.
    DestroyLists();
    ks::CloseFilter(m_handle);
    m_handle = nullptr;
}

BOOL CKsFilter::Open(const ks::IFilterSource* source) {
    if (m_handle) return TRUE;
    m_handle = ks::OpenFilter(source, m_path);
    return m_handle != nullptr;
}

// Only m_pins owns the pins. The four sorted lists and the two chosen pins point to the same
// objects, and one pin may stand in two lists, so they are just cleared.
void CKsFilter::DestroyLists() {
    for (CKsPin* p : m_pins) delete p;
    m_pins.clear();
    m_renderSinkPins.clear();
    m_captureSourcePins.clear();
    m_captureSinkPins.clear();
    m_renderSourcePins.clear();
    m_renderPin = m_capturePin = nullptr;
}

// Expects empty lists, as it only appends. Each test runs only if the earlier ones passed, and a
// pin that fails one is dropped without failing the filter.
BOOL CPCMAudioFilter::EnumeratePins() {
    ULONG count = 0;
    if (!ks::GetPinCount(m_handle, &count)) count = 0;
    for (ULONG id = 0; id < count; ++id) {
        auto* pin = new (std::nothrow) CPCMAudioPin(this, id);
        if (!pin) continue;
        bool keep = ks::GetPinCommunication(m_handle, id, &pin->m_communication) && pin->m_communication >= 1 &&
                    pin->m_communication <= 3;
        keep = keep && ks::GetPinInterfaces(m_handle, id, &pin->m_interfaces) && Has(pin->m_interfaces, ks::kInterfaceStandard);
        keep = keep && ks::GetPinMediums(m_handle, id, &pin->m_mediums) && Has(pin->m_mediums, ks::kMediumStandard);
        if (keep) {
            keep = ks::GetPinDataRanges(m_handle, id, &pin->m_ranges);
            bool any = false;
            // One accepted range keeps the whole pin; FindPin therefore checks the subformat again
            // for each range.
            for (const ks::DataRange& r : pin->m_ranges) any |= SubFormatAccepted(r.subFormat);
            keep = keep && any;
        }
        keep = keep && ks::GetPinDataFlow(m_handle, id, &pin->m_dataFlow);
        if (!keep) {
            delete pin;
            continue;
        }
        m_pins.push_back(pin);
    }
    for (CKsPin* pin : m_pins) {
        const bool sink = pin->m_communication == ks::kCommSink || pin->m_communication == ks::kCommBoth;
        const bool source = pin->m_communication == ks::kCommSource || pin->m_communication == ks::kCommBoth;
        // Data flowing into the filter is playback. A pin that can be both sink and source joins
        // both lists of its direction.
        if (pin->m_dataFlow == ks::kFlowIn) {
            pin->m_directionKind = 0;
            if (sink) m_renderSinkPins.push_back(pin);
            if (source) m_renderSourcePins.push_back(pin);
        } else {
            pin->m_directionKind = 1;
            if (sink) m_captureSinkPins.push_back(pin);
            if (source) m_captureSourcePins.push_back(pin);
        }
    }
    return !m_renderSinkPins.empty() || !m_renderSourcePins.empty() || !m_captureSinkPins.empty() ||
           !m_captureSourcePins.empty();
}

// The first fitting pin in id order wins. A range of up to 2 channels, 44100 to 96000 Hz and 16 to
// 24 bits takes 48000 Hz stereo at 16 bits but not at 32.
CKsPin* CPCMAudioFilter::FindPin(const std::vector<CKsPin*>& pins, const WAVEFORMATEX& f) const {
    for (CKsPin* pin : pins)
        for (const ks::DataRange& r : pin->m_ranges) {
            if (!SubFormatAccepted(r.subFormat)) continue;
            if (r.major == ks::kTypeAudio && r.size == kAudioRangeBytes && r.maxChannels >= f.nChannels &&
                f.nSamplesPerSec >= r.minRate && f.nSamplesPerSec <= r.maxRate && f.wBitsPerSample >= r.minBits &&
                f.wBitsPerSample <= r.maxBits)
                return pin;
        }
    return nullptr;
}

BOOL CPCMAudioFilter::Prepare(CKsPin* pin, const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames,
                              LONG handleFrames, BOOL looped, LONG headerBytes) {
    if (!pin) {
        // Lets a caller tell "no pin fits the format" from a later step that failed, for which the
        // error is cleared first.
        SetLastError(11);
        return FALSE;
    }
    SetLastError(0);
    return pin->SetFormat(format) && pin->Instantiate(packets, looped) &&
           pin->AllocatePackets(deviceFrames, handleFrames, headerBytes);
}

BOOL CPCMAudioFilter::CreateRenderPin(const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames,
                                      LONG handleFrames, BOOL looped, LONG headerBytes) {
    CKsPin* pin = FindPin(m_renderSinkPins, format.Format);
    // Remembered before Prepare runs, so m_renderPin is set even if preparing fails; when no pin
    // fits, the earlier one stays.
    if (pin) m_renderPin = pin;
    return Prepare(pin, format, packets, deviceFrames, handleFrames, looped, headerBytes);
}

BOOL CPCMAudioFilter::CreateCapturePin(const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames,
                                       LONG handleFrames, LONG headerBytes) {
    CKsPin* pin = FindPin(m_captureSinkPins, format.Format);
    if (pin) m_capturePin = pin;
    return Prepare(pin, format, packets, deviceFrames, handleFrames, FALSE, headerBytes);
}

// ---- Discovery -------------------------------------------------------------------------------

namespace {
// Devices that are never offered.
const KsExcludedDevice kExcludedDevices[] = {
    {u"ATI ", u"Rage"},
    {u"Pinnacle ", u"DV"},
};
}  // namespace

// The words may stand anywhere and in either order, but case must match.
bool IsExcludedKsDevice(const std::u16string& name) {
    for (const KsExcludedDevice& e : kExcludedDevices)
        if (name.find(e.first) != std::u16string::npos && name.find(e.second) != std::u16string::npos) return true;
    return false;
}

BOOL CKsFilterLists::LoadKernelStreamingSupport() {
    // The filter layer is part of this program: there is no library to load or version to gate.
    m_ready = true;
    return TRUE;
}

// A failure on the render side skips the capture list. The out pointers are filled even on
// failure, and the lists remain this object's to delete.
HRESULT CKsFilterLists::GetKsAudioFilterLists(KsFilterList** render, KsFilterList** capture) {
    const bool hadRender = m_render != nullptr, hadCapture = m_capture != nullptr;
    HRESULT hr = hadRender ? S_OK : MakeList(m_source, m_render, ks::Category::Render);
    if (SUCCEEDED(hr) && !hadCapture) hr = MakeList(m_source, m_capture, ks::Category::Capture);
    if (render) *render = m_render;
    if (capture) *capture = m_capture;
    if (FAILED(hr)) return hr;
    return m_render || m_capture ? S_OK : S_FALSE;
}

bool CKsFilterLists::Usable() { return LoadKernelStreamingSupport() && GetKsAudioFilterLists(nullptr, nullptr) == S_OK; }

// A device that cannot be used is skipped, so TRUE means the arguments were valid, not that
// anything was found. The list takes ownership of the filters added.
BOOL EnumerateKsFilters(const ks::IFilterSource* source, KsFilterList* list, const ks::Category* categories, int count,
                        BOOL enumeratePins, BOOL open) {
    if (!list || !categories || count < 1) return FALSE;
    for (const ks::DeviceInterface& d : ks::EnumerateInterfaces(source, categories[0])) {
        bool aliased = true;
        for (int c = 1; c < count && aliased; ++c) {
            DWORD flags = 0;
            aliased = ks::GetInterfaceAlias(source, d, categories[c], &flags) && flags != 0 &&
                      !(flags & ks::kAliasRemoved);
        }
        if (!aliased || IsExcludedKsDevice(d.friendlyName)) continue;
        auto* filter = new (std::nothrow) CPCMAudioFilter(d.path, d.friendlyName, d.description, d.hardwareId);
        if (!filter) continue;
        bool ok = true;
        // Pin queries go through the open handle, so asking for pins implies opening.
        if (open || enumeratePins) ok = filter->Open(source);
        if (ok && enumeratePins) ok = filter->EnumeratePins();
        if (!ok) {
            delete filter;
            continue;
        }
        list->push_back(filter);
    }
    return TRUE;
}

// Deletes every filter and pin in both lists, leaving pointers into them dangling; callers should
// check Held first.
BOOL CKsFilterLists::ReleaseKernelStreamingSupport() {
    DeleteList(m_render);
    DeleteList(m_capture);
    m_ready = false;
    return TRUE;
}
