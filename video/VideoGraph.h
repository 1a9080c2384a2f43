// The media graph of one project's video track for playback: a track of one untrimmed clip
// rendered straight from its file into the picture renderer, the file's sound branches removed;
// anything else (several clips, a moved or trimmed clip, an output format of its own) through an
// editing timeline of one track per row of the video track. The graph is clocked by the engine
// reference clock (whose time is the audio engine's play position) or, with "FreewheelVideo", by
// its own clock; built, torn down, run, paused, cued, stopped and positioned for the video
// player. An export graph writes the track and an audio file to an AVI, Windows Media,
// QuickTime or DV file (no DV device can be attached here).
//
// Interface thread only; the graph's streaming threads use none of its fields.
#pragma once

#include "platform/com/Guid.h"
#include "platform/dshow/TimeFormats.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"
#include "video/VideoExportSettings.h"

class CAudDocument;
struct EngineMessage;
class CIniFile;
class CVideoFileList;
struct IAMTimeline;
struct IUnknown;
struct IBaseFilter;
struct IGraphBuilder;
struct IPin;
struct IRenderEngine;
struct _AMMediaType;
struct IMediaControl;
struct IMediaSeeking;
struct IReferenceClock;
struct IVideoWindow;

using CVideoTrack = CVideoFileList;

class CVideoGraph;

// What the video layer takes from the program: the engine's settings file, the engine reference
// clock and its hold, the active audio document and what the player reads of a document.
struct IVideoEnvironment {
    // AUD.INI, whose section "Video" holds the video settings; null: every setting has its default.
    virtual CIniFile* Settings() = 0;
    // The engine reference clock, one reference.
    virtual HRESULT GetEngineClock(IReferenceClock** clock) = 0;
    // Holds (TRUE) or releases the engine clock at its stored position.
    virtual HRESULT SetEngineClockHold(BOOL hold) = 0;
    virtual CAudDocument* GetActiveDocument() = 0;
    // The document's video graph (null: none), its sample rate and its audio end in samples.
    virtual CVideoGraph* GetDocumentGraph(CAudDocument* document) = 0;
    virtual LONG GetSampleRate(CAudDocument* document) = 0;
    virtual LONG GetAudioEnd(CAudDocument* document) = 0;

protected:
    ~IVideoEnvironment() = default;
};

enum VideoOutputKind : LONG { kVideoPlayback = 0, kVideoAvi = 1, kVideoWindowsMedia = 2, kVideoQuickTime = 3, kVideoDV = 4 };

class CVideoGraph {
public:
    static constexpr DWORD kRebuild = 1;  // flag bit 0: a build began or the format changed
    static constexpr DWORD kBuilt = 2;    // flag bit 1
    enum : LONG { kStopped = 0, kPaused = 1, kRunning = 2 };

    // track null: the document's. *hr: E_POINTER without a track; a failure already in *hr
    // leaves the defaults.
    CVideoGraph(CAudDocument* document, IGraphBuilder* join, CVideoTrack* track, IVideoEnvironment& env, HRESULT* hr);
    ~CVideoGraph();
    CVideoGraph(const CVideoGraph&) = delete;
    CVideoGraph& operator=(const CVideoGraph&) = delete;

    // S_FALSE when the track has no clips.
    HRESULT Build(BOOL probe);
    HRESULT BuildFilters(BOOL probe);
    HRESULT BuildFromSource(BOOL probe);
    // The track as an editing timeline put into the graph by a render engine.
    HRESULT BuildTimeline();
    // The AVI route of a timeline build: each group's output into the writer.
    HRESULT BuildAviOutput();
    // The AVI record's data rate, key frames and quality given to its video compressor, once it
    // is connected. A setting asked for that the compressor cannot take fails with the reason
    // (E_NOINTERFACE or E_NOTIMPL when it has no such setting); E_UNEXPECTED without a file
    // output; S_OK without a compressor.
    HRESULT ApplyCompressorSettings();
    HRESULT CreateGraph();
    // E_UNEXPECTED unless stopped.
    HRESULT TearDown();

    HRESULT Run();
    HRESULT Stop();
    HRESULT Pause();
    // From stopped: the frame at the saved position, waited for.
    HRESULT Cue();
    // Positions beyond the stop position go to the stop position.
    HRESULT Seek(LONGLONG position, const GUID* format);
    HRESULT GetPosition(LONGLONG* position, const GUID* format);
    // With a time-out the filter graph's answer, else the cached state.
    HRESULT GetState(DWORD timeoutMs, LONG* state);

