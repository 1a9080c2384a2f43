// The audio metronome's node as the track streams hear it: beside the soft synths' outputs, an
// output of its own (kClickOutput) that the click's source stream takes as its input. Once a
// buffer, after the synths render, the loop player's node renders the buffer's clicks while the
// transport plays and the node is not silenced, as the rack's synths render: one silent sample
// in, its first output read back. The sample carries the buffer's timeline position, so the
// player's time base follows the timeline through a count-in, a loop and each new start. Every
// other output is the synths'. Streaming threads: no allocation, no blocking lock.
#pragma once

#include <atomic>
#include <vector>

#include "audio/streams/tracks/Interfaces.h"
#include "platform/win/Types.h"

class CAudMemAllocator;
class CDxFilterCapsule;

class CClickOutputs final : public ISynthOutputSource {
public:
    // The click's output id: below every id a rack gives its synths' outputs (-2, -3, ...).
    static constexpr LONG kClickOutput = -0x40000000;

    // synths: the soft synths' outputs (null: none).
    explicit CClickOutputs(ISynthOutputSource* synths) : m_synths(synths) {}
    ~CClickOutputs();
    CClickOutputs(const CClickOutputs&) = delete;
    CClickOutputs& operator=(const CClickOutputs&) = delete;

    // Editing thread: the node of the loop player that renders the click (null: none; the
    // caller keeps it alive while it is set), returning once no streaming thread renders the
    // one before.
    void SetNode(CDxFilterCapsule* node);
    CDxFilterCapsule* GetNode() const { return m_node.load(); }
    // TRUE: the node renders nothing (the transport is stopped).
    void SetSilenced(BOOL silenced) { m_silenced.store(silenced ? TRUE : FALSE); }
    BOOL IsSilenced() const { return m_silenced.load(); }
    // Buffers in which the click sounded.
    LONG SoundedBuffers() const { return m_sounded.load(std::memory_order_relaxed); }

    // ---- ISynthOutputSource
    HRESULT SetBufferSize(LONG frames) override;
    HRESULT StreamSynths(LONGLONG position, LONG frames, BOOL playing) override;
    // The click counts in; the synths render as stopped.
    HRESULT StreamCountIn(LONGLONG position, LONG frames) override;
    BOOL SoundsDuringCountIn(LONG output) override {
        return output == kClickOutput ? TRUE : m_synths ? m_synths->SoundsDuringCountIn(output) : FALSE;
    }
    LONG ReadOutput(LONG output, LONG offset, LONG frames, float* out) override;

private:
    void RenderClick(LONGLONG position, LONG frames, BOOL playing);

    ISynthOutputSource* m_synths;
    std::atomic<CDxFilterCapsule*> m_node{nullptr};
    std::atomic<LONG> m_inside{0};  // streaming threads inside StreamSynths
    std::atomic<BOOL> m_silenced{TRUE};
    CAudMemAllocator* m_silence = nullptr;  // the silent samples pushed into the node
    std::vector<float> m_frames;   // this buffer's clicks, stereo
    LONG m_capacity = 0;           // frames m_frames holds
    std::atomic<LONG> m_rendered{0};  // frames of this buffer's clicks, 0: none
    std::atomic<LONG> m_sounded{0};
};
