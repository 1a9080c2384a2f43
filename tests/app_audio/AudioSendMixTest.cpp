// A track's send is heard in the program's engine: a tone on one audio track with a send to a new
// bus, played to the virtual device and read with sox. The track's fader at -INF silences its main
// path, so the send is the only one: after the fader it is silent, before it it carries the tone,
// switched off it is silent again, and its level moves the output by the dB it is set to. Switching
// a send keeps the track's own volume.
// The send's level and pan as the envelope menu offers them: named after the bus the send plays to
// and coloured by that bus's place among the project's buses (eight colours from each parameter's
// first), as the project's own topology tells it; an envelope made for the level is drawn in that
// colour and follows the bus when it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ScreenColorTable.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/engine/Engine.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/streams/tracks/GraphSource.h"
#include "platform/win/NativePath.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "app/views/console/PopupPannerTargets.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "surfaces/TrackAutomationLink.h"
#include "platform/mm/WaveVirtual.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// sox's RMS level of one side of a file, dB (minus infinity for silence).
double SendMixRmsDb(const std::string& path, int side) {
    const std::string stats = talvotest::ToolOutput("sox '" + path + "' -n remix " + std::to_string(side) + " stats 2>&1");
    const size_t at = stats.find("RMS lev dB");
    if (at == std::string::npos) return std::nan("");
    const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
    return value.find("inf") != std::string::npos ? -INFINITY : std::atof(value.c_str());
}

// The group of the parameter index of a bus's output stream; null when there is none.
IParamConnectionGroup* SendMixGroup(CAudioBus* bus, LONG stream, size_t index) {
    const BusConnectionList* list = bus ? bus->GetStreamConnections(stream) : nullptr;
    if (!list || index >= list->connections.size() || !list->connections[index]) return nullptr;
    auto* connection = static_cast<IParamConnection*>(list->connections[index]->GetEngineConnection());
    IParamConnectionGroup* group = nullptr;
    return connection && connection->GetConnectionGroup(&group) == S_OK ? group : nullptr;
}

double SendMixValue(IParamConnectionGroup* g) {
    double v = std::nan("");
    if (g) g->GetValue(&v);
    return v;
}

class AudioSendMix : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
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
    topotest::Resources resources;  // the main output's name
};

TEST_F(AudioSendMix, TheSendIsTheOnlyPathAsItsEnableTapAndLevelSay) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12"));
    const double toneRms = SendMixRmsDb(tone, 1);
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);

    const float unity = 101.0f / 127.0f, minus6 = GainToFaderPosition(float(std::pow(10.0, -6.0 / 20.0)));
    struct Case {
        const char* name;
        BOOL pre, enabled;
        float fader, level;
        double wantBelowTone;  // dB under the tone; infinity for silence
    };
    const Case cases[] = {
        {"post, fader -INF", FALSE, TRUE, 0.0f, unity, INFINITY},
        {"pre, fader -INF", TRUE, TRUE, 0.0f, unity, 0.0},
        {"pre, fader -INF, off", TRUE, FALSE, 0.0f, unity, INFINITY},
        {"pre, fader -INF, level -6 dB", TRUE, TRUE, 0.0f, minus6, 6.0},
        // Two paths at half the tone each: the tone again (a volume put back to unity would be
        // louder).
        {"post, fader at -6 dB, send unity", FALSE, TRUE, minus6, unity, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.wav");
        std::remove(out.c_str());
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(out)));
        {
            clipstest::ModelSession s(Parts());
            ASSERT_EQ(s.opened, kAudioOpenOk);
            CTrackGraphSource* source = s.Source();
            ASSERT_NE(source, nullptr);
            auto* graph = dynamic_cast<CProjectGraph*>(s.Document()->GetGraph());
            ASSERT_NE(graph, nullptr);
            CTopologyManager& m = graph->Manager();
            const LONG track = s.NewAudioTrack();
            ASSERT_GE(track, 0);
            ASSERT_NE(s.Import(track, tone, 0), nullptr);
            LONG output = -1, input = -1;
            ASSERT_EQ(S_OK, AddSend(&m, track, nullptr, 0, 0, &output, &input));
            CAudioBus* bus = m.BusObject(track);
            ASSERT_NE(bus, nullptr);
            LONG position = -1;
            ASSERT_EQ(S_OK, bus->GetOutputStreamIndex(output, &position));

            IParamConnectionGroup* volume = SendMixGroup(bus, bus->Outputs()[0].streamId, 0);
            IParamConnectionGroup* level = SendMixGroup(bus, output, 0);
            ASSERT_NE(volume, nullptr);
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(S_OK, volume->Notify(nullptr, c.fader, TRUE));
            EXPECT_EQ(S_OK, level->Notify(nullptr, c.level, TRUE));
            EXPECT_EQ(S_OK, m.SetOutputPreFader(track, position, c.pre));
            // Switched off and on again, or off: the track's volume stays where it was.
            EXPECT_EQ(S_OK, SetConnectionEnabled(&m, track, output, FALSE));
            if (c.enabled) {
                EXPECT_EQ(S_OK, SetConnectionEnabled(&m, track, output, TRUE));
            }
            EXPECT_EQ(c.enabled ? S_OK : S_FALSE, IsBusOutputEnabled(&m, track, output));
            EXPECT_FLOAT_EQ(float(SendMixValue(volume)), c.fader);
            EXPECT_FLOAT_EQ(float(SendMixValue(level)), c.level);
            volume->Release();
            level->Release();
            ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(s.audio, *source, 33075));
        }
        TalvoWaveResetVirtualDevices();
        // The middle half second, away from the mixer's first smoothing.
        const std::string cut = dir.file("cut.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + out + "' '" + cut + "' trim 11025s 11025s"));
        for (int side = 1; side <= 2; ++side) {
            const double got = SendMixRmsDb(cut, side);
            if (std::isinf(c.wantBelowTone))
                EXPECT_LE(got, -90.0) << "side " << side;
            else
                EXPECT_NEAR(got, toneRms - c.wantBelowTone, 0.1) << "side " << side;
        }
    }
}

