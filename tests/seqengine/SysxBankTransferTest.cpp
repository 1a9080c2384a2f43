// Banks sent in paced packets to their port, and recorded from what the input observers see.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SysxBank.h"
#include "seqengine/SysxBankSends.h"
#include "seqengine/SysxInput.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

using Bytes = std::vector<BYTE>;

// Each call moves the clock a millisecond on, so that the pauses between packets pass.
class StepProgress : public ISysxSendProgress {
public:
    BOOL OnSendProgress(DWORD sent) override {
        calls.push_back(sent);
        TalvoClockAdvance(1);
        return stopAt < 0 || static_cast<LONG>(calls.size()) < stopAt;
    }
    std::vector<DWORD> calls;
    LONG stopAt = -1;
};

class SysxBankTransferTest : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        OpenBothOutputs();
        // The project's engine is the one the fixture binds: its opened outputs and link.
        services.openOutputs = CSeqPortList(nullptr).GetOpenOutputs();
        services.projectLink = &link;
        services.inputMonitor = &inputMonitor;
        project.emplace(nullptr, services);
        bank = new CSysxBank(&*project, 1);
    }
    void TearDown() override {
        delete bank;
        project.reset();
        for (CMidiOutDev* d : link.synths) delete d;
        link.synths.clear();
        SeqDeviceTest::TearDown();
    }
    // Three messages of 1000 bytes.
    void FillThree() {
        for (int m = 0; m < 3; ++m) {
            Bytes message(1000, static_cast<BYTE>(0x10 + m));
            message.front() = 0xF0;
            message.back() = 0xF7;
            ASSERT_TRUE(bank->AppendData(message.data(), 1000));
        }
    }
    void Settings(LPCWSTR size, LPCWSTR delay, LPCWSTR afterF7) {
        WriteKey(u"Options", u"SysxSendPacketSize", size);
        WriteKey(u"Options", u"SysxSendDelayMsecs", delay);
        WriteKey(u"Options", u"SysxDelayAfterF7", afterF7);
        ReloadSysxSendSettings();
    }

    ProjectServices services;
    std::optional<CSeq> project;
    CSysxBank* bank = nullptr;
};

TEST_F(SysxBankTransferTest, PacketsAndPauses) {
    struct Case {
        LPCWSTR size, delay, afterF7;
        std::vector<size_t> packets;
        DWORD leastGap;  // ms between packets
    };
    const Case cases[] = {
        {u"1024", u"60", u"1", {1000, 1000, 1000}, 60},
        {u"1024", u"60", u"0", {1024, 1024, 952}, 0},
        {u"400", u"10", u"1", {400, 400, 200, 400, 400, 200, 400, 400, 200}, 10},  // cut at the size
        {u"0", u"999999", u"1", {1000, 1000, 1000}, 5000},  // damaged values: 1024 and five seconds
    };
    FillThree();
    for (const Case& c : cases) {
        Settings(c.size, c.delay, c.afterF7);
        TalvoMidiOutClearCapture(1);
        bank->SetPort(1);
        StepProgress progress;
        ASSERT_EQ(bank->Send(&progress), SYSX_SEND_OK);
        std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
        std::vector<size_t> sizes;
        Bytes joined;
        for (const TalvoMidiSent& s : sent) {
            sizes.push_back(s.bytes.size());
            joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
        }
        EXPECT_EQ(sizes, c.packets) << c.packets.size();
        EXPECT_EQ(joined, Bytes(bank->GetData(), bank->GetData() + bank->GetLength()));
        for (size_t i = 1; i < sent.size(); ++i) {
            EXPECT_GE(sent[i].time - sent[i - 1].time, c.leastGap) << i;
            if (c.leastGap == 0) {
                EXPECT_LE(sent[i].time - sent[i - 1].time, 1u);  // one progress call
            }
        }
        EXPECT_EQ(progress.calls.back(), bank->GetLength());
        TalvoClockAdvance(10000);  // the next case starts without a pause owed
    }
}

