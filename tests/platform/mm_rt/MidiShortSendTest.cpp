// Short messages from a real-time thread while another thread has the output busy inside its
// port (a long buffer, a volume call or a reset that the port holds up): the sending thread takes
// no lock and allocates nothing, and its messages reach the port whole and in the order sent.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/Midi.h"
#include "platform/mm/MidiBackend.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvo::mm::MidiBackend;
using talvo::mm::MidiInInfo;
using talvo::mm::MidiInPort;
using talvo::mm::MidiInSink;
using talvo::mm::MidiLongDataDone;
using talvo::mm::MidiOutInfo;
using talvo::mm::MidiOutPort;

struct Arrived {
    bool isLong = false;
    size_t size = 0;
    BYTE bytes[3] = {};
};

// What the one output of the test's device list saw, and the gate that holds up every call made
// on it by a thread other than the sender while it is shut. Room is reserved before the sender
// runs, as its sends may reach the port on its own thread.
struct PortLog {
    std::vector<Arrived> arrived;
    std::atomic<size_t> count{0};
    std::atomic<std::thread::id> sender{};
    std::mutex lock;
    std::condition_variable opened;
    bool shut = false;
    std::atomic<int> waiting{0};  // calls held at the gate

    void Pass() {
        if (std::this_thread::get_id() == sender.load()) return;
        std::unique_lock<std::mutex> guard(lock);
        if (!shut) return;
        waiting.fetch_add(1);
        opened.wait(guard, [&] { return !shut; });
        waiting.fetch_sub(1);
    }
    void Shut() {
        std::lock_guard<std::mutex> guard(lock);
        shut = true;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        shut = false;
        opened.notify_all();
    }
    // Only the thread the device lets use the port writes here.
    void Add(bool isLong, const BYTE* data, size_t size) {
        const size_t at = count.load(std::memory_order_relaxed);
        if (at == arrived.size()) return;
        Arrived& a = arrived[at];
        a.isLong = isLong;
        a.size = size;
        for (size_t i = 0; i < size && i < 3; ++i) a.bytes[i] = data[i];
        count.store(at + 1, std::memory_order_release);
    }
};

PortLog* g_log = nullptr;

class GatedPort final : public MidiOutPort {
public:
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override {
        g_log->Pass();
        g_log->Add(isLong, data, size);
        return MMSYSERR_NOERROR;
    }
    MMRESULT SendLong(const BYTE* data, size_t size, MidiLongDataDone& done) override {
        return talvo::mm::SendLongAtOnce(*this, data, size, done);
    }
    MMRESULT SetVolume(DWORD) override {
        g_log->Pass();
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetVolume(DWORD* volume) override {
        *volume = 0xFFFFFFFF;
        return MMSYSERR_NOERROR;
    }
    MMRESULT CachePatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT CacheDrumPatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }
};

class GatedBackend final : public MidiBackend {
public:
    UINT OutCount() override { return 1; }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        if (id != 0) return MMSYSERR_BADDEVICEID;
        info.name = u"Gated";
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) override {
        if (id != 0) return MMSYSERR_BADDEVICEID;
        port = std::make_unique<GatedPort>();
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override { return 0; }
    MMRESULT InInfo(UINT, MidiInInfo&) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT OpenIn(UINT, MidiInSink*, std::unique_ptr<MidiInPort>&) override { return MMSYSERR_BADDEVICEID; }
    bool MapperTarget(UINT&) override { return false; }
};

std::unique_ptr<MidiBackend> Gated(std::unique_ptr<MidiBackend>) { return std::make_unique<GatedBackend>(); }

// Message i: pitch bends, every other one in running status, each with its own data bytes.
DWORD Packed(size_t i) {
    const DWORD data = DWORD(i & 0x7F) | DWORD((i >> 7) & 0x7F) << 8;
    return i % 2 ? data : 0xE0u | DWORD((i / 2) % 16) | data << 8;
}
std::string Expected(size_t i) {
    return std::to_string(0xE0 | (i / 2) % 16) + " " + std::to_string(i & 0x7F) + " " + std::to_string((i >> 7) & 0x7F);
}
std::string Describe(const Arrived& a) {
    std::string s = a.isLong ? "long" : std::to_string(a.bytes[0]);
    for (size_t i = 1; !a.isLong && i < a.size; ++i) s += " " + std::to_string(a.bytes[i]);
    return s;
}

