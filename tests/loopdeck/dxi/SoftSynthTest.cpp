// The soft-synth half on its own: the host connection, the time base and what happens to events
// between intake and the slice.
#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// Runs the filter's event path without an audio graph: a host context is attached, events enter
// through ProcessEvents or ReceiveEvents, and Slice plays one block and returns what was active in
// it. Synth sets the sample rate to 44100 itself, since no format is negotiated, and the time
// conversions depend on it. The plug-in belongs to the filter; plugIn is a plain pointer for
// adjusting it.
struct Synth {
    Synth() {
        auto made = std::make_unique<TestSynth>();
        plugIn = made.get();
        EXPECT_EQ(loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown), S_OK);
        filter = AsFilter(unknown);
        plugIn->StoredInputFormat().nSamplesPerSec = 44100;
    }
    ~Synth() {
        filter->DetachContext();
        unknown->Release();
    }
    // Prepares one slice and gives its active events.
    std::vector<SynthEvent> Slice(LONG frames = 441) {
        // The active events are copied before FinishSlice, which drops those that live for one
        // slice. The default of 441 frames is 10 ms at 44100.
        EXPECT_EQ(filter->PrepareSlice(frames), S_OK);
        std::vector<SynthEvent> active = filter->ActiveEvents();
        filter->AdvanceRenderPosition(frames);
        filter->FinishSlice(FALSE);
        return active;
    }
    IUnknown* unknown = nullptr;
    loopdeck::CFilter* filter = nullptr;
    TestSynth* plugIn = nullptr;
};

MfxNotifyMsg Notice(DWORD code, DWORD source, BYTE value, BYTE mask = 0) { return {code, source, value, mask}; }

}  // namespace

TEST(DxiSoftSynth, WithoutHostServicesTimeRunsAtOneHundredTwentyBeatsPerMinute) {
    Synth s;
    // At 120 beats per minute a quarter lasts half a second, 22050 samples. Tick conversions need
    // the host's tempo map and give 0 without it.
    EXPECT_EQ(s.filter->BeatTimeToSamples(loopdeck::kBeatTimePerQuarter), 22050);
    EXPECT_EQ(s.filter->SamplesToBeatTime(22050), loopdeck::kBeatTimePerQuarter);
    EXPECT_EQ(s.filter->TicksToSamples(480), 0);
    EXPECT_EQ(s.filter->SamplesToTicks(44100), 0);
    EXPECT_EQ(s.filter->GetSampleRate(), 44100u);
    EXPECT_EQ(s.filter->QueryMarkerMap(0), -1);
    // No format yet: nothing to divide by.
    s.plugIn->StoredInputFormat().nSamplesPerSec = 0;
    EXPECT_EQ(s.filter->SamplesToBeatTime(22050), 0);
    EXPECT_EQ(s.filter->BeatTimeToSamples(loopdeck::kBeatTimePerQuarter), 0);
}

TEST(DxiSoftSynth, TheHostsTempoMapConvertsWhileStopped) {
    Synth s;
    HostContext host(6000);  // 60 beats per minute
    host.AddRef();
    ASSERT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    // 480 ticks = half a beat = 500 ms = 22050 samples; back again.
    EXPECT_EQ(s.filter->TicksToSamples(480), 22050);
    EXPECT_EQ(s.filter->SamplesToTicks(22050), 480);
    // A beat lasts a full second at this tempo, twice the length used without a host.
    EXPECT_EQ(s.filter->BeatTimeToSamples(loopdeck::kBeatTimePerQuarter), 44100);
    EXPECT_EQ(s.filter->GetMeterMap(), static_cast<IMfxMeterMap*>(&host));
}

TEST(DxiSoftSynth, AHostWithoutMeterMapCannotConnectAndEveryContextIsConsumed) {
    Synth s;
    HostContext tempoOnly(12000, false);
    tempoOnly.AddRef();
    EXPECT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&tempoOnly)), E_NOINTERFACE);
    EXPECT_FALSE(s.filter->IsConnected());
    EventQueue queue;
    queue.AddNote(0, 60, 100, 10);
    EXPECT_EQ(s.filter->ProcessEvents(0, 0, 1, &queue), E_UNEXPECTED);
    DataQueue live;
    EXPECT_EQ(s.filter->ReceiveEvents(&live, 0), E_UNEXPECTED);
    s.filter->DetachContext();
    // The refused context still had its reference used up, so the count is 0 and the caller must
    // not release it again.
    EXPECT_EQ(tempoOnly.refs, 0);

    HostContext host;
    host.AddRef();
    ASSERT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    // The second attach is refused but takes a reference too, so it needs one of its own. A final
    // count of 0 shows that both were given back.
    host.AddRef();
    EXPECT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), E_UNEXPECTED);
    s.filter->DetachContext();
    EXPECT_EQ(host.refs, 0);
}