TEST_F(SysxBankTransferTest, StoppedRefusedAndPortsWithoutADevice) {
    FillThree();
    Settings(u"1024", u"60", u"1");
    bank->SetPort(0);
    StepProgress stop;
    stop.stopAt = 3;  // during the pause after the first packet
    TalvoMidiOutClearCapture(0);
    EXPECT_EQ(bank->Send(&stop), SYSX_SEND_STOPPED);
    EXPECT_EQ(TalvoMidiOutCaptured(0).size(), 1u);

    // An output that went away refuses the packet.
    TalvoMidiOutFaults gone;
    gone.longMsg = MMSYSERR_NODRIVER;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, gone));
    StepProgress progress;
    EXPECT_EQ(bank->Send(&progress), SYSX_SEND_REFUSED);

    // A synth-rack port has no way to hand a synth system exclusive: it refuses the packets
    // rather than answer them sent; other ports have no device.
    link.synths = {new CMidiOutSoftware(u"Soft", nullptr, GUID{}, nullptr)};
    bank->SetPort(2);
    EXPECT_EQ(bank->Send(&progress), SYSX_SEND_REFUSED);
    for (LONG port : {3, 99, -1}) {
        bank->SetPort(port);
        EXPECT_EQ(bank->Send(&progress), SYSX_SEND_NO_PORT) << port;
    }
}

// A bank goes out over the engine its project was made with, whatever the process has open: a
// project whose record holds only the second output sends its port 0 there, one without an engine
// in its record has no port; a recording's request goes to its project's outputs alone.
TEST_F(SysxBankTransferTest, ABankSendsOverTheEngineOfItsProject) {
    FillThree();
    Settings(u"1024", u"0", u"0");
    COpenMidiOutputs second;
    second.Append(GetMidiOutDev(1));
    ProjectServices withSecond;
    withSecond.openOutputs = &second;
    withSecond.projectLink = &link;
    CSeq onSecond(nullptr, withSecond), withoutEngine(nullptr);
    struct Case {
        const char* what;
        CSeq* project;
        LONG sent;
        size_t packets0, packets1;
        LONG received;
        size_t requests0, requests1;
    } const cases[] = {
        {"the second output alone", &onSecond, SYSX_SEND_OK, 0, 3, SYSX_RECEIVE_NOTHING, 0, 1},
        {"no engine", &withoutEngine, SYSX_SEND_NO_PORT, 0, 0, SYSX_RECEIVE_NOTHING, 0, 0},
        {"both outputs", &*project, SYSX_SEND_OK, 3, 0, SYSX_RECEIVE_NOTHING, 1, 1},
    };
    for (const Case& c : cases) {
        CSysxBank other(c.project, 2);
        ASSERT_TRUE(other.CopyContentsFrom(*bank));
        other.SetPort(0);
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        StepProgress progress;
        EXPECT_EQ(other.Send(&progress), c.sent) << c.what;
        EXPECT_EQ(TalvoMidiOutCaptured(0).size(), c.packets0) << c.what;
        EXPECT_EQ(TalvoMidiOutCaptured(1).size(), c.packets1) << c.what;

        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        const Bytes request = {0xF0, 0x43, 0x20, 0x7E, 0xF7};
        struct Nothing : ISysxReceiveProgress {
            BOOL OnReceiveProgress(LONG*, DWORD, ULONGLONG) override { return FALSE; }
        } nothing;
        EXPECT_EQ(other.Receive(&nothing, request.data(), 5), c.received) << c.what;
        EXPECT_EQ(TalvoMidiOutCaptured(0).size(), c.requests0) << c.what;
        EXPECT_EQ(TalvoMidiOutCaptured(1).size(), c.requests1) << c.what;
    }
}

// The progress callback stands in for the input thread: at each call it shows the observers the
// next message, then says how the recording goes on.
class FeedProgress : public ISysxReceiveProgress {
public:
    BOOL OnReceiveProgress(LONG* status, DWORD received, ULONGLONG memory) override {
        seen.push_back(received);
        if (eachCall) eachCall();
        EXPECT_GT(memory, 0u);
        if (next < input.size()) {
            if (monitor)
                monitor->DispatchLongMsg(input[next].data(), static_cast<DWORD>(input[next].size()), &device);
            else
                DispatchMidiLongMsg(input[next].data(), static_cast<DWORD>(input[next].size()), &device);
            ++next;
            return TRUE;
        }
        *status = setStatus;
        return FALSE;
    }
    CMidiInDev device{0, nullptr};
    CMidiInputMonitor* monitor = nullptr;  // whose observers are shown the input (null: the bound engine's)
    std::vector<Bytes> input;
    size_t next = 0;
    LONG setStatus = 0;
    std::vector<DWORD> seen;
    std::function<void()> eachCall;
};

