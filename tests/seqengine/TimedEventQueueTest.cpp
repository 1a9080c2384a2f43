// The engine's timed event queue: order of performing, deferred messages and their sources,
// overflow, clearing, draining against queueing on other threads, and no allocation nor wait on
// the play thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/TimedEventQueue.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingWaits.h"

namespace {

struct QueueTarget final : ITimedEventTarget {
    std::vector<std::string> log;
    std::atomic<int> performed{0};
    bool keep = true;
    void Note(std::string s) {
        ++performed;
        if (keep) log.push_back(std::move(s));
    }
    void SendBank(LONG bank) override { Note("bank " + std::to_string(bank)); }
    void SendMciCommand(LPCWSTR text) override { Note("mci " + std::string(text, text + std::char_traits<char16_t>::length(text))); }
    void SendLongMessage(LONG port, const BYTE* bytes, DWORD length) override {
        Note("long " + std::to_string(port) + " " + std::to_string(bytes[0]) + " " + std::to_string(length));
    }
    void SendShortMessage(LONG port, DWORD message, DWORD second) override {
        Note("short " + std::to_string(port) + " " + std::to_string(message) + " " + std::to_string(second));
    }
};

struct QueueSource final : IDeferredMidiSource {
    std::atomic<int> refs{1};
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override {
        *message = 0x90 + cookie;
        *second = cookie * 2;
        return TRUE;
    }
    BOOL GetClosingMessage(DWORD, DWORD*) override { return FALSE; }
};

struct QueueCase {
    const char* what;
    // Queued in this order: (tick, bank) pairs, or a deferred message for port (tick, -port-1).
    std::vector<std::pair<LONG, LONG>> queued;
    LONG now;
    std::vector<std::string> performed;
};

}  // namespace

// Each case queues banks (a bank number) and deferred messages (a port below -1 names port
// -(n+1); -1 stands for the negative port itself) and performs what is due at now.
TEST(TimedEventQueue, DueEntriesArePerformedInTimeThenQueueOrder) {
    const std::vector<QueueCase> cases = {
        {"three of one time keep queue order", {{10, 1}, {10, 2}, {10, 3}}, 10, {"bank 1", "bank 2", "bank 3"}},
        {"an earlier time goes first", {{20, 1}, {30, 2}, {5, 3}}, 30, {"bank 3", "bank 1", "bank 2"}},
        {"only what is due", {{20, 1}, {30, 2}, {5, 3}}, 20, {"bank 3", "bank 1"}},
        {"equal times after a later one", {{30, 1}, {10, 2}, {30, 3}, {10, 4}}, 30, {"bank 2", "bank 4", "bank 1", "bank 3"}},
        {"a deferred message asks its source", {{4, -3}}, 4, {"short 2 148 8"}},
        {"a negative port sends nothing", {{4, -1}, {4, 7}}, 4, {"bank 7"}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.what);
        QueueTarget target;
        QueueSource source;
        CTimedEventQueue queue(&target, 0);
        ASSERT_TRUE(queue.IsUsable());
        for (auto [tick, value] : c.queued) {
            if (value >= 0) ASSERT_TRUE(queue.AddBank(tick, value));
            else ASSERT_TRUE(queue.QueueDeferredMidi(tick, value == -1 ? -1 : -value - 1, &source, DWORD(tick)));
        }
        queue.ProcessDueEvents(c.now);
        EXPECT_EQ(target.log, c.performed);
        queue.ClearTimedEvents();
        EXPECT_EQ(source.refs.load(), 1);  // every source released once, sent or not
    }
}

