// The audio document over a test graph: creation and clones sharing the graph, tracks and their
// graph nodes, the sample rate the graph receives, bit depths and the loop range.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineRootFakes.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/RenderEngine.h"
#include "audio/streams/AudRefClock.h"

using namespace enginefakes;

namespace {

struct DocTimeServer final : ITimeConvertRate {
    void SetSampleRate(LONG rate) override { last = rate; }
    LONG last = 0;
};

class AudDocumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        links.defaultSampleRate = 48000;
        links.fileBitDepth = 24;
    }
    CAudDocument* Make(LONG rate = 44100) { return CAudDocument::Create(services, links, nullptr, rate, 0); }
    // An open render engine and a new document it plays (the test deletes both); null on a failure.
    CAudDocument* MakePlayed(CRenderEngine** engine) {
        *engine = nullptr;
        if (CRenderEngine::Create(services, &aud, FALSE, 0, engine) != S_OK || (*engine)->Open() != S_OK) return nullptr;
        links.renderEngine = *engine;
        CAudDocument* doc = Make();
        if (doc && (*engine)->SetDocument(doc) == S_OK) return doc;
        delete doc;
        return nullptr;
    }

    FakeDeviceSet devices;
    FakeGraphs graphs;
    FakeNeighbours parts;
    EngineServices services;
    AudDocumentLinks links;
    CAudConfig aud{nullptr};
};

BOOL DocRateCheck(LONG rate) { return rate >= 100 && rate <= 500000; }

}  // namespace