    // The graph takes over the caller's reference; none runs unclocked. S_FALSE without an own
    // filter graph, VFW_E_NOT_STOPPED unless stopped.
    HRESULT SetSyncSource(IReferenceClock* clock);
    HRESULT UseDefaultSyncSource();

    // An AVI file of the track's one untrimmed clip with the settings' audio file beside it: the
    // next build makes it. The record is copied.
    HRESULT SetAviOutput(const AviExportSettings& settings);
    // A Windows Media file (Windows Media Video 8 and Audio 2, the record's five header texts)
    // or a QuickTime file (MPEG-4 video unless the settings text asks otherwise, 16-bit sound)
    // of the same, through the registered writers of those kinds.
    HRESULT SetWindowsMediaOutput(const WindowsMediaExportSettings& settings);
    HRESULT SetQuickTimeOutput(const QuickTimeExportSettings& settings);
    // A DV stream of the same: to the record's DV device when it names one (the device chosen as
    // SetDVDevice does; its failure leaves the kind as it was), else into the record's file, PAL
    // or NTSC by the clip's picture; another size or rate fails the run with
    // VFW_E_TYPE_NOT_ACCEPTED.
    HRESULT SetDVOutput(const DVOutputSettings& settings);
    // The DV device bound from the moniker, whose one reference it takes over (released on every
    // path); its transport's input signal decides PAL or NTSC. E_INVALIDARG when the moniker
    // binds to no filter (the device is then cleared); null clears the device.
    HRESULT SetDVDevice(IMoniker* moniker);
    // Each with a reference added, or null without a device.
    IBaseFilter* GetDVDevice();
    IMoniker* GetDVDeviceMoniker();
    // DVENCODERVIDEOFORMAT_NTSC (2000) or DVENCODERVIDEOFORMAT_PAL (2001).
    LONG DVStandard() const { return m_dvStandard; }
    // The sound file of the current kind's record (the AVI record's for playback).
    const std::u16string& ExportAudioFileName() const;
    // Runs a built export graph to its end without a clock, reporting to the message (may be
    // null) at least every 500 ms: E_ABORT when the message's sink declined, E_FAIL when the
    // filters stopped with an error; the graph is left stopped.
    HRESULT RunExport(EngineMessage* progress);
    // After a Windows Media export's run: the encoding run of two passes, from the start, and
    // the index when the record asks for them. Other kinds: S_OK.
    HRESULT CompleteWindowsMediaExport(EngineMessage* progress);
    // Indexes the Windows Media record's output file, waiting for the indexer at most
    // kIndexLimitMs and asking the message (may be null) every 500 ms: a decline cancels the
    // indexing (E_ABORT), so does the limit (0x800705B4, the time-out's code); the file is left as it was.
    HRESULT IndexWindowsMediaFile(EngineMessage* progress);
    static constexpr DWORD kIndexLimitMs = 10 * 60 * 1000;

    HRESULT SetOutputFormat(const LONG* mode, const double* frameRate, const SIZE* frameSize);
    HRESULT GetOutputFormat(LONG* mode, double* frameRate, SIZE* frameSize, BOOL actual);
    BOOL NeedsVideoProcessing();

    BOOL HasClips() const;
    BOOL IsFullScreen();
    // Each with a reference added, or null.
    IMediaSeeking* GetMediaSeeking();
    IVideoWindow* GetVideoWindow();
    IBaseFilter* GetVideoRenderer();
    IGraphBuilder* GetFilterGraph();

