// The audio source the graph's factory makes, inside a project graph over the bus tests'
// stand-ins: two tracks of clips reach the master bus and the engine's port as sox mixes them,
// the same in line and on the mix schedule's workers, and a disabled stream is not heard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio/engine/RenderEngine.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/MixStreamWorkers.h"
#include "model/ClipObject.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackGraphRig.h"
#include "tests/support/TrackSox.h"

namespace {

using tracktest::Project;

struct ModelClip {
    CClip* clip = nullptr;
    ModelClip(LONG start, LONG length, LONG fadeIn, LONG fadeOut) {
        IClip* made = nullptr;
        if (FAILED(CClip::Create(&made, 0))) return;
        clip = static_cast<CClip*>(made);
        clip->SetSampleRange(start, start + length);
        clip->SetFades(fadeIn, fadeOut);
    }
    ~ModelClip() {
        if (clip) clip->Release();
    }
};

struct GraphSource : ::testing::Test {
    talvotest::TempDir dir;
    void SetUp() override { TALVO_REQUIRE_COMMAND("sox"); }
    void Sox(const std::string& args) { tracktest::Sox(args); }
    double DifferenceDb(const std::string& a, const std::string& b) { return tracktest::DifferenceDb(a, b); }

    // Two tracks: a faded stereo clip (fades on the model's clip) at gain 0.8, and a mono clip
    // over it at gain 0.5. What reaches the first port, total frames in buffers of that size.
    // deleteSecondAt (frames, -1 none): the second track is deleted then, while the source plays,
    // and the graph rebuilt, without the source being told.
    std::vector<float> Render(LONG buffer, LONG total, CMixStreamWorkers* workers, bool secondEnabled = true,
                              LONG deleteSecondAt = -1) {
        tracktest::ClipFiles files(dir.file("cache"));
        ModelClip faded(1000, 40000, 3000, 5000);
        aud::CAudTrack first, second;
        first.SetGain(0.8f);
        second.SetGain(0.5f);
        first.PlaceClip(1000, files.Clip(dir.file("a.wav"), 500, 40000), nullptr, faded.clip->GetPlaySettings(), FALSE);
        second.PlaceClip(20000, files.Clip(dir.file("b.wav"), 0, 30000), nullptr, nullptr, FALSE);
        Project p(workers);
        EXPECT_NE(nullptr, p.document);
        if (!p.document) return {};
        p.AddTrack(&first);
        const LONG b = p.AddTrack(&second);
        if (!secondEnabled) p.tracks.states[b].archived = TRUE;
        p.Start();
        for (LONG done = 0; done < total; done += buffer) {
            if (done == deleteSecondAt) {
                EXPECT_TRUE(p.document->DeleteTrack(b));
                p.tracks.states.erase(b);
                // The graph lets the output bus's input it fed go with it (the mix would wait for it).
                CTopologyManager& m = p.Graph()->Manager();
                EXPECT_NE(S_OK, m.EnableNodeInput(m.Graph().lists[2][1], 1, FALSE));
                EXPECT_EQ(S_OK, p.Graph()->PrepareGraph(1, 0, 0, 0));
            }
            EXPECT_EQ(S_OK, p.Cycle(buffer));
        }
        CTrackGraphSource* source = p.Source();
        EXPECT_EQ(0, source->GetDroppedBuffers());
        EXPECT_EQ(0, source->Reader().GetUnderrunCount());
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        {
            CAudioSource::EditGuard guard(source->Source());
            first.RemoveAllClips();
            second.RemoveAllClips();
        }
        return p.rig.outputs.ports[0].data;
    }