TEST(TimedEventQueue, ProjectEventsBecomeBanksOrMciCommandsAndMessagesKeepTheirBytes) {
    QueueTarget target;
    CTimedEventQueue queue(&target, 0);
    CEvent bank(EventKind::SYSX, 12), mci(EventKind::MCI, u"play wave notify"), note(EventKind::NOTE, 60, 100);
    EXPECT_TRUE(queue.QueueTimedEvent(3, &bank));
    EXPECT_TRUE(queue.AddMciCommand(2, mci));
    EXPECT_FALSE(queue.QueueTimedEvent(1, &note));
    const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(queue.AddMessage(1, 4, sysex, sizeof sysex));
    BYTE tooLong[CTimedEventQueue::kMessageBytes + 1] = {0xF0};
    EXPECT_FALSE(queue.AddMessage(1, 4, tooLong, sizeof tooLong));
    EXPECT_EQ(queue.GetOverflowCount(), 1u);
    // The command's text is the one queued, whatever becomes of the event meanwhile.
    mci.SetText(u"close wave");
    queue.FlushTimedEvents();
    EXPECT_EQ(target.log, (std::vector<std::string>{"long 4 240 6", "mci play wave notify", "bank 12"}));
    EXPECT_TRUE(queue.IsEmpty());
}

// In a loop the pump queues the window after the jump before the play position gets there: what
// it queues then waits for the jump, what is left from before the jump is due at it. A clear
// starts the count again from the play position's jumps at the next look.
TEST(TimedEventQueue, EntriesOfTheNextLoopPassWaitForTheJump) {
    QueueTarget target;
    CTimedEventQueue queue(&target, 0);
    queue.ProcessDueEvents(0, 5);  // the play position has jumped five times before
    EXPECT_TRUE(queue.AddBank(3800, 1));
    queue.BeginLoopPass();
    EXPECT_TRUE(queue.AddBank(10, 2));
    queue.ProcessDueEvents(3790, 5);
    EXPECT_TRUE(target.log.empty());
    queue.ProcessDueEvents(5, 6);
    EXPECT_EQ(target.log, (std::vector<std::string>{"bank 1"}));
    queue.ProcessDueEvents(10, 6);
    EXPECT_EQ(target.log, (std::vector<std::string>{"bank 1", "bank 2"}));
    queue.BeginLoopPass();
    EXPECT_TRUE(queue.AddBank(20, 3));
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.AddBank(100, 4));
    queue.ProcessDueEvents(100, 9);
    EXPECT_EQ(target.log, (std::vector<std::string>{"bank 1", "bank 2", "bank 4"}));
}

