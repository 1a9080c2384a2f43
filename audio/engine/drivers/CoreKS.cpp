/*
 * Presents the channels of kernel-streaming filters as stereo devices and streams them through
 * pins shared by several handles. Init fills the render and capture tables, Open ties a handle to
 * an entry and to the filter's pin, and Turn counts the sharers' buffers until a packet can go
 * out. Output is interleaved into the packet on the last sharer's turn, while input is copied out
 * per handle in OnInputDone. A handle counts as open only while both ksDevice and ksPin are set.
 * Pause, run and stop act on the shared pin, so one pair's state change reaches its neighbours
 * too.
 */
#include "audio/engine/drivers/CoreKS.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/KsFilters.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "foundation/DebugLog.h"

namespace ks = talvo::ks;

namespace {

KsDeviceEntry* EntryOf(DriverStreamHandle* h) { return h ? static_cast<KsDeviceEntry*>(h->ksDevice) : nullptr; }

// Bytes of one sample of the handle (its format is stereo, or mono).
LONG SampleBytes(const DriverStreamHandle* h) {
    const WAVEFORMATEX& f = h->format.Format;
    // Stereo with a block align of 4 gives 2 bytes. The fallback of 2 also keeps a format without
    // channels from dividing by zero.
    return f.nChannels > 0 ? f.nBlockAlign / f.nChannels : 2;
}

// The first pin that reports any channels decides for the whole filter. Eight channels give
// entries starting at 0, 2, 4 and 6; a filter whose pins report none adds nothing and still
// answers S_OK.
HRESULT AddEntries(CPCMAudioFilter* filter, const std::vector<CKsPin*>& pins, std::vector<KsDeviceEntry>* out) {
    ULONG channels = 0;
    for (CKsPin* pin : pins)
        if ((channels = LargestAudioChannels(*pin)) > 0) break;
    try {
        for (ULONG first = 0; first < channels; first += 2) out->push_back({filter, LONG(first), LONG(channels)});
    } catch (const std::bad_alloc&) {
        // The exception becomes a stored result here; entries pushed before it stay in the table
        // until Free.
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}

}  // namespace

CKsPin* CCoreKS::PinOf(DriverStreamHandle* h) { return h ? static_cast<CKsPin*>(h->ksPin) : nullptr; }

HRESULT CCoreKS::Init() {
    // Without this a second Init would append to the old entries and take a second hold on the
    // lists.
    Free();
    // S_FALSE passes a FAILED test, so a caller sees a working core with no devices.
    if (!m_lists.Usable()) return S_FALSE;
    KsFilterList* render = nullptr;
    KsFilterList* capture = nullptr;
    const HRESULT hr = m_lists.GetKsAudioFilterLists(&render, &capture);
    if (FAILED(hr)) return EngineFail(hr);
    // The entries point into the lists: another core's release must not delete them.
    m_lists.Hold();
    // Set right after the hold, so that a failure while adding entries still lets Free give it
    // back.
    m_holdsLists = true;
    for (CPCMAudioFilter* f : render ? *render : KsFilterList{})
        if (HRESULT r = AddEntries(f, f->m_renderSinkPins, &m_render); FAILED(r)) return r;
    for (CPCMAudioFilter* f : capture ? *capture : KsFilterList{})
        if (HRESULT r = AddEntries(f, f->m_captureSinkPins, &m_capture); FAILED(r)) return r;
    return S_OK;
}

// Handles keep pointers to elements of these tables, so they must be closed before this runs. The
// flag pairs one Drop with one Hold, which lets Init, the destructor and an explicit release all
// call it.
void CCoreKS::Free() {
    m_render.clear();
    m_capture.clear();
    if (m_holdsLists) m_lists.Drop();
    m_holdsLists = false;
}

DriverStreamHandle* CCoreKS::CreateStreamHandle(LONG n, LONG base, LONG bytes) {
    // The handle keeps buffers of its own (one stereo slice of the pin's frames): the core
    // copies them into the shared packet when every pair has handed its buffer in.
    DriverStreamHandle* h = CreateLockedStreamHandle(n, base, bytes, &m_handleStatistics);
    if (!h) return nullptr;
    h->bytesPerBuffer = bytes;
    return h;
}

void CCoreKS::DestroyStreamHandle(DriverStreamHandle* h) { FreeStreamHandleBlocks(h); }

// The event belongs to the packet at doneIndex, the next one this handle expects back. Sharers at
// the same index therefore get the same event.
HANDLE CCoreKS::GetDoneEvent(DriverStreamHandle* h) {
    CKsPin* pin = PinOf(h);
    if (!EntryOf(h) || !pin || h->doneIndex < 0 || size_t(h->doneIndex) >= pin->m_packets.size()) return nullptr;
    return pin->m_packets[size_t(h->doneIndex)].overlapped.event;
}

// Both 0 and 1 are success codes, so callers must compare the value and not just test for failure.
// A handle without a pin has nothing out and reports 0.
HRESULT CCoreKS::IsBufferBusy(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return E_INVALIDARG;
    CKsPin* pin = PinOf(h);
    if (!pin) return 0;
    return pin->IsPacketDone(k) ? 0 : 1;
}

// Leaves *frames untouched when there is no pin or its format is empty. For example, 3840 bytes at
// 16 bytes per pin frame give 240 frames.
void CCoreKS::MeasureBlockFrames(DriverStreamHandle* h, LONG* frames) {
    CKsPin* pin = PinOf(h);
    // In frames of the pin, which carries every channel of the filter.
    if (!h || !pin || !frames || !pin->m_format.Format.nBlockAlign) return;
    *frames = LONG(pin->FrameBytes() / pin->m_format.Format.nBlockAlign);
}

DWORD CCoreKS::Caps(const std::vector<KsDeviceEntry>& entries, LONG device, DWORD flags, DriverDeviceCaps* caps) {
    if (entries.empty() || device < 0 || size_t(device) >= entries.size() || !caps) return 2;
    const KsDeviceEntry& e = entries[size_t(device)];
    if (!e.filter) return 1;
    caps->kind = 2;
    caps->flags = flags;
    caps->name = e.filter->m_friendlyName;
    // Only filters with more than one pair need the suffix: firstChannel 2 gives " 3/4", counted
    // from 1. A stereo filter keeps its bare name.
    if (e.channels >= 3) {
        char pair[32];
        std::snprintf(pair, sizeof pair, " %ld/%ld", long(e.firstChannel + 1), long(e.firstChannel + 2));
        for (const char* c = pair; *c; ++c) caps->name += char16_t(*c);
    }
    // With kind 2 the device list groups by driver1 and shows driver2, so the pairs of one filter
    // fall together through the hardware id.
    caps->driver1 = e.filter->m_hardwareId;
    caps->driver2 = e.filter->m_description;
    return 0;
}

DWORD CCoreKS::GetOutputCaps(LONG device, DriverDeviceCaps* caps) { return Caps(m_render, device, 0x20, caps); }
DWORD CCoreKS::GetInputCaps(LONG device, DriverDeviceCaps* caps) { return Caps(m_capture, device, 0, caps); }

// The first handle to open shapes the pin with its format and buffer count; later pairs join the
// pin as it stands, so they need the same sample size and rate. Answers 2 for a bad index, 4 for a
// handle that already holds a pin, 32 when no pin could be made and 5 without a filter or a free
// place.
DWORD CCoreKS::Open(DriverStreamHandle* h, LONG device, bool capture) {
    std::vector<KsDeviceEntry>& entries = capture ? m_capture : m_render;
    if (entries.empty() || device < 0 || size_t(device) >= entries.size()) return 2;
    if (!h) return 1;
    if (h->ksPin) return 4;
    KsDeviceEntry* e = &entries[size_t(device)];
    CPCMAudioFilter* filter = e->filter;
    if (!filter) return 5;
    CKsPin*& slot = capture ? filter->m_capturePin : filter->m_renderPin;
    // A pin object whose handle is gone counts as no pin and is made again.
    if (!slot || !slot->m_handle) {
        // The pin carries every channel of the filter; a handle is one stereo slice of it.
        WAVEFORMATEXTENSIBLE format = h->format;
        // Widens the stereo format to the whole filter: with 8 channels a block align of 4 becomes
        // 4 / 2 * 8 = 16, and at 48000 Hz the byte rate becomes 768000. Position repeats this sum
        // to find the pin's frame size.
        if (format.Format.nChannels == 2) {
            format.Format.nChannels = WORD(e->channels);
            format.Format.nBlockAlign = WORD(format.Format.nBlockAlign / 2 * e->channels);
            format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * format.Format.nSamplesPerSec;
            // The stereo speaker mask would not fit the widened channel count; zero assigns no
            // speaker positions.
            if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) format.dwChannelMask = 0;
        }
        // A buffer of 1920 bytes at 4 bytes per frame gives 480 frames. This also serves as the
        // device size when the core belongs to no set.
        const LONG handleFrames = h->format.Format.nBlockAlign ? h->bytesPerBuffer / h->format.Format.nBlockAlign : 0;
        const LONG deviceFrames = Set() ? Set()->m_bufferFrames : handleFrames;
        const BOOL made = capture ? filter->CreateCapturePin(format, h->bufferCount, deviceFrames, handleFrames, 0)
                                  : filter->CreateRenderPin(format, h->bufferCount, deviceFrames, handleFrames, FALSE, 0);
        if (!made) {
            // A failed creation may leave a half-made pin in the slot; closing and clearing it
            // lets the next open start from nothing.
            if (slot) slot->Close();
            slot = nullptr;
            return 32;
        }
    }
    CKsPin* pin = slot;
    // Tested before the handle is touched, so a refused open leaves it without entry or pin.
    if (!pin || pin->m_useCount >= CKsPin::kMaxSharers) return 5;
    for (DriverStreamHandle*& s : pin->m_sharers)
        if (!s) {
            s = h;
            break;
        }
    ++pin->m_useCount;
    h->ksDevice = e;
    h->ksPin = pin;
    // Only a non-null mark that the handle is open, not a system handle; it must not be passed to
    // one of the system's calls.
    h->deviceHandle = reinterpret_cast<void*>(1);
    return 0;
}