    void MakeInputs() {
        Sox("-n -r 44100 -c 2 -b 32 -e float " + dir.file("a.wav") + " synth 2 sine 440 sine 554 gain -3");
        Sox("-n -r 44100 -c 1 -b 32 -e float " + dir.file("b.wav") + " synth 2 pinknoise gain -6");
    }
    std::string Reference(bool second) {
        const std::string c1 = dir.file("c1.wav"), c2 = dir.file("c2.wav"), ref = dir.file("ref.wav");
        Sox(dir.file("a.wav") + " " + c1 + " trim 500s 40000s fade t 3000s 40000s 5000s vol 0.8 pad 1000s");
        if (!second) {
            Sox(c1 + " -b 32 -e float " + ref + " pad 0 88200s trim 0 88200s");
            return ref;
        }
        Sox(dir.file("b.wav") + " " + c2 + " trim 0s 30000s vol 0.5 remix 1 1 pad 20000s");
        Sox("-m -v 1 " + c1 + " -v 1 " + c2 + " -b 32 -e float " + ref + " pad 0 88200s trim 0 88200s");
        return ref;
    }
};

TEST_F(GraphSource, TwoTracksReachTheMasterBusAsSoxMixesThem) {
    MakeInputs();
    const std::string ref = Reference(true);
    std::vector<float> inLine;
    for (const LONG buffer : {LONG(441), LONG(4096)}) {
        const std::vector<float> got = Render(buffer, 88200, nullptr);
        ASSERT_GE(got.size(), size_t(88200) * 2) << buffer;
        std::vector<float> head(got.begin(), got.begin() + 88200 * 2);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), head));
        EXPECT_LT(DifferenceDb(dir.file("out.wav"), ref), -100.0) << buffer;
        if (buffer == 441) inLine = head;
    }
    // The same buffers delivered from the mix schedule's workers.
    CMixStreamWorkers workers;
    MixScheduleServices ms;
    ms.trackStreams = &workers;
    ms.busDelivery = &workers;
    CMixSchedule schedule(ms);
    ASSERT_EQ(S_OK, schedule.StartWorkers(std::min<LONG>(3, CMixSchedule::WorkerCap() > 0 ? CMixSchedule::WorkerCap() : 1)));
    workers.SetSchedule(&schedule);
    const std::vector<float> got = Render(441, 88200, &workers);
    ASSERT_GE(got.size(), size_t(88200) * 2);
    EXPECT_TRUE(std::equal(inLine.begin(), inLine.end(), got.begin()));
    EXPECT_EQ(0, workers.GetRunInline());
}

TEST_F(GraphSource, AnArchivedTrackIsNotHeard) {
    MakeInputs();
    const std::string ref = Reference(false);
    const std::vector<float> got = Render(441, 88200, nullptr, false);
    ASSERT_GE(got.size(), size_t(88200) * 2);
    std::vector<float> head(got.begin(), got.begin() + 88200 * 2);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), head));
    EXPECT_LT(DifferenceDb(dir.file("out.wav"), ref), -100.0);
}

TEST_F(GraphSource, ATrackDeletedWhileTheSourcePlaysIsNoLongerFed) {
    MakeInputs();
    const std::string both = Reference(true);
    Sox(both + " " + dir.file("both_head.wav") + " trim 0 22050s");
    const std::string first = Reference(false);
    Sox(first + " " + dir.file("first_tail.wav") + " trim 22050s");
    // Deleted at 22050 (a buffer boundary), 2050 frames into the second track's clip.
    const std::vector<float> got = Render(441 * 5, 88200, nullptr, true, 22050);
    ASSERT_GE(got.size(), size_t(88200) * 2);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("head.wav"), std::vector<float>(got.begin(), got.begin() + 22050 * 2)));
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("tail.wav"),
                                          std::vector<float>(got.begin() + 22050 * 2, got.begin() + 88200 * 2)));
    EXPECT_LT(DifferenceDb(dir.file("head.wav"), dir.file("both_head.wav")), -100.0);
    EXPECT_LT(DifferenceDb(dir.file("tail.wav"), dir.file("first_tail.wav")), -100.0);
}

TEST_F(GraphSource, AStreamFeedsABusInputOfTheOtherWidth) {
    MakeInputs();
    // A mono clip sounds the same on a mono and on a centred stereo stream, so whatever the
    // stream's width, a bus input of one width hears the same.
    auto render = [this](LONG streamChannels, DWORD busChannels) {
        tracktest::ClipFiles files(dir.file("cache"));
        aud::CAudTrack track;
        track.SetGain(0.7f);
        track.PlaceClip(100, files.Clip(dir.file("b.wav"), 0, 30000), nullptr, nullptr, FALSE);
        Project p(nullptr);
        EXPECT_NE(nullptr, p.document);
        if (!p.document) return std::vector<float>();
        p.AddTrack(&track, streamChannels, busChannels);
        p.Start();
        for (LONG done = 0; done < 44100; done += 441) EXPECT_EQ(S_OK, p.Cycle(441));
        EXPECT_EQ(0, p.Source()->GetDroppedBuffers());
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        CAudioSource::EditGuard guard(p.Source()->Source());
        track.RemoveAllClips();
        return p.rig.outputs.ports[0].data;
    };
    for (const DWORD bus : {DWORD(1), DWORD(2)}) {
        const std::vector<float> mono = render(1, bus), stereo = render(2, bus);
        ASSERT_GE(mono.size(), size_t(44100) * 2) << bus;
        double energy = 0;
        for (float f : mono) energy += double(f) * f;
        EXPECT_GT(energy, 1.0) << bus;
        EXPECT_EQ(mono, stereo) << bus;
    }
}

