// The plug-in document a host context makes: a song file read into a project of its own leaves
// the host's maps alone; its track events, tempo, meter and markers as plug-ins read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "midiplugins/events/MfxDocument.h"
#include "midiplugins/host/MidiFxContext.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "platform/com/Stream.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/support/RunTool.h"

namespace {

// Drives a plug-in document from outside: a context's factory makes it, MIDI bytes reach it as a
// stream, and its event queues and maps are read back through their interfaces. HostSide owns the
// host project and context, and Ref holds the interfaces the tests receive. Expected values come
// from midicsv for the installed song and from hand-written bytes for the small one. Tracks are
// read by index through the display order in the fake engine's topology, so that order is filled
// after a load and before the first track read.
const char* const kDocFile = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";

// Declare it before any Ref in a test: locals are destroyed in reverse, so documents and views are
// released while the host's context, project and engine still exist.
struct HostSide {
    HostSide() {
        services.engineObjects = &engine;
        services.hostParts = &hosts;
        services.projectFiles = GetProjectFileFormats();
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and
        // googletest cannot use one in a constructor.
        EXPECT_NE(seq, nullptr);
        context = new CMidiFxContext(seq, {});
    }
    ~HostSide() {
        // The context was built on the project, so it is let go before the project closes. Both
        // happen in the destructor body, before the engine, factory and services members go away.
        context->Release();
        if (seq) {
            EXPECT_EQ(CSeq::Close(seq), S_OK);
        }
    }
    // The caller receives the document's reference and must release it; the factory is needed only
    // for the call.
    IMfxDocument* NewDocument() {
        IMfxDocumentFactory* factory = nullptr;
        EXPECT_EQ(context->QueryInterface(IID_IMfxDocumentFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IMfxDocument* doc = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMfxDocument, reinterpret_cast<void**>(&doc)), S_OK);
        factory->Release();
        return doc;
    }
    SmfProjectEngine engine;
    FakeHostFactory hosts;
    ProjectServices services;
    CSeq* seq = nullptr;
    CMidiFxContext* context = nullptr;
};

// Returns a stream whose one reference belongs to the caller, or null if none could be made. TRUE
// lets the stream free its memory on the last release.
IStream* StreamOf(const std::vector<BYTE>& bytes) {
    IStream* s = nullptr;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &s) != S_OK) return nullptr;
    ULONG put = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, so without this rewind a reader would find no bytes.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}

// A one-track file at 480 per quarter: 120 BPM, 6/8, a marker with an empty name at 0 and "Go"
// at 480; on channel 6 a note, and while it sounds controller 91 and controller 7.
std::vector<BYTE> SmallSong() {
    // Each event begins with a variable-length delta: 0x83 0x60 is 3 * 128 + 96 = 480 ticks. The
    // low digit of a status byte counts channels from 0, so 0x95 is channel 5 in the values read
    // back.
    const std::vector<BYTE> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo 500000
        0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,  // 6/8
        0x00, 0xFF, 0x06, 0x00,                          // marker ""
        0x00, 0x95, 60, 90,                              // note on
        0x83, 0x60, 0xFF, 0x06, 0x02, 'G', 'o',          // marker at 480
        0x00, 0xB5, 91, 40,                              // reverb send
        0x00, 0xB5, 7, 100,                              // volume
        0x83, 0x60, 0x85, 60, 0,                         // note off at 960
        0x00, 0xFF, 0x2F, 0x00};
    // 0x01 0xE0 is the division, 480. The track length fills four bytes of which only the last is
    // set, so the track must stay below 256 bytes.
    std::vector<BYTE> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                           static_cast<BYTE>(track.size())};
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

// The fake engine keeps no display order of its own: the document's tracks in id order.
void OrderTracksById(HostSide& host, CSeq* project) {
    // Replaces the whole order, so ids from an earlier project do not linger. The system track is
    // left out.
    host.engine.topology.order.clear();
    for (LONG id = 0; id <= 0xFFFF; ++id)
        if (id != CSeq::kSystemTrackId && project->HasTrackId(id)) host.engine.topology.order.push_back(id);
}

// Takes over a reference without adding one, so each reference belongs in a single Ref. Filling p
// through its address does not release an old pointer; use an empty Ref for that.
template <class T>
struct Ref {
    ~Ref() {
        if (p) p->Release();
    }
    T* p = nullptr;
};

}  // namespace

