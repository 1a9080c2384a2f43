// A MIDI clip's velocity offset and time-mute envelopes are heard in playback as the saved song
// holds them: the pump reads them from the table the UI thread swaps in.
#include <fstream>
#include <map>

#include "model/AutomationIds.h"
#include "projectfiles/SmfWriter.h"
#include "seqengine/ClipEnvelopeTable.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MidiCsvNotes.h"
#include "tests/support/RunTool.h"

namespace pumptest {
namespace {

constexpr LONGLONG kFixed = 65536;

class PumpClipEnvelopeTest : public PumpTest {
protected:
    // Key to velocity of the notes one live window from the start plays.
    std::map<int, int> PlayedVelocities(LONG end) {
        std::map<int, int> out;
        Pump(0, end, true);
        for (int i = 0; i < block->writeIndex.load(); ++i) {
            const SeqPlayEntry& e = block->entries[i];
            const DWORD msg = e.kindMsg & 0xFFFFFF;
            if ((e.kindMsg >> 28) == kPlayShortMsg && (msg & 0xF0) == 0x90 && (msg >> 16 & 0x7F) > 0)
                out[static_cast<int>(msg >> 8 & 0x7F)] = static_cast<int>(msg >> 16 & 0x7F);
        }
        return out;
    }
    // Key to velocity of the notes of the project saved as a MIDI file, as midicsv reads them.
    std::map<int, int> SavedVelocities() {
        std::vector<BYTE> bytes;
        LONG status = 0;
        SaveSmfFormat0(seq, &bytes, &status);
        const std::string path = dir.file("SAVED.MID");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::map<int, int> out;
        for (const std::string& note : talvotest::NoteList(path)) {
            // key@start+length/velocity/channel
            const int key = std::stoi(note.substr(0, note.find('@')));
            const size_t v = note.find('/');
            out[key] = std::stoi(note.substr(v + 1, note.find('/', v + 1) - v - 1));
        }
        return out;
    }
};

// Eight notes at velocity 64 under a velocity envelope rising from 0.3 to 0.8 over 960 ticks, and
// a mute envelope that is up from tick 480 to 720: the notes played live carry the velocities
// the saved song holds, computed by hand here, and the muted two play in neither.
TEST_F(PumpClipEnvelopeTest, LiveNotesTakeTheVelocityOffsetAndTimeMuteTheSavedSongHas) {
    TALVO_REQUIRE_COMMAND("midicsv");
    CStream* clip = NewClip(1, 0, 3840);
    ASSERT_NE(clip, nullptr);
    for (int i = 0; i < 8; ++i) clip->AppendEvent(Note(120 * i, 60 + i, 64, 60));
    ASSERT_NE(AddClipEnvelope(clip, PARAM_TYPE_VEL_OFFSET, {{0, 960, 0.3, 0.8, MP_CURVE_LINEAR}}), nullptr);
    ASSERT_NE(AddClipEnvelope(clip, PARAM_TYPE_MUTE,
                          {{0, 0, 0.0, 0.0, MP_CURVE_JUMP}, {480, 0, 1.0, 1.0, MP_CURVE_JUMP}, {720, 0, 0.0, 0.0, MP_CURVE_JUMP}}),
              nullptr);
    ASSERT_EQ(clip->FindClipEnvelope(PARAM_TYPE_VEL_OFFSET) != nullptr, true);

    // 64 + round((0.3 + 0.5 * t / 960 - 0.5) * 252): -50.4, -34.65, -18.9, -3.15, 44.1 and 59.85.
    const std::map<int, int> expected = {{60, 14}, {61, 29}, {62, 45}, {63, 61}, {66, 108}, {67, 124}};
    EXPECT_EQ(SavedVelocities(), expected);
    EXPECT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    EXPECT_EQ(PlayedVelocities(1920), expected);
}

// An envelope edited after the table was made is heard once the UI thread refreshes it; a refresh
// with nothing changed keeps the table in force.
TEST_F(PumpClipEnvelopeTest, AnEditedEnvelopeIsHeardAfterTheRefresh) {
    CStream* clip = NewClip(1, 0, 3840);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(Note(240, 60, 64, 60));
    CStream* velocity = AddClipEnvelope(clip, PARAM_TYPE_VEL_OFFSET, {{0, 0, 1.0, 1.0, MP_CURVE_JUMP}});
    ASSERT_NE(velocity, nullptr);
    EXPECT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    EXPECT_FALSE(pump->GetQueues().RefreshClipEnvelopes(seq));
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{60, 127}}));

    CEvent low = MakeSegment(clip->GetAbsoluteStart().PeekConverter(), 120, 0, 0.25, 0.25, MP_CURVE_JUMP);
    ASSERT_EQ(velocity->AddEvent(velocity->GetEventCount(), &low, 2), S_OK);
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{60, 127}})) << "not refreshed yet";
    EXPECT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    // (0.25 - 0.5) * 252 = -63
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{60, 1}}));
}

