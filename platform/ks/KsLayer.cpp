/*
 * Offers filters and pins on top of the waveOut and waveIn devices. A filter is a copied
 * description found by its place in the source's list, and a pin owns one open wave handle. A
 * packet goes from WriteStream or ReadStream through Submit to the device and comes back on the
 * device's callback, PacketDone, which signals the packet's event and counts it off. The order is
 * OpenFilter, CreatePin, SetPinState and streaming, then ClosePin and CloseFilter. The pin's count
 * of packets out ties the callback to ClosePin, which waits on it before the pin is freed.
 */
#include "platform/ks/KsLayer.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "platform/mm/WaveFormat.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace talvo::ks {

const GUID kTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeWaveFormatEx = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSpecifierWaveFormatEx = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const GUID kInterfaceStandard = {0x1a8766a0, 0x62ce, 0x11cf, {0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00}};
const GUID kMediumStandard = {0x4747b320, 0x62ce, 0x11cf, {0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00}};

namespace {

constexpr DWORD kErrorNoMatch = 1169;  // ERROR_NO_MATCH
constexpr DWORD kErrorInvalidParameter = 87;

// The family GUID with the wave format tag in its first field; WAVE_FORMAT_PCM is 1, so the result
// begins 00000001 and is otherwise the same.
GUID PcmSubtype() {
    GUID g = kSubtypeWaveFormatEx;
    g.Data1 = WAVE_FORMAT_PCM;
    return g;
}

// The index in the source's full list is the whole identity of a filter: index 3 ends in
// "#filter#3". A path names the same filter only while the source keeps its order.
std::u16string Path(size_t index) {
    std::u16string path = u"\\\\?\\talvo-ks#filter#";
    for (char c : std::to_string(index)) path += char16_t(c);
    return path;
}

// The filters as they stand: the source's, or one per virtual wave device.
std::vector<FilterSetup> CurrentFilters(const IFilterSource* source) {
    return source ? source->Filters() : WaveDeviceFilters();
}

bool Member(Category c, const FilterSetup& f) {
    return c == Category::Audio || (c == Category::Render) == f.render;
}

}  // namespace

class Filter {
public:
    explicit Filter(FilterSetup s) : setup(std::move(s)) {}
    FilterSetup setup;
    // The pointer leads into setup.pins and lasts as long as the filter; null for an index past
    // the end.
    const PinSetup* PinAt(ULONG pin) const { return pin < setup.pins.size() ? &setup.pins[pin] : nullptr; }
};

// Only the handle of the pin's own direction is opened; the other stays null. Apart from the
// atomic count the fields are plain, so calls on one pin must not overlap.
class Pin {
public:
    Filter* filter = nullptr;
    bool render = true;
    HWAVEOUT out = nullptr;
    HWAVEIN in = nullptr;
    ULONG state = kStateStop;
    DWORD blockAlign = 4;
    // The device's byte counter is 32 bits: it is widened here, and moves on from where a
    // reset left it.
    ULONGLONG base = 0;
    // The raw counter value already added to base; only the difference from it is new.
    DWORD lastRaw = 0;
    // Grows when the device accepts a packet, not when it plays, so it can run ahead of the play
    // offset.
    ULONGLONG written = 0;
    std::atomic<LONG> outstanding{0};
    // A ring of the last 16 requested states; requests counts them all, and its remainder by 16 is
    // the next slot.
    ULONG history[16] = {};
    size_t requests = 0;
};