// The same sends saved with their project and opened again play as they did before the save:
// the send's flags and level reach the engine from the file, not only from the edits.
class AudioSendReopen : public doctest::ProgramProjectTest {
protected:
    // The project opened and played to the virtual device: a quarter second of what it wrote,
    // counted back from the end of this play, in a file of its own (empty on a failure).
    std::string PlayOpened(const std::string& path) {
        std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
        EXPECT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
        engine->SetEngineSeq(opened->GetSeq());
        CTrackGraphSource* source = clipstest::SourceOf(opened->GetSeq());
        EXPECT_NE(source, nullptr);
        if (!source) return "";
        const std::string out = dir.file("out.wav");
        clipstest::PlayOnDevice(*audio, *source, 33075);
        if (::testing::Test::HasFatalFailure()) return "";
        opened.reset();
        const std::string cut = dir.file("cut.wav");
        EXPECT_TRUE(talvotest::CheckPasses("sox '" + out + "' '" + cut + "' trim -22050s 11025s"));
        return cut;
    }
};

TEST_F(AudioSendReopen, ASavedSendPlaysAsItWasSet) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12"));
    const double toneRms = SendMixRmsDb(tone, 1);
    const float unity = 101.0f / 127.0f, minus6 = GainToFaderPosition(float(std::pow(10.0, -6.0 / 20.0)));
    struct Case {
        const char* name;
        BOOL pre, enabled;
        float level;
        double wantBelowTone;
    };
    const Case cases[] = {
        {"post", FALSE, TRUE, unity, INFINITY},
        {"pre", TRUE, TRUE, unity, 0.0},
        {"pre, level -6 dB", TRUE, TRUE, minus6, 6.0},
        {"pre, off", TRUE, FALSE, minus6, INFINITY},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("send" + std::to_string(n++) + ".tvp");
        LONG track = -1, output = -1;
        {
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            CSeq* seq = doc->GetSeq();
            engine->SetEngineSeq(seq);
            track = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(track, 0);
            ASSERT_NE(clipstest::Import(seq, track, tone, 0), nullptr);
            CProjectGraph* graph = doc->GetProjectGraph();
            ASSERT_NE(graph, nullptr);
            CTopologyManager& m = graph->Manager();
            LONG input = -1;
            ASSERT_EQ(S_OK, AddSend(&m, track, nullptr, 0, 0, &output, &input));
            CAudioBus* bus = m.BusObject(track);
            ASSERT_NE(bus, nullptr);
            LONG position = -1;
            ASSERT_EQ(S_OK, bus->GetOutputStreamIndex(output, &position));
            IParamConnectionGroup* volume = SendMixGroup(bus, bus->Outputs()[0].streamId, 0);
            IParamConnectionGroup* level = SendMixGroup(bus, output, 0);
            ASSERT_NE(volume, nullptr);
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(S_OK, volume->Notify(nullptr, 0.0, TRUE));
            EXPECT_EQ(S_OK, level->Notify(nullptr, c.level, TRUE));
            volume->Release();
            level->Release();
            EXPECT_EQ(S_OK, m.SetOutputPreFader(track, position, c.pre));
            EXPECT_EQ(S_OK, SetConnectionEnabled(&m, track, output, c.enabled));
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        }
        const std::string cut = PlayOpened(path);
        ASSERT_FALSE(cut.empty());
        for (int side = 1; side <= 2; ++side) {
            const double got = SendMixRmsDb(cut, side);
            if (std::isinf(c.wantBelowTone))
                EXPECT_LE(got, -90.0) << "side " << side;
            else
                EXPECT_NEAR(got, toneRms - c.wantBelowTone, 0.1) << "side " << side;
        }
    }
}

