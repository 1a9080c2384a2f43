// The audio bridge keeps each track's registrations, its count of audio events and its end as
// clips come and go, so that one clip's change rebuilds only its own track. What the engine plays
// after any run of edits must be what it plays when every clip is registered again from nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/ProjectAudioBridge.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// One placed clip as the track's stream reads it.
using Placed = std::tuple<std::uintptr_t, LONG, LONG, LONG, LONG, BOOL, double>;

struct Played {
    std::vector<std::vector<Placed>> tracks;
    LONG count = 0;
    LONGLONG end = 0;
    bool operator==(const Played&) const = default;
};

Played WhatPlays(CProjectAudioBridge& bridge, CTrackGraphSource& source, const std::vector<LONG>& tracks) {
    Played out;
    for (LONG id : tracks) {
        std::vector<Placed>& list = out.tracks.emplace_back();
        const aud::CAudTrack* record = source.FindTrack(id);
        for (LONG i = 0; record && i < record->Clips().GetCount(); ++i) {
            const CAudClipEntry& e = record->Clips().At(i);
            double volume = 1.0, pan = 0.5;
            BOOL muted = FALSE;
            if (e.settings) {
                e.settings->GetVolumePan(&volume, &pan);
                muted = e.settings->IsMuted();
            }
            list.emplace_back(std::uintptr_t(e.event.GetClip()), e.event.GetStart(), e.playStart, e.playEnd, e.rawEnd,
                              muted, volume);
        }
    }
    out.count = bridge.GetAudioEventCount();
    out.end = bridge.GetAudioEndFrame();
    return out;
}

class AudioBridgeEdits : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    }
    void TearDown() override {
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    AppAudioParts Parts() {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        return parts;
    }
    talvotest::TempDir dir;
    std::u16string ini;
    topotest::Resources resources;  // the main output's name, which the graph needs
};

// A seeded run of adds, removes, moves in time and between tracks, clips taken out to a holding
// project and put back (as undo and redo of a deletion do), gain and mute changes and track time
// offsets; every few steps the engine's lists, count and end are compared with those the bridge
// builds when every clip is taken off and each track's clips registered again.
TEST_F(AudioBridgeEdits, WhatTheEnginePlaysAfterEditsIsWhatItPlaysRegisteredFromNothing) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::vector<std::string> files = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + files[0] + " synth 0.05 sine 440"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + files[1] + " synth 0.11 sine 660"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + files[2] + " synth 0.02 square 100"));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    clipstest::ModelSession s(Parts());
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    auto* bridge = dynamic_cast<CProjectAudioBridge*>(s.project->GetAudioBridge());
    CTrackGraphSource* source = s.Source();
    ASSERT_TRUE(bridge && source);
    std::vector<LONG> tracks;
    for (int i = 0; i < 4; ++i) tracks.push_back(s.NewAudioTrack());
    for (LONG id : tracks) ASSERT_NE(source->FindTrack(id), nullptr);
    // Where a deleted clip waits for its undo.
    CSeq* holding = CSeq::CreateProject(s.services, nullptr, TRUE, 0);
    ASSERT_NE(holding, nullptr);
    const LONG parkId = clipstest::NewAudioTrack(s.engine, holding);
    CTrack* park = nullptr;
    ASSERT_EQ(holding->GetTrackById(parkId, &park), S_OK);

    auto trackOf = [&](LONG id) {
        CTrack* t = nullptr;
        EXPECT_EQ(s.project->GetTrackById(id, &t), S_OK);
        return t;
    };
    // The project's own count and end, read from the model.
    auto modelCount = [&] {
        LONG n = 0;
        for (LONG id : tracks)
            for (LONG c = 0; c < trackOf(id)->GetClipCount(); ++c) n += trackOf(id)->GetClipAt(c)->GetAudioEventCount();
        return n;
    };
    std::mt19937 random(167);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    std::vector<CStream*> live, parked;
    std::vector<LONG> offsets(tracks.size(), 0);
    for (int step = 1; step <= 240; ++step) {
        const int op = int(random() % 9);
        if (op <= 2 || live.empty()) {
            CStream* clip = s.Import(tracks[pick(tracks.size())], files[pick(files.size())], LONG(random() % 200000));
            ASSERT_NE(clip, nullptr) << step;
            live.push_back(clip);
        } else if (op == 3) {
            const size_t k = pick(live.size());
            CStream::Destroy(live[k]);
            live.erase(live.begin() + long(k));
        } else if (op == 4) {
            ASSERT_EQ(live[pick(live.size())]->MoveAbsStartTo(clipstest::SampleTime(s.project, LONG(random() % 200000))), S_OK);
        } else if (op == 5) {
            ASSERT_TRUE(live[pick(live.size())]->MoveToTrack(trackOf(tracks[pick(tracks.size())]), TRUE)) << step;
        } else if (op == 6) {
            const size_t k = pick(live.size());
            ASSERT_TRUE(live[k]->MoveToTrack(park, TRUE)) << step;
            parked.push_back(live[k]);
            live.erase(live.begin() + long(k));
        } else if (op == 7 && !parked.empty()) {
            ASSERT_TRUE(parked.back()->MoveToTrack(trackOf(tracks[pick(tracks.size())]), TRUE)) << step;
            live.push_back(parked.back());
            parked.pop_back();
        } else if (op == 7) {
            const size_t t = pick(tracks.size());
            offsets[t] = LONG(random() % 960) - 240;
            trackOf(tracks[t])->GetStrip().SetTimeOffset(&offsets[t]);
        } else {
            CStream* clip = live[pick(live.size())];
            if (random() % 2)
                clipstest::SetClipGain(clip, float(random() % 100) / 100.0f);
            else
                clipstest::SetClipMuted(clip, random() % 2 ? TRUE : FALSE);
        }
        if (step % 20 != 0) continue;
        const Played edited = WhatPlays(*bridge, *source, tracks);
        EXPECT_EQ(edited.count, modelCount()) << step;
        for (CStream* clip : live) bridge->RemoveAllAudio(clip);
        EXPECT_EQ(bridge->GetAudioEventCount(), 0) << step;
        EXPECT_EQ(bridge->GetAudioEndFrame(), 0) << step;
        for (LONG id : tracks) bridge->AddTrackClips(trackOf(id));
        const Played fresh = WhatPlays(*bridge, *source, tracks);
        ASSERT_EQ(edited, fresh) << "after step " << step;
        // Every event is placed, and the end is where the last placed audio ends.
        LONG placed = 0;
        LONGLONG last = 0;
        for (const auto& list : fresh.tracks) {
            placed += LONG(list.size());
            for (const Placed& p : list) last = std::max<LONGLONG>(last, std::get<4>(p));
        }
        EXPECT_EQ(placed, fresh.count) << step;
        EXPECT_EQ(last, fresh.end) << step;
    }
    EXPECT_FALSE(live.empty());
    CSeq::Close(holding);
}

}  // namespace
