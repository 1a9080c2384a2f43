#include "projectfiles/SmfReader.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/BulkMemory.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "model/XTime.h"
#include "model/TempoMap.h"
#include "projectfiles/SmfWriter.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/NothrowNewFault.h"

namespace {

using B = SmfBuilder;

// A track's rooms come from the bulk regions without being cleared: a read into spares whose every
// byte is set gives the same project, saved, as a read into fresh pages.
TEST_F(SmfTest, AReadIntoReusedMemoryMatchesOneIntoFreshPages) {
    Bytes t1, t2;
    for (int i = 0; i < 60000; ++i) {
        B::Ev(&t1, 3, {0x90, BYTE(36 + i % 60), BYTE(1 + i % 126)});
        B::Ev(&t1, 5, {0x80, BYTE(36 + i % 60), 0});
        B::Ev(&t2, 2, {0x91, BYTE(40 + i % 50), 90});
        B::Ev(&t2, 7, {0x81, BYTE(40 + i % 50), 0});
    }
    B::End(&t1);
    B::End(&t2);
    const Bytes file = B::File(1, 96, {t1, t2});
    auto readAndSave = [&](Bytes* out) {
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        LONG status = -1;
        ReadStandardMidiFile(file.data(), file.size(), project, &status, &info, u"song");
        EXPECT_EQ(status, kSmfOk);
        SaveSmfToBytes(project, 1, FALSE, out, &status);
        EXPECT_EQ(status, kSmfOk);
        CSeq::Close(project);
    };
    bulkmem::ReleaseSpares();
    Bytes fresh;
    readAndSave(&fresh);
    ASSERT_GT(fresh.size(), file.size() / 2);

    bulkmem::ReleaseSpares();
    constexpr size_t kJunk = size_t{4} << 20;
    std::vector<void*> junk;
    for (int i = 0; i < 24; ++i) {
        void* p = bulkmem::AllocateForWrite(kJunk);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xFF, kJunk);
        junk.push_back(p);
    }
    for (void* p : junk) bulkmem::Free(p);
    ASSERT_GT(bulkmem::SpareBytes(), 0u);
    Bytes reused;
    readAndSave(&reused);
    EXPECT_TRUE(fresh == reused) << fresh.size() << " bytes against " << reused.size();
    bulkmem::ReleaseSpares();
}

TEST_F(SmfTest, Format0NotesPairedOldestFirstAndTracksPerChannel) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x90, 60, 90});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::Ev(&t, 10, {0x90, 60, 0});  // running status would be shorter; spelled out here
    B::Ev(&t, 0, {0x93, 64, 80});
    B::Ev(&t, 96, {0x83, 64, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 96, {t})), 22);
    EXPECT_EQ(info.fileType, 2);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 4u);  // channels 0..3
    LONG tick = -1;
    CEvent a = At(tracks[0], 0, &tick);
    EXPECT_EQ(a.GetKind(), EventKind::NOTE);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(a.GetDurationTicks(), 200u);  // 20 file ticks at 96 per quarter
    CEvent b = At(tracks[0], 1, &tick);
    EXPECT_EQ(tick, 100);
    EXPECT_EQ(b.GetDurationTicks(), 200u);
    CEvent c = At(tracks[3], 0, &tick);
    EXPECT_EQ(tick, 300);
    EXPECT_EQ(c.GetChannel(), 3);
    EXPECT_EQ(c.GetDurationTicks(), 960u);
    EXPECT_EQ(Clip(tracks[1])->GetEventCount(), 0);
}

// A file of one part named only in its first chunk: the name is the project's title and, where
// the file makes one track, that track's name too; tracks of several channels keep none.
TEST_F(SmfTest, AFirstChunksNameOfOnePartNamesItsTrackToo) {
    const struct {
        int format;
        bool twoChannels;
        const char16_t* trackName;
    } cases[] = {{0, false, u"Solo Flute"}, {1, false, u"Solo Flute"}, {0, true, u""}};
    bool first = true;
    for (const auto& c : cases) {
        if (!first) {  // a project of its own
            CSeq::Close(seq);
            seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
            ASSERT_NE(seq, nullptr);
            info = decltype(info){};
        }
        first = false;
        Bytes t;
        B::Meta(&t, 0, 0x03, "Solo Flute");
        B::Ev(&t, 0, {0x90, 60, 100});
        B::Ev(&t, 96, {0x80, 60, 0});
        if (c.twoChannels) {
            B::Ev(&t, 0, {0x91, 48, 100});
            B::Ev(&t, 96, {0x81, 48, 0});
        }
        B::End(&t);
        ASSERT_EQ(Read(B::File(c.format, 96, {t})), 22) << c.format;
        EXPECT_EQ(info.title, u"Solo Flute");
        auto tracks = Tracks();
        ASSERT_EQ(tracks.size(), c.twoChannels ? 2u : 1u) << c.format;
        for (CTrack* track : tracks) EXPECT_EQ(std::u16string(track->GetName()), c.trackName) << c.format;
        EXPECT_EQ(std::u16string(Clip(tracks[0])->GetName()), c.trackName) << c.format;
    }
}

// A key struck three times before its note-offs, another key between (file ticks).
void AppendStrikes(Bytes* t) {
    B::Ev(t, 0, {0x90, 60, 100});   // A at 0
    B::Ev(t, 10, {0x90, 60, 90});   // B at 10
    B::Ev(t, 10, {0x80, 60, 0});    // closes A at 20
    B::Ev(t, 10, {0x90, 60, 80});   // C at 30
    B::Ev(t, 0, {0x90, 62, 70});    // D at 30
    B::Ev(t, 0, {0x90, 60, 60});    // E at 30
    B::Ev(t, 10, {0x80, 60, 0});    // closes B at 40
    B::Ev(t, 5, {0x90, 62, 0});     // closes D at 45
    B::Ev(t, 5, {0x80, 60, 0});     // closes C at 50
    B::Ev(t, 10, {0x80, 60, 0});    // closes E at 60
}

// A key struck three times before its note-offs, another key between: each off closes the oldest
// note still open on its key, also once an older one has closed and a newer one struck since.
TEST_F(SmfTest, RepeatedStrikesOfAKeyCloseOldestFirst) {
    Bytes t;
    AppendStrikes(&t);
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 96, {t})), 22);
    auto tracks = Tracks();
    ASSERT_FALSE(tracks.empty());
    // file ticks at 96 per quarter: model ticks are ten times as many
    const struct {
        LONG tick;
        int key, velocity;
        DWORD duration;
    } expect[] = {{0, 60, 100, 200}, {100, 60, 90, 300}, {300, 60, 80, 200}, {300, 62, 70, 150}, {300, 60, 60, 300}};
    ASSERT_EQ(Clip(tracks[0])->GetEventCount(), LONG(std::size(expect)));
    for (size_t i = 0; i < std::size(expect); ++i) {
        LONG tick = -1;
        const CEvent e = At(tracks[0], LONG(i), &tick);
        EXPECT_EQ(tick, expect[i].tick) << i;
        EXPECT_EQ(e.data1, expect[i].key) << i;
        EXPECT_EQ(e.data2, expect[i].velocity) << i;
        EXPECT_EQ(e.GetDurationTicks(), expect[i].duration) << i;
    }
}