// A project bus's fader saved with its project plays at its level when the project is opened
// again: a loaded bus joins its automation as a bus made in the program does.
TEST_F(AudioSendReopen, ASavedBusFaderPlaysAtItsLevel) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12"));
    const double toneRms = SendMixRmsDb(tone, 1);
    const float minus6 = GainToFaderPosition(float(std::pow(10.0, -6.0 / 20.0)));
    const std::string path = dir.file("bus.tvp");
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        const LONG track = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(track, 0);
        ASSERT_NE(clipstest::Import(seq, track, tone, 0), nullptr);
        LONG busId = -1;
        ASSERT_EQ(S_OK, doc->InsertBus(&busId, 0, -1, 1));
        CTopologyManager& m = doc->GetProjectGraph()->Manager();
        ASSERT_EQ(S_OK, RouteStripOutput(&m, track, busId));
        CAudioBus* bus = m.BusObject(busId);
        IParamConnectionGroup* volume = SendMixGroup(bus, bus->Outputs()[0].streamId, 0);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(S_OK, volume->Notify(nullptr, minus6, TRUE));
        volume->Release();
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    }
    const std::string cut = PlayOpened(path);
    ASSERT_FALSE(cut.empty());
    for (int side = 1; side <= 2; ++side) EXPECT_NEAR(SendMixRmsDb(cut, side), toneRms - 6.0, 0.1) << "side " << side;
}

// The first screen colours of the eight bus colours of a send's level and of its pan.
constexpr int kSendLevelColours = 43, kSendPanColours = 51;

class SendEnvelopes : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        services.trackAutomation = &automationLink;
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        engine->SetEngineSeq(doc->GetSeq());
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // A new audio track, and the project's reserved track that holds the buses' envelopes.
    void NewTrackBesideBusTrack(LONG* trackId, CTrack** track, CTrack** busTrack) {
        *trackId = clipstest::NewAudioTrack(*engine, doc->GetSeq());
        ASSERT_GE(*trackId, 0);
        *track = doc->GetTrack(*trackId);
        ASSERT_NE(*track, nullptr);
        ASSERT_EQ(S_OK, doc->GetSeq()->GetTrackById(CSeq::kSystemTrackId, busTrack));
        ASSERT_NE(*busTrack, nullptr);
    }
    CTrackAutomationLink automationLink;
    std::unique_ptr<CFenwirthMFCDoc> doc;
};

