// An opened hardware output of a test: keeps the last short message it was sent and their count,
// without allocating, so a counted thread may send to it.
#pragma once

#include <atomic>

#include "seqengine/MidiOutDev.h"

class KeptMidiOut final : public CMidiOutDev {
public:
    BOOL IsOpen() override { return TRUE; }
    BOOL Open() override { return TRUE; }
    void Close() override {}
    BOOL SendShortMsg(DWORD message) override {
        last = message;
        sent.fetch_add(1);
        return TRUE;
    }
    void SetTrackMuteBits(WORD, BYTE, BYTE, CSeq*) override {}
    void SetTrackKeyOffset(WORD, int, CSeq*) override {}
    void SetTrackKeyOffsetB(WORD, int, CSeq*) override {}
    void SetTrackVelocityOffset(WORD, int, CSeq*) override {}
    void SetTrackVelocityOffsetB(WORD, int, CSeq*) override {}

    std::atomic<DWORD> last{0};
    std::atomic<int> sent{0};
};