DWORD CCoreKS::OpenOutput(DriverStreamHandle* h, LONG device, DWORD) { return Open(h, device, false); }
DWORD CCoreKS::OpenInput(DriverStreamHandle* h, LONG device, DWORD) { return Open(h, device, true); }

DWORD CCoreKS::Close(DriverStreamHandle* h, bool capture) {
    KsDeviceEntry* e = EntryOf(h);
    CKsPin* pin = PinOf(h);
    // Closing a handle that holds no pin counts as success, so a second close does no harm to the
    // use count.
    if (!e || !pin) return 0;
    --pin->m_useCount;
    // Started counts may include turns of the pair now leaving, and the number to reach has
    // changed, so counting begins again from zero.
    pin->ClearTurns();
    for (DriverStreamHandle*& s : pin->m_sharers)
        if (s == h) s = nullptr;
    h->ksPin = nullptr;
    h->deviceHandle = nullptr;
    if (pin->m_useCount > 0) {
        // The closed pair's channels fall silent in the packets the others keep writing.
        const LONG bytes = SampleBytes(h), frame = pin->m_format.Format.nBlockAlign;
        // Steps through the packet one pin frame at a time. With 8 channels of 2 bytes, the pair
        // at firstChannel 2 clears bytes 4 to 7, then 20 to 23, and so on until a pair would no
        // longer fit.
        for (CKsPin::Packet& p : pin->m_packets)
            for (ULONG at = ULONG(e->firstChannel * bytes); at + 2 * bytes <= pin->m_packetBytes; at += ULONG(frame))
                std::memset(p.data + at, 0, size_t(2 * bytes));
        return 0;
    }
    pin->Close();
    (capture ? e->filter->m_capturePin : e->filter->m_renderPin) = nullptr;
    // No wait for the pin to be released: this layer's pins are gone when their close returns (the
    // last packet has come back and the device is closed), so a reopen finds the device free.
    h->ksDevice = nullptr;
    return 0;
}