TEST_F(SendEnvelopes, ASendsLevelAndPanAreNamedAndColouredByTheBusItPlaysTo) {
    CSeq* seq = doc->GetSeq();
    const LONG trackId = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(trackId, 0);
    CTrack* track = doc->GetTrack(trackId);
    ASSERT_NE(track, nullptr);
    CTopologyManager& m = doc->GetProjectGraph()->Manager();
    LONG before = 0, first = -1, second = -1, output = -1;
    ASSERT_EQ(S_OK, m.GetBusCount(&before, 0));
    ASSERT_EQ(S_OK, doc->InsertBus(&first, 0, -1, 1));
    ASSERT_EQ(S_OK, doc->InsertBus(&second, 0, -1, 1));
    ASSERT_EQ(S_OK, AddSend(&m, trackId, &second, 0, 0, &output, nullptr));
    CString secondName;
    ASSERT_EQ(S_OK, m.GetBusName(second, &secondName));

    // The project's topology, which the envelopes ask, answers from the graph.
    SendDestination to;
    ASSERT_EQ(S_OK, seq->GetTopologyManager()->GetSendDestination(trackId, output, &to));
    EXPECT_EQ(second, to.bus);
    EXPECT_EQ(before + 1, to.index);
    EXPECT_EQ(secondName, to.name);

    CEnvelopeManager manager;
    manager.CollectParameters(track);
    const struct {
        const GUID* type;
        std::u16string name;
        int colours;
    } sends[] = {
        {&PARAM_TYPE_OFFSETABLE_2, u"Send Level " + std::u16string(secondName.GetString()), kSendLevelColours},
        {&PARAM_TYPE_OFFSETABLE_1, u"Send Pan " + std::u16string(secondName.GetString()), kSendPanColours},
    };
    EnvelopeParam level;
    for (const auto& s : sends) {
        const EnvelopeParam* found = nullptr;
        for (const EnvelopeParam& p : manager.GetParameters())
            if (IsEqualGUID(p.parameterType, *s.type) && p.parameterNumber == DWORD(output)) found = &p;
        ASSERT_NE(found, nullptr) << "the send's parameter is not offered";
        EXPECT_EQ(std::u16string(found->name.GetString()), s.name);
        EXPECT_EQ(found->containerNumber, trackId);
        EXPECT_EQ(ParameterColour(track, found->containerId, found->containerNumber, *s.type, found->parameterNumber),
                  ProgramScreenColor(s.colours + int((before + 1) % 8)));
        if (s.colours == kSendLevelColours) level = *found;
    }

    // The level's envelope, one step, drawn in the colour its item showed; the bus moved to the
    // first place among the buses takes the first colour with it.
    CStream* made = CEnvelopeManager::CreateEnvelope(doc.get(), track, level);
    ASSERT_NE(made, nullptr);
    // It drives the send: it joined the group of the send's level.
    IParamConnectionGroup* sendLevel = SendMixGroup(m.BusObject(trackId), output, 0);
    IParamConnectionGroup* joined = made->GetEnvelopeGroup();
    EXPECT_NE(sendLevel, nullptr);
    EXPECT_EQ(joined, sendLevel);
    for (IParamConnectionGroup* g : {sendLevel, joined})
        if (g) g->Release();
    EXPECT_EQ(EnvelopeColour(made), ProgramScreenColor(kSendLevelColours + int((before + 1) % 8)));
    ASSERT_EQ(S_OK, m.MoveBus(0, before + 1, before));
    EXPECT_EQ(EnvelopeColour(made), ProgramScreenColor(kSendLevelColours + int(before % 8)));
}

// The parameter types an output stream of the bus carries, with their numbers.
std::vector<std::pair<GUID, DWORD>> StreamParameters(CAudioBus* bus, LONG stream) {
    std::vector<std::pair<GUID, DWORD>> out;
    const BusConnectionList* list = bus ? bus->GetStreamConnections(stream) : nullptr;
    if (!list) return out;
    for (const auto& c : list->connections) {
        GUID type{};
        DWORD number = 0;
        if (c && SUCCEEDED(c->GetParameterAttributes(&type, &number))) out.emplace_back(type, number);
    }
    return out;
}

// Each connection of an output stream of the bus named apart, as an owner may name them.
void NameStreamConnections(CAudioBus* bus, LONG stream, const std::u16string& owner) {
    const BusConnectionList* list = bus ? bus->GetStreamConnections(stream) : nullptr;
    ASSERT_NE(list, nullptr);
    int n = 0;
    for (const auto& c : list->connections) {
        auto* connection = c ? static_cast<IParamConnection*>(c->GetEngineConnection()) : nullptr;
        ASSERT_NE(connection, nullptr);
        std::u16string name = owner + u" " + std::u16string(1, char16_t(u'a' + n++));
        ASSERT_EQ(S_OK, connection->SetName(name.data()));
    }
}

