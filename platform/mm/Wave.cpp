// The waveOut and waveIn families over a back end, with the buffer queue, the pacing on the
// tick clock and the notifications.
#include "platform/mm/Wave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/mm/PacedWorker.h"
#include "platform/mm/WaveBackend.h"
#include "platform/user/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"

namespace talvo::mm {

void WavePort::Record(BYTE* data, size_t bytes) { std::memset(data, 0, bytes); }

size_t WaveFormatSize(const WAVEFORMATEX* f) {
    if (f->wFormatTag == WAVE_FORMAT_PCM) return 16;
    return std::min<size_t>(18 + f->cbSize, WAVEFORMATEXTENSIBLE_WIRE_SIZE);
}

namespace {

// Where an open device reports to.
struct WaveNotifier {
    DWORD kind = CALLBACK_NULL;
    DWORD_PTR target = 0;
    DWORD_PTR instance = 0;

    MMRESULT Make(DWORD flags, DWORD_PTR callback, DWORD_PTR inst) {
        kind = flags & CALLBACK_TYPEMASK;
        target = callback;
        instance = inst;
        switch (kind) {
        case CALLBACK_NULL: return MMSYSERR_NOERROR;
        case CALLBACK_FUNCTION:
        case CALLBACK_EVENT:
        case CALLBACK_WINDOW:
        case CALLBACK_THREAD: return target ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
        default: return MMSYSERR_INVALFLAG;
        }
    }

    void Fire(void* handle, UINT message, DWORD_PTR p1) const {
        switch (kind) {
        case CALLBACK_FUNCTION:
            reinterpret_cast<LPWAVECALLBACK>(target)(static_cast<HANDLE>(handle), message, instance, p1, 0);
            break;
        case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(target)); break;
        case CALLBACK_THREAD:
            PostThreadMessageW(DWORD(target), message, reinterpret_cast<WPARAM>(handle), LPARAM(p1));
            break;
        case CALLBACK_WINDOW:
            PostMessageW(reinterpret_cast<HWND>(target), message, reinterpret_cast<WPARAM>(handle), LPARAM(p1));
            break;
        default: break;
        }
    }
};

inline void SetFlags(WAVEHDR* h, DWORD set, DWORD clear) {
    DWORD f = __atomic_load_n(&h->dwFlags, __ATOMIC_ACQUIRE);
    __atomic_store_n(&h->dwFlags, (f & ~clear) | set, __ATOMIC_RELEASE);
}

inline DWORD Flags(const WAVEHDR* h) { return __atomic_load_n(&h->dwFlags, __ATOMIC_ACQUIRE); }

// Checks that a format describes itself consistently.
MMRESULT ValidateFormat(const WAVEFORMATEX* f) {
    if (!f) return MMSYSERR_INVALPARAM;
    WORD enc = WaveFormatEncoding(f);
    if (enc == 0) return WAVERR_BADFORMAT;
    WORD bits = f->wBitsPerSample;
    if (enc == WAVE_FORMAT_PCM && bits != 8 && bits != 16 && bits != 24 && bits != 32) return WAVERR_BADFORMAT;
    if (enc == WAVE_FORMAT_IEEE_FLOAT && bits != 32 && bits != 64) return WAVERR_BADFORMAT;
    if (WaveFormatValidBits(f) > bits) return WAVERR_BADFORMAT;
    if (f->nChannels < 1 || f->nChannels > 32) return WAVERR_BADFORMAT;
    if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 1000000) return WAVERR_BADFORMAT;
    if (f->nBlockAlign != DWORD(f->nChannels) * bits / 8) return WAVERR_BADFORMAT;
    if (f->nAvgBytesPerSec != DWORD(f->nBlockAlign) * f->nSamplesPerSec) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

MMRESULT CheckHeader(const WAVEHDR* h, UINT size) {
    if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

class WaveStream : public PacedWorker {
public:
    WaveStream(bool input, UINT id, const WAVEFORMATEX* f, std::unique_ptr<WavePort> port, const WaveNotifier& n)
        : m_input(input), m_id(id), m_port(std::move(port)), m_notify(n) {
        m_format.wFormatTag = f->wFormatTag;
        m_format.nChannels = f->nChannels;
        m_format.nSamplesPerSec = f->nSamplesPerSec;
        m_format.nAvgBytesPerSec = f->nAvgBytesPerSec;
        m_format.nBlockAlign = f->nBlockAlign;
        m_format.wBitsPerSample = f->wBitsPerSample;
        m_rate = double(m_format.nSamplesPerSec) * (m_port->clockRate > 0 ? m_port->clockRate : 1.0);
        m_block = m_format.nBlockAlign;
        m_blockFrames = m_port->blockFrames ? m_port->blockFrames : std::max<DWORD>(1, m_format.nSamplesPerSec / 100);
        m_anchorTick = GetTickCount64();
    }
    ~WaveStream() override { StopThread(); }

    bool IsInput() const { return m_input; }
    UINT Id() const { return m_id; }
    const WaveNotifier& Notifier() const { return m_notify; }

    MMRESULT Queue(WAVEHDR* h) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            DWORD f = Flags(h);
            if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
            if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
            if (!h->lpData) return MMSYSERR_INVALPARAM;
            ULONGLONG now = GetTickCount64();
            if (m_input) {
                h->dwBytesRecorded = 0;
            } else {
                if (Position(now) >= m_queuedEnd) Anchor(now, m_queuedEnd);  // it had run dry
                m_queuedEnd += h->dwBufferLength / m_block;
                h->reserved = DWORD_PTR(m_queuedEnd);  // the frame at which it is done
            }
            h->lpNext = nullptr;
            SetFlags(h, WHDR_INQUEUE, WHDR_DONE);
            m_queue.push_back(h);
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_paused) {
            ULONGLONG now = GetTickCount64();
            Anchor(now, Position(now));
            m_paused = true;
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_paused) {
            m_paused = false;
            Anchor(GetTickCount64(), m_anchorFrames);
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    // Input: start and stop recording.
    MMRESULT Start() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started) {
            m_started = true;
            m_anchorTick = GetTickCount64();
            m_blocksSinceAnchor = 0;
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop(bool reset) {
        std::vector<WAVEHDR*> done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_started = false;
            if (m_input) {
                while (!m_queue.empty() && (reset || m_queue.front()->dwBytesRecorded > 0)) {
                    done.push_back(m_queue.front());
                    m_queue.pop_front();
                    if (!reset) break;
                }
                if (reset) m_position = 0;
            } else {
                ULONGLONG now = GetTickCount64();
                PlayThrough(Position(now));
                done.assign(m_queue.begin(), m_queue.end());
                m_queue.clear();
                m_queuedEnd = 0;
                m_played = 0;
                m_paused = false;
                Anchor(now, 0);
            }
            Changed();
        }
        Finish(done);
        return MMSYSERR_NOERROR;
    }

    DWORD GetPosition() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_input) return DWORD(m_position);
        return DWORD(Position(GetTickCount64()));
    }

    bool Busy() {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_queue.empty();
    }

    void Close() {
        StopThread();
        m_port->Finish();
    }

    const WAVEFORMATEX& Format() const { return m_format; }