// Against a model of the queue (a std::multimap on loop pass and tick, which keeps equal keys in
// the order they came): every kind queued at random ticks, with loop passes, looks, flushes and
// clears of both kinds between, is performed in the model's order with its own bytes and text, and
// what the queue lets go (slots, command texts, sources) can be queued again.
TEST(TimedEventQueue, PerformsWhatAModelOfItPerformsInTheSameOrder) {
    struct FullTarget final : ITimedEventTarget {
        std::vector<std::string> log;
        void SendBank(LONG bank) override { log.push_back("bank " + std::to_string(bank)); }
        void SendMciCommand(LPCWSTR text) override {
            log.push_back("mci " + std::string(text, text + std::char_traits<char16_t>::length(text)));
        }
        void SendLongMessage(LONG port, const BYTE* bytes, DWORD length) override {
            std::string s = "long " + std::to_string(port);
            for (DWORD i = 0; i < length; ++i) s += " " + std::to_string(bytes[i]);
            log.push_back(s);
        }
        void SendShortMessage(LONG port, DWORD message, DWORD second) override {
            log.push_back("short " + std::to_string(port) + " " + std::to_string(message) + " " + std::to_string(second));
        }
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        FullTarget target;
        QueueSource source;
        CTimedEventQueue queue(&target, 0);
        std::multimap<std::pair<DWORD, LONG>, std::string> model;
        std::vector<std::string> expected;
        int modelTexts = 0;
        unsigned refusals = 0;
        DWORD queuePass = 0, jumps = 3, jumpBase = 0;
        bool baseKnown = false;
        LONG now = 0;
        auto performDue = [&](std::pair<DWORD, LONG> upTo) {
            while (!model.empty() && model.begin()->first <= upTo) {
                const std::string& what = model.begin()->second;
                if (what.compare(0, 4, "mci ") == 0) --modelTexts;
                if (what != "none") expected.push_back(what);
                model.erase(model.begin());
            }
        };
        auto dropAll = [&] {
            model.clear();
            modelTexts = 0;
        };
        for (int step = 0; step < 6000; ++step) {
            const unsigned op = rng() % 100;
            const LONG tick = static_cast<LONG>(rng() % 4000);
            const int n = step;
            const bool full = model.size() >= size_t(queue.GetCapacity());
            if (op < 25) {
                EXPECT_EQ(bool(queue.AddBank(tick, n)), !full);
                if (!full) model.emplace(std::pair(queuePass, tick), "bank " + std::to_string(n));
            } else if (op < 35) {
                const std::u16string text = u"play " + std::u16string(1, char16_t(u'a' + n % 26)) + u" " +
                                            std::u16string(size_t(n % 40), u'x');
                const bool refused = full || modelTexts == CTimedEventQueue::kMciSlots;
                EXPECT_EQ(bool(queue.AddMciCommand(tick, CEvent(EventKind::MCI, text.c_str()))), !refused);
                if (!refused) {
                    model.emplace(std::pair(queuePass, tick), "mci " + std::string(text.begin(), text.end()));
                    ++modelTexts;
                }
                refusals += refused;
                continue;
            } else if (op < 50) {
                const BYTE bytes[] = {0xF0, BYTE(n & 0x7F), BYTE(n >> 7 & 0x7F), 0xF7};
                const DWORD length = 2 + DWORD(n % 3);
                EXPECT_EQ(bool(queue.AddMessage(tick, n % 4, bytes, length)), !full);
                std::string what = "long " + std::to_string(n % 4);
                for (DWORD i = 0; i < length; ++i) what += " " + std::to_string(bytes[i]);
                if (!full) model.emplace(std::pair(queuePass, tick), what);
            } else if (op < 65) {
                const LONG port = n % 5 - 1;  // -1 sends nothing
                EXPECT_EQ(bool(queue.QueueDeferredMidi(tick, port, &source, DWORD(n % 64))), !full);
                const std::string what = port < 0 ? "none"
                                                  : "short " + std::to_string(port) + " " + std::to_string(0x90 + n % 64) +
                                                        " " + std::to_string(n % 64 * 2);
                if (!full) model.emplace(std::pair(queuePass, tick), what);
            } else if (op < 88) {
                // The play position moves on, now and then jumping back to the loop's start.
                if (rng() % 4 == 0) {
                    ++jumps;
                    now = static_cast<LONG>(rng() % 200);
                } else {
                    now += static_cast<LONG>(rng() % 400);
                }
                if (!baseKnown) {
                    jumpBase = jumps;
                    baseKnown = true;
                }
                queue.ProcessDueEvents(now, jumps);
                performDue({jumps - jumpBase, now});
            } else if (op < 95) {
                queue.BeginLoopPass();
                ++queuePass;
            } else if (op < 97) {
                queue.FlushTimedEvents();
                performDue({~0u, 0x7FFFFFFF});
            } else if (op < 99) {
                queue.ClearTimedEvents();
                dropAll();
            } else {
                queue.Clear();
                dropAll();
                queuePass = 0;
                baseKnown = false;
            }
            refusals += full && op < 65;
            ASSERT_EQ(target.log.size(), expected.size()) << "step " << step;
            ASSERT_EQ(queue.GetCount(), int(model.size()));
        }
        queue.FlushTimedEvents();
        performDue({~0u, 0x7FFFFFFF});
        EXPECT_EQ(target.log, expected);
        EXPECT_EQ(queue.GetOverflowCount(), refusals);
        EXPECT_EQ(source.refs.load(), 1);
    }
}