TEST_F(AudDocumentFixture, CreateTakesTheDefaultRateOnlyWhenAskedTo) {
    std::unique_ptr<CAudDocument> a(Make(-1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetSampleRate(), 48000);
    EXPECT_FALSE(a->IsRateLocked());
    std::unique_ptr<CAudDocument> b(Make(44100));
    EXPECT_EQ(b->GetSampleRate(), 44100);
    IUnknown* c = nullptr;
    EXPECT_EQ(b->GetParamConnections(&c), S_OK);
    c->Release();
    graphs.fail = true;
    EXPECT_EQ(Make(), nullptr);
}

TEST_F(AudDocumentFixture, TheGraphGetsTheNewRate) {
    std::unique_ptr<CAudDocument> doc(Make(44100));
    DocTimeServer time;
    doc->SetTimeServer(&time);
    links.isValidSampleRate = &DocRateCheck;
    ASSERT_TRUE(doc->SetSampleRate(96000, FALSE));
    EXPECT_EQ(graphs.made[0]->rate, 96000);
    EXPECT_EQ(time.last, 96000);
    // Locked now: another rate is refused, the same one accepted.
    EXPECT_FALSE(doc->SetSampleRate(48000, FALSE));
    EXPECT_TRUE(doc->SetSampleRate(96000, FALSE));
    // Forced: opened again. A rate the graph refuses keeps the old one.
    graphs.made[0]->refuseRate = true;
    EXPECT_FALSE(doc->SetSampleRate(48000, TRUE));
    EXPECT_EQ(doc->GetSampleRate(), 96000);
}

TEST_F(AudDocumentFixture, TheEngineRejectsRatesOutsideItsRange) {
    AudDocumentLinks checked = links;
    checked.isValidSampleRate = &DocRateCheck;
    std::unique_ptr<CAudDocument> doc(CAudDocument::Create(services, checked, nullptr, 44100, 0));
    EXPECT_FALSE(doc->SetSampleRate(99, FALSE));
    EXPECT_FALSE(doc->SetSampleRate(500001, FALSE));
    EXPECT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_TRUE(doc->SetSampleRate(500000, FALSE));
}

TEST_F(AudDocumentFixture, BitDepthRangesAndScans) {
    std::unique_ptr<CAudDocument> doc(Make());
    struct {
        LONG smallest, largest;
        BOOL ok;
    } cases[] = {{24, 16, FALSE}, {8, 16, FALSE}, {16, 33, FALSE}, {16, 32, TRUE}, {24, 24, TRUE}};
    for (auto& c : cases) EXPECT_EQ(doc->SetBitDepthRange(c.smallest, c.largest), c.ok) << c.smallest << " " << c.largest;
    EXPECT_EQ(doc->GetMinBitDepth(), 24);

    // Without audio files both become the settings' file bit depth.
    ASSERT_TRUE(doc->ScanBitDepths());
    EXPECT_EQ(doc->GetMinBitDepth(), 24);
    EXPECT_EQ(doc->GetBitDepth(), 24);
    CAudDocTrack* t = doc->CreateTrack(1, TRUE, 0);
    t->m_clipFileBits = {16, 32, 0};  // a clip without a file counts as 16
    CAudDocTrack* excluded = doc->CreateTrack(2, TRUE, 4);
    EXPECT_TRUE(excluded->m_excludeFromScan);
    excluded->m_clipFileBits = {8};
    ASSERT_TRUE(doc->ScanBitDepths());
    EXPECT_EQ(doc->GetMinBitDepth(), 16);
    EXPECT_EQ(doc->GetBitDepth(), 32);
}

TEST_F(AudDocumentFixture, TracksGetGraphNodesAndAFailedBindingIsRolledBack) {
    std::unique_ptr<CAudDocument> doc(Make());
    FakeGraph& graph = *graphs.made[0];
    CAudDocTrack* t = doc->CreateTrack(7, TRUE, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_nodeId, 107);
    EXPECT_EQ(t->m_entry, 7);
    EXPECT_EQ(doc->CreateTrack(7, FALSE, 0), t);
    EXPECT_EQ(doc->CreateTrack(8, FALSE, 0), nullptr);
    EXPECT_EQ(graph.guards.back(), 3);

    graph.failEntries = true;
    EXPECT_EQ(doc->CreateTrack(9, TRUE, 0), nullptr);
    EXPECT_EQ(doc->FindTrack(9), nullptr);
    EXPECT_EQ(graph.nodes.count(9), 0u);  // the node made for it went again
    graph.failEntries = false;
    graph.failNodes = true;
    EXPECT_EQ(doc->CreateTrack(10, TRUE, 0), nullptr);
    EXPECT_EQ(doc->GetTrackCount(), 1);

    EXPECT_TRUE(doc->DeleteTrack(55));  // unknown: nothing changes
    EXPECT_EQ(doc->GetTrackCount(), 1);
    t->m_graphModeMarker = TRUE;
    EXPECT_TRUE(doc->RecountMarkedTracks());
    EXPECT_FALSE(doc->RecountMarkedTracks());
    EXPECT_TRUE(doc->DeleteTrack(7));
    EXPECT_EQ(graph.guards.back(), 0x13);
    EXPECT_EQ(graph.nodes.count(7), 0u);
    EXPECT_EQ(graph.entries.count(7), 0u);
}

TEST_F(AudDocumentFixture, AClonesSharesTheGraphUntilTheLastDocumentGoes) {
    CAudDocument* source = Make();
    source->SetLegacyId(3, 4, 99);
    source->SetLoopRange(10, 20);
    CAudDocument* clone = source->Clone();
    ASSERT_NE(clone, nullptr);
    FakeGraph& graph = *graphs.made[0];
    EXPECT_EQ(clone->GetGraph(), &graph);
    EXPECT_EQ(clone->GetLegacyId(3, 4), 99);
    EXPECT_EQ(clone->GetLegacyId(4, 3), -1);
    EXPECT_EQ(clone->GetLoopStart(), 10);
    EXPECT_FALSE(clone->IsGraphOwned());
    delete clone;  // before its source
    EXPECT_FALSE(graph.destroyed);
    CAudDocument* second = source->Clone();
    delete source;  // the source first: the clone keeps the graph alive
    EXPECT_FALSE(graph.destroyed);
    EXPECT_EQ(second->GetGraph(), &graph);
    delete second;
    EXPECT_TRUE(graph.destroyed);
}

TEST_F(AudDocumentFixture, CopySettingsReplacesTheTargetsIdsAndTellsItsTimeServer) {
    std::unique_ptr<CAudDocument> a(Make(96000)), b(Make(44100));
    a->SetLegacyId(1, 1, 5);
    b->SetLegacyId(2, 2, 6);
    DocTimeServer time;
    b->SetTimeServer(&time);
    a->CopySettingsTo(b.get());
    EXPECT_EQ(b->GetSampleRate(), 96000);
    EXPECT_EQ(time.last, 96000);
    EXPECT_EQ(b->GetLegacyId(1, 1), 5);
    EXPECT_EQ(b->GetLegacyId(2, 2), -1);
}

TEST_F(AudDocumentFixture, LoopRangesOfTheCurrentDocumentReachTheEngine) {
    CRenderEngine* engine = nullptr;
    CAudDocument* doc = MakePlayed(&engine);
    ASSERT_TRUE(doc);
    FakeGraph& graph = *graphs.made[0];
    doc->SetLoopRange(100, 200);
    EXPECT_EQ(devices.loopStart, 100);
    EXPECT_EQ(graph.guards.back(), 0);  // not playing
    graph.source.active = TRUE;
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    doc->SetLoopRange(300, 400);  // one range for another while playing
    EXPECT_EQ(graph.guards.back(), 2);
    doc->SetLoopRange(-1, -1);
    EXPECT_EQ(devices.loopStart, -1);
    EXPECT_EQ(devices.loopEnd, -1);
    EXPECT_EQ(graph.guards.back(), 0);

    // The take-offset hold resets the recorder's offset when it is let go.
    parts.recorder.takeOffset = 77;
    doc->SetTakeOffsetHold(TRUE);
    EXPECT_EQ(parts.recorder.takeOffset, 77);
    doc->SetTakeOffsetHold(FALSE);
    EXPECT_EQ(parts.recorder.takeOffset, 0);

    // Destroying the current document leaves the engine without one.
    delete doc;
    CAudDocument* none = reinterpret_cast<CAudDocument*>(1);
    EXPECT_EQ(engine->GetDocument(&none), S_FALSE);
    delete engine;
}

// The reference clock reads the played document's loop on its own threads while the interface
// thread sets other ranges: every length it sees is one of the ranges set, never the start of
// one with the end of another (under ThreadSanitizer a plain read of the range is a reported race).
TEST_F(AudDocumentFixture, TheClocksLoopLengthReadWhileTheRangeChangesIsAlwaysOneOfTheRanges) {
    CRenderEngine* engine = nullptr;
    CAudDocument* doc = MakePlayed(&engine);
    ASSERT_TRUE(doc);
    CRenderGate gate;
    gate.Publish(engine);
    CEngineClockView view(&gate);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, wrong{0};
    std::thread clock([&] {
        while (!done.load()) {
            const LONGLONG length = view.LoopLength();
            if (length != 0 && length != 100 && length != 1000) wrong.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        const long before = reads.load();
        if (round % 2) doc->SetLoopRange(1000, 2000);
        else doc->SetLoopRange(100, 200);
        while (reads.load() < before + 2) std::this_thread::yield();
    }
    done.store(true);
    clock.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(view.LoopLength(), 1000);
    gate.Retire();
    delete doc;
    delete engine;
}