// Clip audio the disk has not delivered plays as silence, and the misses reach the document,
// which its graph's source counts for from the start (no engine made it current here).
TEST_F(GraphSource, DiskMissesReachTheDocument) {
    for (const bool attach : {true, false}) {
        SCOPED_TRACE(attach ? "attached again" : "as made");
        MakeInputs();
        tracktest::ClipFiles files(dir.file("cache"));
        aud::CAudTrack track;
        track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, 88200), nullptr, nullptr, FALSE);
        Project p(nullptr, nullptr, false);
        ASSERT_NE(nullptr, p.document);
        p.AddTrack(&track);
        EXPECT_EQ(p.document.get(), p.Source()->GetDocument());
        if (attach) {
            ASSERT_EQ(S_OK, p.Source()->AttachDocument(p.document.get()));
        }
        p.Start();
        // The disk stops before the position moves on: nothing is read there.
        CDiskReader& reader = p.Source()->Reader();
        reader.StopThread();
        ASSERT_EQ(S_OK, p.Source()->SetPosition(60000));
        p.rig.outputs.ports[0].data.clear();
        for (int i = 0; i < 10; ++i) EXPECT_EQ(S_OK, p.Cycle(441));
        EXPECT_GE(reader.GetUnderrunCount(), 10);
        EXPECT_EQ(p.document->m_diskUnderruns.load(), reader.GetUnderrunCount() + reader.GetLostBlockCount());
        EXPECT_GE(p.rig.outputs.ports[0].data.size(), size_t(441) * 2 * 10);
        for (float f : p.rig.outputs.ports[0].data) ASSERT_EQ(f, 0.0f);
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        CAudioSource::EditGuard guard(p.Source()->Source());
        track.RemoveAllClips();
    }
}

// An edit of the streamed graph that asks the read-ahead to resynchronise (flag 4) has the
// window at the play position read again before its last leave returns: a clip swapped in at
// the position plays from the next buffer on as sox cuts it, with no disk thread to read it.
// Without the flag the same buffers miss and play silent.
TEST_F(GraphSource, AnEditAskingForResyncReadsTheWindowAtThePositionBeforeItEnds) {
    MakeInputs();
    constexpr LONG kBuffer = 441, kEditAt = 8820, kChecked = 8 * kBuffer;
    Sox(dir.file("b.wav") + " -b 32 -e float " + dir.file("ref.wav") + " trim " + std::to_string(kEditAt) + "s " +
        std::to_string(kChecked) + "s remix 1 1");
    for (const DWORD flags : {DWORD(kEditResync), DWORD(0)}) {
        SCOPED_TRACE(flags ? "flag 4" : "no flag");
        tracktest::ClipFiles files(dir.file("cache"));
        aud::CAudTrack track;
        track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, 88200), nullptr, nullptr, FALSE);
        projecttest::Transport transport;
        Project p(nullptr, nullptr, false, nullptr, nullptr, nullptr, &transport);
        ASSERT_NE(nullptr, p.document);
        p.AddTrack(&track);
        p.Start();
        transport.document = p.document.get();
        transport.state = CRenderEngine::kRunning;
        transport.devicesRunning = TRUE;
        // The disk keeps up only when the test reads ahead itself, between buffers.
        CDiskReader& reader = p.Source()->Reader();
        reader.StopThread();
        for (LONG at = 0; at < kEditAt; at += kBuffer) {
            ASSERT_EQ(S_OK, reader.RunPass());
            ASSERT_EQ(S_OK, p.Cycle(kBuffer));
        }
        const LONG passes = reader.GetPassCount(), misses = reader.GetUnderrunCount();
        ASSERT_EQ(0, misses);
        {
            TopologyEditGuard guard(&p.Graph()->Manager(), flags);
            CAudioSource::EditGuard edit(p.Source()->Source());
            track.RemoveAllClips();
            track.PlaceClip(0, files.Clip(dir.file("b.wav"), 0, 88200), nullptr, nullptr, FALSE);
        }
        EXPECT_EQ(flags ? passes + 1 : passes, reader.GetPassCount());
        EXPECT_FALSE(p.Source()->IsReadAheadRelocating());
        const size_t from = p.rig.outputs.ports[0].data.size();
        EXPECT_EQ(from, size_t(kEditAt) * 2);
        // Eight buffers, well inside the read-ahead's lead.
        ASSERT_GE(reader.GetLeadFrames(), kChecked);
        for (LONG done = 0; done < kChecked; done += kBuffer) ASSERT_EQ(S_OK, p.Cycle(kBuffer));
        const std::vector<float>& data = p.rig.outputs.ports[0].data;
        ASSERT_EQ(data.size(), from + size_t(kChecked) * 2);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), std::vector<float>(data.begin() + from, data.end())));
        if (flags) {
            EXPECT_EQ(misses, reader.GetUnderrunCount());
            EXPECT_LT(DifferenceDb(dir.file("out.wav"), dir.file("ref.wav")), -100.0);
        } else {
            EXPECT_GT(reader.GetUnderrunCount(), misses);
            EXPECT_GT(DifferenceDb(dir.file("out.wav"), dir.file("ref.wav")), -40.0);
        }
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        CAudioSource::EditGuard guard(p.Source()->Source());
        track.RemoveAllClips();
    }
}