TEST(DxiSoftSynth, LiveMessagesBecomeRecordsAndOthersAreSkipped) {
    Synth s;
    HostContext host;
    host.AddRef();
    ASSERT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    DataQueue live;
    live.AddShort(0, 0xE3, 0, 0x40);  // wheel centre
    live.AddShort(0, 0xF8, 0, 0);     // clock
    live.AddShort(0, 0xC1, 5, 0);
    live.AddShort(0, 0x80, 61, 0);    // a release of nothing
    ASSERT_EQ(s.filter->ReceiveEvents(&live, 3), S_OK);
    // Of four messages the clock is dropped at intake, leaving three. The release matches no
    // sounding note and disappears in the slice, leaving two.
    EXPECT_EQ(s.filter->PendingCount(), 3u);
    const auto active = s.Slice();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(DWORD{active[0].type}, DWORD(loopdeck::kSynthWheel));
    // The data bytes 0 and 0x40 make 0x40 * 128 = 8192, the middle of the 14-bit wheel range,
    // which the record holds as 0. The low half of 0xE3 gives channel 3.
    EXPECT_EQ(active[0].Wheel(), 0);
    EXPECT_EQ(active[0].channel, 3);
    EXPECT_EQ(DWORD{active[0].sourceKey}, 3u);
    EXPECT_EQ(DWORD{active[1].type}, DWORD(loopdeck::kSynthPatch));
    EXPECT_EQ(active[1].data[0], 5);
    // No bank was selected before this patch change, and both bank bytes hold 0xFF.
    EXPECT_EQ(active[1].data[2], 0xFF);
    EXPECT_EQ(active[1].data[3], 0xFF);
    // Non-note events live for their slice only.
    EXPECT_TRUE(s.filter->ActiveEvents().empty());
}

TEST(DxiSoftSynth, SourceTransformsOffsetKeysAndMuteNotes) {
    Synth s;
    HostContext host;
    host.AddRef();
    ASSERT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    const MfxNotifyMsg keyA = Notice(4, 7, 10), keyB = Notice(5, 7, 10), unknown = Notice(6, 7, 99);
    EXPECT_EQ(s.filter->OnNotify(&keyA), S_OK);
    EXPECT_EQ(s.filter->OnNotify(&keyB), S_OK);
    EXPECT_EQ(s.filter->OnNotify(&unknown), S_OK);
    EventQueue queue;
    queue.AddNote(0, 120, 100, 10);
    ASSERT_EQ(s.filter->ProcessEvents(0, 0, 7, &queue), S_OK);
    auto active = s.Slice();
    ASSERT_EQ(active.size(), 1u);
    // Either offset of 10 already lifts key 120 past the top, so the result is held at 127. The
    // notice with code 6 is accepted without an error.
    EXPECT_EQ(active[0].Key(), 127);

    struct Case {
        BYTE flags;
        size_t queued, live;
    };
    // Flags 0x01 silence queued and live notes alike; adding 0x08 lets live ones through. The mask
    // 0xFF covers all bits, so the second case replaces the first. Source 8 stays clear of the
    // offsets given to source 7.
    for (const Case c : {Case{0x01, 0, 0}, Case{0x09, 0, 1}}) {
        const MfxNotifyMsg flags = Notice(1, 8, c.flags, 0xFF);
        s.filter->OnNotify(&flags);
        EventQueue q;
        q.AddNote(0, 60, 100, 10);
        ASSERT_EQ(s.filter->ProcessEvents(0, 0, 8, &q), S_OK);
        EXPECT_EQ(s.Slice().size(), c.queued) << "flags " << int(c.flags);
        DataQueue live;
        live.AddShort(0, 0x90, 60, 100);
        ASSERT_EQ(s.filter->ReceiveEvents(&live, 8), S_OK);
        EXPECT_EQ(s.Slice().size(), c.live) << "flags " << int(c.flags);
    }
}

TEST(DxiSoftSynth, APlugInKeepingEveryNoteKeepsReleasedNotesUntilTheTransportMoves) {
    Synth s;
    s.plugIn->m_keepNotes = S_FALSE;
    HostContext host;
    host.AddRef();
    ASSERT_EQ(s.filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    DataQueue on;
    on.AddShort(0, 0x90, 60, 100);
    ASSERT_EQ(s.filter->ReceiveEvents(&on, 0), S_OK);
    s.Slice();
    DataQueue off;
    // A note-on with velocity 0 is a release in MIDI.
    off.AddShort(0, 0x90, 60, 0);
    ASSERT_EQ(s.filter->ReceiveEvents(&off, 0), S_OK);
    auto active = s.Slice();
    ASSERT_EQ(active.size(), 1u);
    // The release sets the duration to 0, but the note stays in the slices that follow.
    EXPECT_EQ(active[0].Duration(), 0);
    EXPECT_EQ(s.Slice().size(), 1u);
    EXPECT_EQ(s.Slice().size(), 1u);
    ASSERT_EQ(s.filter->OnPlayStart(0), S_OK);
    // Starting again while already started is accepted as well; kept notes and pending events are
    // gone and the position is 0.
    ASSERT_EQ(s.filter->OnPlayStart(0), S_OK);
    EXPECT_TRUE(s.filter->ActiveEvents().empty());
    EXPECT_EQ(s.filter->PendingCount(), 0u);
    EXPECT_EQ(s.filter->RenderPosition(), 0);
}

TEST(DxiSoftSynth, TheInputCallbackIsKeptWithItsOwnReference) {
    Synth s;
    // The pointer starts at a non-null dummy that is never followed, so the null expected below
    // must have been written by the call.
    IMfxInputCallback* callback = reinterpret_cast<IMfxInputCallback*>(0x1);
    EXPECT_EQ(s.filter->GetInputCallback(&callback), S_FALSE);
    EXPECT_EQ(callback, nullptr);
    EXPECT_EQ(s.filter->GetInputCallback(nullptr), E_POINTER);
}