// A clip with a velocity envelope freed and another made at its address (the allocator hands the
// block straight back), its notes published while the envelope table in force still lists the
// freed clip (the refresh comes at the next idle, or an export renders with the table it made at
// its start): the new clip has no envelope and plays its notes as they stand.
TEST_F(PumpClipEnvelopeTest, AClipMadeAtAFreedClipsAddressNeverPlaysThroughTheFreedOnesEnvelope) {
    CStream* doomed = NewClip(1, 0, 3840);
    ASSERT_NE(doomed, nullptr);
    ASSERT_TRUE(doomed->AppendEvent(Note(0, 60, 64, 60)));
    ASSERT_NE(AddClipEnvelope(doomed, PARAM_TYPE_VEL_OFFSET, {{0, 0, 0.25, 0.25, MP_CURVE_JUMP}}), nullptr);
    ASSERT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    // (0.25 - 0.5) * 252 = -63
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{60, 1}}));

    CTrack* owner = doomed->GetTrack();
    const void* address = doomed;
    talvotest::ReuseAddressOnce(address, sizeof(CStream));
    CStream::Destroy(doomed);
    CStream* made = CStream::Create(owner, 8, CStream::kListedClip);
    ASSERT_EQ(static_cast<const void*>(made), address) << "the allocator did not hand the block back";
    made->SetLength(CXTime(made->GetAbsoluteStart().PeekConverter(), 3840 * kFixed), 0);
    ASSERT_TRUE(made->AppendEvent(Note(0, 62, 64, 60)));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{62, 64}}));
    // Once refreshed the table lists neither.
    EXPECT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    EXPECT_EQ(PlayedVelocities(960), (std::map<int, int>{{62, 64}}));
}

// The reader over the table answers as the envelope stream's own lookup does, inside each kind of
// segment, between segments, before the first and after the last.
TEST_F(PumpClipEnvelopeTest, TheTableReaderAnswersAsTheStreamsOwnLookup) {
    CStream* clip = NewClip(1, 0, 20000);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(Note(0, 60, 64, 60));
    CStream* e = AddClipEnvelope(clip, PARAM_TYPE_VEL_OFFSET,
                             {{480, 960, 0.1, 0.9, MP_CURVE_LINEAR},
                              {1440, 960, 0.9, 0.2, MP_CURVE_SQUARE},
                              {2400, 960, 0.2, 0.7, MP_CURVE_INVSQUARE},
                              {3360, 960, 0.7, 0.3, MP_CURVE_SINE},
                              {4800, 0, 0.6, 0.6, MP_CURVE_JUMP},
                              {6000, 480, 0.4, 0.5, MP_CURVE_LINEAR}});
    ASSERT_NE(e, nullptr);
    std::unique_ptr<PumpClipEnvelopeTable> table = BuildPumpClipEnvelopeTable(seq);
    ASSERT_NE(table, nullptr);
    const PumpClipEnvelopes* entry = table->Find(clip->GetSerial());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->velocityCount, 6u);
    EXPECT_EQ(entry->muteCount, 0u);
    EXPECT_EQ(table->Find(e->GetSerial()), nullptr);
    CPumpEnvelopeReader reader(table->segments.data() + entry->velocityFirst, entry->velocityCount);
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    for (LONG tick : {0L, 479L, 480L, 700L, 1439L, 1440L, 1900L, 2400L, 3000L, 3360L, 3800L, 4400L, 4800L, 5500L,
                      6000L, 6240L, 6480L, 9000L}) {
        LONGLONG ref = CXTime(conv, tick * kFixed).GetRefTime();
        double v = -1.0;
        ASSERT_TRUE(SUCCEEDED(e->GetAutomationValueAt(&ref, &v))) << tick;
        EXPECT_NEAR(reader.ValueAt(tick), v, 1e-6) << tick;
    }
    EXPECT_EQ(CPumpEnvelopeReader().ValueAt(100), 0.0);
}

}  // namespace
}  // namespace pumptest
