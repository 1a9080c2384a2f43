// What the track streams ask of the layers around them: the project's clip settings, the clip
// audio the disk reader reads, the graph input a stream's buffer goes to, and the worker
// threads that deliver streams in parallel.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/SwapSlot.h"
#include "model/ClipPlaySettings.h"
#include "platform/win/Types.h"

class CAudClip;
class CAudEventImp;

// Reads a clip's frames for the disk reader, as 32-bit floats, channels interleaved. Runs on the
// disk thread only.
struct IClipFrameSource {
    // FALSE when the read failed; the frames are then undefined.
    virtual BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) = 0;

protected:
    ~IClipFrameSource() = default;
};

// The graph input a stream feeds (the track's strip). Called on the thread that delivers the
// stream; data holds frames x channels samples of the engine's mix width, the project's frames
// from position on.
struct IStreamOutput {
    virtual HRESULT DeliverBuffer(LONG streamId, const void* data, LONG frames, LONG channels, LONG position,
                                  BOOL discontinuity) = 0;

protected:
    ~IStreamOutput() = default;
};

// The engine's live inputs as the track streams monitor them: the frames the input captured for
// the buffer being serviced. Streaming threads: no allocation, no blocking lock.
struct ILiveInputSource {
    // Copies the input's next frames (interleaved, the channels answered: 1 for one channel of a
    // device, 2 for its pair) into out, going on where the last read of the input in this
    // buffer ended, so a buffer cut in two reads each captured frame once. 0 when the input has
    // nothing captured (out untouched).
    virtual LONG ReadInput(LONG input, LONG frames, float* out) = 0;

protected:
    ~ILiveInputSource() = default;
};

// The project's soft synths as the track streams hear them. Once a buffer, before any track
// reads, the graph source has every synth render the buffer; a track on a synth output (ids -2,
// -3, ...) then reads that output's frames at the offset of its part of the buffer, so any number
// of tracks hear one render. Streaming threads: no allocation, no blocking lock.
struct ISynthOutputSource {
    // The most frames a buffer will have, while nothing streams: room for them is made here.
    virtual HRESULT SetBufferSize(LONG frames) = 0;
    // position: the timeline frame the buffer starts at; playing: the transport runs (the synths
    // then play what is queued for the buffer's ticks).
    virtual HRESULT StreamSynths(LONGLONG position, LONG frames, BOOL playing) = 0;
    // A buffer of a count-in at position: only outputs that sound during a count-in play the
    // timeline; the synths render as stopped.
    virtual HRESULT StreamCountIn(LONGLONG position, LONG frames) = 0;
    // Whether the output sounds during a count-in (the click).
    virtual BOOL SoundsDuringCountIn(LONG output) = 0;
    // The output's frames [offset, offset + frames) of this buffer's render as 32-bit floats,
    // interleaved; the channel count (1 or 2), or 0 when the output was not rendered (out
    // untouched).
    virtual LONG ReadOutput(LONG output, LONG offset, LONG frames, float* out) = 0;

protected:
    ~ISynthOutputSource() = default;
};

// The project's tempo as loop tracks follow it: musical units (ticks at 960 per quarter note,
// shifted left by 16) at a timeline frame, and the frame of a musical position (rounded).
// Streaming threads: no allocation, no lock.
struct IStreamTempo {
    virtual LONGLONG FrameToUnits(LONGLONG frame) = 0;
    virtual LONGLONG UnitsToFrame(LONGLONG units) = 0;

protected:
    ~IStreamTempo() = default;
};

// The project's key as pitch-following loops hear it at a timeline frame: a pitch class counted
// as the clips' root keys are (0 = A, 1 = A sharp, ..., 3 = C, ... 11 = G sharp), or -1 when the
// project has none there. Streaming threads: no allocation, no lock.
struct IStreamKey {
    virtual LONG KeyAt(LONGLONG frame) = 0;

protected:
    ~IStreamKey() = default;
};