// A call another thread makes on the port, which the gate holds up inside it.
struct Holder {
    const char* name;
    std::function<bool()> run;
};

class MidiShortSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.arrived.resize(200000);
        g_log = &log;
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        setup.wrap = Gated;
        ASSERT_EQ(TalvoMidiSetupVirtual(setup), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        FreePort();
        if (out) {
            if (header.dwFlags & MHDR_INQUEUE) midiOutReset(out);
            EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        }
        EXPECT_EQ(TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
        g_log = nullptr;
    }

    // Sends a system-exclusive buffer and waits until it came back (never on a real-time thread).
    bool SendLongAndWait() {
        header = MIDIHDR{};
        header.lpData = reinterpret_cast<LPSTR>(sysex);
        header.dwBufferLength = sizeof sysex;
        if (midiOutPrepareHeader(out, &header, sizeof header) != MMSYSERR_NOERROR) return false;
        if (midiOutLongMsg(out, &header, sizeof header) != MMSYSERR_NOERROR) return false;
        return talvotest::WaitUntil(
            [&] { return (__atomic_load_n(&header.dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE) != 0; });
    }

    // Shuts the gate and sends a long buffer on a thread of its own, which the port holds up.
    bool HoldPort() {
        log.Shut();
        holding = std::thread([&] { held = SendLongAndWait(); });
        return talvotest::WaitUntil([&] { return log.waiting.load() == 1; });
    }
    // Opens the gate; true once the held long buffer went through.
    bool FreePort() {
        log.Open();
        if (holding.joinable()) holding.join();
        return held;
    }

    // The sender's items (send(i) for item i, answering the device's result) go from a thread of
    // their own as far as they are permitted, the first warmUp uncounted. Each round the next
    // holder's call is held inside the port until the sender made `each` more (after `each` to the
    // free port, with freeFirst). The sender's counted part spins in between: a wait of any kind,
    // an allocation or a refused send fails the test. The number of items sent.
    template <class Send>
    size_t RunHeldRounds(const std::vector<Holder>& holders, size_t rounds, size_t each, bool freeFirst, size_t warmUp,
                         Send send) {
        std::atomic<size_t> permitted{warmUp}, sent{0};
        std::atomic<long> refused{0};
        std::atomic<bool> stop{false}, warm{false}, go{false};
        std::thread sender([&] {
            log.sender.store(std::this_thread::get_id());
            const auto sendPermitted = [&] {
                for (size_t i = sent.load(); i < permitted.load(); sent.store(++i))
                    if (send(i) != MMSYSERR_NOERROR) refused.fetch_add(1);
            };
            sendPermitted();
            warm.store(true);
            while (!go.load()) {
            }
            talvotest::CountAllocationsOnThisThread(true);
            while (!stop.load()) sendPermitted();
            sendPermitted();
            talvotest::CountAllocationsOnThisThread(false);
        });
        EXPECT_TRUE(talvotest::WaitUntil([&] { return warm.load(); }));

        talvotest::CountingPause pause;
        std::vector<std::string> stuck;
        const auto allSent = [&] { return talvotest::WaitUntil([&] { return sent.load() == permitted.load(); }); };
        const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
            go.store(true);
            for (size_t round = 0; round < rounds && stuck.empty(); ++round) {
                const Holder& holder = holders[round % holders.size()];
                permitted.fetch_add(freeFirst ? each : 0);
                if (!allSent()) stuck.push_back("free");
                log.Shut();
                bool ran = false;
                std::thread holderThread([&] { ran = holder.run(); });
                if (!talvotest::WaitUntil([&] { return log.waiting.load() == 1; })) stuck.push_back("entering");
                permitted.fetch_add(each);
                if (!allSent()) stuck.push_back(std::string("sends during the ") + holder.name);
                log.Open();
                holderThread.join();
                if (!ran) stuck.push_back(std::string("the ") + holder.name + " failed");
            }
            stop.store(true);
            sender.join();
            return stuck.empty();
        });
        EXPECT_TRUE(stuck.empty()) << stuck.front();
        EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
        EXPECT_EQ(refused.load(), 0);
        return sent.load();
    }

    // The short messages that arrived (what the holding calls sent left out), in order.
    std::vector<std::string> Shorts(bool withNotes) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < log.count.load(); ++i) {
            const Arrived& a = log.arrived[i];
            if (a.isLong || (!withNotes && (a.bytes[0] & 0xF0) != 0xE0)) continue;
            out.push_back(Describe(a));
        }
        return out;
    }

    PortLog log;
    HMIDIOUT out = nullptr;
    std::thread holding;
    bool held = false;
    MIDIHDR header{};
    BYTE sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
};

