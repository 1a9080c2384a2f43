// The rack in the project stream: save, load and save again give the same bytes; the plug-ins
// come back with their states; duplicate ids are remapped once; a state a plug-in cannot give
// is not lost; damaged counts and lengths fail cleanly; names outside the code page survive; and
// entries move, copy and clone into another rack.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/persist/PersistArchive.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "tests/midiplugins/synth/RackFakes.h"

using namespace racktest;

namespace {

const GUID kOrgan = Id(0x90), kPlainKind = Id(0x91);

// The rack is given the address of `nodes`, so `nodes` must stay declared first: members are built
// in that order and destroyed in reverse, and the services then outlast the rack.
struct SavedRack {
    SavedRack() : rack(SynthRackServices{&nodes, nullptr, nullptr}) {}
    FakeNodes nodes;
    CSynthRack rack;
};

// The project's two places: the topology records, then the rack's own chunk.
// recordsSize, when given, receives the size of the topology records (the rack chunk follows).
HRESULT SaveRack(CSynthRack& rack, std::vector<BYTE>* bytes, size_t* recordsSize = nullptr) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    HRESULT records;
    {
        // The block ends the archive's life before the stream is used directly. The position read
        // next, and the rack chunk written after it, then follow the complete topology records.
        CPersistArchive archive(stream.Get(), TRUE, FALSE);
        // Kept apart from `hr` because it can be a success code with a meaning,
        // SYNTH_S_STATE_NOT_SAVED. The save carries on in that case and the code is returned at
        // the end.
        records = rack.SerializeTopology(&archive);
        if (FAILED(records)) return records;
    }
    if (recordsSize) {
        ULARGE_INTEGER at{};
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at);
        *recordsSize = static_cast<size_t>(at.QuadPart);
    }
    if (FAILED(hr = rack.GetPersistStreamFace()->Save(stream.Get(), FALSE))) return hr;
    ULARGE_INTEGER end{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
    bytes->resize(static_cast<size_t>(end.QuadPart));
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &got);
    return records;
}

// Reads the two places in the order SaveRack wrote them, then lets AfterLoad finish, which needs
// both. The first failure ends the load, and otherwise AfterLoad's result is returned.
HRESULT LoadRack(CSynthRack& rack, const std::vector<BYTE>& bytes) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    {
        CPersistArchive archive(stream.Get(), FALSE, FALSE);
        if (FAILED(hr = rack.SerializeTopology(&archive))) return hr;
    }
    if (FAILED(hr = rack.GetPersistStreamFace()->Load(stream.Get()))) return hr;
    return rack.AfterLoad();
}

std::string StateOf(CSynthRack& rack, int index) {
    ComPtr<IUnknown> plugIn = rack.GetSynthObject(index);
    // The cast goes back by way of IBaseFilter, the base through which FakeSynth hands out its
    // IUnknown. IUnknown is an ambiguous base of FakeSynth, so a direct cast would not compile.
    // Use this only on racks whose plug-ins are all FakeSynths.
    return plugIn ? static_cast<FakeSynth*>(static_cast<IBaseFilter*>(plugIn.Get()))->state : "(none)";
}

