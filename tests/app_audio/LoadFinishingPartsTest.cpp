// The program's answers to the end of a load and to an older song's audio chunks: the engine
// document's track list with each track bus's sends, and the clip lists rebuilt by the project's
// audio bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProjectAudioBridge.h"
#include "app/documents/LoadFinishingParts.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/ProjMetrics.h"
#include "platform/com/ComPtr.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/projectfiles/LegacySongBuilder.h"

namespace {

std::string FinishingTrackRecord(int number, const std::string& name, int port) {
    return "chunk 0x24 u16:" + std::to_string(number) + " str:" + name +
           " i16:-1 i16:-1 i16:-1 i16:-1 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:" + std::to_string(port) +
           " i8:0 u8:0 u8:0";
}

// Two output buses, two aux buses, two audio tracks and a MIDI track.
const std::string kFinishingSong = "magic\nchunk 0x0a u16:480\nchunk 0x6e u16:0 i32:2 i32:2\nchunk 0x6d u16:0 i32:2 i32:2\n" +
                          FinishingTrackRecord(1, "Vox", -1) + "\n" + FinishingTrackRecord(2, "Gtr", -2) + "\n" +
                          "chunk 0x24 u16:3 str:Keys i16:0 i16:0 i16:100 i16:64 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" "
                          "i8:0 i8:0 u8:0 u8:0\nend\n";

class LoadFinishingParts : public doctest::ProgramProjectTest {
protected:
    void TearDown() override {
        doc.reset();
        // The song's pre-scan figures outlive its load; later tests start without them.
        GetLastProjMetrics().Reset();
        ProgramProjectTest::TearDown();
    }
    LONG Open(const std::string& song) {
        const std::vector<uint8_t> bytes = BuildLegacySong(song).bytes;
        const std::string path = folder.dir.file("song.wrk");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        doc = NewDoc();
        if (!doc->OnOpenDocument(TalvoWidePath(path).c_str())) return -1;
        return doc->GetLastFileResult();
    }
    CSeq* Seq() { return doc ? doc->GetSeq() : nullptr; }
    CTopologyManager* Manager() {
        CAudDocument* engineDoc = Seq() ? CProjectEngineObjects::EngineDocument(Seq()->GetAudioDocument()) : nullptr;
        auto* graph = engineDoc ? dynamic_cast<CProjectGraph*>(engineDoc->GetGraph()) : nullptr;
        return graph ? &graph->Manager() : nullptr;
    }
    static std::u16string BusName(CTopologyManager& m, LONG id) {
        CString name;
        return SUCCEEDED(m.GetBusName(id, &name)) ? std::u16string(name.GetString()) : u"?";
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
};

TEST_F(LoadFinishingParts, TheEngineTrackListHoldsTheAudioTracksByIdWithASendPerAuxBus) {
    ASSERT_EQ(Open(kFinishingSong), 22);
    CSeq* seq = Seq();
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    std::vector<LONG> audioIds;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(i, &track), S_OK);
        if (track->IsAudioTrack()) audioIds.push_back(track->GetId());
    }
    ASSERT_EQ(audioIds.size(), 2u);
    std::sort(audioIds.begin(), audioIds.end());

    std::vector<LoadFinishTrack> tracks;
    ASSERT_EQ(loadFinishing.GetDocumentTracks(seq, &tracks), S_OK);
    ASSERT_EQ(tracks.size(), 2u);
    for (size_t t = 0; t < tracks.size(); ++t) {
        EXPECT_EQ(tracks[t].trackId, audioIds[t]) << t;
        // Output s + 1 of the track bus is send s, and it plays to aux bus s.
        ASSERT_EQ(tracks[t].sendStreams.size(), 2u) << t;
        CAudioBus* bus = m->BusObject(tracks[t].trackId);
        ASSERT_NE(bus, nullptr);
        const std::u16string aux[2] = {u"Aux 1", u"Aux 2"};
        for (LONG s = 0; s < 2; ++s) {
            LONG stream = -1, peer = -1, at = -1;
            ASSERT_EQ(bus->GetOutputStreamId(s + 1, &stream), S_OK);
            EXPECT_EQ(tracks[t].sendStreams[size_t(s)], stream) << t << " " << s;
            ASSERT_EQ(m->GetConnection(tracks[t].trackId, stream, &peer, &at), S_OK);
            EXPECT_EQ(BusName(*m, peer), aux[s]) << t << " " << s;
        }
        EXPECT_TRUE(tracks[t].clips.empty());
    }
    // What the engine does not hold answers absent.
    ComPtr<IUnknown> automation;
    EXPECT_EQ(loadFinishing.GetAutomationDocument(seq, &automation), E_NOTIMPL);
    EXPECT_EQ(automation.Get(), nullptr);
}

TEST_F(LoadFinishingParts, ClipListsAreRebuiltByTheProgramsBridgeAndAbsentWithoutOne) {
    ASSERT_EQ(Open(kFinishingSong), 22);
    CSeq* seq = Seq();
    CProjectAudioBridge* bridge = ProgramAudioBridge(seq);
    ASSERT_NE(bridge, nullptr);
    std::vector<LoadFinishTrack> tracks;
    ASSERT_EQ(loadFinishing.GetDocumentTracks(seq, &tracks), S_OK);
    ASSERT_FALSE(tracks.empty());
    for (const LoadFinishTrack& t : tracks) EXPECT_EQ(loadFinishing.SortTrackClips(seq, t.trackId), S_OK);
    EXPECT_EQ(legacyAudio.SyncAllTracks(seq), S_OK);
    // The chunk readers the audio layers do not give stay absent.
    LONG status = 22;
    EXPECT_EQ(legacyAudio.LoadEffects(seq, nullptr, TRUE, &status), E_NOTIMPL);
    EXPECT_EQ(legacyAudio.LoadEngineState(seq, nullptr), E_NOTIMPL);
    // No project, no engine document, no bridge.
    EXPECT_EQ(loadFinishing.GetDocumentTracks(nullptr, &tracks), E_NOTIMPL);
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(loadFinishing.SortTrackClips(nullptr, 1), E_NOTIMPL);
    EXPECT_EQ(legacyAudio.SyncAllTracks(nullptr), E_NOTIMPL);
}

}  // namespace