// A clear asked while the heap is held (here from inside a perform and from inside a closing
// message, on the thread that holds it) is done before the heap is let go: what was queued before
// it is cleared, deferred messages with their closing message, and what was queued after it
// waits in the new pass 0, also when a second clear is asked while the first is being done.
TEST(TimedEventQueue, AClearAskedWhileTheHeapIsHeldClearsWhatCameBeforeIt) {
    QueueTarget target;
    struct HookedSource final : IDeferredMidiSource {
        std::atomic<int> refs{1};
        std::function<void(DWORD)> onMessage, onClosing;
        void AddRef() override { ++refs; }
        void Release() override { --refs; }
        BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override {
            if (onMessage) onMessage(cookie);
            *message = 0x90 + cookie;
            *second = 0;
            return TRUE;
        }
        BOOL GetClosingMessage(DWORD cookie, DWORD* message) override {
            if (onClosing) onClosing(cookie);
            *message = 0x80 + cookie;
            return TRUE;
        }
    } source;
    CTimedEventQueue queue(&target, 0);
    queue.ProcessDueEvents(0, 0);
    source.onMessage = [&](DWORD) {
        queue.AddBank(5, 100);
        queue.QueueDeferredMidi(5, 0, &source, 2);
        queue.Clear();
        queue.AddBank(5, 200);
    };
    source.onClosing = [&](DWORD cookie) {
        if (cookie != 2) return;
        queue.AddBank(5, 400);
        queue.Clear();
        queue.AddBank(5, 500);
    };
    ASSERT_TRUE(queue.QueueDeferredMidi(0, 0, &source, 1));
    ASSERT_TRUE(queue.AddBank(50, 300));
    queue.ProcessDueEvents(10, 0);
    EXPECT_EQ(target.log, (std::vector<std::string>{"short 0 145 0", "short 0 130 0"}));
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(source.refs.load(), 1);
    // The passes started again: the next look takes the play position's jumps as the new pass 0.
    queue.ProcessDueEvents(4, 7);
    EXPECT_EQ(queue.GetCount(), 1);
    queue.ProcessDueEvents(5, 7);
    EXPECT_EQ(target.log, (std::vector<std::string>{"short 0 145 0", "short 0 130 0", "bank 500"}));
    EXPECT_TRUE(queue.IsEmpty());
}

// Command texts wait in slots of their own: a text too long for one, and one more command than
// there are slots, are refused and counted; a slot performed is free again.
TEST(TimedEventQueue, CommandTextsAreBoundedInLengthAndNumber) {
    QueueTarget target;
    target.keep = false;
    CTimedEventQueue queue(&target, 0);
    const std::u16string longest(CTimedEventQueue::kMciChars - 1, u'x');
    EXPECT_TRUE(queue.AddMciCommand(0, CEvent(EventKind::MCI, longest.c_str())));
    EXPECT_FALSE(queue.AddMciCommand(0, CEvent(EventKind::MCI, (longest + u"x").c_str())));
    for (int i = 1; i < CTimedEventQueue::kMciSlots; ++i) EXPECT_TRUE(queue.AddMciCommand(i, CEvent(EventKind::MCI, u"stop a")));
    EXPECT_FALSE(queue.AddMciCommand(99, CEvent(EventKind::MCI, u"stop a")));
    EXPECT_EQ(queue.GetOverflowCount(), 2u);
    queue.ProcessDueEvents(0);
    EXPECT_EQ(target.performed.load(), 1);
    EXPECT_TRUE(queue.AddMciCommand(99, CEvent(EventKind::MCI, u"stop a")));
    queue.FlushTimedEvents();
    EXPECT_EQ(target.performed.load(), CTimedEventQueue::kMciSlots + 1);
}

// A full queue refuses the next entry: its source is released at once and the refusal counted.
// The room follows the look-ahead.
TEST(TimedEventQueue, AFullQueueReleasesTheRefusedSourceAndCountsIt) {
    QueueTarget target;
    QueueSource source;
    CTimedEventQueue small(&target, 100);
    EXPECT_EQ(small.GetCapacity(), 511);
    CTimedEventQueue large(&target, 3840);
    EXPECT_EQ(large.GetCapacity(), 3840);
    for (int i = 0; i < 511; ++i) ASSERT_TRUE(small.QueueDeferredMidi(i, 0, &source, 1));
    EXPECT_EQ(source.refs.load(), 512);
    EXPECT_FALSE(small.QueueDeferredMidi(600, 0, &source, 1));
    EXPECT_FALSE(small.AddBank(600, 1));
    EXPECT_EQ(source.refs.load(), 512);
    EXPECT_EQ(small.GetOverflowCount(), 2u);
    small.ClearTimedEvents();
    EXPECT_EQ(source.refs.load(), 1);
    EXPECT_TRUE(target.log.empty());
}

