// The plug-in side of the streaming DXi framework a synth plug-in library links: the buffer and
// event records handed to a plug-in, and CDXi, the base of the plug-in class with the lock of the
// whole filter, the stored pin formats and the operations the framework calls. The framework
// lives in namespace loopdeck so that it never meets the application's own, non-streaming build
// of the same classes in one link.
#pragma once

#include <cstring>

#include "platform/dshow/MediaSample.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Sync.h"

struct IStream;

namespace loopdeck {

class CDXiSynthContext;

// One buffer handed to Process: frames valid, where the slice starts inside the sample, the pin's
// identifier (0 for the input), the sample, and whether the buffer still stands for silence.
struct AudioBufferDesc {
    LONG frames;
    LONG byteOffset;
    DWORD pinId;
    IMediaSample* sample;
    BOOL zeroFillPending;
};

// Event types of a SynthEvent.
enum : DWORD {
    kSynthNote = 0,
    kSynthKeyAftertouch = 1,
    kSynthController = 2,
    kSynthPatch = 3,
    kSynthChannelAftertouch = 4,
    kSynthWheel = 5,
    kSynthFlags = 11,
};
// Where a SynthEvent came from.
enum : DWORD { kSynthFromInput = 1, kSynthFromQueue = 2 };
// A live note still held; a released note has duration 0.
inline constexpr LONG kSynthHeld = -1;

#pragma pack(push, 1)
// A MIDI event of the synth: the host's 20-byte event record, then the framework's fields. The
// sample time is on the scale of the render position handed to Process.
struct SynthEvent {
    LONG time;        // ticks, as the host gave it
    BYTE port;        // type 11: the flag bits to set
    BYTE channel;     // type 11: the flag mask
    DWORD type;
    BYTE data[10];    // 10 key/number, 11 velocity/value, 12 release velocity, 13-16 duration
    DWORD sourceKey;
    LONGLONG sampleTime;
    DWORD zero;
    DWORD origin;

    BYTE Key() const { return data[0]; }
    BYTE Velocity() const { return data[1]; }
    LONG Duration() const {
        LONG d;
        std::memcpy(&d, data + 3, 4);
        return d;
    }
    void SetDuration(LONG d) { std::memcpy(data + 3, &d, 4); }
    // The pitch wheel's signed value in bytes 10 and 11.
    SHORT Wheel() const {
        SHORT w;
        std::memcpy(&w, data, 2);
        return w;
    }
};
#pragma pack(pop)
static_assert(sizeof(SynthEvent) == 40, "the synth's event record is 40 bytes");
static_assert(offsetof(SynthEvent, sourceKey) == 20 && offsetof(SynthEvent, sampleTime) == 24 &&
                  offsetof(SynthEvent, origin) == 36,
              "the framework's fields follow the host's record");

// The plug-in class base. The framework calls these with the lock held, but Initialize,
// GetPersistSize and the destructor.
class CDXi {
public:
    explicit CDXi(CDXiSynthContext* context = nullptr);
    virtual ~CDXi();
    CDXi(const CDXi&) = delete;
    CDXi& operator=(const CDXi&) = delete;

    virtual HRESULT Initialize() = 0;
    // Any answer but 0 refuses the format.
    virtual HRESULT CheckInputFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT CheckOutputFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) = 0;
    virtual HRESULT SuggestOutputFormat(WAVEFORMATEX* format) = 0;
    virtual const WAVEFORMATEX* GetInputFormat() { return &m_inputFormat; }
    virtual const WAVEFORMATEX* GetOutputFormat() { return &m_outputFormat; }
    // One slice: S_OK delivers the outputs, S_FALSE ends the stream, an error drops them. An event
    // belongs to frame (sampleTime - renderPosition) of the slice.
    virtual HRESULT Process(LONGLONG position, const AudioBufferDesc* input, AudioBufferDesc* outputs,
                            DWORD outputCount, LONGLONG renderPosition, const SynthEvent* events,
                            DWORD eventCount) = 0;
    // 0 keeps the event, positive swallows it, negative aborts the intake.
    virtual HRESULT FilterEvent(SynthEvent* event) = 0;
    // 0 schedules the note, positive drops it, negative aborts.
    virtual HRESULT OnNoteStart(SynthEvent* event) = 0;
    // 0 lets the note go, positive keeps it, negative aborts.
    virtual HRESULT KeepNote(SynthEvent* event, BOOL flush) = 0;
    virtual HRESULT OnTransportStart() = 0;
    virtual HRESULT OnTransportStop() = 0;
    virtual HRESULT OnActivate() = 0;
    virtual HRESULT OnDeactivate() = 0;
    virtual DWORD GetPersistSize() = 0;
    virtual HRESULT ReadState(IStream* stream) = 0;
    virtual HRESULT WriteState(IStream* stream) = 0;

    // After every format change of either pin; the answer is not looked at.
    virtual HRESULT SetInputFormat(WAVEFORMATEX format) {
        (void)format;
        return S_OK;
    }
    // When an output pin sizes its allocator with the input connected: the buffer bytes / 4.
    virtual HRESULT SetMaxBufferLength(LONG length) {
        (void)length;
        return S_OK;
    }

    // The plug-in's own interfaces, asked before the framework's: S_OK with a reference added
    // through Outer(), which every face of the plug-in counts on.
    virtual HRESULT QueryPlugInInterface(REFIID riid, void** object) {
        (void)riid;
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // The instrument's name.
    virtual const char* PlugInName() const { return ""; }

    CRITICAL_SECTION* Lock() { return &m_lock; }
    // The filter's unknown, set when the filter takes the plug-in; no reference held.
    IUnknown* Outer() const { return m_outer; }
    void SetOuter(IUnknown* outer) { m_outer = outer; }
    CDXiSynthContext* SynthContext() const { return m_context; }
    // The filter that owns the plug-in names itself here.
    void SetSynthContext(CDXiSynthContext* context) { m_context = context; }

    // The framework's copies of the pins' formats.
    WAVEFORMATEX& StoredInputFormat() { return m_inputFormat; }
    WAVEFORMATEX& StoredOutputFormat() { return m_outputFormat; }

protected:
    CRITICAL_SECTION m_lock;
    CDXiSynthContext* m_context;
    IUnknown* m_outer = nullptr;
    WAVEFORMATEX m_inputFormat{};
    WAVEFORMATEX m_outputFormat{};
};

// A scope holding a plug-in's lock.
class CDXiLock {
public:
    explicit CDXiLock(CDXi* plugIn) : m_lock(plugIn->Lock()) { EnterCriticalSection(m_lock); }
    ~CDXiLock() { LeaveCriticalSection(m_lock); }
    CDXiLock(const CDXiLock&) = delete;
    CDXiLock& operator=(const CDXiLock&) = delete;

private:
    CRITICAL_SECTION* m_lock;
};

}  // namespace loopdeck