// The play thread sends what the bank held before the receive until the receive is done.
TEST_F(SysxBankTransferTest, ReceiveAppendsOnlyAWholeRecording) {
    const Bytes before = {0xF0, 0x01, 0xF7};
    ASSERT_TRUE(project->AddSysxBank(1, bank));
    auto played = [&] {
        return project->ReadPlayedSysxBank(1, [](const CSeq::PlayedSysxBank* b) { return b ? b->bytes : Bytes(); });
    };
    struct Case {
        std::vector<Bytes> input;
        LONG setStatus;
        LONG result;
        Bytes after;
    };
    const Case cases[] = {
        {{{0xF0, 0x43, 0x10}, {0x20, 0xF7}}, 0, SYSX_RECEIVE_OK, {0xF0, 0x01, 0xF7, 0xF0, 0x43, 0x10, 0x20, 0xF7}},
        {{}, 0, SYSX_RECEIVE_NOTHING, before},
        {{{0xF0, 0x01}}, 0, SYSX_RECEIVE_NOT_MESSAGE, before},  // no end
        {{{0xF0, 0x43, 0xF7}}, 7, 7, before},                     // the user's status wins
    };
    for (const Case& c : cases) {
        bank->ClearData();
        ASSERT_TRUE(bank->AppendData(before.data(), 3));
        FeedProgress progress;
        progress.input = c.input;
        progress.setStatus = c.setStatus;
        progress.eachCall = [&] { EXPECT_EQ(played(), before) << "played while receiving"; };
        const Bytes request = {0xF0, 0x43, 0x20, 0x7E, 0xF7};
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        EXPECT_EQ(bank->Receive(&progress, request.data(), 5), c.result);
        EXPECT_EQ(Bytes(bank->GetData(), bank->GetData() + bank->GetLength()), c.after);
        EXPECT_EQ(played(), c.after);
        // The request went to both open outputs.
        for (UINT id : {0u, 1u}) {
            ASSERT_EQ(TalvoMidiOutCaptured(id).size(), 1u);
            EXPECT_EQ(TalvoMidiOutCaptured(id)[0].bytes, request);
        }
    }
    // Nothing stays registered: later input does not reach the bank.
    const Bytes late = {0xF0, 0x02, 0xF7};
    CMidiInDev device(0, nullptr);
    DispatchMidiLongMsg(late.data(), 3, &device);
    EXPECT_EQ(bank->GetLength(), 3u);

    // Recording into an empty bank that receives F0 01 only leaves it empty.
    bank->ClearData();
    FeedProgress broken;
    broken.input = {{0xF0, 0x01}};
    EXPECT_EQ(bank->Receive(&broken, nullptr, 0), SYSX_RECEIVE_NOT_MESSAGE);
    EXPECT_EQ(bank->GetLength(), 0u);
    EXPECT_EQ(bank->GetData(), nullptr);
    EXPECT_EQ(played(), Bytes());
}