// Threads that queue at once into a queue nobody drains: exactly its capacity gets in, each
// refusal is counted, and what got in is performed once.
TEST(TimedEventQueue, ThreadsRacingToFillTheQueueGetExactlyItsRoom) {
    QueueTarget target;
    target.keep = false;
    CTimedEventQueue queue(&target, 0);
    constexpr int kThreads = 4, kEach = 300;
    std::atomic<int> ready{0}, accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                if (queue.AddBank(i % 50, t * kEach + i)) ++accepted;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(accepted.load(), queue.GetCapacity());
    EXPECT_EQ(queue.GetCount(), queue.GetCapacity());
    EXPECT_EQ(queue.GetOverflowCount(), unsigned(kThreads * kEach - queue.GetCapacity()));
    queue.FlushTimedEvents();
    EXPECT_EQ(target.performed.load(), queue.GetCapacity());
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.AddBank(0, 1));
}

// Threads queue while a performer looks, in turn before all they queue and after it, until half
// of it was tried; when they are done, one look after everything performs all that got in: no
// entry handed over is left unseen by the look, however its queueing met the performer's.
TEST(TimedEventQueue, OneLookAfterTheQueueingThreadsEndPerformsEverythingDue) {
    QueueTarget target;
    target.keep = false;
    CTimedEventQueue queue(&target, 0);
    constexpr int kThreads = 3, kEach = 3000;
    std::atomic<int> accepted{0}, tried{0};
    auto producer = [&](LONG base) {
        for (LONG i = 0; i < kEach; ++i) {
            if (queue.AddBank((base + i) % 40, i)) ++accepted;
            ++tried;
        }
    };
    std::thread performer([&] {
        while (tried.load() < kThreads * kEach / 2) {
            queue.ProcessDueEvents(-1);
            queue.ProcessDueEvents(40);
        }
    });
    std::thread a(producer, 0), b(producer, 13), c(producer, 27);
    performer.join();
    a.join();
    b.join();
    c.join();
    queue.ProcessDueEvents(40);
    EXPECT_EQ(target.performed.load(), accepted.load());
    EXPECT_TRUE(queue.IsEmpty());
}

// Queueing on two threads while a third drains and a fourth clears: every source comes back to
// its one reference, and no entry is performed twice (run under ThreadSanitizer too).
TEST(TimedEventQueue, QueueingAgainstDrainingAndClearingLosesNoReference) {
    QueueTarget target;
    target.keep = false;
    QueueSource source;
    CTimedEventQueue queue(&target, 0);
    std::atomic<int> queued{0};
    std::atomic<bool> done{false};
    auto producer = [&](LONG base) {
        for (LONG i = 0; i < 5000; ++i)
            if (queue.QueueDeferredMidi(base + i % 97, 1, &source, 1)) ++queued;
    };
    std::thread a(producer, 0), b(producer, 50);
    std::thread drainer([&] {
        for (LONG now = 0; !done.load(); now = (now + 7) % 200) queue.ProcessDueEvents(now);
    });
    std::thread clearer([&] {
        while (!done.load()) queue.ClearTimedEvents();
    });
    a.join();
    b.join();
    done = true;
    drainer.join();
    clearer.join();
    queue.FlushTimedEvents();
    EXPECT_EQ(source.refs.load(), 1);
    EXPECT_LE(target.performed.load(), queued.load());
    EXPECT_EQ(queued.load() + int(queue.GetOverflowCount()), 10000);
}