// The names offered, each once and none empty; FALSE (and what was wrong) when the panners' LFE
// mode switches are among them.
::testing::AssertionResult OfferedOnceAndNoLfeMode(const std::vector<EnvelopeParam>& params) {
    std::set<std::u16string> names;
    for (const EnvelopeParam& p : params) {
        const std::u16string name = p.name.GetString();
        if (IsEqualGUID(p.parameterType, PARAM_TYPE_SURROUND_LFE_MODE) ||
            IsEqualGUID(p.parameterType, PARAM_TYPE_SEND_SURROUND_LFE_MODE))
            return ::testing::AssertionFailure() << "an LFE mode offered as \"" << std::string(name.begin(), name.end())
                                                 << "\"";
        if (name.empty() || !names.insert(name).second)
            return ::testing::AssertionFailure() << "named \"" << std::string(name.begin(), name.end()) << "\" twice or not";
    }
    return ::testing::AssertionSuccess();
}

// A track playing into one surround bus and sending to another, and a bus playing into the first:
// the track's and the bus's own surround parameters are offered under their names, the send's
// under theirs with the name of the bus the send plays to, coloured by that bus's place (eight
// colours from each parameter's first), whatever their connections are named. The panners' LFE
// mode switches, which all three streams carry, are not offered, not even under a connection's
// name.
TEST_F(SendEnvelopes, SurroundParametersOfTheTrackAndOfASendAreNamedAndTheLfeModesLeftOut) {
    LONG trackId = -1;
    CTrack *track = nullptr, *busTrack = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewTrackBesideBusTrack(&trackId, &track, &busTrack));
    CTopologyManager& m = doc->GetProjectGraph()->Manager();
    LONG played = -1, sentTo = -1, plain = -1, output = -1;
    ASSERT_EQ(S_OK, doc->InsertBus(&played, 0, -1, 1 | 2));
    ASSERT_EQ(S_OK, doc->InsertBus(&sentTo, 0, -1, 1 | 2));
    ASSERT_EQ(S_OK, doc->InsertBus(&plain, 0, -1, 1));
    const LONG main = topotest::MainOutputId(m, trackId), busMain = topotest::MainOutputId(m, plain);
    ASSERT_EQ(S_OK, RouteStripOutput(&m, trackId, main, played, nullptr));
    ASSERT_EQ(S_OK, RouteStripOutput(&m, plain, busMain, played, nullptr));
    ASSERT_EQ(S_OK, AddSend(&m, trackId, &sentTo, 0, 0, &output, nullptr));
    CString bus;
    ASSERT_EQ(S_OK, m.GetBusName(sentTo, &bus));
    SendDestination to;
    ASSERT_EQ(S_OK, m.GetSendDestination(trackId, output, &to));
    ASSERT_EQ(to.bus, sentTo);
    // The switches are there to be left out.
    const auto carries = [&](LONG node, LONG stream, const GUID& type) {
        const auto params = StreamParameters(m.BusObject(node), stream);
        return std::any_of(params.begin(), params.end(), [&](const auto& p) { return IsEqualGUID(p.first, type); });
    };
    EXPECT_TRUE(carries(trackId, main, PARAM_TYPE_SURROUND_LFE_MODE));
    EXPECT_TRUE(carries(trackId, output, PARAM_TYPE_SEND_SURROUND_LFE_MODE));
    EXPECT_TRUE(carries(plain, busMain, PARAM_TYPE_SURROUND_LFE_MODE));
    // Named connections do not name what has a name of its own, nor bring the switches back.
    ASSERT_NO_FATAL_FAILURE(NameStreamConnections(m.BusObject(trackId), main, u"output"));
    ASSERT_NO_FATAL_FAILURE(NameStreamConnections(m.BusObject(trackId), output, u"send"));
    ASSERT_NO_FATAL_FAILURE(NameStreamConnections(m.BusObject(plain), busMain, u"bus"));

    const std::u16string of = u" " + std::u16string(bus.GetString());
    constexpr DWORD kWhole = 0xFFFFFFFFu;
    constexpr int kNoBusColours = -1;
    struct Case {
        const GUID* type;
        DWORD number;
        std::u16string name;
        int colours;  // the first of the eight bus colours, for a send's parameter
    };
    const std::vector<Case> own = {
        {&PARAM_TYPE_SURROUND_ANGLE, kWhole, u"Surround Angle", kNoBusColours},
        {&PARAM_TYPE_SURROUND_PERCENT, kWhole, u"Surround Focus", kNoBusColours},
        {&PARAM_TYPE_SURROUND_LEVEL, kWhole, u"Surround LFE", kNoBusColours},
        {&PARAM_TYPE_SURROUND_WIDTH, kWhole, u"Surround Width", kNoBusColours},
        {&PARAM_TYPE_SURROUND_BALANCE, kWhole, u"Surround Front/Rear", kNoBusColours},
    };
    std::vector<Case> ofTrack = own;
    ofTrack.insert(ofTrack.end(), {
                                      {&PARAM_TYPE_OFFSETABLE_2, DWORD(output), u"Send Level" + of, 43},
                                      {&PARAM_TYPE_SEND_SURROUND_ANGLE, DWORD(output), u"Send Surround Angle" + of, 106},
                                      {&PARAM_TYPE_SEND_SURROUND_PERCENT, DWORD(output), u"Send Surround Focus" + of, 114},
                                      {&PARAM_TYPE_SEND_SURROUND_LEVEL, DWORD(output), u"Send Surround LFE" + of, 122},
                                      {&PARAM_TYPE_SEND_SURROUND_WIDTH, DWORD(output), u"Send Surround Width" + of, 131},
                                      {&PARAM_TYPE_SEND_SURROUND_BALANCE, DWORD(output), u"Send Surround Front/Rear" + of,
                                       181},
                                  });
    const struct {
        const char* what;
        CTrack* owner;
        LONG node;
        const std::vector<Case>& cases;
    } containers[] = {{"the track", track, trackId, ofTrack}, {"the bus", busTrack, plain, own}};
    for (const auto& container : containers) {
        SCOPED_TRACE(container.what);
        CEnvelopeManager manager;
        if (container.owner == track) manager.CollectParameters(track);
        else manager.CollectBusParameters(busTrack, plain);
        const std::vector<EnvelopeParam>& params = manager.GetParameters();
        for (const Case& c : container.cases) {
            SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
            const auto found = std::find_if(params.begin(), params.end(), [&](const EnvelopeParam& p) {
                return IsEqualGUID(p.parameterType, *c.type) && p.parameterNumber == c.number;
            });
            ASSERT_NE(found, params.end()) << "not offered";
            EXPECT_EQ(std::u16string(found->name.GetString()), c.name);
            EXPECT_EQ(found->containerNumber, container.node);
            if (c.colours != kNoBusColours) {
                EXPECT_EQ(ParameterColour(track, found->containerId, found->containerNumber, *c.type,
                                          found->parameterNumber),
                          ProgramScreenColor(c.colours + int(to.index % 8)));
            }
        }
        EXPECT_TRUE(OfferedOnceAndNoLfeMode(params));
    }
}