// What a clip measures of its records, seen from the store: its length reaches one past the latest
// end of a record (time from the origin plus duration), every record carries the store's mark, and
// the store counts its controllers. Files of every shape the reader takes: channels of one chunk
// taking turns, bank selects folded into patches (one at the latest end so far), parameter
// numbers, a note left open to the end of its track, a note-off with nothing to close, a track
// starting late, keys struck again before their offs, a first patch taken as the strip's (also
// where it was the track's latest event).
TEST_F(SmfTest, ClipsMeasureTheirRecordsAsTheStoreDoes) {
    Bytes turns;  // format 0 at 96 per quarter: model ticks ten times the file's
    B::Ev(&turns, 0, {0x90, 60, 100});
    B::Ev(&turns, 0, {0x91, 62, 100});
    B::Ev(&turns, 10, {0x80, 60, 0});   // channel 0's note: 0..100
    B::Ev(&turns, 30, {0x81, 62, 0});   // channel 1's note: 0..400
    B::Ev(&turns, 0, {0x90, 64, 80});
    B::Ev(&turns, 5, {0x80, 64, 0});    // channel 0's second note: 400..450
    B::Ev(&turns, 1, {0x81, 70, 0});    // closes nothing on channel 1, at 460
    B::Ev(&turns, 54, {0xB0, 7, 100});  // a volume of channel 0 at 1000
    B::End(&turns);

    Bytes conductor;
    B::Meta(&conductor, 0, 0x51, std::string("\x07\xA1\x20", 3));
    B::End(&conductor);
    auto song = [](bool bankAtLatestEnd) {
        Bytes t;
        B::Ev(&t, 0, {0xB0, 0, 1});
        B::Ev(&t, 0, {0xB0, 32, 2});
        B::Ev(&t, 0, {0xC0, 5});
        B::Ev(&t, 0, {0x90, 60, 100});
        B::Ev(&t, 480, {60, 0});  // running status, velocity 0: 0..480
        B::Ev(&t, 0, {0xB0, 101, 0});
        B::Ev(&t, 0, {100, 0});
        B::Ev(&t, 0, {6, 2});
        B::Ev(&t, 10, {38, 5});
        B::Ev(&t, 470, {0xE0, 0, 0x40});
        if (bankAtLatestEnd) {
            B::Ev(&t, 240, {0xB0, 0, 3});
            B::Ev(&t, 0, {0xC0, 7});
            B::Ev(&t, 300, {0x90, 64, 100});
        } else {
            B::Ev(&t, 540, {0x90, 64, 100});
        }
        B::Ev(&t, 200, {0x80, 65, 0});  // closes nothing
        B::Ev(&t, 200, {0xFF, 0x2F, 0});  // the open note ends here, at 1900
        return t;
    };
    Bytes late;  // at 480 per quarter: model ticks twice the file's
    B::Ev(&late, 240, {0x90, 60, 100});
    B::Ev(&late, 240, {0x80, 60, 0});
    B::Ev(&late, 120, {0xB0, 10, 20});
    B::End(&late);
    Bytes strikes;
    B::Ev(&strikes, 0, {0xC0, 9});
    AppendStrikes(&strikes);  // the last strike: 300..600
    B::End(&strikes);

    Bytes patchLast;  // before any note a patch is the strip's, even where it is the latest event
    B::Ev(&patchLast, 0, {0xB0, 74, 10});
    B::Ev(&patchLast, 100, {0xB0, 75, 20});
    B::Ev(&patchLast, 400, {0xC0, 5});
    B::End(&patchLast);

    const struct {
        const char* name;
        Bytes file;
        std::vector<LONG> ends;  // per track, in ticks from its first record; -1 unchecked
    } cases[] = {
        {"channels taking turns", B::File(0, 96, {turns}), {1000, 400}},
        {"song", B::File(1, 960, {conductor, song(false)}), {1900}},
        {"bank select at the latest end", B::File(1, 960, {conductor, song(true)}), {1900}},
        {"late start", B::File(1, 480, {late}), {720}},
        {"struck again", B::File(1, 96, {strikes}), {600}},
        {"the strip's patch last", B::File(1, 960, {patchLast}), {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (seq) CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(Read(c.file), 22);
        const auto tracks = Tracks();
        ASSERT_GE(tracks.size(), c.ends.size());
        for (size_t ti = 0; ti < tracks.size(); ++ti) {
            SCOPED_TRACE(ti);
            CStream* clip = Clip(tracks[ti]);
            ASSERT_NE(clip, nullptr);
            CStreamImp* store = clip->GetStore();
            ASSERT_NE(store, nullptr);
            if (store->GetCount() == 0) continue;
            LONGLONG latest = 0;
            LONG controllers = 0;
            for (LONG i = 0; i < store->GetCount(); ++i) {
                const CEvent& e = *store->GetEventAt(i);
                EXPECT_EQ(e.flags, 1) << i;
                if (CEvent::IsControllerKind(e.kind)) ++controllers;
                latest = std::max(latest, e.GetFixedTicks() + static_cast<LONGLONG>(e.GetDurationTicks()) * 65536);
            }
            EXPECT_EQ(store->GetControllerCount(), controllers);
            EXPECT_EQ(clip->GetLength().GetRaw(), xtime::FromFixed(latest + 1));
            if (ti < c.ends.size() && c.ends[ti] >= 0) {
                EXPECT_EQ(latest, static_cast<LONGLONG>(c.ends[ti]) * 65536);
            }
        }
    }
}

}  // namespace

namespace {

using B = SmfBuilder;

Bytes Conductor() {
    Bytes t;
    B::Meta(&t, 0, 0x03, "Song");
    B::Meta(&t, 0, 0x03, "Part A");
    B::Meta(&t, 0, 0x03, "Part B");
    B::Meta(&t, 0, 0x02, "A");
    B::Meta(&t, 0, 0x02, "B");
    B::Meta(&t, 0, 0x01, "one");
    B::Meta(&t, 0, 0x01, "two");
    B::Ev(&t, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us
    B::Ev(&t, 0, {0xFF, 0x54, 0x05, 0x61, 0, 0, 10, 0});  // 30 fps, 1 h, 10 frames
    B::Ev(&t, 0, {0xFF, 0x00, 0x02, 0x00, 0x01});           // sequence number: kept raw
    B::Ev(&t, 100, {0xFF, 0x58, 0x04, 6, 3, 24, 8});       // 6/8 inside measure 1
    B::Ev(&t, 0, {0xFF, 0x59, 0x02, 0xFD, 0});             // three flats
    B::Meta(&t, 860, 0x01, "Verse");                       // tick 960
    B::Meta(&t, 0, 0x07, "Hit");
    B::Ev(&t, 0, {0xFF, 0x51, 0x03, 0x05, 0x16, 0x15});    // 333333 us
    B::Ev(&t, 0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    B::End(&t);
    return t;
}

TEST_F(SmfTest, Format1ProjectChunkTextsTempoMeterKeyMarkersAndRawKeeping) {
    Bytes one;
    B::Ev(&one, 0, {0xC0, 5});
    B::Ev(&one, 0, {0x90, 60, 100});
    B::Ev(&one, 480, {0x80, 60, 64});
    B::Meta(&one, 0, 0x03, "Piano");
    B::Meta(&one, 0, 0x01, "later text");
    B::Ev(&one, 0, {0xFF, 0x7F, 0x02, 0x12, 0x34});  // foreign sequencer data: kept verbatim
    B::End(&one);
    Bytes two;
    B::Ev(&two, 0, {0x99, 36, 100});
    B::Ev(&two, 10, {0x99, 36, 0});
    B::End(&two);
    ASSERT_EQ(Read(B::File(1, 960, {Conductor(), one, two})), 22);
    EXPECT_EQ(info.fileType, 3);
    EXPECT_EQ(info.title, u"Song");
    EXPECT_EQ(info.subtitle, u"Part B");
    EXPECT_EQ(info.copyright, u"A B");
    EXPECT_EQ(info.notes, u"one\r\ntwo");
    EXPECT_TRUE(info.midiIdMarker);
    EXPECT_EQ(info.unhandledBag, (Bytes{0, 0, 0, 0, 0, 0, 0, 5, 0xFF, 0x00, 0x02, 0x00, 0x01}));

    CTempoMap* tm = seq->GetTempoMap();
    ASSERT_EQ(tm->GetCount(), 2);
    EXPECT_EQ(tm->GetEntry(0).tempo, 12000);
    EXPECT_EQ(tm->GetEntry(1).tempo, 18000);
    EXPECT_EQ(tm->GetEntry(1).tick, 960);
    EXPECT_EQ(tm->GetSmpteFormat(), 3);
    EXPECT_EQ(tm->GetSmpteOffset(), 108010);
    CMeterMap* mm = seq->GetMeterMap();
    ASSERT_EQ(mm->GetCount(), 1);
    EXPECT_EQ(mm->GetEntry(0)->measure, 1);
    EXPECT_EQ(mm->GetEntry(0)->beats, 6);
    EXPECT_EQ(mm->GetEntry(0)->beatUnit, 3);
    EXPECT_EQ(mm->GetEntry(0)->key, -3);
    CMarkerMap* markers = seq->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(std::u16string(markers->GetMarker(0).name.GetString()), u"Verse");
    EXPECT_EQ(markers->GetMarker(0).timeKind, static_cast<DWORD>(MARKER_MUSICAL));
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 960LL * 65536);
    EXPECT_EQ(markers->GetMarker(1).timeKind, static_cast<DWORD>(MARKER_SMPTE));

    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);  // the conductor chunk makes no track
    EXPECT_EQ(std::u16string(tracks[0]->GetName()), u"Piano");
    EXPECT_EQ(tracks[0]->GetStrip().GetPatch(), 5);
    EXPECT_EQ(tracks[0]->GetStrip().GetChannel(), 0);
    EXPECT_EQ(tracks[1]->GetStrip().GetChannel(), 9);
    CStream* c = Clip(tracks[0]);
    ASSERT_EQ(c->GetEventCount(), 3);  // the first patch went to the strip
    LONG tick = -1;
    EXPECT_EQ(At(tracks[0], 0, &tick).GetDurationTicks(), 480u);
    CEvent text = At(tracks[0], 1, &tick);
    EXPECT_EQ(text.GetKind(), EventKind::TEXT);
    EXPECT_EQ(tick, 480);
    CEvent raw = At(tracks[0], 2);
    ASSERT_EQ(raw.GetKind(), EventKind::SMF_META);
    ASSERT_EQ(raw.GetMetaLength(), 5);
    EXPECT_EQ(Bytes(raw.GetMetaData(), raw.GetMetaData() + 5), (Bytes{0xFF, 0x7F, 0x02, 0x12, 0x34}));
}

TEST_F(SmfTest, Format1FirstChunkWithNotesStaysTrackZero) {
    Bytes first = Conductor();
    first.insert(first.begin(), {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0});
    Bytes two;
    B::Ev(&two, 0, {0x91, 62, 100});
    B::Ev(&two, 5, {0x81, 62, 0});
    B::End(&two);
    ASSERT_EQ(Read(B::File(1, 960, {first, two, two})), 22);
    EXPECT_EQ(Tracks().size(), 3u);
}

// A project holds tracks 0 to 2046 (2047 is the system track): a file with more is refused
// as too big, never as cut short, and leaves the project alone.
TEST_F(SmfTest, TracksUpToTheProjectsLastOneAndNoFurther) {
    Bytes note;
    B::Ev(&note, 0, {0x90, 60, 100});
    B::Ev(&note, 10, {0x80, 60, 0});
    B::End(&note);
    std::vector<Bytes> chunks(2047, note);
    ASSERT_EQ(Read(B::File(1, 960, chunks)), 22);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 2047);
    chunks.push_back(note);
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    SetSeqLastError(S_OK);
    EXPECT_EQ(Read(B::File(1, 960, chunks)), kSmfUnreadable);
    EXPECT_EQ(GetSeqLastError(), kSeqTooManyTracks);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 0);
}