DWORD CCoreKS::CloseOutput(DriverStreamHandle* h) { return Close(h, false); }
DWORD CCoreKS::CloseInput(DriverStreamHandle* h) { return Close(h, true); }

// Only the flag in the handle's own header changes; the packets belong to the pin and need no
// preparing per handle. Input uses the same code.
DWORD CCoreKS::PrepareOutputBuffer(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return 11;
    h->headers[k].dwFlags |= WHDR_PREPARED;
    return 0;
}

DWORD CCoreKS::UnprepareOutputBuffer(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return 11;
    h->headers[k].dwFlags &= ~DWORD(WHDR_PREPARED);
    return 0;
}

DWORD CCoreKS::PrepareInputBuffer(DriverStreamHandle* h, LONG k) { return PrepareOutputBuffer(h, k); }
DWORD CCoreKS::UnprepareInputBuffer(DriverStreamHandle* h, LONG k) { return UnprepareOutputBuffer(h, k); }

// Takes one handle's buffer k. With three sharers the first two calls only count, and the third
// sends the packet. For input there is no data to move yet, so the last turn just issues the read.
DWORD CCoreKS::Turn(DriverStreamHandle* h, LONG k, bool read) {
    KsDeviceEntry* e = EntryOf(h);
    CKsPin* pin = PinOf(h);
    if (!e || !pin) return 3;
    if (k < 0 || k >= h->bufferCount || size_t(k) >= pin->m_packets.size()) return 11;
    // Each packet counts its own turns: a sharer running ahead must not send a packet another
    // has not read yet, nor send one again while it is still out.
    CKsPin::Packet& turned = pin->m_packets[size_t(k)];
    if (++turned.turns >= pin->m_useCount) {
        BOOL sent;
        if (read) {
            sent = pin->ReadPacket(k);
        } else {
            // Every sharing pair's buffer into its channels of the packet; the packet plays the
            // frames they delivered (a short last buffer plays no stale frames behind it).
            const LONG frame = pin->m_format.Format.nBlockAlign;
            ULONG frames = 0;
            BYTE* packet = pin->m_packets[size_t(k)].data;
            for (DriverStreamHandle* s : pin->m_sharers) {
                if (!s) continue;
                const LONG bytes = SampleBytes(s), own = s->format.Format.nBlockAlign;
                ULONG n = own ? s->headers[k].dwBufferLength / ULONG(own) : 0;
                // Keeps the interleaving inside the packet when a handle's buffer holds more
                // frames than the packet has room for.
                if (ULONG(n) * ULONG(frame) > pin->m_packetBytes) n = pin->m_packetBytes / ULONG(frame);
                const BYTE* from = s->dataPointers[k];
                BYTE* to = packet + EntryOf(s)->firstChannel * bytes;
                // Copies one stereo frame at a time, leaving the other pairs' channels alone. For
                // the second pair of 8 channels at 2 bytes, frame 1 goes from byte 4 of the buffer
                // to byte 4 + 16 = 20 of the packet.
                for (ULONG i = 0; i < n; ++i) std::memcpy(to + size_t(i) * size_t(frame), from + size_t(i) * size_t(own), size_t(own));
                if (n > frames) frames = n;
            }
            sent = pin->WritePacket(k, frames * ULONG(frame));
        }
        // Cleared before the result is tested, so a failed send does not leave a full count behind
        // for the next round.
        turned.turns = 0;
        if (!sent) return 1;
    }
    // Counted per handle at its own turn, even if the packet still waits for other sharers; the
    // done callbacks take queuedCount down again.
    ++h->queuedCount;
    ++h->totalQueued;
    return 0;
}