// A control of a strip, as far as its connection goes.
struct StripControl : CTVControl {
    StripControl() : CTVControl(nullptr, nullptr) { SetRange(0.0, 127.0); }
    void Draw(CDC*) override {}
};

// A bus's output and input volume and pan have names of the bus's own; the rest of its parameters
// are named as the automation server registers them, never by the connection (which every control
// of a strip names after the strip). A bus keeps its controllers and its second on/off switch, which
// an audio track leaves out; a track playing into a surround bus still offers its pan, whose group
// keeps the strip's control.
TEST_F(SendEnvelopes, ABusesParametersAreNamedByTheBusAndTheServerAndKeepTheirControllers) {
    CSeq* seq = doc->GetSeq();
    LONG trackId = -1;
    CTrack *track = nullptr, *busTrack = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewTrackBesideBusTrack(&trackId, &track, &busTrack));
    CTopologyManager& m = doc->GetProjectGraph()->Manager();
    LONG surround = -1, busId = -1;
    ASSERT_EQ(S_OK, doc->InsertBus(&surround, 0, -1, 1 | 2));
    ASSERT_EQ(S_OK, doc->InsertBus(&busId, 0, -1, 1));
    ASSERT_EQ(S_OK, RouteStripOutput(&m, trackId, topotest::MainOutputId(m, trackId), surround, nullptr));
    IUnknown* automation = seq->GetAudioDocumentInterface();
    ASSERT_NE(automation, nullptr);

    constexpr DWORD kWhole = 0xFFFFFFFFu;
    struct Case {
        const GUID* type;
        DWORD number;
        const char16_t* onBus;    // nullptr: not offered
        const char16_t* onTrack;  // nullptr: not offered
    };
    const Case cases[] = {
        {&PARAM_TYPE_VOLUME, kWhole, u"Bus Volume", u"Volume"},
        {&PARAM_TYPE_PAN, kWhole, u"Bus Pan", u"Pan"},
        {&PARAM_TYPE_OFFSETABLE_4, kWhole, u"Bus Input Gain", u"Input Gain"},
        {&PARAM_TYPE_OFFSETABLE_3, kWhole, u"Bus Input Pan", u"Input Pan"},
        {&PARAM_TYPE_MUTE, kWhole, u"Mute", u"Mute"},
        {&PARAM_TYPE_NO_MIDI, kWhole, u"Mute", nullptr},
        {&PROP_SOLO, kWhole, u"Mixer - Solo", u"Mixer - Solo"},
        {&PARAM_TYPE_CONTROLLER, 7, u"Volume", nullptr},
        {&PARAM_TYPE_CONTROLLER, 10, u"Pan", nullptr},
        {&PARAM_TYPE_CONTROLLER, 20, u"CC 20 (Channel 1)", nullptr},
    };
    const struct {
        const char* what;
        const GUID* container;
        LONG number;
        bool bus;
    } owners[] = {{"the bus", &CONTAINER_BUS, busId, true}, {"the track", &CONTAINER_TRACK, trackId, false}};
    std::vector<std::unique_ptr<StripControl>> controls;
    for (const auto& owner : owners)
        for (const Case& c : cases) {
            // An audio track is offered no controller and no second switch, though it has them.
            if (!owner.bus && !c.onTrack && !IsEqualGUID(*c.type, PARAM_TYPE_CONTROLLER) &&
                !IsEqualGUID(*c.type, PARAM_TYPE_NO_MIDI))
                continue;
            controls.push_back(std::make_unique<StripControl>());
            ASSERT_EQ(S_OK, controls.back()->ConnectIn(automation, u"Strip 1", 0.5, -1.0, &GUID_WidgetConnection,
                                                       owner.container, owner.number, c.type, c.number));
        }
    automation->Release();

    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.what);
        CEnvelopeManager manager;
        if (owner.bus) manager.CollectBusParameters(busTrack, busId);
        else manager.CollectParameters(track);
        const std::vector<EnvelopeParam>& params = manager.GetParameters();
        for (const EnvelopeParam& p : params)
            EXPECT_NE(std::u16string(p.name.GetString()), u"Strip 1") << "named by its connection";
        for (const Case& c : cases) {
            const char16_t* want = owner.bus ? c.onBus : c.onTrack;
            const std::u16string wanted = want ? want : u"(none)";
            SCOPED_TRACE(std::string(wanted.begin(), wanted.end()) + ", number " + std::to_string(c.number));
            const auto found = std::find_if(params.begin(), params.end(), [&](const EnvelopeParam& p) {
                return IsEqualGUID(p.parameterType, *c.type) && p.parameterNumber == c.number &&
                       p.containerNumber == owner.number;
            });
            if (!want) {
                EXPECT_EQ(found, params.end());
                continue;
            }
            ASSERT_NE(found, params.end());
            EXPECT_EQ(std::u16string(found->name.GetString()), want);
            EXPECT_TRUE(IsEqualGUID(found->containerId, *owner.container));
        }
    }
}