TEST_F(SmfTest, TimeConversionFromTheAccumulatedFileTime) {
    struct Case {
        int division;
        std::vector<DWORD> deltas;
        LONG expected;
    };
    const Case cases[] = {{96, {100}, 1000}, {7, {1}, 137}, {7, {1, 1, 1, 1, 1, 1, 1}, 960}, {960, {12345}, 12345}};
    for (const Case& k : cases) {
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        Bytes t;
        for (DWORD d : k.deltas) B::Ev(&t, d, {0x90, 60, 1});
        B::End(&t);
        ASSERT_EQ(Read(B::File(0, k.division, {t})), 22);
        auto tracks = Tracks();
        ASSERT_EQ(tracks.size(), 1u);
        LONG tick = -1;
        At(tracks[0], Clip(tracks[0])->GetEventCount() - 1, &tick);
        EXPECT_EQ(tick, k.expected) << k.division;
    }
    EXPECT_EQ(TimebaseForDivision(96), 96);
    EXPECT_EQ(TimebaseForDivision(7), 48);
    EXPECT_EQ(TimebaseForDivision(250), 240);
    EXPECT_EQ(TimebaseForDivision(300), 360);
    EXPECT_EQ(TimebaseForDivision(5000), 960);
    EXPECT_EQ(TimebaseForDivision(384), 384);
}