DWORD CCoreKS::WriteOutputBuffer(DriverStreamHandle* h, LONG k) { return Turn(h, k, false); }
DWORD CCoreKS::AddInputBuffer(DriverStreamHandle* h, LONG k) { return Turn(h, k, true); }

// From any state but pause the pin goes through acquire first; either step failing answers 1.
DWORD CCoreKS::Pause(DriverStreamHandle* h) {
    if (!h) return 11;
    CKsPin* pin = PinOf(h);
    if (!EntryOf(h) || !pin) return 3;
    if (pin->m_state == ks::kStatePause) return 0;
    if (!pin->SetState(ks::kStateAcquire) || !pin->SetState(ks::kStatePause)) return 1;
    return 0;
}

// Climbs stop, acquire, pause, run one step at a time. The state is read afresh before each step,
// so a stopped pin takes them all while a paused one goes straight to run.
DWORD CCoreKS::Run(DriverStreamHandle* h) {
    if (!h) return 11;
    CKsPin* pin = PinOf(h);
    if (!EntryOf(h) || !pin) return 3;
    if (pin->m_state == ks::kStateRun) return 0;
    if (pin->m_state == ks::kStateStop && !pin->SetState(ks::kStateAcquire)) return 1;
    if (pin->m_state == ks::kStateAcquire && !pin->SetState(ks::kStatePause)) return 1;
    return pin->SetState(ks::kStateRun) ? 0 : 1;
}

// A running pin steps down through pause and acquire before it stops. ResetOutput returns early on
// a stopped pin, while StopInput sends the stop regardless.
DWORD CCoreKS::Stop(DriverStreamHandle* h, bool earlyWhenStopped) {
    if (!h) return 11;
    CKsPin* pin = PinOf(h);
    if (!EntryOf(h) || !pin) return 3;
    if (earlyWhenStopped && pin->m_state == ks::kStateStop) return 0;
    if (pin->m_state == ks::kStateRun && (!pin->SetState(ks::kStatePause) || !pin->SetState(ks::kStateAcquire))) return 1;
    // Must be read before the stop changes the state. When a second pair stops the same pin, turns
    // counted since the first stop are kept.
    const bool wasStopped = pin->m_state == ks::kStateStop;
    if (!pin->SetState(ks::kStateStop)) return 1;
    if (!wasStopped) pin->ClearTurns();  // the stop brought every packet back: turns start afresh
    return 0;
}