// The surround panner's target steps. Track a plays into a surround bus and sends first to a
// stereo bus, then to a second surround bus; track b plays into the stereo bus and sends to the
// first surround bus; track c plays to the main output. The stereo bus plays into the first
// surround bus. Stepping passes over what cannot be panned, keeps the target when nothing else
// can be, keeps it too when the strip cannot be looked up, and the send index always names the
// send of the target's stream.
using PopupPannerSteps = SendEnvelopes;

TEST_F(PopupPannerSteps, StepsPassOverWhatCannotBePannedAndKeepTheTargetOtherwise) {
    CTopologyManager& m = doc->GetProjectGraph()->Manager();
    LONG a = -1, b = -1, c = -1;
    for (LONG* id : {&a, &b, &c}) {
        *id = clipstest::NewAudioTrack(*engine, doc->GetSeq());
        ASSERT_GE(*id, 0);
    }
    LONG surround = -1, second = -1, stereo = -1;
    ASSERT_EQ(S_OK, doc->InsertBus(&surround, 0, -1, 1 | 2));
    ASSERT_EQ(S_OK, doc->InsertBus(&second, 0, -1, 1 | 2));
    ASSERT_EQ(S_OK, doc->InsertBus(&stereo, 0, -1, 1));
    ASSERT_EQ(S_OK, RouteStripOutput(&m, a, topotest::MainOutputId(m, a), surround, nullptr));
    ASSERT_EQ(S_OK, RouteStripOutput(&m, b, topotest::MainOutputId(m, b), stereo, nullptr));
    ASSERT_EQ(S_OK, RouteStripOutput(&m, stereo, topotest::MainOutputId(m, stereo), surround, nullptr));
    LONG aToStereo = -1, aToSecond = -1, bToSurround = -1;
    ASSERT_EQ(S_OK, AddSend(&m, a, &stereo, 0, 0, &aToStereo, nullptr));
    ASSERT_EQ(S_OK, AddSend(&m, a, &second, 0, 0, &aToSecond, nullptr));
    ASSERT_EQ(S_OK, AddSend(&m, b, &surround, 0, 0, &bToSurround, nullptr));
    std::vector<LONG> outputs;
    CPopupPannerTargets::PannableOutputs(doc.get(), a, &outputs);
    ASSERT_EQ(outputs, (std::vector<LONG>{-1, aToSecond}));
    CPopupPannerTargets::PannableOutputs(doc.get(), c, &outputs);
    ASSERT_TRUE(outputs.empty()) << "track c plays to the main output";

    CPopupPannerTargets targets(doc.get());
    const auto is = [&](LONG strip, LONG stream, LONG send) {
        return targets.Get() == PannerTarget{strip, stream} && targets.GetSendIndex() == send;
    };
    // Track a's outputs: the main one, then its second send (index 1), then round to the main one.
    targets.Set(PannerTarget{a, -1});
    EXPECT_EQ(targets.StepPannedOutput(TRUE), S_OK);
    EXPECT_TRUE(is(a, aToSecond, 1));
    EXPECT_EQ(targets.StepPannedOutput(TRUE), S_OK);
    EXPECT_TRUE(is(a, -1, -1));
    EXPECT_EQ(targets.StepPannedOutput(FALSE), S_OK);
    EXPECT_TRUE(is(a, aToSecond, 1));
    // Track b has one pannable output: stepping keeps it and its send.
    targets.Set(PannerTarget{b, bToSurround});
    ASSERT_TRUE(is(b, bToSurround, 0));
    EXPECT_EQ(targets.StepPannedOutput(TRUE), S_FALSE);
    EXPECT_TRUE(is(b, bToSurround, 0));
    // Track c has none; a strip that is not there fails its lookup: both keep the target.
    targets.Set(PannerTarget{c, -1});
    EXPECT_EQ(targets.StepPannedOutput(FALSE), S_FALSE);
    EXPECT_TRUE(is(c, -1, -1));
    const LONG gone = std::max({a, b, c, surround, second, stereo}) + 100;
    targets.Set(PannerTarget{gone, 7});
    EXPECT_TRUE(FAILED(targets.StepPannedOutput(TRUE)));
    EXPECT_TRUE(is(gone, 7, -1));

    // Tracks: a, then b at its send (its main output does not pan), then over c back to a.
    targets.Set(PannerTarget{a, aToSecond});
    EXPECT_EQ(targets.StepTargetStrip(TRUE, FALSE), b);
    EXPECT_TRUE(is(b, bToSurround, 0));
    EXPECT_EQ(targets.StepTargetStrip(TRUE, FALSE), a);
    EXPECT_TRUE(is(a, -1, -1));
    EXPECT_EQ(targets.StepTargetStrip(FALSE, FALSE), b);
    EXPECT_TRUE(is(b, bToSurround, 0));
    // From track c, which does not pan, forward reaches a and backward b.
    targets.Set(PannerTarget{c, -1});
    EXPECT_EQ(targets.StepTargetStrip(TRUE, FALSE), a);
    targets.Set(PannerTarget{c, -1});
    EXPECT_EQ(targets.StepTargetStrip(FALSE, FALSE), b);
    // Buses: only the stereo bus pans (the surround ones pan in themselves); from a track it is
    // reached, and from it no other bus qualifies, so it stays.
    targets.Set(PannerTarget{a, aToSecond});
    EXPECT_EQ(targets.StepTargetStrip(TRUE, TRUE), stereo);
    EXPECT_TRUE(is(stereo, -1, -1));
    EXPECT_EQ(targets.StepTargetStrip(TRUE, TRUE), stereo);
    EXPECT_EQ(targets.StepTargetStrip(FALSE, TRUE), stereo);
    EXPECT_TRUE(is(stereo, -1, -1));
}

}  // namespace