namespace {

// Called by the device for opening and closing too, when param is no WAVEHDR, hence the filter on
// message. Submit left the request's address in dwUser.
void CALLBACK PacketDone(HANDLE, UINT message, DWORD_PTR, DWORD_PTR param, DWORD_PTR) {
    if (message != WOM_DONE && message != WIM_DATA) return;
    auto* wave = reinterpret_cast<WAVEHDR*>(param);
    auto* o = reinterpret_cast<Overlapped*>(wave->dwUser);
    if (!o) return;
    // Stored before the event is set, so that whoever waits on it finds the recorded length.
    if (message == WIM_DATA && o->header) o->header->dataUsed = wave->dwBytesRecorded;
    // Counted back only after the event is set: closing waits for the count and then frees the
    // events, so the packet's own things are never touched after that.
    Pin* pin = o->pin;
    SetEvent(o->event);
    pin->outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

// On failure the last value is returned, so the difference taken by the callers is 0 and the
// position stands still.
DWORD RawPosition(Pin* p) {
    MMTIME t{};
    t.wType = TIME_BYTES;
    const MMRESULT r = p->render ? waveOutGetPosition(p->out, &t, sizeof t) : waveInGetPosition(p->in, &t, sizeof t);
    return r == MMSYSERR_NOERROR ? t.u.cb : p->lastRaw;
}

// A reset sets the device's counter back to 0: what it had counted joins the base.
void Reset(Pin* p) {
    // Read before the device is reset: afterwards the bytes counted since the last reading would
    // be lost.
    const DWORD raw = RawPosition(p);
    p->base += DWORD(raw - p->lastRaw);
    p->lastRaw = 0;
    if (p->render)
        waveOutReset(p->out);
    else
        waveInReset(p->in);
}

// Hands one packet to the device. The WAVEHDR stays prepared between uses, so a record sent again
// with the same pin and buffer skips the prepare step.
BOOL Submit(Pin* pin, StreamHeader* header, Overlapped* o, bool read) {
    if (!pin || !header || !o || !o->event || !header->data) return FALSE;
    WAVEHDR& w = o->wave;
    if (o->pin != pin) std::memset(&w, 0, sizeof w);  // prepared for a pin that has gone
    o->header = header;
    o->pin = pin;
    // A prepared header is tied to its buffer. Another buffer means unpreparing first, which
    // clears the flag and leads into the preparation below.
    if ((w.dwFlags & WHDR_PREPARED) && w.lpData != static_cast<LPSTR>(header->data)) {
        if (pin->render)
            waveOutUnprepareHeader(pin->out, &w, sizeof w);
        else
            waveInUnprepareHeader(pin->in, &w, sizeof w);
    }
    // A read offers the buffer's whole capacity; a write sends just the bytes filled in.
    const ULONG bytes = read ? header->frameExtent : header->dataUsed;
    if (!(w.dwFlags & WHDR_PREPARED)) {
        std::memset(&w, 0, sizeof w);
        w.lpData = static_cast<LPSTR>(header->data);
        w.dwBufferLength = bytes;
        w.dwUser = reinterpret_cast<DWORD_PTR>(o);
        const MMRESULT r = pin->render ? waveOutPrepareHeader(pin->out, &w, sizeof w) : waveInPrepareHeader(pin->in, &w, sizeof w);
        if (r != MMSYSERR_NOERROR) return FALSE;
    }
    // A header still prepared skipped the block above, so the length is set here for every packet.
    w.dwBufferLength = bytes;
    w.dwBytesRecorded = 0;
    // Counted before the hand-over, because the callback may run before the device call returns. A
    // refused packet gets no callback, so its count is taken back below.
    pin->outstanding.fetch_add(1, std::memory_order_acq_rel);
    const MMRESULT r = pin->render ? waveOutWrite(pin->out, &w, sizeof w) : waveInAddBuffer(pin->in, &w, sizeof w);
    if (r != MMSYSERR_NOERROR) {
        pin->outstanding.fetch_sub(1, std::memory_order_acq_rel);
        return FALSE;
    }
    if (!read) pin->written += bytes;
    return TRUE;
}

}  // namespace

// Sets only the type, subformat and channels; the 8 to 32 bits and 8000 to 192000 Hz are
// DataRange's defaults.
PinSetup StandardPin(ULONG dataFlow, ULONG channels) {
    PinSetup p;
    p.dataFlow = dataFlow;
    p.communication = kCommSink;
    p.interfaces.push_back({kInterfaceStandard, 0, 0});
    p.mediums.push_back({kMediumStandard, 0, 0});
    DataRange r;
    r.major = kTypeAudio;
    r.subFormat = PcmSubtype();
    r.maxChannels = channels;
    p.ranges.push_back(r);
    return p;
}

// The flow is seen from the filter: a render filter takes data in, a capture filter gives it out.
// Both framing sizes stay 0, so the framing calls answer FALSE.
FilterSetup StandardFilter(const std::u16string& name, bool render, UINT waveDevice, ULONG channels) {
    FilterSetup f;
    f.friendlyName = name;
    f.description = name;
    f.hardwareId = u"TALVO\\VIRTUAL_AUDIO&" + name;
    f.render = render;
    f.waveDevice = waveDevice;
    f.pins.push_back(StandardPin(render ? kFlowIn : kFlowOut, channels));
    return f;
}

// Outputs come first, then inputs, so with two outputs the first input is filter 2. A device whose
// capabilities can't be read is skipped, which is why waveDevice is stored apart from the filter's
// index. A channel count of 0 becomes 2.
std::vector<FilterSetup> WaveDeviceFilters() {
    std::vector<FilterSetup> made;
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        made.push_back(StandardFilter(std::u16string(caps.szPname), true, i, caps.wChannels ? caps.wChannels : 2));
    }
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSW caps{};
        if (waveInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        made.push_back(StandardFilter(std::u16string(caps.szPname), false, i, caps.wChannels ? caps.wChannels : 2));
    }
    return made;
}

