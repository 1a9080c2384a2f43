// The waveOut and waveIn families over a back end, with the buffer queue, the pacing on the
// tick clock and the notifications.
#include "platform/mm/Wave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/mm/WaveBackend.h"
#include "platform/win/ReadMostly.h"
#include "platform/win/Time.h"

namespace talvo::mm {

// The tag alone decides for PCM: 16 bytes, and cbSize is not read, since a plain PCM record may
// end before it. Other formats take 18 bytes plus cbSize, so cbSize 0 gives 18, and the cap keeps
// a large cbSize from reaching past the extensible record. f must not be null.
size_t WaveFormatSize(const WAVEFORMATEX* f) {
    if (f->wFormatTag == WAVE_FORMAT_PCM) return 16;
    return std::min<size_t>(18 + f->cbSize, WAVEFORMATEXTENSIBLE_WIRE_SIZE);
}

// f is read unchecked, so Open validates it first. Neither cbSize nor the bytes behind it are
// taken over here; code that needs the extensible part has to read it from the caller's format.
WaveDevice::WaveDevice(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& notifier)
    : m_input(input), m_id(id), m_notify(notifier), m_block(f->nBlockAlign) {
    m_format.wFormatTag = f->wFormatTag;
    m_format.nChannels = f->nChannels;
    m_format.nSamplesPerSec = f->nSamplesPerSec;
    m_format.nAvgBytesPerSec = f->nAvgBytesPerSec;
    m_format.nBlockAlign = f->nBlockAlign;
    m_format.wBitsPerSample = f->wBitsPerSample;
}

namespace {

// Checks that a format describes itself consistently.
MMRESULT ValidateFormat(const WAVEFORMATEX* f) {
    if (!f) return MMSYSERR_INVALPARAM;
    WORD enc = WaveFormatEncoding(f);
    if (enc == 0) return WAVERR_BADFORMAT;
    WORD bits = f->wBitsPerSample;
    // Only these two encodings have their sample widths checked; the checks after them apply to
    // whatever encoding was found.
    if (enc == WAVE_FORMAT_PCM && bits != 8 && bits != 16 && bits != 24 && bits != 32) return WAVERR_BADFORMAT;
    if (enc == WAVE_FORMAT_IEEE_FLOAT && bits != 32 && bits != 64) return WAVERR_BADFORMAT;
    if (WaveFormatValidBits(f) > bits) return WAVERR_BADFORMAT;
    if (f->nChannels < 1 || f->nChannels > 32) return WAVERR_BADFORMAT;
    // The lower bound also keeps the rate from being zero, which Position divides by.
    if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 1000000) return WAVERR_BADFORMAT;
    // 16-bit stereo must give 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz the next check then
    // wants 176400 bytes a second.
    if (f->nBlockAlign != DWORD(f->nChannels) * bits / 8) return WAVERR_BADFORMAT;
    if (f->nAvgBytesPerSec != DWORD(f->nBlockAlign) * f->nSamplesPerSec) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

// A size larger than the record passes; only a smaller one is refused.
MMRESULT CheckHeader(const WAVEHDR* h, UINT size) {
    if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

using OpenList = std::vector<std::pair<void*, std::shared_ptr<WaveDevice>>>;

// One instance serves the process. The back end, its kind and chosen belong together and change
// under the lock; the open list is published apart from it, so finding a device never waits for a
// slow open or probe.
struct Devices {
    std::mutex lock;  // the back end; held across its opens and probes
    std::unique_ptr<WaveBackend> backend;
    TalvoWaveKind kind = TalvoWaveKind::Virtual;
    bool chosen = false;  // by BackendLocked, not handed in
    // Read by every buffer written and every position read without a lock: an open or close
    // publishes a new list.
    talvo::win::ReadMostly<OpenList> open;
};

Devices& TheDevices() {
    static Devices* d = new Devices;  // outlives static destruction
    return *d;
}

// Tells only that the directory exists, not that a card in it can be opened; the ALSA factory
// finds that out by trying.
bool HaveSoundDevices() {
    struct stat st;
    return stat("/dev/snd", &st) == 0;
}

// The caller holds d.lock; taking it here again would deadlock. The choice is made when no back
// end is set and then kept, so TALVO_AUDIO is read only at that moment. Without a setting the
// order is JACK, ALSA, then the in-process devices.
WaveBackend& BackendLocked(Devices& d) {
    if (!d.backend) {
        const char* mode = std::getenv("TALVO_AUDIO");
        const bool wantVirtual = mode && std::strcmp(mode, "virtual") == 0;
        const bool jackOnly = mode && std::strcmp(mode, "jack") == 0;
        d.chosen = true;
        if (wantVirtual) {
            // Leaves the back end null for the fallback below. The separate kind matters to
            // TalvoWaveRescan, which retries Virtual but leaves a requested one alone.
            d.kind = TalvoWaveKind::VirtualAsked;
        } else if ((d.backend = MakeWaveJackBackend())) {
            d.kind = TalvoWaveKind::Jack;
        } else if (jackOnly) {
            static const TalvoWaveSetup none;  // JACK's devices or none
            d.backend = MakeWaveVirtualBackend(&none);
            d.kind = TalvoWaveKind::None;
        } else if (HaveSoundDevices() && (d.backend = MakeWaveAlsaBackend(AlsaPcmsToList()))) {
            // Reached only when at least one playback PCM could be opened: the factory returns
            // null otherwise, so a machine that can only capture gets the in-process devices.
            d.kind = TalvoWaveKind::Alsa;
        } else {
            d.kind = TalvoWaveKind::Virtual;
        }
        if (!d.backend) d.backend = MakeWaveVirtualBackend(nullptr);
    }
    return *d.backend;
}

// The handle is only compared, never dereferenced, so a stale or null one simply isn't found. A
// handle of the other direction counts as not found too. The returned share keeps the device alive
// even if another thread closes it meanwhile.
std::shared_ptr<WaveDevice> Find(void* handle, bool input) {
    return TheDevices().open.Read([&](const OpenList& list) -> std::shared_ptr<WaveDevice> {
        for (const auto& entry : list)
            if (entry.first == handle) return entry.second->IsInput() == input ? entry.second : nullptr;
        return nullptr;
    });
}

// The audio thread's calls on an open device (a buffer queued, the position, the xrun count):
// the device is borrowed inside the list's read section, never held, so a close meanwhile
// (whose list update waits for the section) never leaves its last release to that thread. call
// must not wait nor call back.
template <typename F>
MMRESULT Borrowed(void* handle, bool input, F call) {
    return TheDevices().open.Read([&](const OpenList& list) -> MMRESULT {
        for (const auto& entry : list)
            if (entry.first == handle) return entry.second->IsInput() == input ? call(*entry.second) : MMSYSERR_INVALHANDLE;
        return MMSYSERR_INVALHANDLE;
    });
}

// WAVE_MAPPER means the first device. With no devices it stays 0xFFFFFFFF, which the callers'
// range check then refuses.
UINT ResolveId(bool input, UINT id, WaveBackend& b) {
    if (id == WAVE_MAPPER && b.Count(input) > 0) return 0;
    return id;
}

// The notification arguments are checked first, then the format, then the device, and this order
// decides which error a caller sees when several are wrong. A query goes through the same checks
// and stops before anything is opened.
MMRESULT Open(bool input, void** out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
              DWORD flags) {
    Notifier notifier;
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !out) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = Notifier::Make(flags, callback, instance, notifier)) return r;
    if (MMRESULT r = ValidateFormat(format)) return r;
    Devices& d = TheDevices();
    std::shared_ptr<WaveDevice> stream;
    {
        // The lock covers choosing, checking and opening only. It is released before the
        // notification, so a callback run on this thread could still ask for capabilities without
        // deadlocking.
        std::lock_guard<std::mutex> lock(d.lock);
        WaveBackend& b = BackendLocked(d);
        UINT id = ResolveId(input, deviceId, b);
        if (id >= b.Count(input)) return MMSYSERR_BADDEVICEID;
        if (MMRESULT r = b.Check(input, id, format)) return r;
        if (query) return MMSYSERR_NOERROR;
        if (MMRESULT r = b.Open(input, id, format, notifier, stream)) return r;
    }
    // The device's address serves as its handle, and the list holds a share of it. It is listed
    // before the caller gets the handle, so the handle already resolves when the open notification
    // arrives.
    d.open.Update([&](OpenList& list) { list.emplace_back(stream.get(), stream); });
    stream->Begin();
    *out = stream.get();
    notifier.Fire(reinterpret_cast<HANDLE>(stream.get()), input ? WIM_OPEN : WOM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

// Several threads may find the same device here, but only the one that takes it off the list goes
// on, so it is closed and WOM_CLOSE or WIM_CLOSE sent once.
MMRESULT Close(bool input, void* handle) {
    std::shared_ptr<WaveDevice> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (s->Busy()) return WAVERR_STILLPLAYING;
    bool listed = false;
    TheDevices().open.Update([&](OpenList& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == handle; });
        if (it == list.end()) return;
        list.erase(it);
        listed = true;
    });
    if (!listed) return MMSYSERR_INVALHANDLE;  // closed meanwhile by another thread
    // Unlisted by now, so no new call can find the device while it shuts down; s keeps it alive
    // until the notification has been fired.
    s->Close();
    s->Notify().Fire(static_cast<HANDLE>(handle), input ? WIM_CLOSE : WOM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

// Only the flag is set: the handle is checked but the header is not tied to that device. Preparing
// a header again changes nothing.
MMRESULT Prepare(bool input, void* handle, LPWAVEHDR h, UINT size) {
    if (!Find(handle, input)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(h, size)) return r;
    if (!h->lpData) return MMSYSERR_INVALPARAM;
    WaveDevice::SetFlags(h, WHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(bool input, void* handle, LPWAVEHDR h, UINT size) {
    if (!Find(handle, input)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(h, size)) return r;
    // The device still uses a queued buffer, so it must come back before the flag is cleared. A
    // header that was never prepared passes.
    if (WaveDevice::Flags(h) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    WaveDevice::SetFlags(h, 0, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT Enqueue(bool input, void* handle, LPWAVEHDR h, UINT size) {
    return Borrowed(handle, input, [&](WaveDevice& s) -> MMRESULT {
        // Checked inside the borrowed call, so a bad handle is reported ahead of a bad header.
        if (MMRESULT r = CheckHeader(h, size)) return r;
        return s.Queue(h);
    });
}

MMRESULT Position(bool input, void* handle, LPMMTIME t, UINT size) {
    return Borrowed(handle, input, [&](WaveDevice& s) -> MMRESULT {
        if (!t || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
        DWORD frames = s.Position();
        const WAVEFORMATEX& f = s.Format();
        switch (t->wType) {
        // Wraps at 32 bits: with 4-byte frames the count starts over after 1073741824 frames.
        case TIME_BYTES: t->u.cb = frames * f.nBlockAlign; break;
        // The product needs 64 bits: 32 would overflow past 4294967 frames, about 97 seconds at
        // 44100 Hz. 88200 frames at that rate give 2000 ms.
        case TIME_MS: t->u.ms = DWORD(uint64_t(frames) * 1000 / f.nSamplesPerSec); break;
        default:
            // The type is rewritten to what is answered, so a caller must read wType back before
            // using the value.
            t->wType = TIME_SAMPLES;
            t->u.sample = frames;
            break;
        }
        return MMSYSERR_NOERROR;
    });
}

MMRESULT GetXruns(bool input, void* handle, LPDWORD count) {
    return Borrowed(handle, input, [&](WaveDevice& s) -> MMRESULT {
        if (!count) return MMSYSERR_INVALPARAM;
        *count = s.Xruns();
        return MMSYSERR_NOERROR;
    });
}

// Gives the resolved number: a device opened through WAVE_MAPPER answers 0.
MMRESULT GetId(bool input, void* handle, LPUINT id) {
    std::shared_ptr<WaveDevice> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!id) return MMSYSERR_INVALPARAM;
    *id = s->Id();
    return MMSYSERR_NOERROR;
}

// Cuts the name to MAXPNAMELEN - 1 units so that the terminator fits; dst must have room for
// MAXPNAMELEN.
void CopyName(WCHAR* dst, const std::u16string& name) {
    size_t n = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
    std::memcpy(dst, name.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

MMRESULT Caps(bool input, UINT_PTR deviceId, WaveDeviceInfo& info) {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    WaveBackend& b = BackendLocked(d);
    UINT id = ResolveId(input, UINT(deviceId), b);
    // The full value is tested because the cast to UINT drops the high bits: 0x100000000 would
    // otherwise pass as device 0.
    if (deviceId > 0xFFFFFFFFu || id >= b.Count(input)) return MMSYSERR_BADDEVICEID;
    return b.Info(input, id, info);
}

// For calls that may wait for the device's thread, such as a pause or a stop: it holds a share of
// the device instead of staying in the list's read section, which would hold up every open and
// close.
template <typename F>
MMRESULT With(void* handle, bool input, F call) {
    std::shared_ptr<WaveDevice> s = Find(handle, input);
    return s ? call(*s) : MMRESULT(MMSYSERR_INVALHANDLE);
}

// The fields both capability records share.
template <typename Caps>
MMRESULT FillCaps(bool input, UINT_PTR deviceId, Caps* caps, UINT size) {
    if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    WaveDeviceInfo info;
    // Qualified because the template parameter Caps hides the function of that name. The caller's
    // record is untouched if this fails.
    if (MMRESULT r = talvo::mm::Caps(input, deviceId, info)) return r;
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = info.mid;
    caps->wPid = info.pid;
    caps->vDriverVersion = info.version;
    CopyName(caps->szPname, info.name);
    caps->dwFormats = info.formats;
    caps->wChannels = info.channels;
    // Only the output record has dwSupport; the discarded branch lets the input record compile.
    if constexpr (std::is_same_v<Caps, WAVEOUTCAPSW>) caps->dwSupport = info.support;
    return MMSYSERR_NOERROR;
}

}  // namespace

WaveBackend& CurrentWaveBackend() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    return BackendLocked(d);
}

// Counts outputs and inputs together and does not take the back end's lock, so TalvoWaveRescan can
// call it while holding that lock.
size_t OpenWaveDeviceCount() {
    return TheDevices().open.Read([](const OpenList& list) { return list.size(); });
}

// With chosen false, TalvoWaveRescan leaves the given back end in place. Passing null makes the
// next use choose afresh.
void ReplaceWaveBackend(std::unique_ptr<WaveBackend> backend) {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    d.backend = std::move(backend);
    d.kind = TalvoWaveKind::Virtual;
    d.chosen = false;
}

}  // namespace talvo::mm

using namespace talvo::mm;

bool TalvoWaveHasSoundCard() {
    const TalvoWaveKind kind = TalvoWaveDevicesKind();
    return kind == TalvoWaveKind::Jack || kind == TalvoWaveKind::Alsa;
}

TalvoWaveKind TalvoWaveDevicesKind() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    // Called for its effect: until a choice is made, kind holds only its initial value.
    BackendLocked(d);
    return d.kind;
}

// Doesn't trigger a choice: with no back end yet the answer is false.
bool TalvoWaveDevicesLost() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    return d.backend && d.backend->Lost();
}

// A choice made for want of anything better, or one whose server has gone, is made again: a
// JACK server started since is found.
bool TalvoWaveRescan() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.chosen || !d.backend || OpenWaveDeviceCount() != 0) return false;
    // Virtual and None are always worth another try; the other kinds are kept unless their back
    // end reports that it has gone.
    if (d.kind != TalvoWaveKind::Virtual && d.kind != TalvoWaveKind::None && !d.backend->Gone()) return false;
    // Must be cleared first, as BackendLocked chooses only when there is none. True is returned
    // even if the new choice is the same kind as before.
    d.backend.reset();
    BackendLocked(d);
    return true;
}

UINT waveOutGetNumDevs() { return CurrentWaveBackend().Count(false); }
UINT waveInGetNumDevs() { return CurrentWaveBackend().Count(true); }

MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size) {
    return FillCaps(false, deviceId, caps, size);
}

MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size) {
    return FillCaps(true, deviceId, caps, size);
}

MMRESULT waveOutOpen(LPHWAVEOUT out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    return Open(false, reinterpret_cast<void**>(out), deviceId, format, callback, instance, flags);
}
MMRESULT waveOutClose(HWAVEOUT h) { return Close(false, h); }
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Prepare(false, h, hdr, size); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Unprepare(false, h, hdr, size); }
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Enqueue(false, h, hdr, size); }
MMRESULT waveOutPause(HWAVEOUT h) { return With(h, false, [](WaveDevice& s) { return s.Pause(); }); }
MMRESULT waveOutRestart(HWAVEOUT h) { return With(h, false, [](WaveDevice& s) { return s.Restart(); }); }
// True asks for every queued buffer back; waveInStop passes false, which returns at most the one
// being filled.
MMRESULT waveOutReset(HWAVEOUT h) { return With(h, false, [](WaveDevice& s) { return s.Stop(true); }); }
MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME t, UINT size) { return Position(false, h, t, size); }
MMRESULT waveOutGetID(HWAVEOUT h, LPUINT id) { return GetId(false, h, id); }
MMRESULT TalvoWaveOutGetUnderruns(HWAVEOUT h, LPDWORD count) { return GetXruns(false, h, count); }

MMRESULT waveInOpen(LPHWAVEIN in, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    return Open(true, reinterpret_cast<void**>(in), deviceId, format, callback, instance, flags);
}
MMRESULT waveInClose(HWAVEIN h) { return Close(true, h); }
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Prepare(true, h, hdr, size); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Unprepare(true, h, hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Enqueue(true, h, hdr, size); }
MMRESULT waveInStart(HWAVEIN h) { return With(h, true, [](WaveDevice& s) { return s.Start(); }); }
MMRESULT waveInStop(HWAVEIN h) { return With(h, true, [](WaveDevice& s) { return s.Stop(false); }); }
MMRESULT waveInReset(HWAVEIN h) { return With(h, true, [](WaveDevice& s) { return s.Stop(true); }); }
MMRESULT waveInGetPosition(HWAVEIN h, LPMMTIME t, UINT size) { return Position(true, h, t, size); }
MMRESULT waveInGetID(HWAVEIN h, LPUINT id) { return GetId(true, h, id); }
MMRESULT TalvoWaveInGetOverruns(HWAVEIN h, LPDWORD count) { return GetXruns(true, h, count); }