DWORD CCoreKS::PauseOutput(DriverStreamHandle* h) { return Pause(h); }
DWORD CCoreKS::PauseInput(DriverStreamHandle* h) { return Pause(h); }
DWORD CCoreKS::RestartOutput(DriverStreamHandle* h) { return Run(h); }
DWORD CCoreKS::StartInput(DriverStreamHandle* h) { return Run(h); }
DWORD CCoreKS::ResetOutput(DriverStreamHandle* h) { return Stop(h, true); }

DWORD CCoreKS::StopInput(DriverStreamHandle* h) {
    const DWORD r = Stop(h, false);
    // Cleared only after a successful stop, so a failed one keeps the count of buffers still out.
    if (r == 0) h->queuedCount = 0;
    return r;
}

// Turns the pin's byte position into frames: a stereo handle on 8 channels of 2 bytes divides by
// 16, so 768000 bytes are 48000 frames. Formats that are not stereo were not widened at open and
// divide by their own block align. The result wraps at 32 bits, and 0 also stands for no position.
DWORD CCoreKS::Position(DriverStreamHandle* h) {
    CKsPin* pin = PinOf(h);
    ULONGLONG play = 0;
    if (!EntryOf(h) || !pin || !pin->GetPosition(&play, nullptr)) return 0;
    const WAVEFORMATEX& f = h->format.Format;
    const ULONGLONG frame = f.nChannels != 2 ? f.nBlockAlign : ULONGLONG(f.nBlockAlign / 2) * ULONGLONG(EntryOf(h)->channels);
    return frame ? DWORD(play / frame) : 0;
}

DWORD CCoreKS::GetOutputPosition(DriverStreamHandle* h) { return Position(h); }
DWORD CCoreKS::GetInputPosition(DriverStreamHandle* h) { return Position(h); }

void CCoreKS::OnOutputDone(UINT message, DriverStreamHandle* h, WAVEHDR*) {
    if (message != WOM_DONE || !h) return;
    --h->queuedCount;
    ++h->totalFinished;
    h->lastDoneTime = DWORD(GetPerfMilliseconds());
    h->burst = 0;
    h->firstAfterStart = 0;
    CConfig* config = Config();
    // Without a configuration the input event counts as unused, so a handle with a position report
    // or sync flag still adds a buffer to render.
    if ((!config || config->m_ksUseInputEvent == 0) && (h->positionReport || h->syncFlag)) ++m_buffersToRender;
}

void CCoreKS::OnInputDone(UINT message, DriverStreamHandle* h, WAVEHDR*) {
    if (message != WIM_DATA || !h) return;
    const LONG k = h->doneIndex;
    // This pair's channels out of the packet into the handle's own buffer.
    CKsPin* pin = PinOf(h);
    KsDeviceEntry* e = EntryOf(h);
    if (pin && e && k >= 0 && size_t(k) < pin->m_packets.size()) {
        const CKsPin::Packet& p = pin->m_packets[size_t(k)];
        const LONG frame = pin->m_format.Format.nBlockAlign, own = h->format.Format.nBlockAlign;
        ULONG n = frame ? p.header.dataUsed / ULONG(frame) : 0;
        // Limits the copy to the handle's own buffer. For example, 7680 bytes used at 16 per pin
        // frame are 480 frames, which become 1920 bytes at 4 per handle frame.
        if (own && n * ULONG(own) > ULONG(h->bytesPerBuffer)) n = ULONG(h->bytesPerBuffer) / ULONG(own);
        const BYTE* from = p.data + e->firstChannel * SampleBytes(h);
        for (ULONG i = 0; i < n; ++i)
            std::memcpy(h->dataPointers[k] + size_t(i) * size_t(own), from + size_t(i) * size_t(frame), size_t(own));
        h->headers[k].dwBytesRecorded = n * ULONG(own);
    }
    // Advances even when nothing was copied, keeping the handle in step with the packets; with 4
    // buffers, index 3 wraps to 0.
    h->doneIndex = (k + 1) % h->bufferCount;
    --h->queuedCount;
    ++h->totalFinished;
    h->lastDoneTime = DWORD(GetPerfMilliseconds());
}

HRESULT InitKernelStreamingCore(CCoreKS& core) { return core.Init(); }

HRESULT FreeKernelStreamingDevices(CCoreKS& core) {
    core.Free();
    // Asked after Free has dropped this core's own hold, so Held now speaks for other cores only.
    if (!core.Lists().Held()) core.Lists().ReleaseKernelStreamingSupport();
    return S_OK;
}
