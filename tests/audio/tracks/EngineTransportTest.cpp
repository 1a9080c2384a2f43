// The transport glue: start, stop, seek, scrub and record passes reach a recording stand-in of
// the engine's device face and a recording video player, in the order and with the values the
// transport gives them; a closed engine answers as closed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/Engine.h"
#include "audio/streams/tracks/EngineTransport.h"
#include "platform/dshow/TimeFormats.h"

namespace {

// Every call as "name(arguments)".
struct CallLog {
    // The fakes for the device, the scrub face and the video player append to one shared list, so
    // comparing it checks the order of calls between them as well as within each.
    std::vector<std::string> calls;
    void Add(const std::string& c) { calls.push_back(c); }
};

// The engine's device face: records the calls the transport makes; answers can be set.
class RecordingWaveDev final : public IWaveDev {
public:
    // Holds a reference to the log, so the log has to outlive the fake; the fixture ensures this
    // by declaring the log first.
    explicit RecordingWaveDev(CallLog& log) : m_log(log) {}
    // Each answer belongs to one call, so a test can make a single step fail. The call is logged
    // before its answer is returned, so a refused call still shows in the list.
    HRESULT startResult = S_OK, runResult = S_OK, seekResult = S_OK, takeResult = S_OK;
    BOOL streaming = FALSE;
    LONGLONG position = 0;

    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is constant because the fixture owns this object as a member; releasing it must
    // not delete it.
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(InitDevices)() override { return S_OK; }
    STDMETHOD_(void, GetEngineGuid)(GUID*) override {}
    STDMETHOD(QueryEngineInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(LONG, GetOutputDeviceCount)() override { return 0; }
    STDMETHOD_(LONG, GetOutputChannelCount)(LONG) override { return 0; }
    STDMETHOD_(LONG, GetInputCount)() override { return 3; }
    STDMETHOD_(LONG, GetInputChannelCount)(LONG input) override { return input == 2 ? 2 : 1; }
    STDMETHOD_(LONG, GetOutputCount)() override { return 0; }
    STDMETHOD_(LONG, GetOutputChannels)(LONG) override { return 0; }
    STDMETHOD(GetOutputName)(LONG, LPWSTR, LONG) override { return E_NOTIMPL; }
    // The capacity is logged but does not bound the copy: sizeof(name) covers six characters and
    // the terminator, so the caller's buffer must hold at least seven units.
    STDMETHOD(GetInputName)(LONG input, LPWSTR buffer, LONG capacity) override {
        m_log.Add("GetInputName(" + std::to_string(input) + "," + std::to_string(capacity) + ")");
        const char16_t name[] = u"In 1 L";
        std::memcpy(buffer, name, sizeof(name));
        return S_OK;
    }
    // Inputs 0 and 1 on the device of entry 4, input 2 on entry 6.
    STDMETHOD_(LONG, GetInputEntryIndex)(LONG input) override { return input < 2 ? 4 : 6; }
    STDMETHOD_(LONG, ReservedQuery)(DWORD) override { return 0; }
    STDMETHOD(GetOutputDeviceName)(LONG, LPWSTR, LONG) override { return E_NOTIMPL; }
    STDMETHOD_(BOOL, IsValidSampleRate)(LONG) override { return TRUE; }
    STDMETHOD_(BOOL, IsValidBitDepth)(LONG) override { return TRUE; }
    STDMETHOD(SetSampleRate)(LONG, LONG) override { return S_OK; }
    STDMETHOD_(LONG, GetSampleRate)() override { return 44100; }
    STDMETHOD_(LONG, GetBitDepth)() override { return 16; }
    // The destination pointer is neither used nor logged; the answer comes from takeResult alone.
    STDMETHOD(TakeRecordedClips)(LONG input, void*) override {
        m_log.Add("TakeRecordedClips(" + std::to_string(input) + ")");
        return takeResult;
    }
    // Logs the flag only, since pointer values differ from run to run; tests read the pointers
    // back from the transport instead.
    STDMETHOD(SetSyncTarget)(IUnknown*, IUnknown*, LONG flag) override {
        m_log.Add("SetSyncTarget(" + std::to_string(flag) + ")");
        return S_OK;
    }
    STDMETHOD(GetCoreAdvise)(CAudCoreAdvise**) override { return E_NOTIMPL; }
    STDMETHOD(RunDevices)() override {
        m_log.Add("RunDevices");
        return runResult;
    }
    STDMETHOD(NoOp)() override { return S_OK; }
    // A BOOL is logged as a number, so Stop(FALSE) reads "Stop(0)".
    STDMETHOD(Stop)(BOOL full) override {
        m_log.Add("Stop(" + std::to_string(full) + ")");
        return S_OK;
    }
    STDMETHOD_(BOOL, IsStreaming)() override { return streaming; }
    STDMETHOD_(BOOL, IsRecording)() override { return FALSE; }
    STDMETHOD(Seek)(LONG p, LONG) override {
        m_log.Add("Seek(" + std::to_string(p) + ")");
        return seekResult;
    }
    // Not logged, so the expected lists stay free of queries; the position shows up as the first
    // argument of the Start that follows.
    STDMETHOD(GetPosition)(LONGLONG* p) override {
        *p = position;
        return S_OK;
    }
    // Logs before judging: a start of -5 appears in the list and is still refused with
    // E_INVALIDARG.
    STDMETHOD(SetPunchRange)(LONG s, LONG e) override {
        m_log.Add("SetPunchRange(" + std::to_string(s) + "," + std::to_string(e) + ")");
        return s < 0 ? E_INVALIDARG : S_OK;
    }
    STDMETHOD(ClearPunchRange)() override {
        m_log.Add("ClearPunchRange");
        return S_OK;
    }
    STDMETHOD(PunchIn)() override {
        m_log.Add("PunchIn");
        return S_OK;
    }
    STDMETHOD(PunchOut)() override {
        m_log.Add("PunchOut");
        return S_OK;
    }
    STDMETHOD(SetLoopRange)(LONG, LONG) override { return S_OK; }
    STDMETHOD(ClearLoopRange)() override { return S_OK; }
    STDMETHOD(GetResyncValue)(LONG*) override { return S_OK; }
    STDMETHOD(Start)(LONG p, BOOL noRecord) override {
        m_log.Add("Start(" + std::to_string(p) + "," + std::to_string(noRecord) + ")");
        return startResult;
    }
    STDMETHOD(FinishRecording)() override { return S_OK; }

private:
    CallLog& m_log;
};

class RecordingScrub final : public IScrub {
public:
    explicit RecordingScrub(CallLog& log) : m_log(log) {}
    HRESULT result = S_OK;
    STDMETHOD(SetScrubMode)(BOOL, LONG) override { return S_OK; }
    // Shares the log with the device and the video, which lets a test see that the engine is
    // scrubbed before the video.
    STDMETHOD(ScrubTo)(LONG p) override {
        m_log.Add("ScrubTo(" + std::to_string(p) + ")");
        return result;
    }

private:
    CallLog& m_log;
};

class FakeVideoPlayer final : public IVideoPlayer {
public:
    explicit FakeVideoPlayer(CallLog& log) : m_log(log) {}
    // One answer for all the video calls; to fail a single step, a test sets it just before that
    // step and resets it afterwards.
    HRESULT result = S_OK;
    // The format of the last seek, kept here because the log line carries only the position.
    GUID format{};
    HRESULT Run() override { return Note("video.Run"); }
    HRESULT Stop() override { return Note("video.Stop"); }
    HRESULT Seek(LONGLONG p, const GUID& f) override {
        format = f;
        return Note("video.Seek(" + std::to_string(p) + ")");
    }
    HRESULT ScrubTo(LONG p) override { return Note("video.ScrubTo(" + std::to_string(p) + ")"); }
    // Any pointer passed changes the logged text, so a list expecting plain "video.Update" also
    // proves that both arguments were null.
    HRESULT Update(void* a, void* b) override { return Note(a || b ? "video.Update(?)" : "video.Update"); }

private:
    HRESULT Note(const std::string& c) {
        m_log.Add(c);
        return result;
    }
    CallLog& m_log;
};

// The state the transport asks for, as plain fields a test can change between two calls. A null
// dev stands for a closed engine, and a null scrub for one that cannot scrub.
struct Host final : ITransportHost {
    IWaveDev* dev = nullptr;
    IScrub* scrub = nullptr;
    BOOL document = TRUE;
    BOOL looping = FALSE;
    LONG loopStart = -1, loopEnd = -1;
    DWORD now = 0;
    IWaveDev* GetWaveDev() override { return dev; }
    IScrub* GetScrub() override { return scrub; }
    BOOL HasAudioDocument() override { return document; }
    // Fills in both bounds even when looping is FALSE, so the return value, not the bounds, tells
    // whether a loop applies.
    BOOL GetLoop(LONG* s, LONG* e) override {
        *s = loopStart;
        *e = loopEnd;
        return looping;
    }
    DWORD GetMilliseconds() override { return now; }
};

// The member order matters: the log is built before the fakes that refer to it, and the host and
// video before the transport, with destruction in reverse.
struct Transport : ::testing::Test {
    CallLog log;
    RecordingWaveDev dev{log};
    RecordingScrub scrub{log};
    FakeVideoPlayer video{log};
    Host host;
    CEngineTransport transport{host, video};
    // The transport already exists when the faces are put into the host, so it has to fetch them
    // from the host at the time of a call.
    void SetUp() override {
        host.dev = &dev;
        host.scrub = &scrub;
    }
    // Only the host's pointers are cleared. The fakes and the log live on, so an empty log
    // afterwards shows that nothing reached them.
    void Close() {
        host.dev = nullptr;
        host.scrub = nullptr;
    }
    // Swapping empties the log, so each comparison covers just the calls made since the previous
    // Take.
    std::vector<std::string> Take() {
        std::vector<std::string> c;
        c.swap(log.calls);
        return c;
    }
    using Calls = std::vector<std::string>;
};

TEST_F(Transport, StartPreparesRunsTheDevicesAndThenTheVideo) {
    // The start takes its position from the device: 4410 here comes back as the first argument of
    // "Start(4410,0)".
    dev.position = 4410;
    transport.RequestEngineStart();
    EXPECT_TRUE(transport.IsEngineStartPending());
    EXPECT_TRUE(transport.StartEngineAndVideo(FALSE, FALSE));
    EXPECT_FALSE(transport.IsEngineStartPending());
    EXPECT_EQ(Take(), (Calls{"Start(4410,0)", "RunDevices", "video.Run"}));
    // While the engine runs, a fresh start first ends the record pass; a resume does not start
    // the devices again.
    dev.streaming = TRUE;
    // The first argument is passed on as the device's noRecord, hence the 1 in "Start(4410,1)".
    EXPECT_TRUE(transport.StartEngineAndVideo(TRUE, FALSE));
    EXPECT_EQ(Take(), (Calls{"PunchOut", "Start(4410,1)", "RunDevices", "video.Run"}));
    // The second argument marks a resume: the device is still streaming, yet neither PunchOut nor
    // RunDevices is called.
    EXPECT_TRUE(transport.StartEngineAndVideo(FALSE, TRUE));
    EXPECT_EQ(Take(), (Calls{"Start(4410,0)", "video.Run"}));
    // Any failure ends the start there and still clears the request.
    for (int failing = 0; failing < 3; ++failing) {
        // streaming is still TRUE from above, so PunchOut comes first in each round; only the last
        // call is compared, as it shows where the start ended.
        dev.startResult = failing == 0 ? E_FAIL : S_OK;
        dev.runResult = failing == 1 ? E_FAIL : S_OK;
        video.result = failing == 2 ? E_FAIL : S_OK;
        transport.RequestEngineStart();
        EXPECT_FALSE(transport.StartEngineAndVideo(FALSE, FALSE)) << failing;
        EXPECT_FALSE(transport.IsEngineStartPending());
        const Calls c = Take();
        EXPECT_EQ(c.back(), (failing == 0 ? "Start(4410,0)" : failing == 1 ? "RunDevices" : "video.Run")) << failing;
    }
}

TEST_F(Transport, StopAndUpdateReachTheVideoAndTheEngine) {
    // The video is stopped before the engine, and the engine gets FALSE for a full stop.
    EXPECT_TRUE(transport.StopEngineAndVideo());
    EXPECT_TRUE(transport.UpdateVideoPlayer());
    EXPECT_EQ(Take(), (Calls{"video.Stop", "Stop(0)", "video.Update"}));
    Close();
    // With no engine, stopping the video is enough for the call to succeed.
    EXPECT_TRUE(transport.StopEngineAndVideo());
    EXPECT_EQ(Take(), (Calls{"video.Stop"}));
}

TEST_F(Transport, SeekLandsOnTheLoopStartPastTheLoopEndAndRefusesNegativePositions) {
    EXPECT_TRUE(transport.SeekEngineAndVideo(1000));
    EXPECT_EQ(Take(), (Calls{"video.Seek(1000)", "Seek(1000)"}));
    // {7B785572-8C82-11CF-BC0C-00AA00AC74F6}
    const GUID sample = {0x7B785572, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
    // The identifier is written out above rather than taken from the header, so a wrong constant
    // there would be noticed as well.
    EXPECT_TRUE(IsEqualGUID(video.format, sample));
    host.looping = TRUE;
    host.loopStart = 44100;
    host.loopEnd = 88200;
    // The comparison with the loop end is strict: 88200 equals the end and is kept, while 90000
    // lies past it and becomes 44100 for both the video and the engine.
    EXPECT_TRUE(transport.SeekEngineAndVideo(88200));  // at the end: stays
    EXPECT_TRUE(transport.SeekEngineAndVideo(90000));
    EXPECT_EQ(Take(), (Calls{"video.Seek(88200)", "Seek(88200)", "video.Seek(44100)", "Seek(44100)"}));
    // Refused before either side is called, so the two cannot drift apart.
    EXPECT_FALSE(transport.SeekEngineAndVideo(-1));
    EXPECT_TRUE(Take().empty());
    // A failed video seek leaves the engine where it was; the engine's answer counts otherwise.
    video.result = E_FAIL;
    EXPECT_FALSE(transport.SeekEngineAndVideo(10));
    EXPECT_EQ(Take(), (Calls{"video.Seek(10)"}));
    video.result = S_OK;
    dev.seekResult = E_FAIL;
    // The video has already moved when the engine refuses; the result is FALSE all the same.
    EXPECT_FALSE(transport.SeekEngineAndVideo(10));
    Close();
    // Without an engine the video's answer alone decides.
    EXPECT_TRUE(transport.SeekEngineAndVideo(10));
    Take();
}

TEST_F(Transport, ScrubNeedsTheScrubFaceAndBothToFollow) {
    // The order is the reverse of a seek: the engine goes first, and the video follows only if the
    // engine accepted.
    EXPECT_TRUE(transport.ScrubEngineAndVideo(500));
    EXPECT_EQ(Take(), (Calls{"ScrubTo(500)", "video.ScrubTo(500)"}));
    scrub.result = E_FAIL;
    EXPECT_FALSE(transport.ScrubEngineAndVideo(600));
    EXPECT_EQ(Take(), (Calls{"ScrubTo(600)"}));
    scrub.result = S_OK;
    video.result = E_FAIL;
    EXPECT_FALSE(transport.ScrubEngineAndVideo(700));
    Close();
    // Drops the calls of the scrub to 700, so that the check for an empty log covers the closed
    // engine alone.
    Take();
    // Unlike a stop or a seek, a scrub with the engine closed fails and leaves the video
    // untouched.
    EXPECT_FALSE(transport.ScrubEngineAndVideo(800));
    EXPECT_TRUE(Take().empty());
}

TEST_F(Transport, RecordRangeAndPassesReachAnOpenEngineOnly) {
    EXPECT_TRUE(transport.SetEngineRecordRange(100, 200));
    // The transport does not check the range itself: -5 reaches the device, and its refusal
    // becomes FALSE.
    EXPECT_FALSE(transport.SetEngineRecordRange(-5, 200));
    EXPECT_TRUE(transport.ClearEngineRecordRange());
    EXPECT_TRUE(transport.BeginEngineRecordPass());
    EXPECT_TRUE(transport.EndEngineRecordPass());
    EXPECT_EQ(Take(), (Calls{"SetPunchRange(100,200)", "SetPunchRange(-5,200)", "ClearPunchRange", "PunchIn", "PunchOut"}));
    // Closed: each succeeds without doing anything, and a start clears the request.
    Close();
    EXPECT_TRUE(transport.SetEngineRecordRange(100, 200));
    EXPECT_TRUE(transport.ClearEngineRecordRange());
    EXPECT_TRUE(transport.BeginEngineRecordPass());
    EXPECT_TRUE(transport.EndEngineRecordPass());
    transport.RequestEngineStart();
    // The empty log below also shows that the video is not run when there is no engine to start.
    EXPECT_TRUE(transport.StartEngineAndVideo(FALSE, FALSE));
    EXPECT_FALSE(transport.IsEngineStartPending());
    EXPECT_TRUE(Take().empty());
    // Without an audio document the engine is not started either.
    host.dev = &dev;
    host.document = FALSE;
    EXPECT_TRUE(transport.StartEngineAndVideo(FALSE, FALSE));
    EXPECT_TRUE(Take().empty());
}

TEST_F(Transport, TimeAdviseSyncStampAndInputQueries) {
    // Merely a distinct non-null address to compare with; it is no real interface, so nothing may
    // call through it.
    IUnknown* a = reinterpret_cast<IUnknown*>(&host);
    transport.SetEngineTimeAdvise(a, nullptr, 3);
    EXPECT_EQ(transport.GetTimeAdviseA(), a);
    transport.SetEngineRefTimeSource(a);
    EXPECT_EQ(transport.GetRefTimeSource(), a);
    host.now = 12345;
    // 2^33 does not fit in 32 bits, so a position cut to a LONG on the way would come back as 0.
    EXPECT_TRUE(transport.StampVideoSync(LONGLONG(1) << 33));
    EXPECT_TRUE(transport.HasSyncStamp());
    EXPECT_EQ(transport.GetSyncPosition(), LONGLONG(1) << 33);
    EXPECT_EQ(transport.GetSyncTime(), 12345u);

    EXPECT_EQ(transport.GetAudInputCount(), 3);
    // The group is the input's channel count as the device reports it: 1 for input 0 and 2 for
    // input 2.
    EXPECT_EQ(transport.GetAudInputChannelGroup(0), 1);
    EXPECT_EQ(transport.GetAudInputChannelGroup(2), 2);
    EXPECT_EQ(std::u16string(transport.GetAudInputName(0)), u"In 1 L");
    // The device group by channel; a channel past the inputs asks for the first device's.
    EXPECT_EQ(transport.GetAudInputDeviceGroup(1), 4);
    EXPECT_EQ(transport.GetAudInputDeviceGroup(2), 6);
    // Valid inputs are 0 to 2. Both 3 and -1 fall back to input 0, whose entry is 4.
    EXPECT_EQ(transport.GetAudInputDeviceGroup(3), 4);
    EXPECT_EQ(transport.GetAudInputDeviceGroup(-1), 4);
    // The clips of an input that recorded nothing: TRUE, as for a take; an error is FALSE.
    dev.takeResult = S_FALSE;
    EXPECT_TRUE(transport.TakeAudInputRecording(1, &host));
    dev.takeResult = S_OK;
    EXPECT_TRUE(transport.TakeAudInputRecording(1, &host));
    dev.takeResult = E_INVALIDARG;
    EXPECT_FALSE(transport.TakeAudInputRecording(1, nullptr));
    // The count, channel and entry queries are absent because the fake does not log them. The 256
    // is the capacity the transport offers for a name.
    EXPECT_EQ(Take(), (Calls{"SetSyncTarget(3)", "GetInputName(0,256)", "TakeRecordedClips(1)", "TakeRecordedClips(1)",
                             "TakeRecordedClips(1)"}));
    Close();
    // Closed, the queries answer zero or an empty name, while taking a recording still counts as
    // success.
    EXPECT_EQ(transport.GetAudInputCount(), 0);
    EXPECT_EQ(transport.GetAudInputChannelGroup(0), 0);
    EXPECT_EQ(std::u16string(transport.GetAudInputName(0)), u"");
    EXPECT_EQ(transport.GetAudInputDeviceGroup(2), 0);
    EXPECT_TRUE(transport.TakeAudInputRecording(1, &host));
    // The pointers are remembered even with no device to pass them to; the empty log shows that
    // SetSyncTarget was not called.
    transport.SetEngineTimeAdvise(nullptr, a, 1);
    EXPECT_EQ(transport.GetTimeAdviseB(), a);
    EXPECT_TRUE(Take().empty());
}

// S_FALSE is a success code distinct from S_OK: a caller testing with SUCCEEDED carries on without
// a video, and one that compares can tell there is none.
TEST(AbsentVideoPlayer, AnswersNoVideo) {
    IVideoPlayer& v = AbsentVideoPlayer();
    EXPECT_EQ(v.Run(), S_FALSE);
    EXPECT_EQ(v.Seek(0, TIME_FORMAT_SAMPLE), S_FALSE);
    EXPECT_EQ(v.Stop(), S_FALSE);
}

}  // namespace
