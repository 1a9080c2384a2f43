// An opened hardware output of a test: keeps the last short message it was sent and their count,
// and the first bytes of the last long one, without allocating, so a counted thread may send to
// it. A test may close it.
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "seqengine/MidiOutDev.h"

// A test's output with nothing to open and no per-track settings; what a test does not give it
// (long messages, reset, patch caching) it refuses.
class TestMidiOut : public CMidiOutDev {
public:
    BOOL Open() override { return TRUE; }
    void Close() override {}
    void SetEcho(BOOL) override {}
    BOOL SendLongMsg(const BYTE*, DWORD) override { return FALSE; }
    BOOL Reset() override { return FALSE; }
    BOOL CachePatches(UINT, WORD*, UINT) override { return FALSE; }
    BOOL CacheDrumPatches(UINT, WORD*, UINT) override { return FALSE; }
    void SetTrackMuteBits(WORD, BYTE, BYTE, CSeq*) override {}
    void SetTrackKeyOffset(WORD, int, CSeq*) override {}
    void SetTrackKeyOffsetB(WORD, int, CSeq*) override {}
    void SetTrackVelocityOffset(WORD, int, CSeq*) override {}
    void SetTrackVelocityOffsetB(WORD, int, CSeq*) override {}
};

class KeptMidiOut final : public TestMidiOut {
public:
    BOOL IsOpen() override { return open.load(); }
    BOOL SendShortMsg(DWORD message) override {
        last = message;
        sent.fetch_add(1);
        return TRUE;
    }
    BOOL SendLongMsg(const BYTE* data, DWORD length) override {
        lastLongLength = std::min<DWORD>(length, sizeof lastLong);
        std::copy(data, data + lastLongLength, lastLong);
        longs.fetch_add(1);
        return TRUE;
    }
    std::vector<BYTE> LastLong() const { return std::vector<BYTE>(lastLong, lastLong + lastLongLength); }

    std::atomic<BOOL> open{TRUE};
    std::atomic<DWORD> last{0};
    std::atomic<int> sent{0};
    BYTE lastLong[64] = {};
    DWORD lastLongLength = 0;
    std::atomic<int> longs{0};
};