TEST_F(SmfTest, InitialControllersAndBankPatchGoToTheStrip) {
    Bytes t;
    B::Ev(&t, 0, {0xB0, 7, 127});
    B::Ev(&t, 0, {0xB0, 10, 0});
    B::Ev(&t, 0, {0xB0, 0, 1});
    B::Ev(&t, 0, {0xB0, 32, 2});
    B::Ev(&t, 0, {0xC0, 5});
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0xB0, 7, 100});  // a second volume is an event
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 960, {t})), 22);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_FALSE(info.strips.empty());
    EXPECT_EQ(info.strips[0].volume, 127);
    EXPECT_EQ(info.strips[0].pan, 0);
    CStrip& strip = tracks[0]->GetStrip();
    EXPECT_EQ(strip.GetBank(), 130);
    EXPECT_EQ(strip.GetBankSelectMethod(), 0);
    EXPECT_EQ(strip.GetPatch(), 5);
    CStream* c = Clip(tracks[0]);
    ASSERT_EQ(c->GetEventCount(), 2);  // the note and the second volume
    EXPECT_EQ(At(tracks[0], 0).GetKind(), EventKind::NOTE);
    CEvent vol = At(tracks[0], 1);
    EXPECT_EQ(vol.GetKind(), EventKind::CONTROL);
    EXPECT_EQ(vol.GetCtrlNum(), 7);
    EXPECT_EQ(vol.GetCtrlVal(), 100);
}

TEST_F(SmfTest, RpnControllersFoldIntoOneEvent) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0xB0, 101, 0});
    B::Ev(&t, 0, {0xB0, 100, 0});
    B::Ev(&t, 0, {0xB0, 6, 2});
    B::Ev(&t, 0, {0xB0, 38, 0});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 960, {t})), 22);
    auto tracks = Tracks();
    ASSERT_EQ(Clip(tracks[0])->GetEventCount(), 2);
    EXPECT_EQ(At(tracks[0], 1).GetKind(), EventKind::RPN);
}

TEST_F(SmfTest, SystemExclusiveBanksInlineEventsAndGrouping) {
    Bytes t;
    B::Ev(&t, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});  // GM on in the setup: sent at start
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 960, {0xF0, 0x03, 0x43, 0x10, 0xF7});  // two at one tick: one bank
    B::Ev(&t, 0, {0xF0, 0x03, 0x43, 0x11, 0xF7});
    B::Ev(&t, 0, {0xF7, 0x02, 0x01, 0x02});           // a packet: skipped, flushes the group
    B::Ev(&t, 0, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 960, {t})), 22);
    EXPECT_EQ(seq->GetSysxBankCount(), 2);
    auto tracks = Tracks();
    ASSERT_EQ(Clip(tracks[0])->GetEventCount(), 2);
    LONG tick = -1;
    CEvent bank = At(tracks[0], 1, &tick);
    EXPECT_EQ(bank.GetKind(), EventKind::SYSX);
    EXPECT_EQ(tick, 960);

    // With banks not forced, a short message later in the file is an inline event.
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 0);
    Bytes u;
    B::Ev(&u, 480, {0xF0, 0x03, 0x43, 0x10, 0xF7});
    B::End(&u);
    ASSERT_EQ(Read(B::File(0, 960, {u})), 22);
    EXPECT_EQ(seq->GetSysxBankCount(), 0);
    tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    CEvent inl = At(tracks[0], 0, &tick);
    EXPECT_EQ(inl.GetKind(), EventKind::SYSXDATA);
    EXPECT_EQ(inl.GetSysxLength(), 4);
    EXPECT_EQ(tick, 480);
}

TEST_F(SmfTest, LyricsFollowTheSyllableConvention) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Meta(&t, 10, 0x05, "Hel");
    B::Meta(&t, 10, 0x05, "lo ");
    B::Meta(&t, 10, 0x05, "wor-");
    B::Meta(&t, 10, 0x05, "ld");
    B::Meta(&t, 0, 0x05, "\r");
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {t})), 22);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    std::vector<std::u16string> texts;
    for (LONG i = 0; i < Clip(tracks[0])->GetEventCount(); ++i) {
        CEvent e = At(tracks[0], i);
        if (e.GetKind() == EventKind::LYRIC) texts.emplace_back(e.GetText().GetString());
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Hel-", u"lo ", u"wor-", u"ld-\n"}));
}

TEST_F(SmfTest, HeaderVariantsPrefixLongHeaderAndRiff) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    const Bytes plain = B::File(0, 960, {t});
    Bytes prefixed(128, 0x55);
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    EXPECT_EQ(Read(prefixed), 22);
    EXPECT_EQ(Tracks().size(), 1u);

    Bytes longHeader = plain;
    longHeader[7] = 8;
    longHeader.insert(longHeader.begin() + 14, {0xAA, 0xBB});
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    EXPECT_EQ(Read(longHeader), 22);

    // RIFF: an odd data chunk with its pad byte, then another chunk.
    Bytes odd = plain;
    odd.push_back(0);  // a trailing byte inside the data chunk keeps it odd-sized
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    for (int s = 0; s < 32; s += 8) riff.push_back(static_cast<BYTE>(odd.size() >> s));
    riff.insert(riff.end(), odd.begin(), odd.end());
    if (odd.size() & 1) riff.push_back(0);
    riff.insert(riff.end(), {'I', 'N', 'F', 'O', 2, 0, 0, 0, 'x', 'y'});
    const DWORD size = static_cast<DWORD>(riff.size() - 8);
    for (int s = 0; s < 4; ++s) riff[4 + s] = static_cast<BYTE>(size >> (8 * s));
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    LONG status = -1;
    ReadRiffMidiFile(riff.data(), riff.size(), seq, &status, &info);
    EXPECT_EQ(status, 22);
    EXPECT_EQ(info.fileType, 5);
    EXPECT_EQ(Tracks().size(), 1u);
}

// Notes read back to back hand over to the general reading and back at every kind of event, at
// running status changes, long deltas and the chunk's last bytes.
TEST_F(SmfTest, NotesAmongOtherEventsUnderRunningStatus) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {62, 80});  // running note-on
    B::Ev(&t, 10, {0x80, 60, 0});
    B::Ev(&t, 0, {62, 0});  // running note-off
    B::Ev(&t, 5, {0xB0, 7, 100});
    B::Ev(&t, 5, {10, 64});  // running controller
    B::Ev(&t, 5, {0x90, 64, 127});
    B::Ev(&t, 5, {64, 0});  // running note-on of velocity 0: an off
    B::Ev(&t, 0, {0xE0, 0, 64});
    B::Ev(&t, 0x200000, {0x90, 65, 32});  // a four-byte delta
    B::Meta(&t, 0, 0x01, "x");
    B::Ev(&t, 1, {65, 0});  // running status across a meta event, in the last bytes
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {t})), 22);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    struct Want {
        BYTE kind;
        LONG tick;
        int key;        // notes
        DWORD duration; // notes
    } want[] = {
        {EventKind::NOTE, 0, 60, 20}, {EventKind::NOTE, 10, 62, 10}, {EventKind::CONTROL, 25, 0, 0},
        {EventKind::CONTROL, 30, 0, 0}, {EventKind::NOTE, 35, 64, 5}, {EventKind::WHEEL, 40, 0, 0},
        {EventKind::NOTE, 40 + 0x200000, 65, 1},
    };
    std::vector<CEvent> got;
    std::vector<LONG> ticks;
    for (LONG i = 0; i < Clip(tracks[0])->GetEventCount(); ++i) {
        LONG tick = -1;
        CEvent e = At(tracks[0], i, &tick);
        if (e.GetKind() == EventKind::NOTE || e.GetKind() == EventKind::CONTROL || e.GetKind() == EventKind::WHEEL) {
            got.push_back(e);
            ticks.push_back(tick);
        }
    }
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].GetKind(), want[i].kind) << i;
        EXPECT_EQ(ticks[i], want[i].tick) << i;
        if (want[i].kind != EventKind::NOTE) continue;
        EXPECT_EQ(got[i].GetKey(), want[i].key) << i;
        EXPECT_EQ(got[i].GetDurationTicks(), want[i].duration) << i;
    }
}