TEST(MfxDocument, FactoryRefusesAggregationAndFaceItLacks) {
    HostSide host;
    IMfxDocumentFactory* factory = nullptr;
    ASSERT_EQ(host.context->QueryInterface(IID_IMfxDocumentFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // A non-null start value, so the null check below proves that the refused call cleared the
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(static_cast<IMfxTempoMap*>(host.context), IID_IMfxDocument, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // The document asked for a face it does not have is gone again at once (the leak check sees it).
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMfxTempoMap, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
    factory->Release();
    const LONG tracks = host.seq->GetTrackCount(TRUE);
    Ref<IMfxDocument> doc{host.NewDocument()};
    ASSERT_NE(doc.p, nullptr);
    Ref<IMfxEventQueue> events;
    // There is no track 0 here either, so E_POINTER shows that the null pointer is reported ahead
    // of the bad index.
    EXPECT_EQ(doc.p->GetTrackEvents(0, nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(doc.p->GetTrackEvents(0, &events.p)));  // an empty project has no track 0
    EXPECT_EQ(doc.p->LoadSongFile(nullptr), E_POINTER);
    EXPECT_EQ(host.seq->GetTrackCount(TRUE), tracks);
}

TEST(MfxDocument, SongFileReadIntoItsOwnProject) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<BYTE> bytes = ReadSmfBytes(kDocFile);
    TALVO_REQUIRE_TOOL(!bytes.empty(), "openttd-openmsx is not installed");
    HostSide host;
    const LONG hostTempos = host.seq->GetTempoMap()->GetCount();
    Ref<IMfxDocument> doc{host.NewDocument()};
    ASSERT_NE(doc.p, nullptr);
    Ref<IStream> stream{StreamOf(bytes)};
    ASSERT_EQ(doc.p->LoadSongFile(stream.p), S_OK);
    EXPECT_EQ(host.seq->GetTempoMap()->GetCount(), hostTempos);  // the host's map is not the document's

    long division = 0, ons = 0;
    std::vector<std::vector<long>> tempos;
    for (const std::vector<std::string>& f : MidicsvRows(std::string(kDocFile))) {
        if (f.size() > 5 && f[2] == "Header") division = std::stol(f[5]);
        if (f.size() > 3 && f[2] == "Tempo") tempos.push_back({std::stol(f[1]), std::stol(f[3])});
        // Velocity is not looked at, so this equals the number of notes only for a file that ends
        // its notes with Note_off rows.
        if (f.size() > 2 && f[2] == "Note_on_c") ++ons;
    }
    ASSERT_GT(division, 0);
    Ref<IMfxTempoMap> tempo;
    ASSERT_EQ(doc.p->GetTempoMap(&tempo.p), S_OK);
    EXPECT_EQ(tempo.p->GetTicksPerQuarter(), 960);
    ASSERT_EQ(tempo.p->GetTempoCount(), static_cast<LONG>(tempos.size()));
    for (size_t i = 0; i < tempos.size(); ++i) {
        LONG tick = 0, value = 0;
        ASSERT_EQ(tempo.p->GetTempoAt(static_cast<LONG>(i), &tick, &value), S_OK);
        // Multiplied before dividing, to lose no more than the final fraction: tick 100 at 480 per
        // quarter becomes 200.
        EXPECT_EQ(tick, tempos[i][0] * 960 / division) << i;
        // Microseconds per quarter to hundredths of BPM: 500000 gives 6e9 / 500000 = 12000, which
        // is 120.00 BPM.
        EXPECT_EQ(value, std::lround(6e9 / double(tempos[i][1]))) << i;
    }
    LONG tick = 0, value = 0;
    // The count itself is the first index out of range.
    EXPECT_EQ(tempo.p->GetTempoAt(tempo.p->GetTempoCount(), &tick, &value), E_INVALIDARG);
    EXPECT_EQ(tempo.p->GetTempoAt(0, &tick, nullptr), E_POINTER);

    // Every note of the file in the tracks' queues.
    CSeq* own = GetMfxDocumentProject(doc.p);
    ASSERT_NE(own, nullptr);
    OrderTracksById(host, own);
    long notes = 0;
    for (LONG t = 0; t < own->GetTrackCount(FALSE); ++t) {
        Ref<IMfxEventQueue> events;
        ASSERT_EQ(doc.p->GetTrackEvents(t, &events.p), S_OK) << t;
        int count = 0;
        ASSERT_EQ(events.p->GetEventCount(&count), S_OK);
        for (int i = 0; i < count; ++i) {
            MfxEvent e;
            ASSERT_EQ(events.p->GetEventAt(i, &e), S_OK);
            if (e.kind == kMfxNote) ++notes;
        }
    }
    EXPECT_EQ(notes, ons);
}

TEST(MfxDocument, TrackChannelMeterAndMarkersAsPlugInsSeeThem) {
    HostSide host;
    Ref<IMfxDocument> doc{host.NewDocument()};
    ASSERT_NE(doc.p, nullptr);
    Ref<IStream> stream{StreamOf(SmallSong())};
    ASSERT_EQ(doc.p->LoadSongFile(stream.p), S_OK);
    CSeq* own = GetMfxDocumentProject(doc.p);
    ASSERT_NE(own, nullptr);
    ASSERT_GE(own->GetTrackCount(FALSE), 1);
    OrderTracksById(host, own);
    CTrack* track = nullptr;
    ASSERT_EQ(own->GetTrack(0, &track), S_OK);

    // (port, forced channel) -> channels of controller 91, controller 7 and the note.
    const struct {
        LONG port, channel;
        int reverb, volume, note;
    } cases[] = {{0, -1, 5, 5, 5}, {0, 3, 3, 3, 3}, {-1, 3, 5, 3, 3}};
    // With port 0 a forced channel moves all three events, and -1 leaves them on the file's
    // channel 5. With port -1 the forced channel 3 still moves the note and controller 7, but
    // controller 91 stays on 5. The strip is set before a new queue is fetched for each case.
    for (const auto& k : cases) {
        track->GetStrip().SetOutputPort(k.port);
        track->GetStrip().SetChannel(k.channel);
        Ref<IMfxEventQueue> events;
        ASSERT_EQ(doc.p->GetTrackEvents(0, &events.p), S_OK);
        // No case expects -1, so an event absent from the queue fails the comparison.
        int count = 0, reverb = -1, volume = -1, note = -1;
        ASSERT_EQ(events.p->GetEventCount(&count), S_OK);
        for (int i = 0; i < count; ++i) {
            MfxEvent e;
            ASSERT_EQ(events.p->GetEventAt(i, &e), S_OK);
            if (e.kind == kMfxNote) note = e.channel;
            if (e.kind == kMfxController && e.data[0] == 91) reverb = e.channel;
            if (e.kind == kMfxController && e.data[0] == 7) volume = e.channel;
        }
        EXPECT_EQ(reverb, k.reverb) << k.port << " " << k.channel;
        EXPECT_EQ(volume, k.volume) << k.port << " " << k.channel;
        EXPECT_EQ(note, k.note) << k.port << " " << k.channel;
    }

    Ref<IMfxMeterMap> meter;
    ASSERT_EQ(doc.p->GetMeterMap(&meter.p), S_OK);
    LONG tick = 0, beats = 0, unit = 0;
    ASSERT_EQ(meter.p->GetMeterAt(0, &tick, &beats, &unit), S_OK);
    EXPECT_EQ(beats, 6);
    // The unit is the file's power of two, not the note value: 3 stands for 2^3 = 8.
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(meter.p->GetMeterAt(0, &tick, nullptr, &unit), E_POINTER);
    EXPECT_EQ(meter.p->GetMeterAt(9, &tick, &beats, &unit), E_INVALIDARG);

    Ref<IMfxMarkerMap> markers;
    ASSERT_EQ(doc.p->GetMarkerMap(&markers.p), S_OK);
    ASSERT_EQ(markers.p->GetMarkerCount(), 2);
    const struct {
        // In 960ths of a quarter, so the marker at file tick 480 is expected at 960.
        LONG time;
        const char16_t* name;
    } want[] = {{0, u""}, {960, u"Go"}};
    for (LONG i = 0; i < 2; ++i) {
        LONG time = -1, kind = -1;
        WCHAR* name = nullptr;
        ASSERT_EQ(markers.p->GetMarkerAt(i, &time, &kind, &name), S_OK);
        EXPECT_EQ(time, want[i].time);
        EXPECT_EQ(kind, 0);
        // An empty name still comes back as an allocated string, which the caller frees like the
        // others.
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::u16string(name), want[i].name);
        CoTaskMemFree(name);
    }
    // The index is that of the last marker at or before the time: "Go" at 960 is not yet reached
    // at 959.
    EXPECT_EQ(markers.p->GetMarkerIndexAt(959), 0);
    EXPECT_EQ(markers.p->GetMarkerIndexAt(960), 1);
    // The views answer only their own face.
    void* other = nullptr;
    EXPECT_EQ(markers.p->QueryInterface(IID_IMfxTempoMap, &other), E_NOINTERFACE);
    EXPECT_EQ(markers.p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}
