// An older song opened by the program builds its bus lists in the project graph: output buses
// "A", "B", "C" feeding the main output, aux buses "Aux 1", "Aux 2" feeding "A", each audio track
// on the output bus its record names with one send per aux bus, in aux order. The aux list of an
// older project body comes and goes the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/LegacyAuxConfig.h"
#include "app/documents/LegacyBusRouting.h"
#include "app/documents/LegacyMixerCurves.h"
#include "app/documents/ProjectMetricsGatherer.h"
#include "app/documents/TopoConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/LegacyBuses.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/props/FaderTaper.h"
#include "foundation/persist/PersistIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/ShapeEvent.h"
#include "model/AutomationIds.h"
#include "model/Stream.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/NativePath.h"
#include "model/ProjMetrics.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/projectfiles/LegacySongBuilder.h"

namespace {

// A track record: number, name, then bank, patch, volume, pan, key and velocity offsets, time
// offset, split key, clef, second name, port, channel, mute bits, archived.
std::string AudioTrack(int number, const std::string& name, int port) {
    return "chunk 0x24 u16:" + std::to_string(number) + " str:" + name +
           " i16:-1 i16:-1 i16:-1 i16:-1 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:" + std::to_string(port) +
           " i8:0 u8:0 u8:0";
}

// Three output buses (chunk 0x6e), two aux buses (0x6d), audio tracks on outputs 1 and 2 and a
// MIDI track.
const std::string kSong = "magic\nchunk 0x0a u16:480\nchunk 0x6e u16:0 i32:3 i32:3\nchunk 0x6d u16:0 i32:2 i32:2\n" +
                          AudioTrack(1, "Vox", -2) + "\n" + AudioTrack(2, "Gtr", -2) + "\n" +
                          // A second record of a track moves it and keeps one send per aux bus.
                          AudioTrack(1, "Vox", -1) + "\n" +
                          "chunk 0x24 u16:3 str:Keys i16:0 i16:0 i16:100 i16:64 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" "
                          "i8:0 i8:0 u8:0 u8:0\nend\n";

class LegacyBuses : public doctest::ProgramProjectTest {
protected:
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // The bytes opened by the program's document; its result.
    LONG Open(const std::vector<uint8_t>& bytes, bool* opened = nullptr) {
        const std::string path = folder.dir.file("song.wrk");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        doc = NewDoc();
        const BOOL ok = doc->OnOpenDocument(TalvoWidePath(path).c_str());
        if (opened) *opened = ok != FALSE;
        return doc->GetLastFileResult();
    }
    CSeq* Seq() { return doc ? doc->GetSeq() : nullptr; }
    CProjectGraph* Graph() {
        CAudDocument* engineDoc = Seq() ? CProjectEngineObjects::EngineDocument(Seq()->GetAudioDocument()) : nullptr;
        return engineDoc ? dynamic_cast<CProjectGraph*>(engineDoc->GetGraph()) : nullptr;
    }
    // The node and input an output stream plays to; -1 for none.
    static LONG Target(CTopologyManager& m, LONG node, LONG position) {
        CAudioBus* bus = m.BusObject(node);
        LONG stream = 0, peer = -1, at = -1;
        if (!bus || FAILED(bus->GetOutputStreamId(position, &stream)) || FAILED(m.GetConnection(node, stream, &peer, &at)))
            return -1;
        return peer;
    }
    static std::u16string Name(CTopologyManager& m, LONG id) {
        CString name;
        return SUCCEEDED(m.GetBusName(id, &name)) ? std::u16string(name.GetString()) : u"?";
    }
    // The plain buses of the graph by name.
    static LONG BusNamed(CTopologyManager& m, const std::u16string& name) {
        for (LONG id : m.Graph().lists[0])
            if (Name(m, id) == name) return id;
        return -1;
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
};

TEST_F(LegacyBuses, AudioTracksOfASongPlayToTheirOutputBusesAndSendToEveryAuxBus) {
    bool opened = false;
    ASSERT_EQ(Open(BuildLegacySong(kSong).bytes, &opened), 22);
    ASSERT_TRUE(opened);
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    // The main output bus feeds the first port.
    ASSERT_EQ(m.Graph().lists[2].size(), 2u);
    const LONG main = m.Graph().lists[2][1];

    ASSERT_EQ(m.Graph().lists[0].size(), 5u);
    const LONG a = BusNamed(m, u"A"), b = BusNamed(m, u"B"), c = BusNamed(m, u"C");
    const LONG aux1 = BusNamed(m, u"Aux 1"), aux2 = BusNamed(m, u"Aux 2");
    for (LONG id : {a, b, c, aux1, aux2}) ASSERT_GE(id, 0);
    for (LONG id : {a, b, c}) {
        EXPECT_EQ(Target(m, id, 0), main) << id;
        DWORD channels = 0;
        ASSERT_EQ(m.BusObject(id)->GetOutputStreamChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, 2u);
    }
    EXPECT_EQ(Target(m, aux1, 0), a);
    EXPECT_EQ(Target(m, aux2, 0), a);

    // The tracks in file order: output 1 is the highest bus code here (bus B), output 2 bus A.
    CSeq* seq = Seq();
    ASSERT_EQ(seq->GetTrackCount(FALSE), 3);
    CTrack* tracks[3] = {};
    for (LONG i = 0; i < 3; ++i) ASSERT_EQ(seq->GetTrack(i, &tracks[i]), S_OK);
    const LONG expected[2] = {b, a};
    for (int i = 0; i < 2; ++i) {
        const LONG id = tracks[i]->GetId();
        ASSERT_TRUE(tracks[i]->IsAudioTrack()) << i;
        CAudioBus* bus = m.BusObject(id);
        ASSERT_NE(bus, nullptr) << i;
        EXPECT_EQ(bus->GetBusKind(), 1);
        // A track id is never a bus id.
        for (LONG busId : {a, b, c, aux1, aux2}) EXPECT_NE(id, busId);
        DWORD outputs = 0;
        ASSERT_EQ(bus->GetOutputStreamCount(&outputs), S_OK);
        ASSERT_EQ(outputs, 3u) << i;
        EXPECT_EQ(Target(m, id, 0), expected[i]) << i;
        EXPECT_EQ(Target(m, id, 1), aux1) << i;
        EXPECT_EQ(Target(m, id, 2), aux2) << i;
    }
    EXPECT_FALSE(tracks[2]->IsAudioTrack());
    EXPECT_EQ(m.BusObject(tracks[2]->GetId()), nullptr);
    // The main output's inputs: the three output buses, nothing of the tracks directly.
    DWORD mainInputs = 0;
    ASSERT_EQ(m.BusObject(main)->GetInputStreamCount(&mainInputs), S_OK);
    EXPECT_EQ(mainInputs, 3u);
    // The lists are let go with the load; the buses stay.
    EXPECT_EQ(graph->LegacyBuses().TopologyCount(), 0);
    EXPECT_EQ(graph->LegacyBuses().AuxCount(), 0);
}

// Default names past the letters and past nine aux buses, and a port beyond the outputs.
TEST_F(LegacyBuses, DefaultNamesAndPortsBeyondTheOutputs) {
    ASSERT_EQ(Open(BuildLegacySong("magic\nchunk 0x0a u16:480\nend\n").bytes), 22);
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    CLegacyBuses& buses = graph->LegacyBuses();
    buses.BeginTopology(28);
    buses.BeginAux(10);
    ASSERT_EQ(buses.InitTopologyBuses(), S_OK);
    ASSERT_EQ(buses.InitAuxBuses(), S_OK);
    EXPECT_EQ(Name(m, buses.TopologyBusId(26)), u"AA");
    EXPECT_EQ(Name(m, buses.TopologyBusId(27)), u"BA");
    EXPECT_EQ(Name(m, buses.AuxBusId(0)), u"Aux 1");
    EXPECT_EQ(Name(m, buses.AuxBusId(8)), u"Aux 9");
    EXPECT_EQ(Name(m, buses.AuxBusId(9)), u"Aux 10");
    // Indexes are taken unsigned and wrap: 15 of 10 is the sixth, -1 is 4294967295 (3 of 28, 5 of 10).
    EXPECT_EQ(buses.AuxBusId(15), buses.AuxBusId(5));
    EXPECT_EQ(buses.TopologyBusId(-1), buses.TopologyBusId(3));
    EXPECT_EQ(buses.AuxBusId(-1), buses.AuxBusId(5));
    EXPECT_NE(buses.TopologyBusId(3), buses.TopologyBusId(27));

    // One output device: port 3 lies beyond it and plays through the first input's bus.
    const LONG placeholder = m.Graph().lists[2][0];
    ASSERT_EQ(buses.SetTopologyBus(1, u"Far", 2, 3), S_OK);
    EXPECT_EQ(Target(m, buses.TopologyBusId(1), 0), placeholder);
    EXPECT_EQ(Name(m, buses.TopologyBusId(1)), u"Far");
    // A bus already where it is asked to go keeps its name; a new destination takes the new one.
    ASSERT_EQ(buses.SetAuxBus(2, u"Verb", 0), S_OK);
    EXPECT_EQ(Name(m, buses.AuxBusId(2)), u"Aux 3");
    ASSERT_EQ(buses.SetAuxBus(2, u"Verb", 1), S_OK);
    EXPECT_EQ(Name(m, buses.AuxBusId(2)), u"Verb");
    EXPECT_EQ(Target(m, buses.AuxBusId(2), 0), buses.TopologyBusId(1));
    DWORD inputs = 0;
    ASSERT_EQ(m.BusObject(buses.TopologyBusId(0))->GetInputStreamCount(&inputs), S_OK);
    EXPECT_EQ(inputs, 9u);  // the aux input it lost went with it

    // Nothing to look up without slots; a missing aux bus fails a track's connection.
    buses.ResetAux();
    buses.ResetTopology();
    EXPECT_EQ(buses.AuxBusId(0), -1);
    EXPECT_EQ(buses.TopologyBusId(0), -1);
    const size_t plain = m.Graph().lists[0].size();
    EXPECT_TRUE(FAILED(buses.SetAuxBus(0, u"X", 0)));
    EXPECT_TRUE(FAILED(buses.SetTopologyBus(0, u"X", 2, 0)));
    EXPECT_EQ(m.Graph().lists[0].size(), plain);
}

// The aux list of an older project body: names become aux buses feeding the first output bus;
// written as empty names, which read back change nothing, so a second save is the first.
TEST_F(LegacyBuses, TheAuxListComesInAndGoesOutUnchanged) {
    ASSERT_EQ(Open(BuildLegacySong("magic\nchunk 0x0a u16:480\nend\n").bytes), 22);
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    CLegacyBuses& buses = graph->LegacyBuses();
    CSeq* seq = Seq();
    const LONG version[4] = {11, 0, 0, 0};
    seq->SetSavedByVersion(version);
    ASSERT_TRUE(seq->IsOldFile());
    buses.BeginTopology(1);
    ASSERT_EQ(buses.InitTopologyBuses(), S_OK);

    auto save = [&](std::vector<BYTE>* out) {
        CLegacyAuxConfig config(seq, &buses, 2);
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ASSERT_EQ(config.GetPersistStreamInitFace()->Save(stream, TRUE), S_OK);
        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
        out->assign(size_t(stat.cbSize.QuadPart), 0);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        ASSERT_EQ(stream->Read(out->data(), ULONG(out->size()), &got), S_OK);
        stream->Release();
    };
    auto load = [&](const std::vector<BYTE>& bytes, LONG count, CLegacyBuses* into) {
        CLegacyAuxConfig config(seq, into, count);
        IStream* stream = nullptr;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        const HRESULT hr = config.GetPersistStreamInitFace()->Load(stream);
        stream->Release();
        return hr;
    };
    std::vector<BYTE> first, second;
    ASSERT_NO_FATAL_FAILURE(save(&first));
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(load(first, 2, &buses), S_OK);
    const LONG aux0 = buses.AuxBusId(0), aux1 = buses.AuxBusId(1);
    ASSERT_NE(m.BusObject(aux0), nullptr);
    ASSERT_NE(m.BusObject(aux1), nullptr);
    EXPECT_EQ(Target(m, aux0, 0), buses.TopologyBusId(0));
    EXPECT_EQ(Target(m, aux1, 0), buses.TopologyBusId(0));
    ASSERT_NO_FATAL_FAILURE(save(&second));
    EXPECT_EQ(first, second);

    // Every prefix of the chunk is refused, with no bus made past what was whole.
    for (size_t n = 0; n + 1 < first.size(); ++n) {
        const size_t before = m.Graph().lists[0].size();
        std::vector<BYTE> cut(first.begin(), first.begin() + n);
        EXPECT_TRUE(FAILED(load(cut, 2, &buses))) << n;
        EXPECT_LE(m.Graph().lists[0].size(), before + 2) << n;
    }
    // Without an engine link there is nowhere to build them.
    EXPECT_TRUE(FAILED(load(first, 2, nullptr)));
}

// Damaged songs are refused through the program as they are without buses: every prefix of the
// song opens to a failure or not at all, never half a project.
TEST_F(LegacyBuses, EveryPrefixOfTheSongIsRefused) {
    const std::vector<uint8_t> bytes = BuildLegacySong(kSong).bytes;
    for (size_t n = 1; n < bytes.size(); ++n) {
        bool opened = true;
        const LONG status = Open(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), &opened);
        EXPECT_FALSE(opened) << n;
        EXPECT_TRUE(status == 2 || status == 4) << n << ": " << status;
    }
}

// The output bus list of an older project body (port, channels, name per entry) makes its buses
// in files before version 12; newer files have it read and dropped, a list cut short is refused.
TEST_F(LegacyBuses, TheOutputBusListOfAnOlderBodyMakesItsBuses) {
    ASSERT_EQ(Open(BuildLegacySong("magic\nchunk 0x0a u16:480\nend\n").bytes), 22);
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    CSeq* seq = Seq();
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    {
        CPersistArchive ar(stream, TRUE, FALSE);
        struct Entry {
            DWORD port, channels;
            const char16_t* name;
        } entries[] = {{0, 2, u"Drums"}, {5, 1, u"Mono"}};
        for (Entry& e : entries) {
            CString name(e.name);
            ASSERT_EQ(ar.SerializeDWord(&e.port), S_OK);
            ASSERT_EQ(ar.SerializeDWord(&e.channels), S_OK);
            ASSERT_EQ(ar.SerializeString(&name), S_OK);
        }
    }
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    const ULONGLONG whole = stat.cbSize.QuadPart;
    auto load = [&](const LONG version[4], ULONGLONG size) {
        seq->SetSavedByVersion(version);
        ULARGE_INTEGER cut{};
        cut.QuadPart = size;
        stream->SetSize(cut);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        CTopoConfig::Links links;
        links.project = seq;
        links.legacyBusCount = 2;
        links.legacyBuses = &graph->LegacyBuses();
        CTopoConfig config(links);
        CPersistArchive ar(stream, FALSE, FALSE);
        return config.Serialize(PERSIST_CTopoConfig.TagOf(0), &ar);
    };
    const LONG newer[4] = {12, 0, 0, 0}, older[4] = {11, 0, 0, 0};
    const size_t plain = m.Graph().lists[0].size();
    EXPECT_EQ(load(newer, whole), S_OK);
    EXPECT_EQ(m.Graph().lists[0].size(), plain);
    ASSERT_EQ(load(older, whole), S_OK);
    CLegacyBuses& buses = graph->LegacyBuses();
    const LONG drums = buses.TopologyBusId(0), mono = buses.TopologyBusId(1);
    EXPECT_EQ(Name(m, drums), u"Drums");
    EXPECT_EQ(Name(m, mono), u"Mono");
    EXPECT_EQ(Target(m, drums, 0), m.Graph().lists[2][1]);
    // Port 5 lies beyond the one output device.
    EXPECT_EQ(Target(m, mono, 0), m.Graph().lists[2][0]);
    DWORD channels = 0;
    ASSERT_EQ(m.BusObject(mono)->GetOutputStreamChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    EXPECT_TRUE(FAILED(load(older, whole - 3)));
    stream->Release();
}


// The song's own bus lists name the buses the load built, also where a bus already plays to its
// port.
TEST_F(LegacyBuses, TheSongsBusListsNameTheBuses) {
    const std::string song =
        "magic\nchunk 0x0a u16:480\n"
        "chunk 0x6e u16:0 i32:2 i32:2 i32:0 i32:1 str:Vocals i32:0 i32:2 str:Drums\n"
        "chunk 0x6d u16:0 i32:2 i32:2 str:Room str:Hall\n" +
        AudioTrack(1, "Vox", -1) + "\nend\n";
    ASSERT_EQ(Open(BuildLegacySong(song).bytes), 22);
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    CTopologyManager& m = graph->Manager();
    const LONG vocals = BusNamed(m, u"Vocals"), drums = BusNamed(m, u"Drums");
    const LONG room = BusNamed(m, u"Room"), hall = BusNamed(m, u"Hall");
    for (LONG id : {vocals, drums, room, hall}) ASSERT_GE(id, 0);
    EXPECT_EQ(BusNamed(m, u"A"), -1);
    EXPECT_EQ(BusNamed(m, u"Aux 1"), -1);
    // Already playing to port 0, the output buses keep their two channels.
    DWORD channels = 0;
    ASSERT_EQ(m.BusObject(vocals)->GetOutputStreamChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    // Routing as before: both output buses on the main output, the aux buses on the first.
    const LONG main = m.Graph().lists[2][1];
    EXPECT_EQ(Target(m, vocals, 0), main);
    EXPECT_EQ(Target(m, drums, 0), main);
    EXPECT_EQ(Target(m, room, 0), vocals);
    EXPECT_EQ(Target(m, hall, 0), vocals);
    // The song's pre-scan figures outlive its load; the projects of later tests start without them.
    GetLastProjMetrics().Reset();
}

// An older song's audio strips arrive upgraded through the program's curves: the pan byte's
// level (254 p - 127 + 103 as a velocity, played through the fader law with 103 at unity) as a pan
// across +-18 dB, the MIDI volume as the fader position it names. A MIDI track keeps its values.
TEST_F(LegacyBuses, AnOlderSongsAudioStripsArriveThroughTheProgramsCurves) {
    // Track record with the velocity offset byte (an audio track's pan) and volume given.
    auto track = [](int number, int volume, int offset, int port) {
        return "chunk 0x24 u16:" + std::to_string(number) + " str:T i16:-1 i16:-1 i16:" + std::to_string(volume) +
               " i16:-1 i8:0 i8:" + std::to_string(offset) + " i32:0 u8:0 i8:0 str:\"\" i8:" + std::to_string(port) +
               " i8:0 u8:0 u8:0\n";
    };
    struct Case {
        int number, volume, offset;
    };
    // Offsets 0 (velocity 103, centre), 60 (velocity 163, held at 127: about +5.6 dB), -40
    // (velocity 63), -127 (velocity held at 0: silent, hard left).
    const Case cases[] = {{1, 100, 0}, {2, 127, 60}, {3, 64, -40}, {4, 0, -127}};
    std::string song = "magic\nchunk 0x0a u16:960\n";
    for (const Case& c : cases) song += track(c.number, c.volume, c.offset, -1);
    song += "chunk 0x24 u16:5 str:Keys i16:0 i16:0 i16:100 i16:30 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0\n";
    song += "end\n";
    ASSERT_EQ(Open(BuildLegacySong(song).bytes), 22);
    ASSERT_NE(Seq(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        CTrack* t = nullptr;
        ASSERT_EQ(S_OK, Seq()->GetTrack(c.number - 1, &t));  // tracks take display indexes in order
        const double before = c.offset / 254.0 + 0.5;
        const LONG v = std::clamp<LONG>(static_cast<LONG>(std::trunc(254.0 * before - 24.0)), 0, 127);
        const double gain = v == 103 ? 1.0 : FaderPositionToGain(static_cast<float>(v / 103.0 * 101.0 / 127.0));
        const double db = gain > 0 ? std::clamp(20.0 * std::log10(gain), -18.0, 18.0) : -18.0;
        EXPECT_NEAR(db / 36.0 + 0.5, t->GetStrip().GetPan(), 1e-6);
        EXPECT_NEAR(c.volume / 127.0, t->GetStrip().GetVolume(), 1e-9);
    }
    // By hand: centre, +5.6 dB of the fader law's top, hard left.
    CTrack* t = nullptr;
    ASSERT_EQ(S_OK, Seq()->GetTrack(0, &t));
    EXPECT_NEAR(0.5, t->GetStrip().GetPan(), 1e-9);
    ASSERT_EQ(S_OK, Seq()->GetTrack(1, &t));
    EXPECT_GT(t->GetStrip().GetPan(), 0.5 + 5.0 / 36);
    EXPECT_LT(t->GetStrip().GetPan(), 0.5 + 6.02 / 36);
    ASSERT_EQ(S_OK, Seq()->GetTrack(3, &t));
    EXPECT_EQ(0.0, t->GetStrip().GetPan());
    ASSERT_EQ(S_OK, Seq()->GetTrack(4, &t));
    EXPECT_NEAR(100 / 127.0, t->GetStrip().GetVolume(), 1e-9);
    EXPECT_NEAR(30 / 127.0, t->GetStrip().GetPan(), 1e-9);
}

// A foreign or older file describes no automation document of the current form: the project's
// starts new as the file opens, so starting it again is refused; a new project's has not started.
TEST_F(LegacyBuses, AForeignOrOlderFileStartsItsAutomationDocumentNew) {
    auto initAgain = [](CSeq* seq) {
        IAutomationDoc* doc = nullptr;
        if (FAILED(seq->GetAudioDocumentItem(&doc)) || !doc) return E_NOINTERFACE;
        IPersistStreamInit* persist = nullptr;
        HRESULT hr = doc->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        doc->Release();
        if (FAILED(hr) || !persist) return E_NOINTERFACE;
        hr = persist->InitNew();
        persist->Release();
        return hr;
    };
    // A format-0 Standard MIDI File of one empty track.
    const std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                      'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    ASSERT_EQ(Open(smf), 22);
    ASSERT_NE(Seq(), nullptr);
    EXPECT_EQ(E_UNEXPECTED, initAgain(Seq()));
    ASSERT_EQ(Open(BuildLegacySong("magic\nchunk 0x0a u16:480\nend\n").bytes), 22);
    EXPECT_EQ(E_UNEXPECTED, initAgain(Seq()));

    doc.reset();
    doc = NewDoc();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(S_OK, initAgain(Seq()));
}

// Mixer moves of an older song arrive as envelopes when the program opens it: an audio track's
// volume controller as the track's volume envelope, the special track's bus volume controller as
// the bus's, each bound in the project's automation document.
TEST_F(LegacyBuses, AnOlderSongsMixerControllersArriveAsEnvelopes) {
    const std::string song = "magic\nchunk 0x0a u16:960\n" + AudioTrack(1, "Vox", -1) +
                             "\nchunk 0x12 u16:1 n32:2 u32:0xB0000000 u8:7 u8:100 u32:0xB00003C0 u8:7 u8:50"
                             "\nchunk 0x12 u16:2047 n32:1 u32:0xB1000780 u8:92 u8:127\nend\n";
    ASSERT_EQ(Open(BuildLegacySong(song).bytes), 22);
    ASSERT_NE(Seq(), nullptr);
    struct Want {
        CTrack* track;
        GUID container;
        LONG number;
        std::vector<std::pair<LONG, double>> points;  // ticks, value
    };
    CTrack* audio = nullptr;
    CTrack* special = nullptr;
    ASSERT_EQ(S_OK, Seq()->GetTrack(0, &audio));
    ASSERT_EQ(S_OK, Seq()->GetTrackById(CTrack::kSystemTrackId, &special));
    constexpr GUID kBus = {0xb7bdd964, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    const Want wants[] = {
        {audio, CONTAINER_TRACK, audio->GetId(), {{0, 100 / 127.0}, {960, 50 / 127.0}}},
        {special, kBus, 1, {{1920, 1.0}}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.number);
        CStream* envelope = nullptr;
        for (LONG i = 0; i < w.track->GetClipCount(); ++i)
            if (w.track->GetClipAt(i)->IsStreamKind(2)) envelope = w.track->GetClipAt(i);
        ASSERT_NE(envelope, nullptr);
        CParamConnectionEnvelope* c = envelope->PeekEnvelopeConnection();
        ASSERT_NE(c, nullptr);
        GUID container = GUID_NULL, object = GUID_NULL, param = GUID_NULL;
        LONG number = 0;
        DWORD paramNumber = 0;
        c->GetContainerAttributes(&container, &number, &object);
        c->GetParameterAttributes(&param, &paramNumber);
        EXPECT_EQ(w.container, container);
        EXPECT_EQ(w.number, number);
        EXPECT_EQ(PARAM_TYPE_VOLUME, param);
        IParamConnectionGroup* group = nullptr;
        EXPECT_EQ(S_OK, c->GetConnectionGroup(&group));
        if (group) group->Release();
        ASSERT_EQ(static_cast<LONG>(w.points.size()), envelope->GetEventCount());
        for (size_t i = 0; i < w.points.size(); ++i) {
            CEvent ev;
            envelope->GetAbsoluteEvent(&ev, static_cast<LONG>(i));
            ASSERT_NE(ev.GetShapeEvent(), nullptr);
            EXPECT_EQ(w.points[i].first, ev.GetFixedTicks() / xtime::kFixedPerTick);
            EXPECT_NEAR(w.points[i].second, ev.GetShapeEvent()->GetStartValue(), 1e-9);
        }
    }
}

// The engine pairs of an older song are where its aux pairs start: a controller-40 move on
// channel 0 pans against the value the pairs gave channel 1 (120), not against unity (103).
TEST_F(LegacyBuses, AnOlderSongsEnginePairsAreWhereItsAuxPairsStart) {
    static constexpr GUID kAuxPair = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    auto panOf = [this](const std::string& pairs) {
        const std::string song = "magic\nchunk 0x0a u16:960\nchunk 0x3b " + pairs + "\n" + AudioTrack(1, "Vox", -1) +
                                 "\nchunk 0x12 u16:2047 n32:1 u32:0xB0000780 u8:40 u8:100\nend\n";
        if (Open(BuildLegacySong(song).bytes) != 22) return -1.0;
        CTrack* special = nullptr;
        if (FAILED(Seq()->GetTrackById(CTrack::kSystemTrackId, &special)) || !special) return -2.0;
        for (LONG i = 0; i < special->GetClipCount(); ++i) {
            CStream* envelope = special->GetClipAt(i);
            CParamConnectionEnvelope* c = envelope->IsStreamKind(2) ? envelope->PeekEnvelopeConnection() : nullptr;
            GUID container = GUID_NULL, object = GUID_NULL, param = GUID_NULL;
            LONG number = 0;
            DWORD paramNumber = 0;
            if (!c) continue;
            c->GetContainerAttributes(&container, &number, &object);
            c->GetParameterAttributes(&param, &paramNumber);
            if (container != kAuxPair || number != 0 || param != PARAM_TYPE_PAN || envelope->GetEventCount() != 1) continue;
            CEvent ev;
            envelope->GetAbsoluteEvent(&ev, 0);
            return ev.GetShapeEvent() ? ev.GetShapeEvent()->GetStartValue() : -3.0;
        }
        return -4.0;
    };
    CProgramLegacyMixer curves;
    const double left = curves.VelocityToGain(100);
    const double paired = panOf("n32:2 u32:0x00280000 u32:80 u32:0x00280001 u32:120");
    EXPECT_NEAR(paired, curves.VelocityToGain(120) / (left + curves.VelocityToGain(120)), 1e-6);
    // Without the pairs the odd side is at unity.
    const double unpaired = panOf("n32:0");
    EXPECT_NEAR(unpaired, 1.0 / (left + 1.0), 1e-6);
    EXPECT_GT(paired, unpaired + 0.01);
}

}  // namespace