TEST_F(SmfTest, ChunkLengthsThatLie) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    // Ten bytes short: read on to the end of track, and the next chunk still follows.
    Bytes file = B::File(1, 960, {});
    file[11] = 2;
    Bytes a = B::Chunk("MTrk", t, -10);
    Bytes b = B::Chunk("MTrk", t);
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 1, 0x00});  // skipped, not counted
    file.insert(file.end(), b.begin(), b.end());
    EXPECT_EQ(Read(file), 22);
    EXPECT_EQ(Tracks().size(), 2u);
}

TEST_F(SmfTest, LoopInformationMakesOneBeatModeClip) {
    Bytes t;
    B::Ev(&t, 0, {0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x10, 0x01, 0x3C});
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 100, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 960, {t})), 22);
    EXPECT_TRUE(info.loopPresent);
    EXPECT_EQ(info.loopBeats, 16);
    EXPECT_EQ(info.loopFollowPitch, 1);
    EXPECT_EQ(info.loopRootNote, 0x3C);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    CStream* c = Clip(tracks[0]);
    EXPECT_EQ(c->GetLength().GetFixedTicks(), 16LL * 960 * 65536);
    EXPECT_EQ(std::u16string(c->GetName()), u"song");
    // The clip's loop settings: a MIDI loop in beat mode, the two bytes as the file gave them.
    const CStreamLoopRemix* remix = c->FindLoopRemix();
    ASSERT_NE(remix, nullptr);
    EXPECT_TRUE(remix->IsBeatMode());
    EXPECT_TRUE(remix->IsLooping());
    EXPECT_TRUE(remix->IsMidiLoop());
    EXPECT_EQ(remix->GetBeats(), 16u);
    EXPECT_EQ(remix->GetFollowPitch(), 1);
    EXPECT_EQ(remix->GetRootNote(), 0x3Cu);
    EXPECT_EQ(remix->GetSourceTempo(), 120.0);  // the file's tempo: none given
}

// Every cut of a good file and every corrupted byte fails or reads, but never touches the project
// when it fails and never reads out of bounds (the sanitizers watch).
TEST_F(SmfTest, DamagedFilesFailAndLeaveTheProjectAlone) {
    Bytes one;
    B::Ev(&one, 0, {0xC0, 5});
    B::Ev(&one, 0, {0xF0, 0x03, 0x43, 0x10, 0xF7});
    B::Ev(&one, 0, {0x90, 60, 100});
    B::Meta(&one, 10, 0x05, "la");
    B::Ev(&one, 470, {0x80, 60, 64});
    B::End(&one);
    const Bytes good = B::File(1, 96, {Conductor(), one});
    // Cut where the second track chunk starts, the file is whole but for the count: read below.
    const size_t boundary = good.size() - 8 - one.size();
    for (size_t cut = 0; cut < good.size(); ++cut) {
        if (cut == boundary) continue;
        Bytes bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const LONG status = Read(bad);
        EXPECT_NE(status, 22) << cut;
        EXPECT_EQ(seq->GetTrackCount(FALSE), 0) << cut;
        EXPECT_EQ(seq->GetTempoMap()->GetCount(), 1) << cut;
        EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 0) << cut;
        EXPECT_EQ(seq->GetSysxBankCount(), 0) << cut;
    }
    // Huge lengths inside events and chunks.
    for (size_t at = 14; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] = 0xFF;
        LONG status = -1;
        CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ReadStandardMidiFile(bad.data(), bad.size(), scratch, &status, &info);
        if (status != 22) {
            EXPECT_EQ(scratch->GetTrackCount(FALSE), 0) << at;
        }
        CSeq::Close(scratch);
    }
    Bytes zeroDivision = good;
    zeroDivision[12] = zeroDivision[13] = 0;
    EXPECT_EQ(Read(zeroDivision), 2);
    Bytes format3 = good;
    format3[9] = 3;
    EXPECT_EQ(Read(format3), 2);
    EXPECT_EQ(Read(Bytes{'R', 'I', 'F', 'F'}), 2);
}

// A header that counts more or fewer tracks than the file holds: every whole track chunk is read,
// a tail that is no whole track chunk is left as before, and the project carries the warning
// whose note names both numbers.
TEST_F(SmfTest, AHeaderCountThatDisagreesReadsEveryWholeChunkAndSaysSo) {
    Bytes one, two;
    B::Ev(&one, 0, {0x90, 60, 100});
    B::Ev(&one, 96, {0x80, 60, 64});
    B::End(&one);
    B::Ev(&two, 0, {0x91, 64, 100});
    B::Ev(&two, 96, {0x81, 64, 64});
    B::End(&two);
    const Bytes whole = B::File(1, 96, {Conductor(), one, two});
    const struct {
        int count;
        size_t drop;  // bytes cut from the end
        Bytes tail;   // bytes added after the last chunk
        LONG tracks;  // tracks of the project
        const char16_t* note;
    } cases[] = {
        {1, 0, {}, 2, u"t: the file's header counts 1 tracks; 3 were read."},
        {2, 0, {}, 2, u"t: the file's header counts 2 tracks; 3 were read."},
        {0, 0, {}, 2, u"t: the file's header counts 0 tracks; 3 were read."},
        {9, 0, {}, 2, u"t: the file's header counts 9 tracks; 3 were read."},
        {3, 8 + two.size(), {}, 1, u"t: the file's header counts 3 tracks; 2 were read."},
        {3, 0, {}, 2, nullptr},
        {3, 0, {'j', 'u', 'n', 'k', 0, 1, 2}, 2, nullptr},  // a tail after the counted chunks
        // A chunk cut short after the uncounted one is no whole chunk: left, as a tail is.
        {2, 0, {'M', 'T', 'r', 'k', 0, 0, 0, 99}, 2, u"t: the file's header counts 2 tracks; 3 were read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes file(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.drop));
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        file[10] = BYTE(c.count >> 8);
        file[11] = BYTE(c.count);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        LONG status = -1;
        ReadStandardMidiFile(file.data(), file.size(), project, &status, &info, u"t");
        EXPECT_EQ(status, 22);
        EXPECT_EQ(project->GetTrackCount(FALSE), c.tracks);
        const bool warned = project->GetFileResultCount() == 1 && project->GetFileResultAt(0) == kLoadWarningMidiFileNotes;
        EXPECT_EQ(warned, c.note != nullptr);
        if (c.note) {
            ASSERT_EQ(project->GetLoadNotes().size(), 1u);
            EXPECT_EQ(std::u16string(project->GetLoadNotes()[0].GetString()), c.note);
        }
        CSeq::Close(project);
    }
}

TEST(MidiFileOptionsTest, VarLenAndResetMessages) {
    const std::pair<LONG, Bytes> cases[] = {{0, {0x00}},       {127, {0x7F}},           {128, {0x81, 0x00}},
                                            {0x3FFF, {0xFF, 0x7F}}, {0x4000, {0x81, 0x80, 0x00}},
                                            {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const auto& [v, bytes] : cases) {
        Bytes out;
        AppendVarLen(&out, v);
        EXPECT_EQ(out, bytes) << v;
    }
    const Bytes gm = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    LPCWSTR name = nullptr;
    EXPECT_TRUE(IdentifyResetSysx(gm.data(), gm.size(), &name));
    EXPECT_EQ(std::u16string(name), u"Turn General MIDI System On");
    Bytes more = gm;
    more.insert(more.end(), gm.begin(), gm.end());
    EXPECT_FALSE(IdentifyResetSysx(more.data(), more.size(), &name));
    WCHAR bag[64];
    FormatUnhandledEventsBagName(bag, 64, -1);
    EXPECT_EQ(std::u16string(bag), u"UnhandledMIDIEvents_-1");
}

}  // namespace

namespace {

// A file plays at 120 beats per minute until its first tempo event.
TEST_F(SmfTest, WithoutATempoAtTheStartTheFileRunsAt120) {
    Bytes none, later;
    B::Ev(&none, 0, {0x90, 60, 100});
    B::Ev(&none, 10, {0x80, 60, 0});
    B::End(&none);
    B::Ev(&later, 960, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // two tempos at beat 2: 120,
    B::Ev(&later, 0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});   // then 60, which stays
    B::End(&later);
    ASSERT_EQ(Read(B::File(0, 960, {none})), 22);
    ASSERT_EQ(seq->GetTempoMap()->GetCount(), 1);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 12000);
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_EQ(Read(B::File(0, 960, {later})), 22);
    ASSERT_EQ(seq->GetTempoMap()->GetCount(), 2);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 12000);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tick, 960);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tempo, 6000);
}

}  // namespace

