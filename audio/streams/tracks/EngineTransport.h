// The transport as the sequencer's timer managers, the transport and record controls and the
// sequencer engine drive it: the audio engine and the video player start, stop, seek and scrub
// together, record passes and the record range reach the engine, and the engine's audio inputs
// are answered. Runs on its caller's thread (the interface thread or the sequencer's timer
// thread); the state words are plain values.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

struct IScrub;
struct IWaveDev;

// The video player of the current document. Its results follow the COM convention.
struct IVideoPlayer {
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    // position in the time format given (the transport seeks in TIME_FORMAT_SAMPLE).
    virtual HRESULT Seek(LONGLONG position, const GUID& timeFormat) = 0;
    virtual HRESULT ScrubTo(LONG position) = 0;
    // The periodic update.
    virtual HRESULT Update(void* a, void* b) = 0;

protected:
    ~IVideoPlayer() = default;
};

// No video player is built yet: every call answers S_FALSE (no video to follow), logged once.
IVideoPlayer& AbsentVideoPlayer();

// What the transport asks of the program: the engine's faces while it is open (null while it is
// closed), whether an audio document is current, the transport's loop and the millisecond clock.
struct ITransportHost {
    virtual IWaveDev* GetWaveDev() = 0;
    virtual IScrub* GetScrub() = 0;
    virtual BOOL HasAudioDocument() = 0;
    // TRUE with the loop's frames while looping is on.
    virtual BOOL GetLoop(LONG* start, LONG* end) = 0;
    virtual DWORD GetMilliseconds() = 0;

protected:
    ~ITransportHost() = default;
};

class CEngineTransport {
public:
    CEngineTransport(ITransportHost& host, IVideoPlayer& video) : m_host(host), m_video(video) {}

    BOOL StartEngineAndVideo(BOOL flag, BOOL resume);
    // full: the render engine and the devices stop as well (else the graph stops and the engine
    // may go on streaming, as its settings say).
    BOOL StopEngineAndVideo(BOOL full = FALSE);
    BOOL UpdateVideoPlayer();
    BOOL SeekEngineAndVideo(LONG position);
    BOOL ScrubEngineAndVideo(LONG position);
    BOOL StampVideoSync(LONGLONG position);
    BOOL SetEngineRecordRange(LONG start, LONG end);
    BOOL ClearEngineRecordRange();
    BOOL BeginEngineRecordPass();
    BOOL EndEngineRecordPass();
    void RequestEngineStart() { m_startPending = TRUE; }
    BOOL IsEngineStartPending() const { return m_startPending; }
    void SetEngineTimeAdvise(IUnknown* a, IUnknown* b, LONG flag);
    void SetEngineRefTimeSource(IUnknown* source) { m_refTimeSource = source; }

    // The engine's record inputs; 0 (or an empty text) while the engine is closed.
    LONG GetAudInputCount();
    // 1 for one channel of a device, 2 for a device's pair.
    LONG GetAudInputChannelGroup(LONG channel);
    LPCWSTR GetAudInputName(LONG channel);
    // The group the engine settings give the input device holding the channel (its driver
    // entry); a channel no device holds asks for the first device's. 0 while the engine is closed.
    LONG GetAudInputDeviceGroup(LONG channel);
    // Moves the clips recorded on the input into the track record (CAudTrack); TRUE while the
    // engine is closed and when the input recorded nothing.
    BOOL TakeAudInputRecording(LONG channel, void* track);

    BOOL HasSyncStamp() const { return m_syncStampValid; }
    LONGLONG GetSyncPosition() const { return m_syncPosition; }
    DWORD GetSyncTime() const { return m_syncTime; }
    IUnknown* GetTimeAdviseA() const { return m_timeAdviseA; }
    IUnknown* GetTimeAdviseB() const { return m_timeAdviseB; }
    IUnknown* GetRefTimeSource() const { return m_refTimeSource; }

private:
    ITransportHost& m_host;
    IVideoPlayer& m_video;
    BOOL m_startPending = FALSE;
    BOOL m_syncStampValid = FALSE;
    LONGLONG m_syncPosition = 0;
    DWORD m_syncTime = 0;
    IUnknown* m_timeAdviseA = nullptr;
    IUnknown* m_timeAdviseB = nullptr;
    IUnknown* m_refTimeSource = nullptr;
    WCHAR m_inputName[256] = {};
};