// A dump of many messages dispatched by an input thread while the editing side receives: after
// its first message that thread allocates, blocks, spins and writes nothing, and the bank holds
// every message whole and in order, short ones, ones at a slot's bound and past it, and one of
// many slots.
TEST_F(SysxBankTransferTest, ADumpFromAnInputThreadArrivesWholeAndThatThreadAllocatesNothing) {
    const int lengths[] = {3, 255, 256, 257, 5000, 6};
    constexpr int kRounds = 40;
    std::vector<Bytes> messages;
    Bytes expected;
    for (int i = 0; i < kRounds; ++i) {
        Bytes m(static_cast<size_t>(lengths[i % std::size(lengths)]));
        for (size_t b = 0; b < m.size(); ++b) m[b] = static_cast<BYTE>((i * 11 + b * 3) & 0x7F);
        m.front() = 0xF0;
        m.back() = 0xF7;
        expected.insert(expected.end(), m.begin(), m.end());
        messages.push_back(std::move(m));
    }
    std::atomic<bool> listening{false}, done{false};
    talvotest::RealTimeCounts counts;
    CMidiInDev device(0, nullptr);
    std::thread input([&] {
        while (!listening.load()) std::this_thread::yield();
        inputMonitor.DispatchLongMsg(messages[0].data(), static_cast<DWORD>(messages[0].size()), &device);  // warm-up
        counts = talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            for (size_t i = 1; i < messages.size(); ++i)
                inputMonitor.DispatchLongMsg(messages[i].data(), static_cast<DWORD>(messages[i].size()), &device);
            talvotest::CountAllocationsOnThisThread(false);
            return true;
        });
        done = true;
    });
    struct Until : ISysxReceiveProgress {
        std::atomic<bool>* listening;
        std::atomic<bool>* done;
        DWORD total = 0;
        int afterDone = 0;
        BOOL OnReceiveProgress(LONG*, DWORD received, ULONGLONG) override {
            listening->store(true);
            // The read after the input ended holds all there is: a lost message ends it too.
            return done->load() && (received == total || ++afterDone > 2) ? FALSE : TRUE;
        }
    } until;
    until.listening = &listening;
    until.done = &done;
    until.total = static_cast<DWORD>(expected.size());
    EXPECT_EQ(bank->Receive(&until, nullptr, 0), SYSX_RECEIVE_OK);
    input.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    ASSERT_EQ(bank->GetLength(), expected.size());
    EXPECT_TRUE(Bytes(bank->GetData(), bank->GetData() + bank->GetLength()) == expected);
}

// A message that finds no room in the receive's slots is lost, and with it the recording: the
// bank keeps what it held.
TEST_F(SysxBankTransferTest, AMessageTooLongForTheReceivesRoomLeavesTheBankAsItWas) {
    const Bytes before = {0xF0, 0x01, 0xF7};
    ASSERT_TRUE(bank->AppendData(before.data(), 3));
    Bytes huge(kMaxSysxInputMessage + 1, 0x10);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    FeedProgress progress;
    progress.monitor = &inputMonitor;
    progress.input = {{0xF0, 0x43, 0xF7}, huge};
    EXPECT_EQ(bank->Receive(&progress, nullptr, 0), SYSX_RECEIVE_NO_MEMORY);
    EXPECT_TRUE(Bytes(bank->GetData(), bank->GetData() + bank->GetLength()) == before);
}

// A bank receives among the input observers of the engine its project was made with: what the
// engine started here receives does not reach the bank of a project on a second engine, what
// that engine receives does, and a project with no engine receives nothing.
TEST_F(SysxBankTransferTest, ReceiveListensOnTheEngineOfItsProject) {
    CMidiInputMonitor secondMonitor;
    ProjectServices withSecond = services;
    withSecond.inputMonitor = &secondMonitor;
    CSeq onSecond(nullptr, withSecond), withoutEngine(nullptr);
    const Bytes dump = {0xF0, 0x43, 0x10, 0xF7};
    struct Case {
        const char* what;
        CSeq* project;
        CMidiInputMonitor* arrivesOn;
        LONG result;
        size_t length;
    } const cases[] = {
        {"the engine started here", &onSecond, nullptr, SYSX_RECEIVE_NOTHING, 0},
        {"its own engine", &onSecond, &secondMonitor, SYSX_RECEIVE_OK, 4},
        {"no engine", &withoutEngine, nullptr, SYSX_RECEIVE_NOTHING, 0},
    };
    for (const Case& c : cases) {
        CSysxBank received(c.project, 2);
        FeedProgress progress;
        progress.input = {dump};
        progress.monitor = c.arrivesOn;
        EXPECT_EQ(received.Receive(&progress, nullptr, 0), c.result) << c.what;
        EXPECT_EQ(received.GetLength(), c.length) << c.what;
    }
}

}  // namespace