namespace {

// Divisions far from the model's 960 and tempos at and past the limits of the model's tempo map.
TEST_F(SmfTest, DivisionAndTempoLimits) {
    struct DivisionCase {
        int division;
        DWORD noteTick;
        LONG timebase, modelTick;
    };
    for (const DivisionCase& k : {DivisionCase{96, 96, 96, 960}, DivisionCase{7, 7, 48, 960}, DivisionCase{7, 3, 48, 411},
                                  DivisionCase{1000, 1000, 960, 960}, DivisionCase{960, 5, 960, 5}}) {
        Bytes t;
        B::Ev(&t, k.noteTick, {0x90, 60, 100});
        B::Ev(&t, 1, {0x80, 60, 0});
        B::End(&t);
        ASSERT_EQ(Read(B::File(0, k.division, {t})), 22) << k.division;
        EXPECT_EQ(seq->GetTimebase(), k.timebase) << k.division;
        LONG tick = -1;
        At(Tracks().at(0), 0, &tick);
        EXPECT_EQ(tick, k.modelTick) << k.division << " " << k.noteTick;
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    }
    struct TempoCase {
        DWORD us;
        LONG tempo;  // hundredths of a beat per minute in the project
        DWORD written;
    };
    // 0 us is no tempo (the file's 120 stays); the model keeps 8 to 1000 beats per minute, and a
    // file written again gives back the tempo as the file had it.
    for (const TempoCase& k : {TempoCase{500000, 12000, 500000}, TempoCase{0, 12000, 500000}, TempoCase{1, 100000, 1},
                               TempoCase{0xFFFFFF, 800, 0xFFFFFF}, TempoCase{450000, 13333, 450000}}) {
        Bytes t;
        B::Ev(&t, 0, {0xFF, 0x51, 0x03, static_cast<BYTE>(k.us >> 16), static_cast<BYTE>(k.us >> 8), static_cast<BYTE>(k.us)});
        B::End(&t);
        ASSERT_EQ(Read(B::File(1, 960, {t})), 22) << k.us;
        ASSERT_EQ(seq->GetTempoMap()->GetCount(), 1) << k.us;
        EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, k.tempo) << k.us;
        Bytes out;
        LONG status = -1;
        SaveSmfToBytes(seq, 1, FALSE, &out, &status);
        ASSERT_EQ(status, 22);
        const Bytes meta{0xFF, 0x51, 0x03, static_cast<BYTE>(k.written >> 16), static_cast<BYTE>(k.written >> 8), static_cast<BYTE>(k.written)};
        EXPECT_NE(std::search(out.begin(), out.end(), meta.begin(), meta.end()), out.end()) << k.us;
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    }
}

}  // namespace

// A division with its top bit set (SMPTE frames and ticks per frame) is a plain tick count: the
// file reads, and its times scale by 960 / division like any other. One file comes from csvmidi
// (25 frames of 40 ticks: 0xE728), one is made here with the smallest such division.
TEST_F(SmfTest, SmpteDivisionIsReadAsATickCount) {
    const std::string csv = dir.file("smpte.csv");
    const std::string mid = dir.file("smpte.mid");
    {
        FILE* f = std::fopen(csv.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0, 0, Header, 1, 2, 59176\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                   "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, 1000, Note_off_c, 0, 60, 0\n"
                   "2, 2000, Note_on_c, 0, 62, 90\n2, 2500, Note_on_c, 0, 62, 0\n2, 2500, End_track\n0, 0, End_of_file\n",
                   f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()), 0);
    LONG status = -1;
    ReadMidiFileAt(mid.c_str(), seq, &status, &info);
    ASSERT_EQ(status, 22);
    EXPECT_EQ(info.division, 0xE728);
    EXPECT_EQ(info.timebase, 960);
    std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(Clip(tracks[0])->GetEventCount(), 2);
    // 2000 x 960 / 59176 = 32.4 and 2500 x 960 / 59176 = 40.6, truncated.
    LONG tick = 0;
    CEvent e = At(tracks[0], 0, &tick);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(e.GetDurationTicks(), 16u);
    e = At(tracks[0], 1, &tick);
    EXPECT_EQ(tick, 32);
    EXPECT_EQ(e.GetDurationTicks(), 8u);
    // The user is told the song does not keep the file's speed.
    ASSERT_EQ(seq->GetFileResultCount(), 1);
    EXPECT_EQ(seq->GetFileResultAt(0), kLoadWarningMidiFileNotes);
    ASSERT_EQ(seq->GetLoadNotes().size(), 1u);
    const std::u16string note = seq->GetLoadNotes()[0].GetString();
    EXPECT_NE(note.find(u"time code (25 frames a second, 40 ticks a frame); it was read as 59176 ticks a quarter note"),
              std::u16string::npos)
        << Utf16ToUtf8(note);
}