// Each round another thread enters the port (a long buffer, a volume call, a reset) and is held
// there until the sender made its next 300 sends; between the rounds the port is free. On a
// device whose short send waits for the holder, the 300 sends never come: the round gives up after
// the wait's limit, and the sender's counts show the wait.
TEST_F(MidiShortSendTest, SendsWhileAnotherThreadHoldsThePortTakeNoLockAndArriveInOrder) {
    const std::vector<Holder> holders = {
        {"long buffer", [&] { return SendLongAndWait(); }},
        {"volume", [&] { return midiOutSetVolume(out, 0x80008000) == MMSYSERR_NOERROR; }},
        {"reset", [&] { return midiOutReset(out) == MMSYSERR_NOERROR; }},
    };
    constexpr size_t kPerRound = 300;
    const size_t sent = RunHeldRounds(holders, 30, kPerRound, true, kPerRound, [&](size_t i) {
        return midiOutShortMsg(out, Packed(i));
    });

    const std::vector<std::string> shorts = Shorts(false);
    ASSERT_EQ(shorts.size(), sent);
    for (size_t i = 0; i < shorts.size(); ++i) ASSERT_EQ(shorts[i], Expected(i)) << "message " << i;
}

// Two sending threads and a third that takes the port over and over (volume calls, resets): each
// sender's messages all arrive, in its order, none left behind in the device once every call
// returned.
TEST_F(MidiShortSendTest, TwoSendersAndABusyThirdThreadLoseNothing) {
    constexpr DWORD kEach = 16000;
    std::atomic<int> running{2};
    std::atomic<long> full{0};
    std::vector<std::thread> senders;
    for (DWORD channel = 0; channel < 2; ++channel)
        senders.emplace_back([&, channel] {
            for (DWORD i = 0; i < kEach; ++i) {
                const DWORD message = 0xE0 | channel | (i & 0x7F) << 8 | (i >> 7 & 0x7F) << 16;
                MMRESULT r;
                while ((r = midiOutShortMsg(out, message)) == MIDIERR_NOTREADY) full.fetch_add(1);
                if (r != MMSYSERR_NOERROR) break;
            }
            running.fetch_sub(1);
        });
    std::thread busy([&] {
        for (int i = 0; i < 3000 && running.load() > 0; ++i)
            i % 2 ? midiOutReset(out) : midiOutSetVolume(out, DWORD(i));
    });
    for (auto& t : senders) t.join();
    busy.join();
    std::vector<DWORD> next(2, 0);
    bool ordered = true;
    for (size_t i = 0; i < log.count.load(); ++i) {
        const Arrived& a = log.arrived[i];
        if (a.isLong || (a.bytes[0] & 0xF0) != 0xE0) continue;
        const DWORD channel = a.bytes[0] & 0x0F;
        ASSERT_LT(channel, 2u);
        ASSERT_EQ(a.size, 3u);
        if ((DWORD(a.bytes[1]) | DWORD(a.bytes[2]) << 7) != next[channel]) ordered = false;
        ++next[channel];
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, (std::vector<DWORD>{kEach, kEach}));
    std::printf("refused for a full queue and sent again: %ld\n", full.load());
}