// What the program's engine gives for a bank send: the link sends a bank event's bank by its
// number and the project services send the banks marked for auto-send, each through the bank's
// own send on its port of the project's engine.
TEST_F(SysxBankTransferTest, TheBankLinkAndTheBankServicesSendTheProjectsBanks) {
    Settings(u"1024", u"0", u"1");
    const Bytes first = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const Bytes second = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    CSysxBankSeqServices banks(AbsentProjectServices().seqProject);
    ProjectServices record = services;
    record.seqProject = &banks;
    CSeq owner(nullptr, record);
    CSysxBank five(&owner, 5), six(&owner, 6);
    ASSERT_TRUE(owner.AddSysxBank(5, &five));
    ASSERT_TRUE(owner.AddSysxBank(6, &six));
    ASSERT_TRUE(five.AppendData(first.data(), static_cast<DWORD>(first.size())));
    ASSERT_TRUE(six.AppendData(second.data(), static_cast<DWORD>(second.size())));
    five.SetPort(1);
    six.SetPort(0);

    CSysxBankProjectLink bankLink(nullptr);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    EXPECT_TRUE(bankLink.SendSysxBank(&owner, 5));
    EXPECT_EQ(TalvoMidiOutCaptured(1).size(), 1u);
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
    struct Case {
        const char* what;
        CSeq* project;
        int number;
    } refused[] = {{"no bank of that number", &owner, 7},
                   {"a number outside the table's keys", &owner, 65536 + 5},
                   {"no project", nullptr, 5}};
    for (const Case& c : refused) EXPECT_FALSE(bankLink.SendSysxBank(c.project, c.number)) << c.what;
    five.SetPort(9);
    EXPECT_FALSE(bankLink.SendSysxBank(&owner, 5)) << "a port with no device";
    EXPECT_EQ(TalvoMidiOutCaptured(1).size(), 1u);
    five.SetPort(1);

    // Only the bank marked for auto-send goes out with the project's auto-send banks.
    TalvoMidiOutClearCapture(1);
    six.SetAutoSend(TRUE);
    owner.SendAutoSysxBanks();
    ASSERT_EQ(TalvoMidiOutCaptured(0).size(), 1u);
    EXPECT_EQ(TalvoMidiOutCaptured(0)[0].bytes, second);
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    EXPECT_EQ(banks.SendSysxBank(&five), SYSX_SEND_OK);
    ASSERT_EQ(TalvoMidiOutCaptured(1).size(), 1u);
    EXPECT_EQ(TalvoMidiOutCaptured(1)[0].bytes, first);
    EXPECT_EQ(banks.SendSysxBank(nullptr), SYSX_SEND_NO_PORT);
}

