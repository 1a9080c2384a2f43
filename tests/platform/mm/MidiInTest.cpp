/*
 * Tests MIDI input by running scripted events, or messages looped back from an output, against a
 * clock the test moves by hand, so stamps and order can be checked exactly. A test opens a device,
 * queues buffers, starts the input and advances the time; InProc turns what arrives into Seen
 * records that are compared with an expected list. Buffers belong to the device from the moment
 * they are added until a callback, a stop or a reset hands them back, and closing depends on
 * having them back, which is why the fixture's CloseAll resets first. Other tests cover the script
 * text's parser, buffers recycled from a second thread and an echo sent from a timer.
 */
#include "platform/mm/Midi.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/Timer.h"
#include "tests/platform/mm/MmFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

// What an input callback saw: message, first parameter (or the bytes of a header), stamp.
struct Seen {
    UINT message;
    // For the long messages this holds the buffer's index instead of the header's address, so
    // expected lists can be written as constants.
    DWORD_PTR p1;
    DWORD p2;
    std::vector<BYTE> bytes;
    bool operator==(const Seen&) const = default;
};

// The lock lets a test read the list while a callback on another thread adds to it. Take returns a
// copy and leaves the list as it is, so counts run from the start of the test and a reader can
// keep an index into it between calls.
struct InEvents {
    std::mutex lock;
    std::vector<Seen> calls;
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
};

void CALLBACK InProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* events = reinterpret_cast<InEvents*>(instance);
    Seen seen{message, p1, static_cast<DWORD>(p2), {}};
    if (message == MIM_LONGDATA || message == MIM_LONGERROR) {
        auto* header = reinterpret_cast<MIDIHDR*>(p1);
        // The bytes are copied during the callback because the buffer may be queued and filled
        // again before the test looks at them.
        seen.bytes.assign(header->lpData, header->lpData + header->dwBytesRecorded);
        seen.p1 = header->dwUser;  // which buffer
        // A buffer must be marked done and be out of the queue by the time the callback runs;
        // otherwise the callback's receiver could not add it again.
        EXPECT_EQ(header->dwFlags & (MHDR_DONE | MHDR_INQUEUE), static_cast<DWORD>(MHDR_DONE));
    }
    std::lock_guard<std::mutex> lock(events->lock);
    events->calls.push_back(seen);
}