namespace {

using B = SmfBuilder;

// A time-code division names a frame rate (24, 25, 29 or 30) and the ticks of a frame; 0x8000
// (-128 frames of 0 ticks) and its kin are no division and refused, as 0 is.
TEST_F(SmfTest, ImpossibleTimeCodeDivisionsAreRefused) {
    Bytes one;
    B::Ev(&one, 100, {0x90, 60, 100});
    B::Ev(&one, 4000, {0x80, 60, 0});
    B::End(&one);
    for (const int division : {0x8000, 0xE700, 0x8028, 0xE628, 0xFF01}) {
        EXPECT_EQ(Read(B::File(0, division, {one})), kSmfNotMidi) << std::hex << division;
        EXPECT_TRUE(Tracks().empty()) << std::hex << division;
    }
    for (const int division : {0xE801, 0xE728, 0xE350, 0xE204}) {  // 24, 25, 29 and 30 frames
        EXPECT_EQ(Read(B::File(0, division, {one})), kSmfOk) << std::hex << division;
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    }
}

// A header that counts no track is read as its chunks say: all 12 of them, the notes midicsv
// finds in the same file with the count its chunks make.
TEST_F(SmfTest, TrackCountOfZeroReadsEveryChunkThere) {
    TALVO_REQUIRE_COMMAND("midicsv");
    std::vector<Bytes> chunks;
    Bytes conductor;
    B::Ev(&conductor, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    B::End(&conductor);
    chunks.push_back(conductor);
    for (int i = 0; i < 11; ++i) {
        Bytes t;
        B::Meta(&t, 0, 0x03, "T" + std::to_string(i));
        B::Ev(&t, 0, {static_cast<BYTE>(0x90 | i), static_cast<BYTE>(60 + i), 100});
        B::Ev(&t, 96, {static_cast<BYTE>(0x80 | i), static_cast<BYTE>(60 + i), 0});
        B::End(&t);
        chunks.push_back(t);
    }
    const std::string path = dir.file("counted.mid");
    {
        const Bytes counted = B::File(1, 96, chunks);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(counted.data(), 1, counted.size(), f);
        std::fclose(f);
    }
    size_t notes = 0;
    for (const std::string& line : CommandLines("midicsv '" + path + "'"))
        if (line.find("Note_on_c") != std::string::npos) ++notes;
    ASSERT_EQ(notes, 11u);
    ASSERT_EQ(Read(B::File(1, 96, chunks, 0)), kSmfOk);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 11u);
    size_t read = 0;
    for (CTrack* t : tracks) read += size_t(Clip(t)->GetEventCount());
    EXPECT_EQ(read, notes);
    EXPECT_EQ(std::u16string(tracks[10]->GetName()), u"T10");
}

// An off that closes no note (a note-on of velocity 0 or a note-off) was never a note: nothing of
// it is read, so nothing of it is played or written back.
TEST_F(SmfTest, OffsThatCloseNoNoteAreDropped) {
    TALVO_REQUIRE_COMMAND("midicsv");
    Bytes t;
    B::Ev(&t, 0, {0x80, 61, 64});
    B::Ev(&t, 10, {0x90, 60, 100});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::Ev(&t, 10, {0x90, 60, 0});
    B::Ev(&t, 10, {0x80, 62, 40});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 96, {t})), kSmfOk);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(Clip(tracks[0])->GetEventCount(), 1);
    LONG tick = -1;
    const CEvent note = At(tracks[0], 0, &tick);
    EXPECT_EQ(note.GetKey(), 60);
    EXPECT_EQ(note.data2, 100);
    EXPECT_EQ(tick, 100);
    Bytes out;
    LONG status = -1;
    SaveSmfToBytes(seq, 1, FALSE, &out, &status);
    ASSERT_EQ(status, kSmfOk);
    const std::string path = dir.file("offs.mid");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::vector<std::string> ons;
    for (const std::string& line : CommandLines("midicsv '" + path + "'"))
        if (line.find("Note_") != std::string::npos) ons.push_back(line);
    ASSERT_EQ(ons.size(), 2u);  // one note-on, one off, on key 60 only
    for (const std::string& line : ons) EXPECT_NE(line.find(", 60, "), std::string::npos) << line;
}

}  // namespace

namespace {

// keep_on_rolling.mid (openttd-openmsx) opens channel 1 at no volume of its own and sets 111 at
// tick 7,665, channel 10 127 at 5,745: those stay events where they were, and the opening bars
// keep playing at the volume before them. Checked against midicsv of the file and of our save.
TEST_F(SmfTest, LaterFirstVolumesStayEventsWhereTheyWere) {
    const std::string file = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid";
    TALVO_REQUIRE_TOOL(std::ifstream(file).good(), "openttd-openmsx is not installed");
    TALVO_REQUIRE_COMMAND("midicsv");
    // channel (0-based), file tick, value of its first controller 7
    struct First {
        int channel;
        long tick;
        int value;
    };
    auto firstVolumes = [](const std::string& path) {
        std::vector<First> out;
        for (const std::string& line : CommandLines("midicsv '" + path + "'")) {
            int track = 0, channel = 0, number = 0, value = 0;
            long tick = 0;
            if (std::sscanf(line.c_str(), "%d, %ld, Control_c, %d, %d, %d", &track, &tick, &channel, &number, &value) != 5 ||
                number != 7)
                continue;
            if (std::none_of(out.begin(), out.end(), [&](const First& f) { return f.channel == channel; }))
                out.push_back({channel, tick, value});
        }
        return out;
    };
    const std::vector<First> theirs = firstVolumes(file);
    const auto find = [](const std::vector<First>& v, int channel) {
        for (const First& f : v)
            if (f.channel == channel) return f;
        return First{channel, -1, -1};
    };
    ASSERT_EQ(find(theirs, 0).tick, 7665);
    ASSERT_EQ(find(theirs, 9).tick, 5745);
    LONG status = -1;
    ReadMidiFileAt(file, seq, &status, &info);
    ASSERT_EQ(status, kSmfOk);
    const std::string saved = dir.file("kor.mid");
    SaveMidiFileAt(seq, 1, FALSE, saved, &status);
    ASSERT_EQ(status, kSmfOk);
    const std::vector<First> ours = firstVolumes(saved);
    for (const First& f : theirs) {
        SCOPED_TRACE("channel " + std::to_string(f.channel + 1));
        const First o = find(ours, f.channel);
        EXPECT_EQ(o.value, f.value);
        // A starting value goes out in the first measure's setup; a later one where it was.
        if (f.tick > 0) {
            EXPECT_EQ(o.tick, f.tick);
        } else {
            EXPECT_LT(o.tick, 480);
        }
    }
}

}  // namespace

namespace {

// A track of two channels has no channel of its own, yet its starting volume and pan go out,
// on the channel of its first event, as midicsv reads them back.
TEST_F(SmfTest, ChannelLessTrackKeepsItsStartingControllers) {
    TALVO_REQUIRE_COMMAND("midicsv");
    Bytes t;
    B::Ev(&t, 0, {0xB2, 7, 90});
    B::Ev(&t, 0, {0xB2, 10, 20});
    B::Ev(&t, 0, {0x92, 60, 100});
    B::Ev(&t, 0, {0x93, 64, 100});
    B::Ev(&t, 96, {0x82, 60, 0});
    B::Ev(&t, 0, {0x83, 64, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 96, {t})), kSmfOk);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_LT(tracks[0]->GetStrip().GetChannel(), 0);
    double volume = 0;
    ASSERT_TRUE(tracks[0]->GetStrip().GetStartingController(7, &volume));
    const std::string saved = dir.file("two.mid");
    LONG status = -1;
    SaveMidiFileAt(seq, 1, FALSE, saved, &status);
    ASSERT_EQ(status, kSmfOk);
    int found = 0;
    for (const std::string& line : CommandLines("midicsv '" + saved + "'")) {
        if (line.find("Control_c, 2, 7, 90") != std::string::npos) found |= 1;
        if (line.find("Control_c, 2, 10, 20") != std::string::npos) found |= 2;
    }
    EXPECT_EQ(found, 3);
}

}  // namespace