namespace {

Bytes WholeMessage(BYTE fill, size_t size) {
    Bytes m(size, fill);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

}  // namespace

// Each immediate bank send runs on one thread while another replaces the bank's data and records
// into it, over and over, also while a recording holds only part of a message: every message that
// arrives is one the bank held whole before or after an edit, and every send answers as with the
// bank left alone.
TEST_F(SysxBankTransferTest, AnImmediateSendWhileTheBankChangesSendsOnlyWholeMessages) {
    Settings(u"1024", u"0", u"1");
    const Bytes first = WholeMessage(0x11, 600), second = WholeMessage(0x22, 900), third = WholeMessage(0x33, 300);
    const Bytes secondHead(second.begin(), second.begin() + 450), secondTail(second.begin() + 450, second.end());
    CSysxBankSeqServices banks(AbsentProjectServices().seqProject);
    ProjectServices record = services;
    record.seqProject = &banks;
    CSeq owner(nullptr, record);
    CSysxBank five(&owner, 5);
    ASSERT_TRUE(owner.AddSysxBank(5, &five));
    five.SetPort(1);
    five.SetAutoSend(TRUE);
    ASSERT_TRUE(five.AppendData(first.data(), static_cast<DWORD>(first.size())));
    CSysxBankProjectLink bankLink(nullptr);

    struct Case {
        const char* what;
        std::function<bool()> send;  // false: the send did not answer as a good one
    } const cases[] = {
        {"a bank event's send by number", [&] { return bankLink.SendSysxBank(&owner, 5) == TRUE; }},
        {"the project's auto-send banks",
         [&] {
             owner.SendAutoSysxBanks();
             return true;
         }},
        {"the services' send of the bank", [&] { return banks.SendSysxBank(&five) == SYSX_SEND_OK; }},
    };
    constexpr int kRounds = 40;
    for (const Case& c : cases) {
        TalvoMidiOutClearCapture(1);
        std::atomic<long> sends{0};
        std::atomic<bool> stop{false};
        long refusedSends = 0, wholeMessages = 0;
        std::optional<Bytes> broken;
        std::thread sender([&] {
            while (!stop.load()) {
                if (!c.send()) ++refusedSends;
                // Read as it goes, so that the capture stays small however fast the sends come.
                for (const TalvoMidiSent& s : TalvoMidiOutCaptured(1)) {
                    if (s.bytes == first || s.bytes == second || s.bytes == third)
                        ++wholeMessages;
                    else if (!broken)
                        broken = s.bytes;
                }
                TalvoMidiOutClearCapture(1);
                sends.fetch_add(1);
            }
        });
        // Until a send has begun and ended since the caller looked.
        auto sendsPass = [&] {
            const long seen = sends.load();
            while (sends.load() < seen + 2) std::this_thread::yield();
        };
        for (int round = 0; round < kRounds; ++round) {
            five.ClearData();
            sendsPass();
            // No assertion ends the test here: the sender thread must be stopped and joined first.
            EXPECT_TRUE(five.AppendData(first.data(), static_cast<DWORD>(first.size())));
            sendsPass();
            FeedProgress progress;
            progress.monitor = &inputMonitor;
            progress.input = {secondHead, secondTail, third};
            progress.eachCall = sendsPass;
            EXPECT_EQ(five.Receive(&progress, nullptr, 0), SYSX_RECEIVE_OK) << c.what;
            sendsPass();
        }
        stop.store(true);
        sender.join();
        EXPECT_EQ(refusedSends, 0) << c.what;
        EXPECT_GT(wholeMessages, 0) << c.what;
        EXPECT_FALSE(broken) << c.what << ": a message of " << broken->size() << " bytes from " << int(broken->front())
                             << " to " << int(broken->back());
    }
}

// An empty bank still answers for its port; a bank in no project's table sends what it holds.
TEST_F(SysxBankTransferTest, EmptyAndUnenteredBanksAnswerAsTheirPortAndDataSay) {
    Settings(u"1024", u"0", u"1");
    const Bytes message = WholeMessage(0x44, 20);
    CSysxBankSeqServices banks(AbsentProjectServices().seqProject);
    ProjectServices record = services;
    record.seqProject = &banks;
    CSeq owner(nullptr, record);
    CSysxBankProjectLink bankLink(nullptr);
    CSysxBank* created = CSysxBank::Create(&owner, 7);
    ASSERT_NE(created, nullptr);
    CSysxBank outside(&owner, 8);
    ASSERT_TRUE(outside.AppendData(message.data(), static_cast<DWORD>(message.size())));
    struct Case {
        const char* what;
        CSysxBank* bank;
        LONG port;
        BOOL linkSent;  // by the bank's number
        LONG servicesSent;
        size_t arrived;  // on output 1, over both sends
    } const cases[] = {
        {"a new empty bank on a port with a device", created, 1, TRUE, SYSX_SEND_OK, 0},
        {"a new empty bank on a port without one", created, 9, FALSE, SYSX_SEND_NO_PORT, 0},
        {"a bank in no table", &outside, 1, FALSE, SYSX_SEND_OK, 1},
        {"a bank in no table on a port without a device", &outside, 9, FALSE, SYSX_SEND_NO_PORT, 0},
    };
    for (const Case& c : cases) {
        c.bank->SetPort(c.port);
        TalvoMidiOutClearCapture(1);
        EXPECT_EQ(bankLink.SendSysxBank(&owner, c.bank->GetNumber()), c.linkSent) << c.what;
        EXPECT_EQ(banks.SendSysxBank(c.bank), c.servicesSent) << c.what;
        const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
        ASSERT_EQ(sent.size(), c.arrived) << c.what;
        for (const TalvoMidiSent& s : sent) EXPECT_EQ(s.bytes, message) << c.what;
    }
    ASSERT_TRUE(owner.RemoveSysxBank(7));
    delete created;
}

// Two threads send banks to their own outputs while a third reloads the settings over and over,
// between two packet sizes: each send arrives whole and in order, cut by one reading of the
// settings from its first packet to its last, and no packet of either follows the last one of
// the other before the pause. Then a send on one thread waits out the pause after the last
// packet another thread sent before it.
TEST_F(SysxBankTransferTest, SendsOnSeveralThreadsShareOneReadingEachAndOnePause) {
    constexpr DWORD kPause = 5;
    Settings(u"1024", u"5", u"1");
    const std::vector<size_t> whole = {1000, 1000, 1000}, cut = {400, 400, 200, 400, 400, 200, 400, 400, 200};
    FillThree();
    bank->SetPort(0);
    CSysxBank other(&*project, 2);
    for (BYTE fill : {0x21, 0x22, 0x23}) {
        const Bytes m = WholeMessage(fill, 1000);
        ASSERT_TRUE(other.AppendData(m.data(), static_cast<DWORD>(m.size())));
    }
    other.SetPort(1);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);