protected:
    ULONGLONG NextDue() override {
        // A started input keeps its time without buffers too (the blocks are dropped).
        if (m_input) return m_started ? BlockDue(m_blocksSinceAnchor + 1) : kNever;
        if (m_queue.empty() || m_paused) return kNever;
        uint64_t end = m_queue.front()->reserved;
        return m_anchorTick + ULONGLONG(std::ceil(double(end - m_anchorFrames) * 1000.0 / m_rate));
    }

    void RunDue(ULONGLONG now) override {
        std::vector<WAVEHDR*> done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_input) {
                while (m_started && BlockDue(m_blocksSinceAnchor + 1) <= now) {
                    ++m_blocksSinceAnchor;
                    DeliverBlock(done);
                }
            } else {
                uint64_t pos = Position(now);
                PlayThrough(pos);
                while (!m_queue.empty() && uint64_t(m_queue.front()->reserved) <= pos) {
                    done.push_back(m_queue.front());
                    m_queue.pop_front();
                }
            }
        }
        Finish(done);
    }

private:
    void Anchor(ULONGLONG tick, uint64_t frames) {
        m_anchorTick = tick;
        m_anchorFrames = frames;
    }

    uint64_t Position(ULONGLONG now) const {
        uint64_t clock = m_anchorFrames;
        // The small margin keeps this in step with NextDue's rounding up.
        if (!m_paused && now > m_anchorTick) clock += uint64_t(double(now - m_anchorTick) * m_rate / 1000.0 + 1e-6);
        return std::min(clock, m_queuedEnd);
    }

    ULONGLONG BlockDue(uint64_t blocks) const {
        return m_anchorTick + ULONGLONG(std::ceil(double(blocks * m_blockFrames) * 1000.0 / m_rate));
    }

    // Hands the port every byte up to frame 'pos' that it has not had (a buffer's tail of
    // bytes that make no whole frame goes with its last frame).
    void PlayThrough(uint64_t pos) {
        for (WAVEHDR* h : m_queue) {
            uint64_t end = h->reserved;
            uint64_t begin = end - h->dwBufferLength / m_block;
            if (begin >= pos) break;
            uint64_t from = std::max(begin, m_played);
            uint64_t to = std::min(end, pos);
            if (to <= from) continue;
            size_t a = size_t(from - begin) * m_block;
            size_t b = to == end ? h->dwBufferLength : size_t(to - begin) * m_block;
            m_port->Played(reinterpret_cast<const BYTE*>(h->lpData) + a, b - a);
            m_played = to;
        }
    }

    void DeliverBlock(std::vector<WAVEHDR*>& done) {
        size_t left = size_t(m_blockFrames) * m_block;
        m_position += m_blockFrames;
        while (left > 0 && !m_queue.empty()) {
            WAVEHDR* h = m_queue.front();
            size_t room = h->dwBufferLength - h->dwBytesRecorded;
            size_t n = std::min(room, left);
            m_port->Record(reinterpret_cast<BYTE*>(h->lpData) + h->dwBytesRecorded, n);
            h->dwBytesRecorded += DWORD(n);
            left -= n;
            if (h->dwBytesRecorded >= h->dwBufferLength) {
                done.push_back(h);
                m_queue.pop_front();
            }
        }
        if (left > 0) {  // nobody to take it: the device drops the rest of the block
            std::vector<BYTE> sink(left);
            m_port->Record(sink.data(), left);
        }
    }

    void Finish(const std::vector<WAVEHDR*>& done) {
        for (WAVEHDR* h : done) {
            SetFlags(h, WHDR_DONE, WHDR_INQUEUE);
            m_notify.Fire(this, m_input ? WIM_DATA : WOM_DONE, reinterpret_cast<DWORD_PTR>(h));
        }
    }

    const bool m_input;
    const UINT m_id;
    std::unique_ptr<WavePort> m_port;
    WaveNotifier m_notify;
    WAVEFORMATEX m_format{};
    double m_rate = 44100;
    DWORD m_block = 4;
    DWORD m_blockFrames = 441;
    std::deque<WAVEHDR*> m_queue;
    ULONGLONG m_anchorTick = 0;
    uint64_t m_anchorFrames = 0;
    uint64_t m_queuedEnd = 0;  // output: frames written since the last reset
    uint64_t m_played = 0;     // output: frames handed to the port
    bool m_paused = false;
    bool m_started = false;    // input
    uint64_t m_blocksSinceAnchor = 0;
    uint64_t m_position = 0;   // input: frames recorded
};