    CAudDocument* Document() const { return m_document; }
    CVideoTrack* Track() const { return m_track; }
    LONG State() const { return m_state; }
    DWORD Flags() const { return m_flags; }
    BOOL IsVideoEnabled() const { return m_videoEnabled; }
    void SetVideoEnabled(BOOL on) { m_videoEnabled = on ? 1 : 0; }
    BOOL CanSeekByFrame() const { return m_frameSeeking; }
    BOOL PausedSinceStop() const { return m_pausedSinceStop; }
    DWORD StateWaitMs() const { return m_stateWait; }
    LONG Freewheel() const { return m_freewheel; }
    LONG DynamicSources() const { return m_dynamicSources; }
    LONG OutputKind() const { return m_outputKind; }
    // The document's export choices, kept with its graph for the player.
    VideoExportRecords& ExportRecords() { return m_exportRecords; }
    // No DV device can be chosen here: always null.
    void* GetDVDeviceMoniker() const { return nullptr; }

private:
    // Our filter graph repositions only while stopped: a paused or running one is stopped for
    // the seek and put back in its state.
    HRESULT Reposition(IMediaSeeking* seeking, LONGLONG* position, LONGLONG* stop, const GUID* format);
    HRESULT SetFileOutput(LONG kind, const std::u16string& output);
    // The clip's pictures and the audio file into the writer of the output kind.
    HRESULT BuildFileOutputFromSource(LPCWSTR file);
    // The writer of the output kind, added to the graph.
    HRESULT AddWriter();
    // Pictures into the writer's first input, sound (may be null) into its second, each through
    // the AVI record's compressor of its kind when it has one.
    HRESULT ConnectWriter(IPin* video, IPin* audio);
    // out into in, through the compressor when given (added to the graph).
    HRESULT ConnectThrough(IPin* out, IBaseFilter* compressor, IPin* in);
    // The DV branch behind the video pin (and the sound pin, may be null) into the DV device:
    // the encoder and multiplexer as the pin's type needs them; a failure takes the branch out.
    HRESULT ConnectDVOutput(IPin* video, IPin* audio);
    // ConnectDVOutput, falling back to the pin feeding the video pin's filter (that filter taken
    // out) one filter at a time while the branch refuses; S_FALSE without a device.
    HRESULT AttachDVOutput(IPin* video, IPin* audio);
    // The export's sound file as an audio group of the timeline.
    HRESULT AddAudioGroup(const std::u16string& file, double fps);
    HRESULT AddAviWriter();
    HRESULT AddWindowsMediaWriter();
    HRESULT AddQuickTimeWriter();
    HRESULT AddDvWriter();
    // A plain render's picture renderer shows nothing: ours takes its place.
    HRESULT ShowInOwnRenderer();
    // Starts the filter graph so that the stream time of its position is now on its clock.
    HRESULT StartFilterGraph();
    LONG SettingInt(LPCWSTR key, LONG fallback);
    DWORD SettingULong(LPCWSTR key, DWORD fallback);
    void ReleaseBuilt();

    CAudDocument* m_document;
    IVideoEnvironment& m_env;
    DWORD m_flags = 0;
    BOOL m_followsSource = 1;
    LONG m_outputMode = 0;
    double m_frameRate = 15.0;
    LONG m_frameWidth = 0, m_frameHeight = 0;
    BOOL m_videoEnabled = 1;
    CVideoTrack* m_track;
    IGraphBuilder* m_filterGraph = nullptr;
    BOOL m_ownGraph = 0;
    LONG m_freewheel = 0;
    DWORD m_stateWait = 1000;
    LONG m_dynamicSources = 1;
    IReferenceClock* m_refClock = nullptr;
    BOOL m_defaultClock = 0;  // the filter graph's own clock is set (freewheel)
    IBaseFilter* m_sourceFilter = nullptr;
    IAMTimeline* m_timeline = nullptr;
    IRenderEngine* m_renderEngine = nullptr;
    IBaseFilter* m_videoRenderer = nullptr;
    IVideoWindow* m_videoWindow = nullptr;
    LONG m_outputKind = kVideoPlayback;
    AviExportSettings m_avi;
    WindowsMediaExportSettings m_windowsMedia;
    QuickTimeExportSettings m_quickTime;
    DVOutputSettings m_dv;
    IMoniker* m_dvMoniker = nullptr;
    IBaseFilter* m_dvDevice = nullptr;
    LONG m_dvStandard = 2000;  // NTSC
    BOOL m_dvPreview = 0;       // in playback, the picture on the screen too
    VideoExportRecords m_exportRecords;
    IBaseFilter* m_audioSource = nullptr;
    IBaseFilter* m_writer = nullptr;
    IMediaControl* m_mediaControl = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    LONGLONG m_position = 0;
    GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    LONG m_state = kStopped;
    BOOL m_pausedSinceStop = 0;
    BOOL m_frameSeeking = 1;
};

// The video group's type of a timeline: width × height RGB24 rows, the video info header zero
// but its bitmap header. The caller frees it.
HRESULT MakeVideoGroupType(LONG width, LONG height, _AMMediaType* type);

// The IUnknown through which an engine document holds its graph (the services' video object).
HRESULT CreateDocumentVideo(CAudDocument* document, IVideoEnvironment& env, IUnknown** video);
// The graph of a document's video object; null when it has none.
CVideoGraph* DocumentVideoGraph(CAudDocument* document);