    struct Sender {
        Sender(CSysxBank* b, UINT o) : bank(b), output(o) {}
        CSysxBank* bank;
        UINT output;
        bool sawWhole = false, sawCut = false;
        long sends = 0, failed = 0, broken = 0, mixed = 0;
        std::vector<DWORD> times;
    } senders[] = {{bank, 0}, {&other, 1}};
    constexpr long kMostSends = 10000;  // a reload that never took would end here, not hang
    std::atomic<int> running{2};
    auto send = [&](Sender& s) {
        const Bytes expected(s.bank->GetData(), s.bank->GetData() + s.bank->GetLength());
        while (s.sends < kMostSends && (s.sends < 10 || !s.sawWhole || !s.sawCut)) {
            StepProgress progress;
            if (s.bank->Send(&progress) != SYSX_SEND_OK) ++s.failed;
            const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(s.output);
            TalvoMidiOutClearCapture(s.output);
            std::vector<size_t> sizes;
            Bytes joined;
            for (const TalvoMidiSent& p : sent) {
                sizes.push_back(p.bytes.size());
                joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
                s.times.push_back(p.time);
            }
            if (joined != expected) ++s.broken;
            if (sizes == whole) s.sawWhole = true;
            else if (sizes == cut) s.sawCut = true;
            else ++s.mixed;
            ++s.sends;
        }
        running.fetch_sub(1);
    };
    std::thread reloader([&] {
        for (bool small = false; running.load() > 0; small = !small) {
            WriteKey(u"Options", u"SysxSendPacketSize", small ? u"400" : u"1024");
            ReloadSysxSendSettings();
        }
    });
    std::thread first(send, std::ref(senders[0])), second(send, std::ref(senders[1]));
    first.join();
    second.join();
    reloader.join();