class MidiInTest : public MmTest {
protected:
    void Open(UINT id) {
        ASSERT_EQ(midiInOpen(&in, id, reinterpret_cast<DWORD_PTR>(InProc), reinterpret_cast<DWORD_PTR>(&events),
                             CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
    }
    // Queues buffers of the given size, numbered on from those already there. The storage grows in
    // a first loop and addresses are taken in a second, because a growing vector moves its
    // strings, and a short string keeps its characters inside itself. For the same reason, do not
    // call this again while earlier buffers are queued. The headers sit in a deque, whose elements
    // stay where they are when more are appended at the end.
    void AddBuffers(size_t count, DWORD size) {
        for (size_t i = 0; i < count; ++i) {
            data.emplace_back(size, '\0');
            headers.emplace_back();
        }
        for (size_t i = headers.size() - count; i < headers.size(); ++i) {
            MIDIHDR& h = headers[i];
            h = MIDIHDR{};
            h.lpData = data[i].data();
            h.dwBufferLength = size;
            // InProc reports this index, and it stays with the header however often the buffer is
            // reused.
            h.dwUser = i;
            ASSERT_EQ(midiInPrepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(midiInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
        }
    }
    // The order matters: unpreparing or closing is refused with MIDIERR_STILLPLAYING while buffers
    // are queued, so the reset hands them back first. Each buffer still queued at that point
    // produces one more long-data callback with no new bytes, so tests that compare whole lists
    // must allow for it.
    void CloseAll() {
        ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
        for (MIDIHDR& h : headers) ASSERT_EQ(midiInUnprepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    }

    HMIDIIN in = nullptr;
    InEvents events;
    std::vector<std::string> data;
    std::deque<MIDIHDR> headers;
};

TEST_F(MidiInTest, ScriptArrivesThroughTheCallbackInOrder) {
    using E = TalvoMidiInEvent;
    // Short messages are packed with the status in the lowest byte: 0x403C90 is 90 3C 40.
    std::vector<E> script = {
        {0, E::Short, 0x403C90, {}},
        {10, E::Short, 0xFE, {}},
        {10, E::Short, 0x003C90, {}},
        {20, E::Bytes, 0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},  // 11 bytes
        {25, E::Bytes, 0, {0xB0, 0x07, 0x64, 0x0A, 0x40}},  // running status inside a burst
        {30, E::Error, 0x0A0B, {}},
        {40, E::LongError, 0, {0xF0, 0x43, 0x12}},
        {50, E::Bytes, 0, {0xF0, 0x7E, 0xF8, 0x7F, 0xF7}},  // a clock inside system exclusive
    };
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    Open(0);
    // Three buffers of 8 bytes are just used up: the 11-byte dump takes two (8 + 3) and the long
    // error the third, which leaves none for the dump at 50.
    AddBuffers(3, 8);
    TalvoClockAdvance(3);  // time before the start does not count
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(15));
    EXPECT_EQ(events.Take().size(), 4u);  // open and the first three
    ASSERT_TRUE(TalvoMmAdvance(100));
    CloseAll();

    // The burst B0 07 64 0A 40 comes out as two complete messages, the second with the status B0
    // put back in: 0x6407B0 and 0x400AB0. The reset in CloseAll adds nothing before MIM_CLOSE,
    // since no buffer is left in the queue.
    const std::vector<Seen> expected = {
        {MIM_OPEN, 0, 0, {}},
        {MIM_DATA, 0x403C90, 0, {}},
        {MIM_DATA, 0xFE, 10, {}},
        {MIM_DATA, 0x003C90, 10, {}},
        {MIM_LONGDATA, 0, 20, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F}},  // buffer full
        {MIM_LONGDATA, 1, 20, {0x00, 0x41, 0xF7}},
        {MIM_DATA, 0x6407B0, 25, {}},
        {MIM_DATA, 0x400AB0, 25, {}},
        {MIM_ERROR, 0x0A0B, 30, {}},
        {MIM_LONGERROR, 2, 40, {0xF0, 0x43, 0x12}},
        // no buffer left: the exclusive bytes are lost, the clock still comes through
        {MIM_DATA, 0xF8, 50, {}},
        {MIM_CLOSE, 0, 0, {}},
    };
    EXPECT_EQ(events.Take(), expected);
}

TEST_F(MidiInTest, ScriptFromText) {
    std::vector<TalvoMidiInEvent> script;
    // Starts at a value no parse here gives, so the check for 0 shows that a success writes it.
    size_t bad = 99;
    ASSERT_TRUE(TalvoMidiParseScript("# a burst\n"
                                     "0 90 3C 40\n"
                                     "\n"
                                     "12 F0 7E 7F 09 01 F7   # reset\n"
                                     "15 error 0A 0B\n"
                                     "20 longerror F0 43\n",
                                     script, &bad));
    EXPECT_EQ(bad, 0u);
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(script[1].time, 12u);
    EXPECT_EQ(script[1].bytes.size(), 6u);
    EXPECT_EQ(script[2].kind, TalvoMidiInEvent::Error);
    // The bytes 0A 0B are packed lowest first, as in a short message.
    EXPECT_EQ(script[2].message, 0x0B0Au);
    EXPECT_EQ(script[3].kind, TalvoMidiInEvent::LongError);
    EXPECT_EQ(script[3].bytes, (std::vector<BYTE>{0xF0, 0x43}));

    // In turn: a time that is no number, no bytes, a byte above FF, an error with no bytes, one
    // with more than four, a negative time, a digit that is not hexadecimal, and a time too large
    // for 32 bits.
    for (const char* text : {"x 90\n", "5\n", "5 190\n", "5 error\n", "5 error 1 2 3 4 5\n", "-1 90\n",
                             "5 9G\n", "99999999999 90\n"}) {
        script.clear();
        EXPECT_FALSE(TalvoMidiParseScript(std::string("0 F8\n") + text, script, &bad)) << text;
        // Lines count from 1, and the bad one follows a good one. The event already read from the
        // first line must not remain in the script.
        EXPECT_EQ(bad, 2u) << text;
        EXPECT_TRUE(script.empty());
    }
}

TEST_F(MidiInTest, ResetHandsBackEveryBufferAndCloseNeedsThem) {
    Open(1);
    AddBuffers(2, 16);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // With both buffers queued on a running input, unpreparing, closing and adding the same buffer
    // twice are each refused, and leave the queue as it was.
    EXPECT_EQ(midiInUnprepareHeader(in, &headers[0], sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInAddBuffer(in, &headers[0], sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    MIDIHDR unprepared{};
    char byte[4];
    unprepared.lpData = byte;
    unprepared.dwBufferLength = sizeof byte;
    EXPECT_EQ(midiInAddBuffer(in, &unprepared, sizeof unprepared), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);  // empty buffers stay queued
    EXPECT_EQ(headers[0].dwFlags & MHDR_INQUEUE, static_cast<DWORD>(MHDR_INQUEUE));
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    for (const MIDIHDR& h : headers) {
        // The whole flag word is compared: the buffer stays prepared, is done and is no longer
        // queued.
        EXPECT_EQ(h.dwFlags, static_cast<DWORD>(MHDR_PREPARED | MHDR_DONE));
        EXPECT_EQ(h.dwBytesRecorded, 0u);
    }
    const auto calls = events.Take();
    // The open, then one empty long-data call for each buffer, in the order they were added.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].message, static_cast<UINT>(MIM_LONGDATA));
    EXPECT_EQ(calls[1].p1, 0u);
    EXPECT_EQ(calls[2].p1, 1u);
    CloseAll();
    EXPECT_EQ(midiInStart(in), MMSYSERR_INVALHANDLE);

    UINT id = 0;
    Open(1);
    ASSERT_EQ(midiInGetID(in, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 1u);
    HMIDIIN second = nullptr;
    // Three different refusals: device 1 is open already, there is no device 2, and device 0 is
    // free but has a fault set that makes its open return the given code. No open of the second
    // handle succeeds, so it needs no close.
    EXPECT_EQ(midiInOpen(&second, 1, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInOpen(&second, 2, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    TalvoMidiInFaults faults;
    faults.open = MMSYSERR_ALLOCATED;
    ASSERT_TRUE(TalvoMidiInSetFaults(0, faults));
    EXPECT_EQ(midiInOpen(&second, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(MidiInTest, StopMidwayHandsBackThePartlyFilledBuffer) {
    using E = TalvoMidiInEvent;
    // The dump has no closing F7, so its three bytes wait in the first buffer until the stop hands
    // it back. The short message at 10 must never arrive.
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{5, E::Bytes, 0, {0xF0, 0x01, 0x02}}, {10, E::Short, 0x90, {}}}));
    Open(0);
    AddBuffers(2, 16);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(5));
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(headers[0].dwFlags & MHDR_DONE, static_cast<DWORD>(MHDR_DONE));
    EXPECT_EQ(headers[0].dwBytesRecorded, 3u);
    EXPECT_EQ(headers[1].dwFlags & MHDR_INQUEUE, static_cast<DWORD>(MHDR_INQUEUE));
    ASSERT_TRUE(TalvoMmAdvance(20));  // the rest of the script was dropped with the stop
    const auto calls = events.Take();
    // The open and the partly filled buffer; the stop makes no call for the empty one.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].bytes, (std::vector<BYTE>{0xF0, 0x01, 0x02}));
    CloseAll();
}

// As the sequencer's input thread does: each buffer that comes back is handed to the input again
// from a thread of its own while dumps go on arriving. Every byte lands in a buffer, in the order
// the buffers went back, and none is lost; a close waits until the last buffer is back.
TEST_F(MidiInTest, BuffersHandedBackFromAnotherThreadAreFilledInTheOrderAdded) {
    using E = TalvoMidiInEvent;
    std::vector<E> script;
    std::vector<BYTE> sent;
    // Dumps come at 5, 7 and so on up to 123 ms, within the 130 ms played below. Each has 40 bytes
    // and takes three buffers of 16 (16 + 16 + 8), so four buffers suffice if those used are back
    // before the next dump. The fill values stay below 0x80, as data bytes must.
    for (DWORD i = 0; i < 60; ++i) {
        std::vector<BYTE> dump(40, static_cast<BYTE>(i));
        dump.front() = 0xF0;
        dump.back() = 0xF7;
        script.push_back({5 + 2 * i, E::Bytes, 0, dump});
        sent.insert(sent.end(), dump.begin(), dump.end());
    }
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    Open(0);
    AddBuffers(4, 16);
    std::atomic<bool> stop{false};
    std::atomic<size_t> handedBack{0};
    // After the start the recycler alone touches this list, and the test reads it after the join,
    // so it needs no lock.
    std::vector<DWORD_PTR> added = {0, 1, 2, 3};  // the recycler's after the start
    std::thread recycler([&] {
        size_t seen = 0;
        while (!stop.load()) {
            const std::vector<Seen> calls = events.Take();
            for (; seen < calls.size(); ++seen) {
                if (calls[seen].message != MIM_LONGDATA) continue;
                MIDIHDR& h = headers[calls[seen].p1];
                added.push_back(h.dwUser);
                ASSERT_EQ(midiInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
                // Counted after the add has returned, so when the count matches the long-data
                // calls the buffers really are queued again.
                handedBack.fetch_add(1);
            }
        }
    });
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    for (DWORD ms = 0; ms < 130; ++ms) {
        ASSERT_TRUE(TalvoMmAdvance(1));
        // The next dump waits until every buffer filled so far is back.
        const auto longs = [&] {
            size_t n = 0;
            for (const Seen& c : events.Take()) n += c.message == MIM_LONGDATA;
            return n;
        };
        ASSERT_TRUE(talvotest::WaitUntil([&] { return handedBack.load() == longs(); }));
    }
    stop = true;
    recycler.join();
    EXPECT_EQ(TalvoMidiInDropped(in), 0u);
    std::vector<BYTE> received;
    std::vector<DWORD_PTR> used;
    // Read before CloseAll, whose reset would add empty long-data calls for the buffers still
    // queued.
    for (const Seen& c : events.Take()) {
        if (c.message != MIM_LONGDATA) continue;
        received.insert(received.end(), c.bytes.begin(), c.bytes.end());
        used.push_back(c.p1);
    }
    EXPECT_EQ(received, sent);
    ASSERT_LE(used.size(), added.size());
    // The buffers used must be the first part of the list of those added; the ones left over at
    // its end are still waiting, empty.
    EXPECT_EQ(used, std::vector<DWORD_PTR>(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(used.size())));
    // The buffers handed back last are still in the queue, so the close is refused until CloseAll
    // resets the input.
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);
    CloseAll();
}

// What goes out of output k arrives on input k, stamped from the input's start.
TEST_F(MidiInTest, LoopbackFromOutputToInput) {
    Open(1);
    AddBuffers(1, 32);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);  // input not started: lost
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    TalvoClockAdvance(4);
    ASSERT_EQ(midiOutShortMsg(out, 0x403E90), MMSYSERR_NOERROR);
    char sysex[] = {'\xF0', '\x7D', '\x01', '\xF7'};
    MIDIHDR header{};
    header.lpData = sysex;
    header.dwBufferLength = sizeof sysex;
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    // The long message must be finished with before its header is unprepared and the events are
    // compared.
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // Both messages carry 4 because the clock stood still between them. The one sent before the
    // start is absent.
    const std::vector<Seen> expected = {
        {MIM_OPEN, 0, 0, {}},
        {MIM_DATA, 0x403E90, 4, {}},
        {MIM_LONGDATA, 0, 4, {0xF0, 0x7D, 0x01, 0xF7}},
    };
    EXPECT_EQ(events.Take(), expected);
    CloseAll();
}

// The echo the sequencer does: a system-exclusive input is copied to another output from a
// 5 ms one-shot timer set inside the input callback.
struct Echo {
    // Passed by address through the input callback to the timer, so it must outlive both. The
    // header is prepared once for the full 64 bytes, and each echo then sets the length it sends.
    HMIDIOUT out = nullptr;
    MIDIHDR header{};
    char copy[64] = {};
};

void CALLBACK SendEcho(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* echo = reinterpret_cast<Echo*>(user);
    EXPECT_EQ(midiOutLongMsg(echo->out, &echo->header, sizeof echo->header), MMSYSERR_NOERROR);
}

// Copies the dump at once, since the input buffer may be reused by the time the timer fires, and
// passes the same Echo on to SendEcho as the timer's user value.
void CALLBACK EchoProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    if (message != MIM_LONGDATA) return;
    auto* echo = reinterpret_cast<Echo*>(instance);
    const auto* h = reinterpret_cast<const MIDIHDR*>(p1);
    std::copy(h->lpData, h->lpData + h->dwBytesRecorded, echo->copy);
    echo->header.dwBufferLength = h->dwBytesRecorded;
    EXPECT_NE(timeSetEvent(5, 1, SendEcho, instance, TIME_ONESHOT), 0u);
}

TEST_F(MidiInTest, EchoFromTheCallbackThroughAOneShotTimer) {
    using E = TalvoMidiInEvent;
    Echo echo;
    ASSERT_EQ(midiOutOpen(&echo.out, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    echo.header.lpData = echo.copy;
    echo.header.dwBufferLength = sizeof echo.copy;
    ASSERT_EQ(midiOutPrepareHeader(echo.out, &echo.header, sizeof echo.header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{2, E::Bytes, 0, {0xF0, 0x43, 0x10, 0x00, 0xF7}}}));
    // Opened directly, because the fixture's Open would install InProc.
    ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(EchoProc), reinterpret_cast<DWORD_PTR>(&echo),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // A single buffer, which the dump uses up: the reset in CloseAll then has none to hand back
    // and cannot set off a second, empty echo.
    AddBuffers(1, 16);
    TalvoMidiOutClearCapture(1);
    const DWORD t0 = timeGetTime();
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(10));
    const auto sent = TalvoMidiOutCaptured(1);
    ASSERT_EQ(sent.size(), 1u);
    // The dump arrives at 2 ms and the timer adds 5.
    EXPECT_EQ(sent[0].time, t0 + 7);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0xF0, 0x43, 0x10, 0x00, 0xF7}));
    EXPECT_TRUE(sent[0].isLong);
    CloseAll();
    ASSERT_EQ(midiOutUnprepareHeader(echo.out, &echo.header, sizeof echo.header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(echo.out), MMSYSERR_NOERROR);
}

}  // namespace