std::vector<DeviceInterface> EnumerateInterfaces(const IFilterSource* source, Category category) {
    std::vector<DeviceInterface> out;
    const std::vector<FilterSetup> filters = CurrentFilters(source);
    for (size_t i = 0; i < filters.size(); ++i) {
        if (category != Category::Audio && !Member(category, filters[i])) continue;
        // The path carries the index in the full list, not in this result: the capture filter of a
        // render and capture pair is listed alone, yet with index 1, as OpenFilter expects.
        out.push_back({Path(i), filters[i].friendlyName, filters[i].description, filters[i].hardwareId});
    }
    return out;
}

// Matches on the path alone. On FALSE the flags are left untouched, and a null flags pointer just
// asks whether the alias exists.
BOOL GetInterfaceAlias(const IFilterSource* source, const DeviceInterface& device, Category category, DWORD* flags) {
    const std::vector<FilterSetup> filters = CurrentFilters(source);
    for (size_t i = 0; i < filters.size(); ++i) {
        if (Path(i) != device.path) continue;
        if (!Member(category, filters[i])) return FALSE;
        if (flags) *flags = filters[i].aliasFlags;
        return TRUE;
    }
    return FALSE;
}

// Null also when memory runs out. The caller owns the filter and ends it with CloseFilter.
Filter* OpenFilter(const IFilterSource* source, const std::u16string& path) {
    const std::vector<FilterSetup> filters = CurrentFilters(source);
    for (size_t i = 0; i < filters.size(); ++i)
        if (Path(i) == path) return new (std::nothrow) Filter(filters[i]);
    return nullptr;
}

// Pins keep a plain pointer to their filter, which the framing calls follow, so close the pins
// first.
void CloseFilter(Filter* filter) { delete filter; }

BOOL GetPinCount(Filter* f, ULONG* count) {
    if (!f || !count) return FALSE;
    *count = ULONG(f->setup.pins.size());
    return TRUE;
}

namespace {
// One property of a pin: FALSE for a pin the filter does not have.
template <class T>
BOOL PinProperty(Filter* f, ULONG pin, T* out, T PinSetup::*field) {
    const PinSetup* p = f ? f->PinAt(pin) : nullptr;
    if (!p || !out) return FALSE;
    *out = p->*field;
    return TRUE;
}
}  // namespace

// A pin set up with dataFlowAnswered false exists but fails this query, leaving flow unwritten.
BOOL GetPinDataFlow(Filter* f, ULONG pin, ULONG* flow) {
    const PinSetup* p = f ? f->PinAt(pin) : nullptr;
    return p && p->dataFlowAnswered && PinProperty(f, pin, flow, &PinSetup::dataFlow);
}

BOOL GetPinCommunication(Filter* f, ULONG pin, ULONG* communication) {
    return PinProperty(f, pin, communication, &PinSetup::communication);
}

// The caller's vector is replaced by a copy, which outlives the filter; the mediums and ranges
// work alike.
BOOL GetPinInterfaces(Filter* f, ULONG pin, std::vector<Identifier>* out) {
    return PinProperty(f, pin, out, &PinSetup::interfaces);
}

BOOL GetPinMediums(Filter* f, ULONG pin, std::vector<Identifier>* out) {
    return PinProperty(f, pin, out, &PinSetup::mediums);
}

BOOL GetPinDataRanges(Filter* f, ULONG pin, std::vector<DataRange>* out) {
    return PinProperty(f, pin, out, &PinSetup::ranges);
}

DWORD CreatePin(Filter* f, ULONG pinId, const WAVEFORMATEX& format, BOOL looped, Pin** pin) {
    const PinSetup* setup = f ? f->PinAt(pinId) : nullptr;
    if (!setup || !pin || looped) return kErrorInvalidParameter;  // looped streaming is not offered
    *pin = nullptr;
    // One range must accept channels, rate and bits together. With a single default range, 44100
    // Hz stereo at 16 bits passes, while six channels exceed its maximum of 2 and give
    // ERROR_NO_MATCH.
    bool taken = false;
    for (const DataRange& r : setup->ranges)
        taken |= r.size == 88 && r.major == kTypeAudio && format.nChannels <= r.maxChannels &&
                 format.nSamplesPerSec >= r.minRate && format.nSamplesPerSec <= r.maxRate &&
                 format.wBitsPerSample >= r.minBits && format.wBitsPerSample <= r.maxBits;
    if (!taken) return kErrorNoMatch;
    auto made = std::make_unique<Pin>();
    made->filter = f;
    made->render = f->setup.render;
    made->blockAlign = format.nBlockAlign;
    // No instance value is passed at opening, since PacketDone reaches the pin through each
    // packet's own record.
    const auto callback = reinterpret_cast<DWORD_PTR>(&PacketDone);
    MMRESULT r;
    if (made->render) {
        r = waveOutOpen(&made->out, f->setup.waveDevice, &format, callback, 0, CALLBACK_FUNCTION);
        // Nothing plays before RUN: what is written in PAUSE waits as preroll.
        if (r == MMSYSERR_NOERROR) waveOutPause(made->out);
    } else {
        r = waveInOpen(&made->in, f->setup.waveDevice, &format, callback, 0, CALLBACK_FUNCTION);
    }
    // The unfinished pin is freed on return and the caller's pointer stays null.
    if (r != MMSYSERR_NOERROR) return r;
    *pin = made.release();
    return 0;
}