bool Contains(const std::vector<BYTE>& bytes, const std::string& text) {
    const std::vector<BYTE> wanted(text.begin(), text.end());
    return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

TEST(SynthRackPersist, SaveLoadSaveGivesTheSameBytesAndBringsTheStatesBack) {
    struct WesternCodePage {
        // The stored form of a name depends on the ANSI code page, so the test fixes it at 1252.
        // The destructor puts the old one back even when an ASSERT leaves the test early.
        WesternCodePage() : was(GetACP()) { SetAnsiCodePage(1252); }
        ~WesternCodePage() { SetAnsiCodePage(was); }
        UINT was;
    } westernCodePage;
    SynthFactory factory(kOrgan);
    std::vector<BYTE> first, second;
    {
        SavedRack r;
        ASSERT_EQ(S_OK, r.rack.CreateSynth(&kOrgan, u"Organ", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        ASSERT_EQ(S_OK, r.rack.CreateSynth(&kOrgan, u"Orgel \u266A \u03A3", nullptr, &AUDIO_SYNTH_KIND, 0, TRUE));
        ASSERT_EQ(S_OK, r.rack.CreateSynth(&kOrgan, u"Sleeping", nullptr, &AUDIO_SYNTH_KIND, 7, TRUE));
        factory.made[0]->state = "drawbars 888";
        factory.made[1]->state = "leslie fast";
        factory.made[2]->state = "asleep";
        ASSERT_EQ(S_OK, r.rack.SetFreezeState(1, 2));
        // The rack must take the state "asleep" from the plug-in before letting it go. It held the
        // only reference, so made[2] must not be used after this.
        ASSERT_EQ(S_OK, r.rack.UnloadSynth(2));
        ASSERT_EQ(S_OK, SaveRack(r.rack, &first));
    }
    EXPECT_TRUE(Contains(first, std::string("Organ\0", 6))) << "a name the code page holds is stored in it";
    EXPECT_TRUE(Contains(first, "\xEF\xBB\xBFOrgel \xE2\x99\xAA \xCE\xA3")) << "others in UTF-8 behind the mark";

    // The first rack is gone, so all that is checked from here comes from the bytes. The factory
    // is still registered, since loading makes the plug-ins again by class id.
    SavedRack r;
    ASSERT_EQ(S_OK, LoadRack(r.rack, first));
    int count = 0;
    r.rack.GetSynthCount(&count);
    ASSERT_EQ(3, count);
    EXPECT_EQ("drawbars 888", StateOf(r.rack, 0));
    EXPECT_EQ("leslie fast", StateOf(r.rack, 1));
    EXPECT_EQ("(none)", StateOf(r.rack, 2));
    // A port name is the entry's name and its position counted from one, so index 1 ends in 2. An
    // entry without a plug-in has its port name in brackets.
    EXPECT_EQ(u"Orgel \u266A \u03A3 2", r.rack.GetPortName(1));
    EXPECT_EQ(u"( Sleeping 3 )", r.rack.GetPortName(2));
    EXPECT_EQ(TRUE, r.rack.IsSynthUnloaded(2));
    DWORD freeze = 0;
    r.rack.GetFreezeState(1, &freeze);
    EXPECT_EQ(2u, freeze);
    EXPECT_EQ(S_OK, r.rack.IsSynthConnected(0));
    int total = 0;
    r.rack.GetTotalOutputCount(&total);
    // Three entries of two outputs each. The unloaded one still counts, so the outputs of entries
    // behind it would keep their numbers.
    EXPECT_EQ(6, total);

    ASSERT_EQ(S_OK, SaveRack(r.rack, &second));
    // Includes the unloaded entry: with no plug-in to ask, its state has to be written from what
    // the rack kept when loading.
    EXPECT_EQ(first, second);

    ASSERT_EQ(S_OK, r.rack.ReloadSynth(2));
    EXPECT_EQ("asleep", StateOf(r.rack, 2));
}

TEST(SynthRackPersist, DuplicateIdsAreReplacedOnceAndTheOldIdTakenOnce) {
    SavedRack src;
    Synths s;
    const GUID same = Id(5);
    // Inserting accepts an id that is already in the rack. That makes it possible to save a
    // project with duplicates, which the load then has to sort out.
    ASSERT_EQ(S_OK, src.rack.InsertSynth(&kOrgan, s.Make()->Unknown(), nullptr, u"A", &same, &kPlainKind, 0, TRUE, TRUE));
    ASSERT_EQ(S_OK, src.rack.InsertSynth(&kOrgan, s.Make()->Unknown(), nullptr, u"B", &same, &kPlainKind, 0, TRUE, TRUE));
    std::vector<BYTE> bytes;
    ASSERT_EQ(S_OK, SaveRack(src.rack, &bytes));

    SavedRack r;
    // No factory is registered for the class here, so no plug-in can be made. The load must
    // succeed all the same and keep both entries.
    ASSERT_EQ(S_OK, LoadRack(r.rack, bytes));
    GUID fresh{};
    ASSERT_EQ(S_OK, r.rack.TakeRemappedId(same, &fresh));
    EXPECT_NE(same, fresh);
    // The first holder of the id keeps it and the later one gets the new id, so references to the
    // old id still find an entry.
    EXPECT_EQ(0, r.rack.FindSynthById(&same));
    EXPECT_EQ(1, r.rack.FindSynthById(&fresh));
    // Taking a replacement uses it up. Asking again for the same old id answers S_FALSE, as if it
    // had not been replaced.
    EXPECT_EQ(S_FALSE, r.rack.TakeRemappedId(same, &fresh));
    EXPECT_EQ(S_OK, r.rack.AfterLoad()) << "once per rack";
    EXPECT_EQ(S_FALSE, r.rack.TakeRemappedId(same, &fresh));
}

TEST(SynthRackPersist, AStateThePlugInCannotGiveIsWrittenFromItsLastOneAndReported) {
    SynthFactory factory(kOrgan);
    SavedRack r;
    ASSERT_EQ(S_OK, r.rack.CreateSynth(&kOrgan, u"Organ", nullptr, &AUDIO_SYNTH_KIND, 0, TRUE));
    factory.made[0]->state = "registration";
    std::vector<BYTE> good, degraded;
    // This save does more than fill `good`: the rack remembers the state it got, and the failing
    // save below falls back on it.
    ASSERT_EQ(S_OK, SaveRack(r.rack, &good));
    factory.made[0]->failSave = true;
    EXPECT_EQ(SYNTH_S_STATE_NOT_SAVED, SaveRack(r.rack, &degraded));
    EXPECT_EQ(good, degraded) << "the last state it gave is written again";

    SavedRack fresh;
    ASSERT_EQ(S_OK, fresh.rack.CreateSynth(&kOrgan, u"Organ", nullptr, &AUDIO_SYNTH_KIND, 0, TRUE));
    // Index 1 because the factory lists plug-ins across racks and the first belongs to `r`. This
    // one has not been saved before; the save must still go through and report the missing state.
    factory.made[1]->failSave = true;
    std::vector<BYTE> empty;
    EXPECT_EQ(SYNTH_S_STATE_NOT_SAVED, SaveRack(fresh.rack, &empty));
}

TEST(SynthRackPersist, DamagedCountsAndLengthsFailCleanlyAndSurplusSettingsAreSkipped) {
    Synths s;
    SavedRack src;
    const GUID id = Id(1);
    FakeSynth* synth = s.Make();
    synth->state = "abc";
    ASSERT_EQ(S_OK, src.rack.InsertSynth(&kOrgan, synth->Unknown(), nullptr, u"Solo", &id, &kPlainKind, 0, TRUE, TRUE));
    std::vector<BYTE> bytes;
    ASSERT_EQ(S_OK, SaveRack(src.rack, &bytes));
    // The record: count, class id, name "Solo" (4 + 5), preset name (4 + 15), ids and words,
    // output count, then the state length.
    const size_t stateLength = 4 + 16 + 9 + 19 + 16 + 16 + 4 + 4 + 4;
    // The lengths above put this at offset 92. FakeSynth writes a length byte and three letters,
    // four bytes in all. Checking it first ensures that the damage below lands on the intended
    // field.
    ASSERT_EQ(4u, bytes[stateLength]) << "the state: its byte count, then abc";

    struct Case {
        const char* what;
        size_t at;
        DWORD value;
    } cases[] = {{"record count beyond the data", 0, 0x40000000u},
                 {"state length beyond the data", stateLength, 0x7FFFFFF0u},
                 {"name length beyond the data", 4 + 16, 0xFFFFFFF0u}};
    for (const Case& c : cases) {
        std::vector<BYTE> damaged = bytes;
        // Overwrites one 32-bit field and leaves the rest intact, so each failure comes from that
        // field alone: the record count at 0, the name length at 20, the state length at 92.
        std::memcpy(&damaged[c.at], &c.value, 4);
        SavedRack r;
        EXPECT_TRUE(FAILED(LoadRack(r.rack, damaged))) << c.what;
    }
    // Cuts the data at 94 bytes, two bytes into the four of the state length, so that the stream
    // ends within a field.
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(stateLength + 2));
    SavedRack r;
    EXPECT_TRUE(FAILED(LoadRack(r.rack, cut)));

    // Two settings chunks for one record: the second is read into nothing.
    SavedRack two;
    const GUID other = Id(2);
    ASSERT_EQ(S_OK, two.rack.InsertSynth(&kOrgan, s.Make()->Unknown(), nullptr, u"Solo", &id, &kPlainKind, 0, TRUE, TRUE));
    ASSERT_EQ(S_OK, two.rack.InsertSynth(&kOrgan, s.Make()->Unknown(), nullptr, u"Duo", &other, &kPlainKind, 0, TRUE, TRUE));
    // Marks the first of the two settings chunks, so the check at the end can tell which of them
    // reached the single record.
    ASSERT_EQ(S_OK, two.rack.SetFreezeState(0, 2));
    std::vector<BYTE> pair, firstOnly;
    size_t pairRecords = 0, firstRecords = 0;
    ASSERT_EQ(S_OK, SaveRack(two.rack, &pair, &pairRecords));
    ASSERT_EQ(S_OK, SaveRack(src.rack, &firstOnly, &firstRecords));
    // One topology record, then the settings of two entries.
    std::vector<BYTE> mixed(firstOnly.begin(), firstOnly.begin() + static_cast<long>(firstRecords));
    // `pairRecords` is where the rack chunk begins in `pair`. Everything from there on is put
    // behind the one record taken from `firstOnly`.
    mixed.insert(mixed.end(), pair.begin() + static_cast<long>(pairRecords), pair.end());
    SavedRack loaded;
    ASSERT_EQ(S_OK, LoadRack(loaded.rack, mixed));
    int count = 0;
    loaded.rack.GetSynthCount(&count);
    EXPECT_EQ(1, count);
    DWORD freeze = 0;
    loaded.rack.GetFreezeState(0, &freeze);
    EXPECT_EQ(2u, freeze);
}

TEST(SynthRackPersist, EntriesMoveCopyAndCloneIntoAnotherRack) {
    Synths s;
    SavedRack src, dst;
    // There is nothing to clone in an empty rack, which is answered with S_FALSE and not with an
    // error.
    EXPECT_EQ(S_FALSE, src.rack.CloneInto(&dst.rack));
    const GUID a = Id(1), b = Id(2);
    FakeSynth* kept = s.Make();
    kept->state = "kept";
    ASSERT_EQ(S_OK, src.rack.InsertSynth(&kOrgan, kept->Unknown(), nullptr, u"A", &a, &kPlainKind, 0, TRUE, TRUE));
    ASSERT_EQ(S_OK, src.rack.InsertSynth(&kOrgan, s.Make()->Unknown(), nullptr, u"B", &b, &kPlainKind, 0, TRUE, TRUE));

    ASSERT_EQ(S_OK, src.rack.CopySynthTo(&dst.rack, 0));
    GUID copied{};
    // The copy goes under a new id, since the original keeps its own. The source rack holds the
    // link from old to new, and it can be taken there once the copy is made.
    ASSERT_EQ(S_OK, src.rack.TakeRemappedId(a, &copied));
    EXPECT_EQ(0, dst.rack.FindSynthById(&copied));
    // A copy takes over the state and not the plug-in, so the new entry has none yet and its port
    // name stands in brackets.
    ASSERT_TRUE(dst.rack.GetAttributes(0)->hasKeptState);
    EXPECT_EQ(u"( A 1 )", dst.rack.GetPortName(0));

    // A move hands over the plug-in itself, so the entry arrives live at index 1. The emptied
    // place in the source keeps the indexes of its other entries from shifting.
    ASSERT_EQ(S_OK, src.rack.MoveSynthTo(&dst.rack, 1));
    int count = 0;
    src.rack.GetSynthCount(&count);
    EXPECT_EQ(2, count) << "the source keeps an empty placeholder";
    EXPECT_FALSE(src.rack.GetSynthObject(1));
    EXPECT_EQ(TRUE, src.rack.IsSynthUnloaded(1));
    EXPECT_EQ(u"", src.rack.GetAttributes(1)->name);
    EXPECT_EQ(u"B 2", dst.rack.GetPortName(1));
    EXPECT_TRUE(dst.rack.GetMidiOutPort(1));

    SavedRack clone;
    ASSERT_EQ(S_OK, dst.rack.CloneInto(&clone.rack));
    clone.rack.GetSynthCount(&count);
    EXPECT_EQ(2, count);
    // Compared at index 1 because the copied entry at 0 has no plug-in. The clone shares the
    // plug-in object with its source but has a MIDI port of its own.
    EXPECT_EQ(dst.rack.GetSynthObject(1).Get(), clone.rack.GetSynthObject(1).Get());
    EXPECT_NE(dst.rack.GetMidiOutPort(1), clone.rack.GetMidiOutPort(1));
}

}  // namespace