    std::vector<DWORD> all;
    for (const Sender& s : senders) {
        EXPECT_EQ(s.failed, 0) << s.output;
        EXPECT_EQ(s.broken, 0) << s.output;
        EXPECT_EQ(s.mixed, 0) << s.output << ": a send cut by more than one reading";
        EXPECT_TRUE(s.sawWhole && s.sawCut) << s.output << " after " << s.sends << " sends";
        all.insert(all.end(), s.times.begin(), s.times.end());
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_GE(all[i] - all[i - 1], kPause) << "packet " << i << " at " << all[i];

    // One after the other: the second thread's first packet waits for the pause after the first's
    // last, though its own thread never sent before.
    Settings(u"1024", u"50", u"1");
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    std::thread([&] {
        StepProgress progress;
        EXPECT_EQ(bank->Send(&progress), SYSX_SEND_OK);
    }).join();
    std::thread([&] {
        StepProgress progress;
        EXPECT_EQ(other.Send(&progress), SYSX_SEND_OK);
    }).join();
    const std::vector<TalvoMidiSent> before = TalvoMidiOutCaptured(0), after = TalvoMidiOutCaptured(1);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_GE(after.front().time - before.back().time, 50u);
}

namespace {

Bytes PlayedBytes(CSeq& project, SHORT number) {
    const auto played = project.GetPlayedSysxBank(number);
    return played ? played->bytes : Bytes{};
}

}  // namespace

// During a hold the played table stays as it was, each bank's edits kept aside; an inner hold's
// end changes nothing, and the last hold's end plays every bank's newest contents, those of a
// bank left alone as they were.
TEST_F(SysxBankTransferTest, AHoldPlaysEveryBanksNewestContentsFromItsEnd) {
    const Bytes first = WholeMessage(0x11, 8), second = WholeMessage(0x22, 9), third = WholeMessage(0x33, 10);
    CSeq owner(nullptr, services);
    CSysxBank* five = CSysxBank::Create(&owner, 5);
    CSysxBank* six = CSysxBank::Create(&owner, 6);
    ASSERT_TRUE(five && six);
    ASSERT_TRUE(five->AppendData(first.data(), static_cast<DWORD>(first.size())));
    ASSERT_TRUE(six->AppendData(second.data(), static_cast<DWORD>(second.size())));
    CSysxBank* seven = nullptr;
    {
        CSeq::SysxPublishHold outer(&owner);
        {
            CSeq::SysxPublishHold inner(&owner);
            five->ClearData();
            ASSERT_TRUE(five->AppendData(third.data(), static_cast<DWORD>(third.size())));
            five->SetPort(3);
            seven = CSysxBank::Create(&owner, 7);
            ASSERT_NE(seven, nullptr);
            ASSERT_TRUE(seven->AppendData(first.data(), static_cast<DWORD>(first.size())));
            seven->SetPort(1);
            EXPECT_EQ(PlayedBytes(owner, 5), first);
            EXPECT_EQ(owner.GetPlayedSysxBank(7), nullptr);
        }
        EXPECT_EQ(PlayedBytes(owner, 5), first) << "after the inner hold";
        EXPECT_EQ(owner.GetPlayedSysxBank(5)->port, 0);
        EXPECT_EQ(owner.GetPlayedSysxBank(7), nullptr) << "after the inner hold";
    }
    EXPECT_EQ(PlayedBytes(owner, 5), third);
    EXPECT_EQ(owner.GetPlayedSysxBank(5, five)->port, 3);
    EXPECT_EQ(PlayedBytes(owner, 6), second);
    EXPECT_EQ(PlayedBytes(owner, 7), first);
    EXPECT_EQ(owner.GetPlayedSysxBank(7, seven)->port, 1);
    // Outside a hold each edit plays at once again.
    six->SetPort(2);
    EXPECT_EQ(owner.GetPlayedSysxBank(6)->port, 2);
    for (SHORT n : {5, 6, 7}) {
        CSysxBank* bank = owner.FindSysxBank(n);
        ASSERT_TRUE(owner.RemoveSysxBank(n));
        delete bank;
    }
}

// A bank that leaves the table during a hold stops playing at once, and what it published
// during the hold never comes back at the hold's end: not for a bank made later at the same
// address and entered under another number without publishing anything; no more does what a
// bank published before it was ever entered.
TEST_F(SysxBankTransferTest, WhatALeftOrUnenteredBankPublishedInAHoldNeverPlaysAfterIt) {
    const Bytes before = WholeMessage(0x11, 8), during = WholeMessage(0x22, 9);
    struct Case {
        const char* what;
        bool entered;  // entered (and published) before the hold, then edited and removed in it
    } const cases[] = {{"a bank removed during the hold", true}, {"a bank never entered", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSeq owner(nullptr, services);
        alignas(CSysxBank) unsigned char storage[sizeof(CSysxBank)];
        CSysxBank* gone = new (storage) CSysxBank(&owner, 5);
        if (c.entered) {
            ASSERT_TRUE(owner.AddSysxBank(5, gone));
            ASSERT_TRUE(gone->AppendData(before.data(), static_cast<DWORD>(before.size())));
            ASSERT_EQ(PlayedBytes(owner, 5), before);
        }
        CSysxBank* later = nullptr;
        {
            CSeq::SysxPublishHold hold(&owner);
            ASSERT_TRUE(gone->AppendData(during.data(), static_cast<DWORD>(during.size())));
            gone->SetPort(4);
            if (c.entered) {
                ASSERT_TRUE(owner.RemoveSysxBank(5));
                EXPECT_EQ(owner.GetPlayedSysxBank(5), nullptr) << "once removed";
            }
            gone->~CSysxBank();
            later = new (storage) CSysxBank(&owner, 9);
            ASSERT_EQ(static_cast<void*>(later), static_cast<void*>(gone));
            ASSERT_TRUE(owner.AddSysxBank(9, later));
        }
        EXPECT_EQ(owner.GetPlayedSysxBank(5), nullptr);
        EXPECT_EQ(owner.GetPlayedSysxBank(9), nullptr);
        // Its own publish plays, as for any bank.
        later->SetPort(2);
        ASSERT_NE(owner.GetPlayedSysxBank(9, later), nullptr);
        EXPECT_TRUE(owner.GetPlayedSysxBank(9)->bytes.empty());
        ASSERT_TRUE(owner.RemoveSysxBank(9));
        later->~CSysxBank();
    }
}
