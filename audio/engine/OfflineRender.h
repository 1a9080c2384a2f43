// Rendering a document offline (bounce and freeze): the graph is pulled buffer by buffer without
// waiting for devices, the soft synths' MIDI and the automation are produced one second ahead of
// the rendered position, progress is reported and the user may cancel. Runs on the calling
// thread, which pulls the graph itself.
#pragma once

#include "platform/win/Types.h"

class CAudProgressAdvise;

// The sequencer's soft-synth pump as the offline render drives it.
struct ISoftSynthPump {
    virtual HRESULT Reset() = 0;
    // Sends the soft synths the MIDI of the next samples.
    virtual HRESULT Pump(LONG samples) = 0;
    // Nothing more will sound once the render reached position of frames.
    virtual BOOL IsDone(LONG position, LONG frames) = 0;
    // Back to where the render started.
    virtual HRESULT Locate() = 0;

protected:
    ~ISoftSynthPump() = default;
};

// The document's graph and output source for an offline pass.
struct IOfflineRenderSource {
    virtual LONG GetSampleRate() = 0;
    // Frames per pull (the device set's frames per buffer).
    virtual LONG GetBufferFrames() = 0;
    // Starts the transport and the offline pass; *devicePosition: where the pass begins.
    virtual HRESULT Start(LONG* devicePosition) = 0;
    // *position := the position the source has reached; FALSE when it has nothing more.
    virtual BOOL UpdatePosition(LONG* position) = 0;
    // One pull of frames through the graph (first: the first of the pass).
    virtual HRESULT Pull(LONG frames, BOOL first) = 0;
    virtual BOOL HasStreamsToFeed() = 0;
    // The disk reader's service, run on this thread.
    virtual HRESULT RunDiskService() = 0;
    // Stops the devices and lets the graph finish the pass.
    virtual HRESULT Stop() = 0;

protected:
    ~IOfflineRenderSource() = default;
};

// The automation document's renderer (times in 100-ns units).
struct IOfflineAutomation {
    virtual HRESULT Begin() = 0;
    // mode 2 for the look-ahead before the start, 0 while rendering.
    virtual HRESULT Render(LONGLONG from, LONGLONG length, LONG mode) = 0;
    virtual LONGLONG GetCurrentTime() = 0;
    virtual HRESULT End() = 0;

protected:
    ~IOfflineAutomation() = default;
};

// Real time for the paced render (a test hands in its own clock).
struct IOfflinePacer {
    virtual DWORD NowMs() = 0;
    virtual void SleepMs(DWORD milliseconds) = 0;

protected:
    ~IOfflinePacer() = default;
};

struct OfflineRenderJob {
    LONG frames = 0;
    ISoftSynthPump* pump = nullptr;
    LONGLONG lookAhead = 10000000;  // T: 100-ns units the synths and automation run ahead
    BOOL fast = FALSE;              // no real-time pacing
    LONGLONG startTime = 0;         // 100-ns units: the host position the render starts at
};

struct OfflineRenderServices {
    IOfflineRenderSource* source = nullptr;
    IOfflineAutomation* automation = nullptr;
    CAudProgressAdvise* progress = nullptr;  // null: nobody can cancel
    IOfflinePacer* pacer = nullptr;          // null: the system clock
};

// S_OK when rendered to the end; S_FALSE when the user cancelled (before anything started,
// inside the loop or at the final question); E_UNEXPECTED when the position ran back. The pass is
// stopped and the pump located back however the loop ended.
HRESULT RenderOffline(const OfflineRenderServices& services, const OfflineRenderJob& job);

// Where an offline render's main-output mixes go instead of the devices. Called on the thread
// that renders; data is null for a silent buffer.
struct IOfflineCapture {
    // frames of interleaved mix samples, channels wide, sampleBytes (4: float, 8: double) each.
    virtual HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) = 0;

protected:
    ~IOfflineCapture() = default;
};

// What the render engine's offline render is handed: the job and where the mix goes.
struct OfflineRenderRequest {
    LONG frames = 0;
    ISoftSynthPump* pump = nullptr;
    LONGLONG lookAhead = 10000000;
    BOOL fast = FALSE;
    IOfflineCapture* capture = nullptr;        // required
    IOfflineAutomation* automation = nullptr;  // null: the document renders no automation
    CAudProgressAdvise* progress = nullptr;
    IOfflinePacer* pacer = nullptr;
};