namespace {

// A message of its own for each bank: F0 43 10, the number in two 7-bit bytes, F7.
Bytes BankMessage(int number) { return {0xF0, 0x43, 0x10, BYTE(number & 0x7F), BYTE((number >> 7) & 0x7F), 0xF7}; }

// Count messages a quarter note apart (each a bank of its own) on port 3, from the middle on port 5.
Bytes ManyBanksFile(int count) {
    Bytes t;
    B::Meta(&t, 0, 0x21, std::string(1, '\x03'));
    for (int i = 0; i < count; ++i) {
        if (i == count / 2) B::Meta(&t, 0, 0x21, std::string(1, '\x05'));
        const Bytes m = BankMessage(i);
        Bytes event{0xF0, BYTE(m.size() - 1)};
        event.insert(event.end(), m.begin() + 1, m.end());
        B::Ev(&t, i == 0 ? 0 : 960, event);
    }
    B::End(&t);
    return B::File(0, 960, {t});
}

// What the play thread would send matches what is entered: every entered bank plays its own
// bytes and port or (short of memory) nothing, and no other number plays. The count that plays.
int CheckPlayedMatchesEntered(CSeq* project, int numbers) {
    int playing = 0;
    for (int n = 0; n < numbers; ++n) {
        CSysxBank* bank = project->FindSysxBank(SHORT(n));
        const auto played = project->GetPlayedSysxBank(SHORT(n));
        if (!played) continue;
        ++playing;
        if (!bank) {
            ADD_FAILURE() << "bank " << n << " plays without being entered";
            continue;
        }
        EXPECT_EQ(played->bytes, Bytes(bank->GetData(), bank->GetData() + bank->GetLength())) << n;
        EXPECT_EQ(played->port, bank->GetPort()) << n;
    }
    return playing;
}

// As many banks as the reader takes from a file (the first 8192) load, each into the played
// table with its own bytes and the port the file set for it.
TEST_F(SmfTest, AFileOfTheMostBanksPlaysEveryBankAsTheFileGaveIt) {
    constexpr int kBanks = 8192;
    ASSERT_EQ(Read(ManyBanksFile(kBanks + 10)), kSmfOk);
    ASSERT_EQ(seq->GetSysxBankCount(), kBanks);
    for (int n = 0; n < kBanks; ++n) {
        CSysxBank* bank = seq->FindSysxBank(SHORT(n));
        ASSERT_NE(bank, nullptr) << n;
        const auto played = seq->GetPlayedSysxBank(SHORT(n), bank);
        ASSERT_NE(played, nullptr) << n;
        ASSERT_EQ(played->bytes, BankMessage(n)) << n;
        ASSERT_EQ(played->port, n < (kBanks + 10) / 2 ? 3 : 5) << n;
    }
    EXPECT_EQ(seq->GetPlayedSysxBank(SHORT(kBanks)), nullptr);
}

// A read that runs short of memory at any one allocation, in its banks or before them, leaves
// a played table that matches the banks it entered; some such reads still enter banks.
TEST_F(SmfTest, AReadShortOfMemoryAnywhereLeavesThePlayedTableAsTheBanksEntered) {
    constexpr int kBanks = 6;
    const Bytes file = ManyBanksFile(kBanks);
    int readsWithBanks = 0;
    bool failed = true;
    for (int allowed = 0; failed; ++allowed) {
        ASSERT_LT(allowed, 100000);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        LONG status = -1;
        talvotest::FailOneNewAfter(allowed);
        ReadStandardMidiFile(file.data(), file.size(), project, &status, &info, u"song");
        failed = !talvotest::NewFaultPending();
        talvotest::ClearNothrowNewFault();
        SCOPED_TRACE(allowed);
        const int playing = CheckPlayedMatchesEntered(project, kBanks + 1);
        if (project->GetSysxBankCount() > 0) ++readsWithBanks;
        if (!failed) {
            // Every allocation the read made passed: the whole file is there.
            EXPECT_EQ(status, kSmfOk);
            EXPECT_EQ(project->GetSysxBankCount(), kBanks);
            EXPECT_EQ(playing, kBanks);
        }
        // The read holds nothing back after it: an edit now plays at once.
        if (CSysxBank* first = project->FindSysxBank(0)) {
            first->SetPort(9);
            const auto played = project->GetPlayedSysxBank(0, first);
            ASSERT_NE(played, nullptr);
            EXPECT_EQ(played->port, 9);
        }
        CSeq::Close(project);
    }
    EXPECT_GT(readsWithBanks, 1);
}

// The end of a hold that cannot make the played table plays no bank, not even one published
// before the hold: never a part of the table. An edit during the hold whose contents or record
// cannot be had never leaves its bank playing what it held before.
TEST_F(SmfTest, AHoldShortOfMemoryNeverPlaysWhatABankNoLongerHolds) {
    struct Case {
        const char* what;
        int allowed;  // allocations before the one that fails
        bool atTheEnd;  // the hold's end fails, else the edit of bank 1
    } const cases[] = {
        {"the table at the hold's end", 0, true},
        {"the edit's contents", 0, false},
        {"the edit's record", 1, false},
    };
    const Bytes message = BankMessage(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSeq* project = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        CSysxBank* before = CSysxBank::Create(project, 0);
        CSysxBank* edited = CSysxBank::Create(project, 1);
        ASSERT_TRUE(before && edited);
        ASSERT_TRUE(before->AppendData(message.data(), DWORD(message.size())));
        edited->SetPort(2);
        {
            std::optional<CSeq::SysxPublishHold> hold(std::in_place, project);
            CSysxBank* added = CSysxBank::Create(project, 2);
            ASSERT_NE(added, nullptr);
            ASSERT_TRUE(added->AppendData(message.data(), DWORD(message.size())));
            if (!c.atTheEnd) talvotest::FailOneNewAfter(c.allowed);
            edited->SetPort(4);
            talvotest::ClearNothrowNewFault();
            if (c.atTheEnd) talvotest::FailEveryNewAfter(c.allowed);
            hold.reset();
            talvotest::ClearNothrowNewFault();
        }
        const int playing = CheckPlayedMatchesEntered(project, 4);
        if (c.atTheEnd) {
            EXPECT_EQ(playing, 0);
        }
        if (const auto played = project->GetPlayedSysxBank(1)) {
            EXPECT_EQ(played->port, 4);
        }
        CSeq::Close(project);
    }
}

}  // namespace