// The play thread and the input thread both perform the engine's timed events: every entry is
// performed once, by whichever thread took it; a look that finds the other thread performing
// leaves it to that one.
TEST(TimedEventQueue, TwoPerformingThreadsPerformEachEntryOnce) {
    struct Counted final : IDeferredMidiSource {
        std::atomic<int> refs{1}, asked{0};
        void AddRef() override { ++refs; }
        void Release() override { --refs; }
        BOOL GetDeferredMessage(DWORD, DWORD* message, DWORD* second) override {
            ++asked;
            *message = 0x90;
            *second = 0;
            return TRUE;
        }
        BOOL GetClosingMessage(DWORD, DWORD*) override { return FALSE; }
    } source;
    // No pump: each message is asked for, then counted as unsent (there is no project to play).
    CLongMessageSender longSends(nullptr);
    CEngineTimedEvents timed(0, nullptr, longSends);
    constexpr LONG kEntries = 400;
    for (LONG i = 0; i < kEntries; ++i) ASSERT_TRUE(timed.Queue().QueueDeferredMidi(i, 0, &source, DWORD(i)));
    std::atomic<LONG> now{0};
    std::atomic<int> calls{0};
    auto performer = [&] {
        while (!timed.Queue().IsEmpty()) {
            timed.PerformDue(now.load(), 0);
            ++calls;
        }
    };
    std::thread play(performer), input(performer);
    for (LONG t = 0; t <= kEntries; t += 3) {
        now = t;
        std::this_thread::yield();
    }
    play.join();
    input.join();
    EXPECT_EQ(source.asked.load(), kEntries);
    EXPECT_EQ(source.refs.load(), 1);
    EXPECT_EQ(timed.GetUnsentCount(), unsigned(kEntries));
    EXPECT_EQ(timed.GetLookCount() + timed.GetBusyCount(), unsigned(calls.load()));
}

// On the play thread, queueing and performing allocate nothing.
TEST(TimedEventQueue, ThePlayThreadAllocatesNothing) {
    talvotest::CountingPause pause;
    QueueTarget target;
    target.keep = false;
    QueueSource source;
    CTimedEventQueue queue(&target, 0);
    const BYTE sysex[] = {0xF0, 0x43, 0x10, 0xF7};
    CEvent mci(EventKind::MCI, u"stop wave");
    long counted = -1;
    std::thread player([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        for (LONG t = 0; t < 2000; ++t) {
            queue.AddBank(t + 3, 1);
            queue.AddMessage(t + 1, 0, sysex, sizeof sysex);
            queue.QueueDeferredMidi(t + 2, 0, &source, 5);
            queue.AddMciCommand(t, mci);
            queue.ProcessDueEvents(t);
        }
        queue.FlushTimedEvents();
        talvotest::PauseCounting(true);
        counted = talvotest::CountedAllocations();
    });
    player.join();
    // The thread is gone: its id may come back as another thread's, which must not be counted.
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(target.performed.load(), 8000);
    EXPECT_EQ(source.refs.load(), 1);
}