struct Devices {
    std::mutex lock;
    std::unique_ptr<WaveBackend> backend;
    std::map<void*, std::shared_ptr<WaveStream>> open;
};

Devices& TheDevices() {
    static Devices* d = new Devices;  // outlives static destruction
    return *d;
}

bool HaveSoundDevices() {
    struct stat st;
    return stat("/dev/snd", &st) == 0;
}

WaveBackend& BackendLocked(Devices& d) {
    if (!d.backend) {
        const char* mode = std::getenv("TALVO_AUDIO");
        bool wantVirtual = mode && std::strcmp(mode, "virtual") == 0;
        if (!wantVirtual && HaveSoundDevices()) d.backend = MakeWaveAlsaBackend();
        if (!d.backend) d.backend = MakeWaveVirtualBackend(nullptr);
    }
    return *d.backend;
}

std::shared_ptr<WaveStream> Find(void* handle, bool input) {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    auto it = d.open.find(handle);
    if (it == d.open.end() || it->second->IsInput() != input) return nullptr;
    return it->second;
}

UINT ResolveId(bool input, UINT id, WaveBackend& b) {
    if (id == WAVE_MAPPER && b.Count(input) > 0) return 0;
    return id;
}

MMRESULT Open(bool input, void** out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
              DWORD flags) {
    WaveNotifier notifier;
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !out) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = notifier.Make(flags, callback, instance)) return r;
    if (MMRESULT r = ValidateFormat(format)) return r;
    Devices& d = TheDevices();
    std::shared_ptr<WaveStream> stream;
    {
        std::lock_guard<std::mutex> lock(d.lock);
        WaveBackend& b = BackendLocked(d);
        UINT id = ResolveId(input, deviceId, b);
        if (id >= b.Count(input)) return MMSYSERR_BADDEVICEID;
        if (MMRESULT r = b.Check(input, id, format)) return r;
        if (query) return MMSYSERR_NOERROR;
        std::unique_ptr<WavePort> port;
        if (MMRESULT r = b.Open(input, id, format, port)) return r;
        stream = std::make_shared<WaveStream>(input, id, format, std::move(port), notifier);
        d.open[stream.get()] = stream;
    }
    stream->StartThread(true);
    *out = stream.get();
    notifier.Fire(stream.get(), input ? WIM_OPEN : WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT Close(bool input, void* handle) {
    std::shared_ptr<WaveStream> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (s->Busy()) return WAVERR_STILLPLAYING;
    {
        Devices& d = TheDevices();
        std::lock_guard<std::mutex> lock(d.lock);
        d.open.erase(handle);
    }
    s->Close();
    s->Notifier().Fire(handle, input ? WIM_CLOSE : WOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT Prepare(bool input, void* handle, LPWAVEHDR h, UINT size) {
    if (!Find(handle, input)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(h, size)) return r;
    if (!h->lpData) return MMSYSERR_INVALPARAM;
    SetFlags(h, WHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(bool input, void* handle, LPWAVEHDR h, UINT size) {
    if (!Find(handle, input)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(h, size)) return r;
    if (Flags(h) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    SetFlags(h, 0, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT Enqueue(bool input, void* handle, LPWAVEHDR h, UINT size) {
    std::shared_ptr<WaveStream> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(h, size)) return r;
    return s->Queue(h);
}

MMRESULT Position(bool input, void* handle, LPMMTIME t, UINT size) {
    std::shared_ptr<WaveStream> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!t || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    DWORD frames = s->GetPosition();
    const WAVEFORMATEX& f = s->Format();
    switch (t->wType) {
    case TIME_BYTES: t->u.cb = frames * f.nBlockAlign; break;
    case TIME_MS: t->u.ms = DWORD(uint64_t(frames) * 1000 / f.nSamplesPerSec); break;
    default:
        t->wType = TIME_SAMPLES;
        t->u.sample = frames;
        break;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT GetId(bool input, void* handle, LPUINT id) {
    std::shared_ptr<WaveStream> s = Find(handle, input);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!id) return MMSYSERR_INVALPARAM;
    *id = s->Id();
    return MMSYSERR_NOERROR;
}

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
    if (deviceId > 0xFFFFFFFFu || id >= b.Count(input)) return MMSYSERR_BADDEVICEID;
    return b.Info(input, id, info);
}

template <typename F>
MMRESULT With(void* handle, bool input, F call) {
    std::shared_ptr<WaveStream> s = Find(handle, input);
    return s ? call(*s) : MMRESULT(MMSYSERR_INVALHANDLE);
}

// The fields both capability records share.
template <typename Caps>
MMRESULT FillCaps(bool input, UINT_PTR deviceId, Caps* caps, UINT size) {
    if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    WaveDeviceInfo info;
    if (MMRESULT r = talvo::mm::Caps(input, deviceId, info)) return r;
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = info.mid;
    caps->wPid = info.pid;
    caps->vDriverVersion = info.version;
    CopyName(caps->szPname, info.name);
    caps->dwFormats = info.formats;
    caps->wChannels = info.channels;
    if constexpr (std::is_same_v<Caps, WAVEOUTCAPSW>) caps->dwSupport = info.support;
    return MMSYSERR_NOERROR;
}

}  // namespace

WaveBackend& CurrentWaveBackend() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    return BackendLocked(d);
}

size_t OpenWaveDeviceCount() {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    return d.open.size();
}

void ReplaceWaveBackend(std::unique_ptr<WaveBackend> backend) {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.lock);
    d.backend = std::move(backend);
}

}  // namespace talvo::mm

using namespace talvo::mm;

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
MMRESULT waveOutPause(HWAVEOUT h) { return With(h, false, [](WaveStream& s) { return s.Pause(); }); }
MMRESULT waveOutRestart(HWAVEOUT h) { return With(h, false, [](WaveStream& s) { return s.Restart(); }); }
MMRESULT waveOutReset(HWAVEOUT h) { return With(h, false, [](WaveStream& s) { return s.Stop(true); }); }
MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME t, UINT size) { return Position(false, h, t, size); }
MMRESULT waveOutGetID(HWAVEOUT h, LPUINT id) { return GetId(false, h, id); }

MMRESULT waveInOpen(LPHWAVEIN in, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    return Open(true, reinterpret_cast<void**>(in), deviceId, format, callback, instance, flags);
}
MMRESULT waveInClose(HWAVEIN h) { return Close(true, h); }
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Prepare(true, h, hdr, size); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Unprepare(true, h, hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Enqueue(true, h, hdr, size); }
MMRESULT waveInStart(HWAVEIN h) { return With(h, true, [](WaveStream& s) { return s.Start(); }); }
MMRESULT waveInStop(HWAVEIN h) { return With(h, true, [](WaveStream& s) { return s.Stop(false); }); }
MMRESULT waveInReset(HWAVEIN h) { return With(h, true, [](WaveStream& s) { return s.Stop(true); }); }
MMRESULT waveInGetPosition(HWAVEIN h, LPMMTIME t, UINT size) { return Position(true, h, t, size); }
MMRESULT waveInGetID(HWAVEIN h, LPUINT id) { return GetId(true, h, id); }