// The disk buffer settings are read again whenever the streams are prepared: a changed
// DiskBufSize resizes the reader's slots, a changed ExtraDiskBuffers the number of them.
// An offline pass of the source has its engine's wave files read through the system cache until
// the pass ends or the source goes; the source counts once however often it is told.
TEST_F(GraphSource, AnOfflinePassSendsItsEnginesFileReadsThroughTheSystemCache) {
    CWaveStreamCache cache, other;
    {
        Project p(nullptr, nullptr, true, nullptr, nullptr, nullptr, nullptr, 441, nullptr, &cache);
        ASSERT_NE(nullptr, p.document);
        CTrackGraphSource* source = p.Source();
        EXPECT_FALSE(cache.CachedReadsWanted());
        source->SetOfflinePass(TRUE);
        source->SetOfflinePass(TRUE);
        EXPECT_TRUE(cache.CachedReadsWanted());
        EXPECT_FALSE(other.CachedReadsWanted()) << "another engine's files read as they did";
        source->SetOfflinePass(FALSE);
        EXPECT_FALSE(cache.CachedReadsWanted());
        source->SetOfflinePass(TRUE);
        EXPECT_TRUE(cache.CachedReadsWanted());
    }
    EXPECT_FALSE(cache.CachedReadsWanted()) << "a source that goes in its pass ends it";
}

TEST_F(GraphSource, TheDiskBufferSettingsTakeEffectAtTheNextPreparation) {
    struct Settings final : IDiskBufferSettings {
        void GetDiskBuffers(LONG* sizeKB, LONG* extraBuffers) override {
            *sizeKB = kb;
            *extraBuffers = extra;
        }
        LONG kb = 16, extra = 2;
    } settings;
    MakeInputs();
    tracktest::ClipFiles files(dir.file("cache"));
    aud::CAudTrack track;
    track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, 44100), nullptr, nullptr, FALSE);
    Project p(nullptr, nullptr, true, &settings);
    ASSERT_NE(nullptr, p.document);
    p.AddTrack(&track);
    ASSERT_EQ(S_OK, p.Graph()->PrepareGraph(1, 1, 0, 0));
    ASSERT_EQ(S_OK, p.Graph()->Pause());
    CDiskReader& reader = p.Source()->Reader();
    EXPECT_EQ(reader.GetSlotBytes(), 16u * 1024);
    const LONG slots = reader.GetSlotCount();
    settings.extra = 7;
    ASSERT_EQ(S_OK, p.Graph()->Stop());
    ASSERT_EQ(S_OK, p.Graph()->Pause());
    EXPECT_EQ(reader.GetSlotCount(), slots + 5);
    settings.kb = 64;
    ASSERT_EQ(S_OK, p.Graph()->Stop());
    ASSERT_EQ(S_OK, p.Graph()->Pause());
    EXPECT_EQ(reader.GetSlotBytes(), 64u * 1024);
    EXPECT_EQ(S_OK, p.Graph()->Stop());
    CAudioSource::EditGuard guard(p.Source()->Source());
    track.RemoveAllClips();
}

}  // namespace