// After 18 requests the loop runs from 2 to 17, reading slots 2 to 15 and then 0 and 1, which hold
// the two newest.
std::vector<ULONG> PinStateHistory(const Pin* p) {
    std::vector<ULONG> out;
    if (!p) return out;
    for (size_t i = p->requests > 16 ? p->requests - 16 : 0; i < p->requests; ++i) out.push_back(p->history[i % 16]);
    return out;
}

BOOL SetPinState(Pin* p, ULONG state) {
    if (!p || state > kStateRun) return FALSE;
    // Recorded before the device is asked, so a request the device refuses is in the history as
    // well; a null pin or a state above RUN is not.
    p->history[p->requests++ % 16] = state;
    const ULONG was = p->state;
    // The device starts or halts only on entering or leaving RUN; a move such as STOP to PAUSE
    // changes just the stored state.
    if (state == kStateRun && was != kStateRun) {
        if ((p->render ? waveOutRestart(p->out) : waveInStart(p->in)) != MMSYSERR_NOERROR) return FALSE;
    } else if (state != kStateRun && was == kStateRun) {
        if ((p->render ? waveOutPause(p->out) : waveInStop(p->in)) != MMSYSERR_NOERROR) return FALSE;
    }
    if (state == kStateStop && was != kStateStop) {
        Reset(p);
        // Paused again after the reset, so packets written from here on wait for RUN as they do on
        // a new pin.
        if (p->render) waveOutPause(p->out);
    }
    // Reached only if the device obeyed; after a failure the old state stands and the same request
    // tries the device again.
    p->state = state;
    return TRUE;
}

BOOL GetAllocatorFraming(Pin* p, ULONG* frameBytes) {
    if (!p || !frameBytes || !p->filter->setup.framingBytes) return FALSE;
    *frameBytes = p->filter->setup.framingBytes;
    return TRUE;
}

BOOL GetAllocatorFramingEx(Pin* p, ULONG* minFrameBytes) {
    if (!p || !minFrameBytes || !p->filter->setup.framingExBytes) return FALSE;
    *minFrameBytes = p->filter->setup.framingExBytes;
    return TRUE;
}

BOOL GetAudioPosition(Pin* p, ULONGLONG* play, ULONGLONG* write) {
    if (!p) return FALSE;
    const DWORD raw = RawPosition(p);
    // Unsigned 32-bit subtraction survives one wrap: from 4294967000 to 200 it gives 496. The
    // position must therefore be read at least once per 4 GiB, about 6.2 hours at 192000 bytes a
    // second.
    p->base += DWORD(raw - p->lastRaw);
    p->lastRaw = raw;
    if (play) *play = p->base;
    // Capture has a single offset, so both results are the same there.
    if (write) *write = p->render ? p->written : p->base;
    return TRUE;
}

// The direction is checked first because a pin has no handle for the other one.
BOOL WriteStream(Pin* p, StreamHeader* h, Overlapped* o) { return p && p->render && Submit(p, h, o, false); }
BOOL ReadStream(Pin* p, StreamHeader* h, Overlapped* o) { return p && !p->render && Submit(p, h, o, true); }

// Does not wait for the callbacks as ClosePin does, and leaves the pin's state as it was; a packet
// is finished once its event is set.
BOOL CancelPinIo(Pin* p) {
    if (!p) return FALSE;
    Reset(p);
    return TRUE;
}

void ClosePin(Pin* p) {
    if (!p) return;
    // A wave device refuses to close while buffers are queued, so they are returned first.
    Reset(p);
    // The device returns every request at its reset; the close waits for the last callback.
    for (int i = 0; i < 2000 && p->outstanding.load(std::memory_order_acquire) > 0; ++i) Sleep(1);
    if (p->render)
        waveOutClose(p->out);
    else
        waveInClose(p->in);
    // Last, since both the handle and the counter that PacketDone lowers live in the pin.
    delete p;
}

}  // namespace talvo::ks