// One constant tempo, in hundredths of a beat per minute, at a sample rate.
class CConstantStreamTempo final : public IStreamTempo {
public:
    CConstantStreamTempo(LONG bpm100, LONG rate) : m_bpm100(bpm100), m_rate(rate) {}
    LONGLONG FrameToUnits(LONGLONG frame) override;
    LONGLONG UnitsToFrame(LONGLONG units) override;

private:
    LONG m_bpm100;
    LONG m_rate;
};

// Brings a loop track's file into a clip of its own, its loop settings from the file's loop
// record, its frames readable. Editing thread. Null (with the engine's last error) when the file
// cannot be read; the caller owns the clip.
struct ILoopFileLoader {
    virtual CAudClip* LoadLoopFile(LPCWSTR name) = 0;

protected:
    ~ILoopFileLoader() = default;
};

// The tempo of a project's time converter (its tempo map; 960 ticks per quarter shifted left by
// 16 are the musical units) at a sample rate. The converter is one nothing edits while it is held
// (a snapshot of the project's tempo map); a tempo edit swaps a new one in. A reference is held.
struct ITimeConvert;
class CTimeConvertStreamTempo final : public IStreamTempo {
public:
    CTimeConvertStreamTempo(ITimeConvert& convert, LONG rate);
    ~CTimeConvertStreamTempo();
    CTimeConvertStreamTempo(const CTimeConvertStreamTempo&) = delete;
    CTimeConvertStreamTempo& operator=(const CTimeConvertStreamTempo&) = delete;
    // Editing thread, while the streams run: conversions from here on go through convert; the
    // one before is let go once no streaming thread is inside it (this waits for that, never
    // the streaming threads for this).
    void Swap(ITimeConvert& convert);
    ITimeConvert* GetConverter() const { return m_convert.Get(); }
    // While nothing streams.
    void SetRate(LONG rate) { m_rate.store(rate, std::memory_order_relaxed); }
    LONGLONG FrameToUnits(LONGLONG frame) override;
    LONGLONG UnitsToFrame(LONGLONG units) override;

private:
    CSwapSlot<ITimeConvert> m_convert;
    std::atomic<LONG> m_rate;
};

// Where the project key changes on the timeline: from frame on it is key (IStreamKey's count).
struct StreamKeyChange {
    LONGLONG frame;
    LONG key;
};

// The project key as the loop streams read it: a list of its changes built off the streaming
// threads and swapped in whole when the project's markers or tempo change.
class CStreamKeyMap final : public IStreamKey {
public:
    struct Changes {
        LONG initial = -1;  // before the first change (-1: none)
        std::vector<StreamKeyChange> changes;  // in timeline order
    };
    explicit CStreamKeyMap(std::unique_ptr<Changes> first);
    ~CStreamKeyMap();
    CStreamKeyMap(const CStreamKeyMap&) = delete;
    CStreamKeyMap& operator=(const CStreamKeyMap&) = delete;
    // Editing thread, while the streams run; the list before is freed here, after its readers.
    void Swap(std::unique_ptr<Changes> next);
    LONG KeyAt(LONGLONG frame) override;

private:
    CSwapSlot<Changes> m_changes;
};

// Runs count jobs job(0) .. job(count - 1) on worker threads and returns when all are done.
// Real-time: no allocation, no blocking lock.
struct IStreamWorkers {
    using Job = void (*)(void* context, LONG index);
    virtual void RunAll(Job job, void* context, LONG count) = 0;

protected:
    ~IStreamWorkers() = default;
};

// The disk buffer settings as they stand now (DiskBufSize in kilobytes, ExtraDiskBuffers), read
// on the editing thread each time the streams are prepared, so a change takes effect at the next
// preparation.
struct IDiskBufferSettings {
    virtual void GetDiskBuffers(LONG* sizeKB, LONG* extraBuffers) = 0;

protected:
    ~IDiskBufferSettings() = default;
};
