// The video player: the one service through which the engine's transport, the timer managers,
// scrubbing and the video views move a project's video. It holds no graph: every operation works
// on the graph of the given document (null: the active one). It keeps what belongs to the
// machine: the engine's loop range, the measured durations of the last run, stop, pause and
// seek, the scrub state and the DV output time offset. A loop jump uses the measurements to land
// the video on the loop start's frame while the engine reference clock is held.
//
// Interface thread (and the engine's transport while it starts, stops or locates); a scrub and a
// loop jump each hold a lock of their own for their whole work.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"
#include "video/VideoGraph.h"

class CAudProgressAdvise;
class CPtrToPtrDict;

class CVideoPlayer {
public:
    explicit CVideoPlayer(IVideoEnvironment& env) : m_env(env) {}
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // E_POINTER for a null out, without a document (out untouched) or without a graph (out null).
    HRESULT GetGraph(CAudDocument* document, CVideoGraph** graph);
    CVideoTrack* GetVideoTrack(CAudDocument* document);
    void EnableVideo(CAudDocument* document, BOOL on);
    BOOL IsVideoEnabled(CAudDocument* document);
    // Each out may be null; E_NOINTERFACE when a requested one is missing.
    HRESULT GetVideoInterfaces(CAudDocument* document, IVideoWindow** window);
    HRESULT SetOutputFormat(CAudDocument* document, const LONG* mode, const double* frameRate, const SIZE* frameSize);
    HRESULT GetOutputFormat(CAudDocument* document, LONG* mode, double* frameRate, SIZE* frameSize, BOOL actual);
    // "DVOutputTimeOffset" (seconds), read once.
    float GetDVOutputTimeOffset();
    void SetDVOutputTimeOffset(float seconds);

    HRESULT Run(CAudDocument* document);
    HRESULT Pause(CAudDocument* document);
    HRESULT Stop(CAudDocument* document);
    HRESULT Cue(CAudDocument* document);
    BOOL IsRunning(CAudDocument* document);
    BOOL IsStopped(CAudDocument* document);
    // The active document's video, running and at least one frame before its end.
    BOOL IsBeforeEnd(LONGLONG* duration, LONGLONG* position);
    // In samples, frames or another format of the graph. A frame position of a track whose
    // length or frame total is 0 is E_UNEXPECTED (there are no frames to count).
    HRESULT GetPosition(CAudDocument* document, LONGLONG* position, const GUID& format);
    HRESULT Seek(CAudDocument* document, LONGLONG position, const GUID& format);
    HRESULT CueAt(CAudDocument* document, LONG samples);
    // The still picture of the frame at a media time, for a transport that does not play: the
    // video is sought there and cued; one that still runs is stopped first (the transport's stop
    // has not reached it yet). S_FALSE, with nothing done, while scrubbing.
    HRESULT ShowStill(CAudDocument* document, LONGLONG mediaTime);
    HRESULT Rebuild(CAudDocument* document);

    // Writes the document's video track (one untrimmed clip) with the settings' audio file to an
    // AVI file through an export graph of its own, reporting to the sink (may be null). S_OK when
    // it ran to its end or the track has no clip; E_ABORT when the sink declined. The file is
    // only written when complete: a failure or a cancel leaves no file and an older one whole.
    HRESULT ExportAvi(CAudDocument* document, const AviExportSettings* settings, CAudProgressAdvise* progress);
    // The same into a Windows Media or a QuickTime file.
    HRESULT ExportWindowsMedia(CAudDocument* document, const WindowsMediaExportSettings* settings, CAudProgressAdvise* progress);
    HRESULT ExportQuickTime(CAudDocument* document, const QuickTimeExportSettings* settings, CAudProgressAdvise* progress);
    // To the record's DV device when it names one: the document's playback graph is stopped and
    // torn down first, and the device's transport told to stop (ED_MODE_STOP) however the export
    // ended. Without a device the DV stream is written to the record's file.
    HRESULT ExportToDV(CAudDocument* document, const DVOutputSettings* settings, CAudProgressAdvise* progress);
    // The devices of the category (the DV transmit devices for CLSID_TransmitCategory) that are
    // tape decks with a transport, in listing order, each referenced; what the list held is
    // released first. S_FALSE when the category has no devices.
    HRESULT EnumerateDVDevices(std::vector<IMoniker*>* devices, REFCLSID category);
    // The device's "Description", else its "FriendlyName". Takes over the caller's reference.
    HRESULT GetDeviceName(IMoniker* device, std::u16string* name);
    // The document's graph's DV device (SetDVDevice of the graph; the reference taken over).
    HRESULT SetDVDevice(CAudDocument* document, IMoniker* device);
    // Referenced, or null without a graph or a device.
    IMoniker* GetDVDeviceMoniker(CAudDocument* document);
    // The document's export records as its dialog left them; null without a document or graph.
    VideoExportRecords* GetExportRecords(CAudDocument* document);
    // The video and then the audio compressors as (moniker, friendly name) pairs the caller owns;
    // the audio ones only when the video listing did not fail. The last listing's result.
    HRESULT EnumerateCompressors(CPtrToPtrDict* video, CPtrToPtrDict* audio);

    HRESULT SetScrubMode(BOOL on, LONG samples);
    HRESULT Scrub(LONG samples);
    // E_INVALIDARG for a start after the end (start = end is a loop of no length).
    HRESULT SetLoopRange(LONGLONG start, LONGLONG end);
    HRESULT GetLoopRange(LONGLONG* start, LONGLONG* end);
    HRESULT ClearLoopRange();
    // S_FALSE while the video is not yet at the loop end (force FALSE). lead: 100-ns units the
    // engine asks to be taken off the landing position.
    HRESULT WrapLoop(BOOL force, LONGLONG lead);

    BOOL IsScrubbing() const { return m_scrubbing != 0; }
    BOOL ScrubsViaPause() const { return m_scrubViaPause != 0; }
    DWORD RunTimeMs() const { return m_runTime; }
    DWORD StopTimeMs() const { return m_stopTime; }
    DWORD PauseTimeMs() const { return m_pauseTime; }
    DWORD SeekTimeMs() const { return m_seekTime; }

private:
    CAudDocument* Resolve(CAudDocument* document) { return document ? document : m_env.GetActiveDocument(); }
    // The document's graph when the document has clips; null otherwise.
    CVideoGraph* GraphWithClips(CAudDocument* document);
    HRESULT WaitForState(CVideoGraph* graph);
    // One export driver for every file kind: setOutput gives the export graph its record.
    HRESULT ExportFile(CAudDocument* document, const void* settings, UINT messageId,
                       HRESULT (*setOutput)(CVideoGraph& graph, const void* settings), CAudProgressAdvise* progress);

    IVideoEnvironment& m_env;
    LONG m_scrubbing = 0;
    LONG m_scrubViaPause = 1;
    LONGLONG m_loopStart = -1;
    LONGLONG m_loopEnd = -1;
    DWORD m_runTime = 0;
    DWORD m_stopTime = 0;
    DWORD m_pauseTime = 0;
    DWORD m_seekTime = 0;
    float m_dvOffset = -1.0f;
    LONG m_lastScrub = 0x7FFFFFFF;
    std::mutex m_scrubLock;
    std::mutex m_loopLock;
};
