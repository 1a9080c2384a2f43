// The outputs of a project's soft synths as the track streams hear them: a track whose input is
// a synth output (ids -2, -3, ...) reads that output's frames for each part of its buffer. The
// synth's node is given a silent sample of the part's length, which its synth answers with as
// many rendered frames. Runs on the streaming threads: no allocation after warm-up, and no waiting
// on the interface thread: while it changes the rack the read gives nothing. Reads from several
// streaming threads take turns (a read holds the rack for one render).
#pragma once

#include <atomic>

#include "platform/win/Types.h"

#include "audio/streams/tracks/Interfaces.h"

class CAudMemAllocator;
class CDxFilterCapsule;
class CSynthRack;

class CSynthOutputs final : public ILiveInputSource {
public:
    CSynthOutputs();
    ~CSynthOutputs();
    CSynthOutputs(const CSynthOutputs&) = delete;
    CSynthOutputs& operator=(const CSynthOutputs&) = delete;

    // The allocator of the silent samples, made on the interface thread.
    HRESULT Init();
    // The most frames one read renders; a longer read gives nothing.
    static constexpr LONG kMaxFrames = 8192;
    // The rack whose synths are heard (null: none), from the interface thread: returns once no
    // streaming thread reads the one before, so that may then be destroyed.
    void SetRack(CSynthRack* rack);
    // Lets go of the rack when it is the one heard (it is about to be destroyed).
    void ReleaseRack(CSynthRack* rack);

    // The output's frames as 32-bit floats, interleaved; the output's channel count (1 or 2),
    // or 0 when nothing was heard (out untouched).
    LONG ReadInput(LONG input, LONG frames, float* out) override;

private:
    // The rack held for one read: taken in turn with other streaming threads, given up when the
    // interface thread has it.
    bool Enter(CSynthRack* rack);
    void Leave(CSynthRack* rack);
    // The node's next frames pushed in as silence: its outputs then hold them.
    HRESULT Push(CDxFilterCapsule* node, LONG frames);

    std::atomic<CSynthRack*> m_rack{nullptr};
    CAudMemAllocator* m_silence = nullptr;
    std::atomic<bool> m_holding{false};
    std::atomic<LONG> m_readers{0};  // streaming threads inside ReadInput  // a streaming thread holds the rack
};