// Long buffers from the same real-time thread, among its short messages, while another thread is
// inside the port (a volume call, a reset): the long send neither waits nor allocates, answers at
// once, and every buffer reaches the port in its place among the short messages and comes back
// done. A long send that takes the output's lock waits for the holder: its round gives up after
// the wait's limit and the sender's counts show the wait.
TEST_F(MidiShortSendTest, LongSendsWhileAnotherThreadHoldsThePortTakeNoLockAndKeepTheirPlace) {
    const std::vector<Holder> holders = {
        {"volume", [&] { return midiOutSetVolume(out, 0x80008000) == MMSYSERR_NOERROR; }},
        {"reset", [&] { return midiOutReset(out) == MMSYSERR_NOERROR; }},
    };
    constexpr size_t kRounds = 12, kShortsPerLong = 40;
    // Short message k: a pitch bend with its status (a reset between two sends ends running status).
    const auto bend = [](size_t k) {
        return 0xE0u | DWORD(k % 16) | DWORD(k & 0x7F) << 8 | DWORD(k >> 7 & 0x7F) << 16;
    };
    const auto bendText = [](size_t k) {
        return std::to_string(0xE0 | k % 16) + " " + std::to_string(k & 0x7F) + " " + std::to_string(k >> 7 & 0x7F);
    };
    // Buffer r carries its round in its third byte.
    std::vector<std::array<BYTE, 5>> data(kRounds);
    std::vector<MIDIHDR> headers(kRounds);
    for (size_t r = 0; r < kRounds; ++r) {
        data[r] = {0xF0, 0x7D, static_cast<BYTE>(r), 0x00, 0xF7};
        headers[r].lpData = reinterpret_cast<LPSTR>(data[r].data());
        headers[r].dwBufferLength = static_cast<DWORD>(data[r].size());
        ASSERT_EQ(midiOutPrepareHeader(out, &headers[r], sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    }
    // Item i: a long buffer every kShortsPerLong + 1 items, else a short message.
    size_t shorts = 0;
    const size_t sent = RunHeldRounds(holders, kRounds, kShortsPerLong + 1, false, 1, [&](size_t i) {
        return i % (kShortsPerLong + 1) == kShortsPerLong
                   ? midiOutLongMsg(out, &headers[i / (kShortsPerLong + 1)], sizeof(MIDIHDR))
                   : midiOutShortMsg(out, bend(shorts++));
    });
    EXPECT_TRUE(talvotest::WaitUntil([&] {
        for (const MIDIHDR& h : headers)
            if (!(__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE)) return false;
        return true;
    })) << "a long buffer never came back";

    // The sender's items as the port saw them (the holders' own sends left out).
    std::vector<std::string> seen, expected;
    shorts = 0;
    for (size_t i = 0; i < sent; ++i)
        expected.push_back(i % (kShortsPerLong + 1) == kShortsPerLong
                               ? "long " + std::to_string(i / (kShortsPerLong + 1))
                               : bendText(shorts++));
    for (size_t i = 0; i < log.count.load(); ++i) {
        const Arrived& a = log.arrived[i];
        if (a.isLong && a.size >= 3 && a.bytes[0] == 0xF0 && a.bytes[1] == 0x7D)
            seen.push_back("long " + std::to_string(a.bytes[2]));
        else if (!a.isLong && (a.bytes[0] & 0xF0) == 0xE0) seen.push_back(Describe(a));
    }
    EXPECT_EQ(seen, expected);
    for (MIDIHDR& h : headers) EXPECT_EQ(midiOutUnprepareHeader(out, &h, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
}

// A long buffer seen done is its taker's: the system exclusive echo fills it again at once from the
// input's thread. The send reads nothing of it after handing it on (under ThreadSanitizer a read of
// the running status after the hand-back shows as a race with the refill).
TEST_F(MidiShortSendTest, ALongBufferSeenDoneIsNoLongerReadByItsSend) {
    constexpr int kRounds = 2000;
    std::array<BYTE, 6> data = {0xF0, 0x7D, 0x00, 0x00, 0xF7, 0xE0};
    MIDIHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = static_cast<DWORD>(data.size());
    ASSERT_EQ(midiOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    std::atomic<bool> filled{true};
    std::atomic<int> refused{0};
    std::thread filler([&] {
        for (int r = 1; r < kRounds; ++r) {
            DWORD flags = 0;
            for (;;) {
                flags = __atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE);
                if ((flags & MHDR_DONE) &&
                    __atomic_compare_exchange_n(&h.dwFlags, &flags, flags & ~static_cast<DWORD>(MHDR_DONE), false,
                                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                    break;
                std::this_thread::yield();
            }
            data[2] = static_cast<BYTE>(r & 0x7F);
            data[5] = static_cast<BYTE>(0xE0 | r % 16);
            filled.store(true, std::memory_order_release);
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        while (!filled.exchange(false, std::memory_order_acq_rel)) std::this_thread::yield();
        if (midiOutLongMsg(out, &h, sizeof h) != MMSYSERR_NOERROR) {
            refused.fetch_add(1);
            __atomic_fetch_or(&h.dwFlags, static_cast<DWORD>(MHDR_DONE), __ATOMIC_RELEASE);
        }
    }
    filler.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(talvotest::WaitUntil([&] { return (__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE) != 0; }));
    EXPECT_EQ(midiOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
}

// A note sent while another thread has the port waits in the device; a reset that comes after the
// send returned still finds it and turns it off, after it went out.
TEST_F(MidiShortSendTest, AResetTurnsOffANoteThatWaitedForThePort) {
    ASSERT_TRUE(HoldPort());
    std::atomic<MMRESULT> noteSent{MMSYSERR_ERROR};
    std::thread sender([&] {
        log.sender.store(std::this_thread::get_id());
        noteSent.store(midiOutShortMsg(out, 0x403C91));
    });
    const bool returned = talvotest::WaitUntil([&] { return noteSent.load() != MMSYSERR_ERROR; });
    std::thread resetting([&] { midiOutReset(out); });
    EXPECT_TRUE(FreePort());
    sender.join();
    resetting.join();
    ASSERT_TRUE(returned) << "the send waited for the port";
    EXPECT_EQ(noteSent.load(), MMSYSERR_NOERROR);
    std::vector<std::string> notes;
    for (const std::string& s : Shorts(true))
        if (s.rfind("145 ", 0) == 0 || s.rfind("129 ", 0) == 0) notes.push_back(s);
    EXPECT_EQ(notes, (std::vector<std::string>{"145 60 64", "129 60 0"}));
}

// A port held up long enough fills the queue: the send that finds no room answers
// MIDIERR_NOTREADY and is not sent; what was queued arrives in order, and once the port is free
// sends go through again.
TEST_F(MidiShortSendTest, AFullQueueRefusesTheSendAndKeepsWhatItHad) {
    ASSERT_TRUE(HoldPort());
    std::atomic<size_t> taken{0};
    std::atomic<MMRESULT> firstRefusal{MMSYSERR_NOERROR};
    std::atomic<bool> ended{false};
    std::thread sender([&] {
        log.sender.store(std::this_thread::get_id());
        for (size_t i = 0; i < 100000; ++i) {
            const MMRESULT r = midiOutShortMsg(out, Packed(i));
            if (r != MMSYSERR_NOERROR) {
                firstRefusal.store(r);
                break;
            }
            taken.store(i + 1);
        }
        ended.store(true);
    });
    const bool refusedWhileHeld = talvotest::WaitUntil([&] { return ended.load(); });
    EXPECT_TRUE(FreePort());
    sender.join();
    ASSERT_TRUE(refusedWhileHeld) << "the sends waited for the port";
    EXPECT_EQ(firstRefusal.load(), MIDIERR_NOTREADY);
    EXPECT_GE(taken.load(), 1000u) << "a burst of a thousand messages fits";
    const std::vector<std::string> shorts = Shorts(false);
    ASSERT_EQ(shorts.size(), taken.load());
    for (size_t i = 0; i < shorts.size(); ++i) ASSERT_EQ(shorts[i], Expected(i)) << "message " << i;
    EXPECT_EQ(midiOutShortMsg(out, 0x0102E5), MMSYSERR_NOERROR);
    EXPECT_EQ(Shorts(false).back(), "229 2 1");
}

}  // namespace