// A track's stream given back on the output it had before it left (id and place), as an undone
// delete asks, the first place too (the source node has no main output); an id another track holds
// and a place past the end are refused with the outputs as they were.
TEST_F(GraphSource, ATrackStreamTakesBackTheOutputItHad) {
    Project p(nullptr);
    ASSERT_NE(nullptr, p.document);
    aud::CAudTrack records[3];
    LONG ids[3] = {};
    for (int i = 0; i < 3; ++i) ids[i] = p.AddTrack(&records[i]);
    CTrackGraphSource* source = p.Source();
    const auto outputs = [&] {
        std::vector<LONG> list;
        for (const auto& o : source->Processor()->Outputs()) list.push_back(o.streamId);
        return list;
    };
    LONG stream = -1, place = -1;
    ASSERT_EQ(S_OK, source->GetTrackOutput(ids[1], &stream, &place));
    ASSERT_EQ(place, 1);
    const std::vector<LONG> before = outputs();
    CTopologyManager& m = p.Graph()->Manager();
    // The middle track leaves and comes back on a new output at the end.
    ASSERT_EQ(S_OK, m.DisconnectStream(source->GetNodeId(), stream));
    ASSERT_EQ(S_OK, source->RemoveTrack(ids[1]));
    LONG fresh = -1;
    ASSERT_EQ(S_OK, source->AddTrack(ids[1], &records[1], 2, &fresh));
    ASSERT_NE(fresh, stream);
    const LONG next = source->Processor()->NextStreamId();
    const std::vector<LONG> moved = outputs();
    LONG first = -1, firstPlace = -1, last = -1, lastPlace = -1;
    ASSERT_EQ(S_OK, source->GetTrackOutput(ids[0], &first, &firstPlace));
    ASSERT_EQ(S_OK, source->GetTrackOutput(ids[2], &last, &lastPlace));
    for (const auto& [id, place, why] : {std::tuple{last, LONG(1), "an id another track holds"},
                                         std::tuple{stream, LONG(3), "past the end"},
                                         std::tuple{stream, LONG(-1), "before the first"}}) {
        EXPECT_EQ(E_INVALIDARG, source->PlaceTrackOutput(ids[1], id, place)) << why;
        EXPECT_EQ(outputs(), moved) << why;
    }
    ASSERT_EQ(S_OK, source->PlaceTrackOutput(ids[1], stream, 1));
    EXPECT_EQ(outputs(), before);
    EXPECT_EQ(source->Processor()->NextStreamId(), next) << "the counter is the caller's to put back";
    LONG now = -1, nowPlace = -1;
    ASSERT_EQ(S_OK, source->GetTrackStreamId(ids[1], &now));
    EXPECT_EQ(now, stream);
    ASSERT_EQ(S_OK, source->GetTrackOutput(ids[1], &now, &nowPlace));
    EXPECT_EQ(nowPlace, 1);
    // Connected there, the stream routes to its bus again.
    EXPECT_EQ(S_OK, m.Connect(source->GetNodeId(), stream, ids[1], m.BusObject(ids[1])->Inputs()[0].streamId));
    EXPECT_EQ(S_OK, source->RefreshRoutes());
    EXPECT_EQ(E_INVALIDARG, source->GetTrackOutput(9999, &now, &nowPlace));

    // The first track's stream, on the first place, leaves and comes back there.
    ASSERT_EQ(firstPlace, 0);
    ASSERT_EQ(S_OK, m.DisconnectStream(source->GetNodeId(), first));
    ASSERT_EQ(S_OK, source->RemoveTrack(ids[0]));
    ASSERT_EQ(S_OK, source->AddTrack(ids[0], &records[0], 2, &fresh));
    ASSERT_EQ(S_OK, source->GetTrackOutput(ids[0], &now, &nowPlace));
    ASSERT_EQ(nowPlace, 2) << "a new output comes last";
    ASSERT_EQ(S_OK, source->PlaceTrackOutput(ids[0], first, 0));
    EXPECT_EQ(outputs(), before);
    ASSERT_EQ(S_OK, source->GetTrackStreamId(ids[0], &now));
    EXPECT_EQ(now, first);
    EXPECT_EQ(S_OK, m.Connect(source->GetNodeId(), first, ids[0], m.BusObject(ids[0])->Inputs()[0].streamId));
    EXPECT_EQ(S_OK, source->RefreshRoutes());
}
