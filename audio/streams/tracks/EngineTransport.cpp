/*
 * Drives the audio engine and the video player as one transport. Each call asks the host for the
 * wave device afresh, because the engine can be closed between calls, and turns the HRESULT into a
 * BOOL. Most record calls count a closed engine as success, while scrubbing needs an open one. The
 * start request, the sync stamp and the advise pointers are kept here for callers to read back.
 */
#include "audio/streams/tracks/EngineTransport.h"

#include <atomic>

#include "audio/engine/Engine.h"
#include "foundation/DebugLog.h"
#include "platform/dshow/TimeFormats.h"

namespace {

class CAbsentVideoPlayer final : public IVideoPlayer {
public:
    HRESULT Run() override { return Absent(); }
    HRESULT Stop() override { return Absent(); }
    HRESULT Seek(LONGLONG, const GUID&) override { return Absent(); }
    HRESULT ScrubTo(LONG) override { return Absent(); }
    HRESULT Update(void*, void*) override { return Absent(); }

private:
    HRESULT Absent() {
        LogAbsentOnce(m_logged, g_audioEngineLog, "video player absent: no video follows the transport");
        // S_FALSE passes SUCCEEDED, so a missing player reads as success and the audio engine
        // still starts and seeks.
        return S_FALSE;
    }
    std::atomic<bool> m_logged{false};
};

BOOL Ok(HRESULT hr) { return SUCCEEDED(hr) ? TRUE : FALSE; }

}  // namespace

IVideoPlayer& AbsentVideoPlayer() {
    static CAbsentVideoPlayer player;
    return player;
}

BOOL CEngineTransport::StartEngineAndVideo(BOOL flag, BOOL resume) {
    IWaveDev* dev = m_host.GetWaveDev();
    // Every way out clears the request.
    m_startPending = FALSE;
    // With nothing to play the start counts as done, and the video is not run either.
    if (!dev || !m_host.HasAudioDocument()) return TRUE;
    if (!resume && dev->IsStreaming()) dev->PunchOut();
    // The preparation: the render engine starts at the position (arming the record inputs unless
    // flag says otherwise); then the devices run.
    LONGLONG position = 0;
    // A position that cannot be read starts the engine at frame 0.
    if (FAILED(dev->GetPosition(&position))) position = 0;
    if (FAILED(dev->Start(LONG(position), flag))) return FALSE;
    // A resume skips both the punch-out above and this call, leaving the devices as they are.
    if (!resume && FAILED(dev->RunDevices())) return FALSE;
    return Ok(m_video.Run());
}

BOOL CEngineTransport::StopEngineAndVideo(BOOL full) {
    HRESULT hr = m_video.Stop();
    // With the engine open its result replaces the video's, so a video failure shows only while
    // the engine is closed.
    if (IWaveDev* dev = m_host.GetWaveDev()) hr = dev->Stop(full ? TRUE : FALSE);
    return Ok(hr);
}

BOOL CEngineTransport::UpdateVideoPlayer() { return Ok(m_video.Update(nullptr, nullptr)); }

BOOL CEngineTransport::SeekEngineAndVideo(LONG position) {
    if (position < 0) return FALSE;
    LONG start = -1, end = -1;
    // Past the loop's end the seek goes to its start: with a loop of 1000 to 5000, 6000 becomes
    // 1000, while 5000 itself stays.
    if (m_host.GetLoop(&start, &end) && start >= 0 && position > end) position = start;
    const HRESULT video = m_video.Seek(LONGLONG(position), TIME_FORMAT_SAMPLE);
    IWaveDev* dev = m_host.GetWaveDev();
    // The video moves first; if it fails, the engine is not moved.
    if (dev && SUCCEEDED(video)) return Ok(dev->Seek(position, 0));
    return Ok(video);
}

BOOL CEngineTransport::ScrubEngineAndVideo(LONG position) {
    IScrub* scrub = m_host.GetScrub();
    if (!scrub) return FALSE;
    // The audio leads here: a scrub it refuses does not reach the video.
    if (FAILED(scrub->ScrubTo(position))) return FALSE;
    return Ok(m_video.ScrubTo(position));
}

BOOL CEngineTransport::StampVideoSync(LONGLONG position) {
    m_syncTime = m_host.GetMilliseconds();
    m_syncStampValid = TRUE;
    m_syncPosition = position;
    return TRUE;
}

BOOL CEngineTransport::SetEngineRecordRange(LONG start, LONG end) {
    IWaveDev* dev = m_host.GetWaveDev();
    return dev ? Ok(dev->SetPunchRange(start, end)) : TRUE;
}

BOOL CEngineTransport::ClearEngineRecordRange() {
    IWaveDev* dev = m_host.GetWaveDev();
    return dev ? Ok(dev->ClearPunchRange()) : TRUE;
}

BOOL CEngineTransport::BeginEngineRecordPass() {
    IWaveDev* dev = m_host.GetWaveDev();
    return dev ? Ok(dev->PunchIn()) : TRUE;
}

BOOL CEngineTransport::EndEngineRecordPass() {
    IWaveDev* dev = m_host.GetWaveDev();
    return dev ? Ok(dev->PunchOut()) : TRUE;
}

void CEngineTransport::SetEngineTimeAdvise(IUnknown* a, IUnknown* b, LONG flag) {
    m_timeAdviseA = a;
    m_timeAdviseB = b;
    if (IWaveDev* dev = m_host.GetWaveDev()) dev->SetSyncTarget(a, b, flag);
}

LONG CEngineTransport::GetAudInputCount() {
    IWaveDev* dev = m_host.GetWaveDev();
    return dev ? dev->GetInputCount() : 0;
}

LONG CEngineTransport::GetAudInputChannelGroup(LONG channel) {
    IWaveDev* dev = m_host.GetWaveDev();
    if (!dev) return 0;
    return dev->GetInputChannelCount(channel) >= 2 ? 2 : 1;
}

LPCWSTR CEngineTransport::GetAudInputName(LONG channel) {
    // The text lives in one member buffer, so the next call overwrites what an earlier one
    // returned.
    m_inputName[0] = 0;
    if (IWaveDev* dev = m_host.GetWaveDev()) {
        dev->GetInputName(channel, m_inputName, 256);
        m_inputName[255] = 0;
    }
    return m_inputName;
}

LONG CEngineTransport::GetAudInputDeviceGroup(LONG channel) {
    IWaveDev* dev = m_host.GetWaveDev();
    if (!dev) return 0;
    if (channel < 0 || channel >= dev->GetInputCount()) channel = 0;
    return dev->GetInputEntryIndex(channel);
}

BOOL CEngineTransport::TakeAudInputRecording(LONG channel, void* track) {
    IWaveDev* dev = m_host.GetWaveDev();
    if (!dev) return TRUE;
    const HRESULT hr = dev->TakeRecordedClips(channel, track);
    // S_FALSE counts as success too, but any other success code gives FALSE.
    return hr == S_OK || hr == S_FALSE ? TRUE : FALSE;
}