// The performer drains while two threads queue deferred messages and a third starts loop passes
// and clears: after its first look it allocates nothing and makes no call that waits, so no
// thread that queues or clears can hold it up. Each message is performed, cleared (its closing
// message asked) or refused and counted, exactly once; what one thread queued is performed in
// the order it was queued (between two clears its ticks and passes only grow, and nothing from
// before a clear is performed after what came after it).
TEST(TimedEventQueue, QueueingAndClearingThreadsNeverHoldUpThePerformer) {
    constexpr int kProducers = 2;
    constexpr DWORD kEach = 20000;
    struct Recorder final : IDeferredMidiSource {
        std::atomic<int> refs{1};
        std::unique_ptr<std::atomic<int>[]> asked{new std::atomic<int>[kEach]()};
        std::unique_ptr<std::atomic<int>[]> closed{new std::atomic<int>[kEach]()};
        std::unique_ptr<std::atomic<int>[]> refused{new std::atomic<int>[kEach]()};
        void AddRef() override { ++refs; }
        void Release() override { --refs; }
        BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override {
            ++asked[cookie];
            *message = cookie;
            *second = 0;
            return TRUE;
        }
        BOOL GetClosingMessage(DWORD cookie, DWORD*) override {
            ++closed[cookie];
            return FALSE;
        }
    };
    // Written by the performer alone, into room made before it starts.
    struct OrderTarget final : ITimedEventTarget {
        std::vector<DWORD> sent[kProducers];
        std::atomic<int> others{0};
        void SendBank(LONG) override { ++others; }
        void SendMciCommand(LPCWSTR) override { ++others; }
        void SendLongMessage(LONG, const BYTE*, DWORD) override { ++others; }
        void SendShortMessage(LONG port, DWORD message, DWORD) override {
            if (port >= 0 && port < kProducers && sent[port].size() < sent[port].capacity()) sent[port].push_back(message);
            else ++others;
        }
    } target;
    for (auto& v : target.sent) v.reserve(kEach);
    Recorder recorders[kProducers];
    talvotest::CountingPause pause;
    CTimedEventQueue queue(&target, 0);
    std::atomic<bool> warm{false}, go{false};
    std::atomic<int> producing{kProducers + 1};  // the producers and the clearer
    std::atomic<unsigned> looks{0};
    long allocations = -1, blocking = -1, futexWaits = -1;
    std::string first;
    std::thread performer([&] {
        // The first look is the warm-up: counting starts after it.
        queue.ProcessDueEvents(0, 0);
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        talvotest::ResetCounts();
        talvotest::ResetBlockingCounts();
        talvotest::PauseCounting(false);
        warm = true;
        LONG now = 0;
        DWORD jumps = 0;
        while (producing.load() > 0) {
            queue.ProcessDueEvents(now += 16, ++jumps);
            looks.fetch_add(1);
        }
        queue.FlushTimedEvents();
        talvotest::PauseCounting(true);
        allocations = talvotest::CountedAllocations();
        blocking = talvotest::CountedBlockingCalls();
        futexWaits = talvotest::CountedFutexWaits();
        first = talvotest::FirstBlockingCall();
    });
    auto producer = [&](int port) {
        while (!go.load()) std::this_thread::yield();
        for (DWORD id = 0; id < kEach; ++id)
            if (!queue.QueueDeferredMidi(static_cast<LONG>(id), port, &recorders[port], id)) ++recorders[port].refused[id];
        --producing;
    };
    std::thread producers[kProducers] = {std::thread(producer, 0), std::thread(producer, 1)};
    // A loop pass for each look the performer made, and a clear every eighth.
    std::thread clearer([&] {
        while (!go.load()) std::this_thread::yield();
        unsigned seen = 0;
        for (unsigned n = 0; producing.load() > 1; ++n) {
            while (looks.load() == seen && producing.load() > 1) std::this_thread::yield();
            seen = looks.load();
            queue.BeginLoopPass();
            if (n % 8 == 7) queue.Clear();
        }
        --producing;
    });
    while (!warm.load()) std::this_thread::yield();
    go = true;
    for (std::thread& t : producers) t.join();
    clearer.join();
    performer.join();
    talvotest::CountAllocationsOfThread(std::thread::id());

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(blocking, 0) << first;
    EXPECT_EQ(futexWaits, 0);
    EXPECT_EQ(target.others.load(), 0);
    EXPECT_TRUE(queue.IsEmpty());
    unsigned refusedAll = 0;
    for (int p = 0; p < kProducers; ++p) {
        SCOPED_TRACE(p);
        const Recorder& r = recorders[p];
        EXPECT_EQ(r.refs.load(), 1);
        int wrong = 0;
        for (DWORD id = 0; id < kEach; ++id) {
            wrong += r.asked[id].load() + r.closed[id].load() + r.refused[id].load() != 1;
            refusedAll += unsigned(r.refused[id].load());
        }
        EXPECT_EQ(wrong, 0) << "messages not performed, cleared or refused exactly once";
        // Everything asked for went out (the recorder always gives its message), in queue order.
        const std::vector<DWORD>& sent = target.sent[p];
        size_t asked = 0;
        for (DWORD id = 0; id < kEach; ++id) asked += size_t(r.asked[id].load());
        EXPECT_EQ(sent.size(), asked);
        EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
        EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end());
    }
    EXPECT_EQ(queue.GetOverflowCount(), refusedAll);
}
