/*
 * Checks the drum map object through its COM faces: editing, undo, ports, storage, and notes
 * played or routed live. Byte builders write stored maps field by field without using the map's
 * own saving code, so loading and saving are held to a layout spelled out here. Other helpers
 * load, save, list the rows or send events through ProcessEvents, while Route takes short messages
 * through the live path. ConnectedDrumMap tests start attached to a host with four hardware ports;
 * the plain tests start unattached, a state in which a map can be edited and stored but passes no
 * events.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"
#include "tests/midiplugins/DrumMapHost.h"

namespace {

// The result of Load for a row whose version field is not one it knows; the tests use 1 for that.
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// An arbitrary class id; it only has to be the same in the host's port list and in the stored
// identities.
const GUID kSynthClass = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};

// ---- Hand-made chunk bytes ------------------------------------------------------------------------
struct ChunkBytes {
    std::vector<BYTE> b;
    void U32(DWORD v) {
        // Lowest byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void U8(BYTE v) { b.push_back(v); }
    // Writes the bit pattern, not a converted number: 1.5f is 0x3FC00000 and goes out as 00 00 C0
    // 3F.
    void F32(float f) {
        DWORD v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Writes a field of fixed width. Once the text ends the pointer stays on its terminator, so
    // zeros fill the rest, and a null text gives all zeros. "Kick" in 32 characters takes 64
    // bytes, the last 56 of them zero. Text that fills the field gets no terminator.
    void Wide(const char16_t* text, int chars) {
        for (int i = 0; i < chars; ++i) {
            const char16_t c = (text && *text) ? *text++ : 0;
            b.push_back(static_cast<BYTE>(c));
            b.push_back(static_cast<BYTE>(c >> 8));
        }
    }
    // The first three parts go out lowest byte first and the last eight bytes as they stand, 16
    // bytes in all; Data2 of 0x5678 becomes 78 56.
    void Guid(const GUID& g) {
        U32(g.Data1);
        b.push_back(static_cast<BYTE>(g.Data2));
        b.push_back(static_cast<BYTE>(g.Data2 >> 8));
        b.push_back(static_cast<BYTE>(g.Data3));
        b.push_back(static_cast<BYTE>(g.Data3 >> 8));
        for (BYTE x : g.Data4) b.push_back(x);
    }
    // A chunk: u64 length with its 12-byte header, the tag, the payload.
    void Chunk(WORD version, const ChunkBytes& payload) {
        // The length counts its own eight bytes and the four of the tag, so an empty payload gives
        // 12.
        const ULONGLONG length = payload.b.size() + 12;
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<BYTE>(length >> (8 * i)));
        // The version sits in the low 16 bits of the tag: version 3 is written as 0x10170003.
        U32(0x10170000u | version);
        b.insert(b.end(), payload.b.begin(), payload.b.end());
    }
};

// A row as the file holds it, unchecked, so tests can store values that the setters refuse. The
// first six fields are given each time and the rest have defaults; a rowVersion other than 0 makes
// the row unreadable.
struct StoredRow {
    LONG input, port, channel, note;
    float scale;
    LONG offset;
    BOOL mute = FALSE, solo = FALSE;
    const char16_t* name = u"";
    DWORD rowVersion = 0;
};

// The payload of version 0: a row count, then 128 bytes a row, in the order of the file and not
// that of DrumMapEntry. Two rows make 4 + 256 bytes, and 272 with the chunk header.
ChunkBytes Rows(const std::vector<StoredRow>& rows) {
    ChunkBytes p;
    p.U32(static_cast<DWORD>(rows.size()));
    for (const StoredRow& r : rows) {
        p.U32(0), p.U32(7);  // key field 1
        p.U32(0), p.U32(static_cast<DWORD>(r.input));
        p.U32(r.rowVersion);
        p.U32(r.mute), p.U32(r.solo);
        // Each byte and value has its own mark, so a reader that mixes up two neighbours is
        // caught. The third byte in the file is the entry's second.
        p.U8(0xA1), p.U8(0xC3), p.U8(0xB2), p.U8(0xD4);  // bytes A, C, B, D
        p.U32(0xBB), p.U32(0xCC), p.U32(0xAA);          // values B, C, A
        p.F32(r.scale);
        // Channel and note come before port here, unlike in StoredRow; the casts keep the bits of
        // negative numbers such as a channel of -1.
        p.U32(static_cast<DWORD>(r.channel)), p.U32(static_cast<DWORD>(r.note));
        p.U32(static_cast<DWORD>(r.port)), p.U32(static_cast<DWORD>(r.offset));
        p.Wide(r.name, 32);
    }
    return p;
}
// The payload of version 1: 81 characters of name and the modified flag, 166 bytes whatever the
// length of the name.
ChunkBytes NamePart(const char16_t* name, DWORD modified) {
    ChunkBytes p;
    p.Wide(name, 81);
    p.U32(modified);
    return p;
}
// Ties a port number used by the rows to the synth that had it at saving, so that a load can find
// the synth again under another number.
struct StoredIdentity {
    LONG port;
    GUID id;
    LONG instance;
};
// An entry takes 20 bytes in version 2 and 24 in version 3, which adds the instance number.
ChunkBytes Identities(const std::vector<StoredIdentity>& ids, bool withInstance) {
    ChunkBytes p;
    p.U32(static_cast<DWORD>(ids.size()));
    for (const StoredIdentity& i : ids) {
        p.U32(static_cast<DWORD>(i.port));
        p.Guid(i.id);
        if (withInstance) p.U32(static_cast<DWORD>(i.instance));
    }
    return p;
}
// The object chunk holding versions 0..last; written at version 0 it was a single-version chunk.
std::vector<BYTE> MapChunk(int last, const std::vector<StoredRow>& rows, const char16_t* name = u"Kit", DWORD modified = 0,
                           const std::vector<StoredIdentity>& ids = {}) {
    if (last == 0) {
        ChunkBytes single;
        single.Chunk(0, Rows(rows));
        return single.b;
    }
    // From version 1 on the parts lie one after the other inside an outer chunk whose tag carries
    // the last version.
    ChunkBytes inner;
    inner.Chunk(0, Rows(rows));
    if (last >= 1) inner.Chunk(1, NamePart(name, modified));
    if (last >= 2) inner.Chunk(2, Identities(ids, false));
    // Version 3 repeats the identities with their instance numbers; the list of version 2 stays in
    // front of it.
    if (last >= 3) inner.Chunk(3, Identities(ids, true));
    ChunkBytes outer;
    outer.Chunk(static_cast<WORD>(last), inner);
    return outer.b;
}

// The stream owns its memory, which goes with the last Release; the caller holds the one
// reference.
IStream* DrumStreamOf(const std::vector<BYTE>& bytes) {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, where a Load would find nothing to read.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}
std::vector<BYTE> DrumBytesOf(IStream* s) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // The end position gives the size; the stream is then rewound, or the read would return no
    // bytes.
    s->Seek(zero, STREAM_SEEK_END, &end);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> out(static_cast<size_t>(end.QuadPart));
    ULONG read = 0;
    s->Read(out.data(), static_cast<ULONG>(out.size()), &read);
    return out;
}
// Hands back what Load answered, since several tests expect it to fail.
HRESULT LoadBytes(DrumMapFaces& m, const std::vector<BYTE>& bytes) {
    IStream* s = DrumStreamOf(bytes);
    const HRESULT hr = m.persist->Load(s);
    s->Release();
    return hr;
}
std::vector<BYTE> SaveBytes(DrumMapFaces& m) {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    // TRUE asks the map to clear its dirty mark, so calling this helper changes what IsDirty
    // answers.
    EXPECT_EQ(m.persist->Save(s, TRUE), S_OK);
    std::vector<BYTE> out = DrumBytesOf(s);
    s->Release();
    return out;
}
std::u16string NameOf(DrumMapFaces& m) {
    WCHAR buffer[kMfxRouterNameChars];
    EXPECT_EQ(m.router->GetName(buffer), S_OK);
    return buffer;
}
std::vector<LONG> OrderOf(DrumMapFaces& m) {
    LONG count = 0;
    m.map->GetEntryCount(&count);
    std::vector<LONG> notes;
    for (LONG i = 0; i < count; ++i) {
        DrumMapKey key;
        // The entry output may be null as long as a key is asked for.
        EXPECT_EQ(m.map->GetEntryAt(i, &key, nullptr), S_OK);
        notes.push_back(key.note);
    }
    return notes;
}

// A map connected to a host with hardware ports 0..ports-1.
struct ConnectedDrumMap : ::testing::Test {
    void SetUp() override {
        // Ports are set before attaching, because the map reads them when it is attached.
        host.SetHardwarePorts(4);
        ASSERT_EQ(m.router->AttachContext(host.Context()), S_OK);
    }
    void TearDown() override { m.router->DetachContext(); }
    // Declared before the map and so destroyed after it: the host is still there when the map's
    // faces are released.
    FakeDrumMapHost host;
    DrumMapFaces m;
};

// Release velocity 64 and the value 240 are fixed marks, by which a test can see that a remapped
// note keeps them.
MfxEvent DrumNote(BYTE key, BYTE velocity, BYTE channel = 0) {
    MfxEvent e;
    e.kind = kMfxNote;
    e.channel = channel;
    e.SetByte(0, key);
    e.SetByte(1, velocity);
    e.SetByte(2, 64);
    e.SetDword(3, 240);
    return e;
}
// Plays the events through the map as one block from 0 to 960. The queues are counted objects, so
// they are released and not deleted, and the output is copied out before that.
std::vector<MfxEvent> ProcessMap(DrumMapFaces& m, const std::vector<MfxEvent>& events) {
    CMidiEventQueue* in = new CMidiEventQueue(nullptr, 64);
    CMidiEventQueue* out = new CMidiEventQueue(nullptr, 64);
    for (const MfxEvent& e : events) in->InsertEvent(&e);
    EXPECT_EQ(m.router->ProcessEvents(0, 960, in, out), S_OK);
    std::vector<MfxEvent> got;
    int n = 0;
    out->GetEventCount(&n);
    for (int i = 0; i < n; ++i) {
        MfxEvent e;
        out->GetEventAt(i, &e);
        got.push_back(e);
    }
    in->Release();
    out->Release();
    return got;
}

}  // namespace

TEST(DrumMap, AnswersItsFacesWithOneCount) {
    DrumMapFaces m;
    struct Case {
        IID iid;
        void* face;
    } cases[] = {{IID_IUnknown, m.router},       {IID_IMfxRouter, m.router}, {IID_IMfxEventFilter, m.router},
                 {IID_IDrumMap, m.map},          {IID_IPersistStreamInit, m.persist}};
    for (const Case& c : cases) {
        void* got = nullptr;
        ASSERT_EQ(m.object->QueryInterface(c.iid, &got), S_OK);
        // The expected addresses also say that IUnknown and the event filter are answered with the
        // router's pointer, so identity comparisons must use that face.
        EXPECT_EQ(static_cast<IUnknown*>(got), static_cast<IUnknown*>(c.face));
        static_cast<IUnknown*>(got)->Release();
    }
    IMfxNotify* notify = nullptr;
    ASSERT_EQ(m.map->QueryInterface(IID_IMfxNotify, reinterpret_cast<void**>(&notify)), S_OK);
    notify->Release();
    // Starts as a non-null value to show that a refused request sets it to null.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.object->QueryInterface(IID_IMfxSoftSynth, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Taken through one face and given back through another, which adds up only if all faces share
    // a count.
    m.object->AddRef();
    EXPECT_EQ(m.map->Release(), 4u);  // the creation reference, three faces and one more, less one
}

TEST(DrumMap, RowsAreUniqueByInputNoteAndKeepTheUsersOrder) {
    DrumMapFaces m;
    ASSERT_EQ(m.Add(38, 0, 9, 38), S_OK);
    ASSERT_EQ(m.Add(36, 0, 9, 36), S_OK);
    ASSERT_EQ(m.Add(42, 0, 9, 42), S_OK);
    EXPECT_EQ(m.Add(36, 1, 3, 99), E_FAIL);  // already mapped: the row stays
    EXPECT_EQ(m.Row(36).outNote, 36);
    EXPECT_EQ(OrderOf(m), (std::vector<LONG>{38, 36, 42}));

    LONG index = -1;
    EXPECT_EQ(m.map->FindEntry(DrumMapKey{42}, &index, nullptr), S_OK);
    EXPECT_EQ(index, 2);
    // A miss is S_FALSE, which is a success code, and sets the index to 0, a valid position.
    // Callers must compare with S_OK and not rely on SUCCEEDED or the index.
    EXPECT_EQ(m.map->FindEntry(DrumMapKey{40}, &index, nullptr), S_FALSE);
    EXPECT_EQ(index, 0);
    DrumMapKey key;
    EXPECT_EQ(m.map->GetEntryAt(3, &key, nullptr), E_INVALIDARG);
    // With neither key nor entry to fill there is nothing to ask for, even at a valid position.
    EXPECT_EQ(m.map->GetEntryAt(0, nullptr, nullptr), E_INVALIDARG);
    key.note = 40;
    EXPECT_EQ(m.map->RemoveEntry(&key), E_FAIL);
    EXPECT_EQ(m.map->AddEntry(nullptr, nullptr), E_INVALIDARG);
}

// The target is the position the row has afterwards: moving 0 to 2 in {1, 2, 3} takes out 1 and
// puts it behind 3. A target equal to the row count is refused, and a move onto itself is S_FALSE.
TEST(DrumMap, MoveEntryEndsAtTheTargetPosition) {
    struct Case {
        LONG from, to;
        HRESULT hr;
        std::vector<LONG> order;
    } cases[] = {{0, 2, S_OK, {2, 3, 1}}, {2, 0, S_OK, {3, 1, 2}}, {1, 1, S_FALSE, {1, 2, 3}}, {0, 3, E_INVALIDARG, {1, 2, 3}},
                 {-1, 0, E_INVALIDARG, {1, 2, 3}}};
    for (const Case& c : cases) {
        DrumMapFaces m;
        for (LONG n : {1, 2, 3}) m.Add(n, 0, 0, n);
        EXPECT_EQ(m.map->MoveEntry(c.from, c.to), c.hr) << c.from << "->" << c.to;
        EXPECT_EQ(OrderOf(m), c.order) << c.from << "->" << c.to;
    }
}

TEST_F(ConnectedDrumMap, SettersKeepToTheirRanges) {
    ASSERT_EQ(m.Add(36, 0, 9, 36), S_OK);
    const DrumMapKey k{36};
    struct Case {
        const char* what;
        HRESULT (*set)(IDrumMap*, DrumMapKey);
        HRESULT hr;
    } cases[] = {
        {"scale 0.09", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityScale(k, 0.09f); }, E_INVALIDARG},
        {"scale 0.095", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityScale(k, 0.095f); }, S_OK},
        {"scale 5", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityScale(k, 5.0f); }, S_OK},
        {"scale 5.01", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityScale(k, 5.01f); }, E_INVALIDARG},
        {"channel 15", [](IDrumMap* d, DrumMapKey k) { return d->SetOutChannel(k, 15); }, S_OK},
        {"channel 16", [](IDrumMap* d, DrumMapKey k) { return d->SetOutChannel(k, 16); }, E_INVALIDARG},
        {"channel -1", [](IDrumMap* d, DrumMapKey k) { return d->SetOutChannel(k, -1); }, E_INVALIDARG},
        {"note 127", [](IDrumMap* d, DrumMapKey k) { return d->SetOutNote(k, 127); }, S_OK},
        {"note 128", [](IDrumMap* d, DrumMapKey k) { return d->SetOutNote(k, 128); }, E_INVALIDARG},
        {"offset -127", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityOffset(k, -127); }, S_OK},
        {"offset 128", [](IDrumMap* d, DrumMapKey k) { return d->SetVelocityOffset(k, 128); }, E_INVALIDARG},
        {"port 3 (highest)", [](IDrumMap* d, DrumMapKey k) { return d->SetOutPort(k, 3); }, S_OK},
        {"port 4", [](IDrumMap* d, DrumMapKey k) { return d->SetOutPort(k, 4); }, E_INVALIDARG},
        {"unmapped key", [](IDrumMap* d, DrumMapKey) { return d->SetOutNote(DrumMapKey{37}, 1); }, E_FAIL},
    };
    // The cases share one row and run in order, so each refused value meets one that was accepted
    // earlier. The lower scale limit lies above 0.09 and no higher than 0.095; the upper one, 5,
    // is included.
    for (const Case& c : cases) EXPECT_EQ(c.set(m.map, k), c.hr) << c.what;
    // What stands is the last accepted value of each setter: 5.01 was refused after 5.0 and
    // channel 16 after 15.
    const DrumMapEntry e = m.Row(36);
    EXPECT_FLOAT_EQ(e.velocityScale, 5.0f);
    EXPECT_EQ(e.outChannel, 15);
    EXPECT_EQ(e.outNote, 127);
    EXPECT_EQ(e.velocityOffset, -127);
    EXPECT_EQ(e.outPort, 3);

    // A long name is cut and not refused: 31 characters and a terminator fill the 32 that a stored
    // row has.
    EXPECT_EQ(m.map->SetEntryName(k, u"A name longer than thirty-one characters"), S_OK);
    EXPECT_EQ(std::u16string(m.Row(36).name), u"A name longer than thirty-one c");
}

TEST(DrumMap, SoloCountFollowsEveryWayARowComesAndGoes) {
    FakeDrumMapHost host;
    host.SetHardwarePorts(2);
    DrumMapFaces m;
    ASSERT_EQ(m.router->AttachContext(host.Context()), S_OK);
    m.Add(36, 0, 9, 36);
    m.Add(38, 0, 9, 38);
    DrumMapKey key{42};
    DrumMapEntry soloed;
    soloed.outChannel = 9;
    soloed.outNote = 42;
    soloed.solo = TRUE;
    // SetEntry adds a row when the note has none. If its solo were counted twice, one would remain
    // after the removal below and silence the other two rows.
    ASSERT_EQ(m.map->SetEntry(&key, &soloed), S_OK);  // added, counted once
    // Sends all three notes and returns the keys that come out; each row maps a note to itself, so
    // the keys name the rows that play.
    auto notesOut = [&] {
        std::vector<int> keys;
        for (const MfxEvent& e : ProcessMap(m, {DrumNote(36, 90), DrumNote(38, 90), DrumNote(42, 90)})) keys.push_back(e.Byte(0));
        return keys;
    };
    EXPECT_EQ(notesOut(), std::vector<int>{42});
    ASSERT_EQ(m.map->RemoveEntry(&key), S_OK);
    EXPECT_EQ(notesOut(), (std::vector<int>{36, 38}));  // unmuted rows play again

    m.map->SetSolo(DrumMapKey{36}, TRUE);
    // Row 38 is muted while 36 is soloed, so that lifting the solo shows the mute still at work by
    // itself.
    m.map->SetMute(DrumMapKey{38}, TRUE);
    EXPECT_EQ(notesOut(), std::vector<int>{36});
    m.map->SetSolo(DrumMapKey{36}, FALSE);
    EXPECT_EQ(notesOut(), std::vector<int>{36});  // no solo: only the muted row is dropped
    m.map->SetSolo(DrumMapKey{36}, TRUE);
    // Removed while a solo is on: were the count left at 1, the unsoloed row 40 added next would
    // stay silent.
    ASSERT_EQ(m.map->RemoveAllEntries(), S_OK);
    m.Add(40, 0, 9, 40);
    std::vector<int> keys;
    for (const MfxEvent& e : ProcessMap(m, {DrumNote(40, 90)})) keys.push_back(e.Byte(0));
    EXPECT_EQ(keys, std::vector<int>{40});  // the solo count went back to 0
    m.router->DetachContext();
}

// An edit of a map that has no host to tell stands, is marked and is reported as done.
TEST(DrumMap, EditWithoutAHostSucceedsAndIsMarked) {
    DrumMapFaces m;
    EXPECT_EQ(m.persist->IsDirty(), S_FALSE);
    EXPECT_EQ(m.Add(36, 0, 9, 35), S_OK);
    // Two separate marks: saving clears the dirty one, TakeModified reads and clears the modified
    // one.
    EXPECT_EQ(m.map->IsDirty(), S_OK);
    EXPECT_EQ(m.map->IsModified(), S_OK);
    EXPECT_EQ(m.map->TakeModified(), S_OK);
    EXPECT_EQ(m.map->TakeModified(), S_FALSE);
    // The next edit sets the modified mark again after it was taken.
    EXPECT_EQ(m.map->SetOutChannel(DrumMapKey{36}, 3), S_OK);
    EXPECT_EQ(m.map->IsModified(), S_OK);
    EXPECT_EQ(m.Row(36).outChannel, 3);
    SaveBytes(m);
    EXPECT_EQ(m.map->IsDirty(), S_FALSE);
    EXPECT_EQ(m.map->RefreshPorts(), E_UNEXPECTED);  // never connected
}

TEST(DrumMap, UndoKeepsTheLastEightEdits) {
    DrumMapFaces m;
    EXPECT_EQ(m.map->CanUndo(), S_FALSE);
    EXPECT_EQ(m.map->Undo(), S_FALSE);
    m.Add(36, 0, 9, 0);  // edit 1
    // An edit takes its snapshot before it changes the row. Nine edits make nine snapshots, one
    // more than are kept.
    for (LONG note = 1; note <= 8; ++note) ASSERT_EQ(m.map->SetOutNote(DrumMapKey{36}, note), S_OK);  // edits 2..9
    m.map->SetMute(DrumMapKey{36}, TRUE);  // no snapshot
    // The note stands at 8, so eight undos walk it back from 7 to 0. The first one also brings
    // back a row from before the mute, which is why the mute is gone.
    for (LONG back = 7; back >= 0; --back) {
        ASSERT_EQ(m.map->CanUndo(), S_OK);
        ASSERT_EQ(m.map->Undo(), S_OK);
        EXPECT_EQ(m.Row(36).outNote, back);
        EXPECT_FALSE(m.Row(36).mute);
    }
    EXPECT_EQ(m.map->CanUndo(), S_FALSE);  // the snapshot before the first edit was dropped
    EXPECT_EQ(OrderOf(m), std::vector<LONG>{36});

    // An explicit undo point and the one taken by RemoveAllEntries are two steps, so the second
    // Undo finds the same single row again.
    ASSERT_EQ(m.map->SaveUndoPoint(), S_OK);
    m.map->RemoveAllEntries();
    ASSERT_EQ(m.map->Undo(), S_OK);  // RemoveAllEntries' own snapshot
    ASSERT_EQ(m.map->Undo(), S_OK);
    EXPECT_EQ(OrderOf(m), std::vector<LONG>{36});
    EXPECT_EQ(m.map->SetOutNote(DrumMapKey{36}, 500), E_INVALIDARG);
    EXPECT_EQ(m.map->CanUndo(), S_FALSE);  // a refused value takes no snapshot
}

TEST(DrumMap, NameIsCutAtAStarAndShowsModification) {
    DrumMapFaces m;
    EXPECT_EQ(m.router->SetName(nullptr), E_POINTER);
    EXPECT_EQ(m.router->GetName(nullptr), E_POINTER);
    // The star is what GetName adds to a modified map, so a name may not contain one; everything
    // from the first star on is dropped.
    ASSERT_EQ(m.router->SetName(u"Rock kit*old"), S_OK);
    EXPECT_EQ(NameOf(m), u"Rock kit");
    m.Add(36, 0, 9, 36);
    EXPECT_EQ(NameOf(m), u"Rock kit*");
    // An empty name shows no star although the map is still modified.
    m.router->SetName(u"");
    EXPECT_EQ(NameOf(m), u"");
    std::u16string longName(100, u'x');
    // The name is kept to 80 characters. While the map is modified the star takes the place of the
    // last one, giving 79 and the star.
    m.router->SetName(longName.c_str());
    EXPECT_EQ(NameOf(m), std::u16string(79, u'x') + u"*");
    m.map->TakeModified();
    // The 80th character was only covered in the answer and not lost: it shows again once the mark
    // is taken.
    EXPECT_EQ(NameOf(m), std::u16string(80, u'x'));
}

TEST_F(ConnectedDrumMap, AttachingRegistersTheRouterAndReadsThePorts) {
    // Attaching sends this one notice, with the router's pointer as the plug-in.
    ASSERT_EQ(host.codes, std::vector<LONG>{kMfxNotifyRegisterRouter});
    EXPECT_EQ(host.lastPlugIn, static_cast<IUnknown*>(m.router));
    // Port 3 is in range here, so the failure comes from the missing row.
    EXPECT_EQ(m.map->SetOutPort(DrumMapKey{1}, 3), E_FAIL);
    m.Add(36, 2, 9, 36);
    m.Add(38, 2, 9, 38);
    m.Add(42, 1, 3, 42);
    int count = 0;
    MfxRouterDestination* pairs = nullptr;
    ASSERT_EQ(m.router->GetUsedPorts(&count, &pairs), S_OK);
    // Equal pairs are merged and sorted by port: rows 36 and 38 share port 2 and channel 9, and
    // row 42 comes first although it was added last.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pairs[0].port, 1u);
    EXPECT_EQ(pairs[0].channel, 3);
    EXPECT_EQ(pairs[1].port, 2u);
    EXPECT_EQ(pairs[1].channel, 9);
    // The array was allocated for the caller, who frees it.
    CoTaskMemFree(pairs);

    FakeDrumMapHost refusing;
    refusing.answersNotify = false;
    DrumMapFaces other;
    // This host has the ports face but not the notify face, and both are needed. The attach passes
    // on the host's error and leaves the map unconnected.
    EXPECT_EQ(other.router->AttachContext(refusing.Context()), E_NOINTERFACE);
    EXPECT_EQ(refusing.refs, 1u);  // the port face it did get is given back
    EXPECT_EQ(other.router->GetUsedPorts(&count, &pairs), S_OK);
    EXPECT_EQ(count, 0);  // not connected
}

// Every port up to the highest is a target when rows are moved onto the ports there are.
TEST_F(ConnectedDrumMap, RefreshMovesRowsOntoThePortsThereAre) {
    // The expected ports match the remainder by the number of ports: 5 of 4 gives 1, 7 of 4 gives
    // 3, and 3 stays. With no ports there is nothing to divide by and the row goes to 0.
    struct Case {
        int ports;
        LONG before, after;
    } cases[] = {{4, 5, 1}, {4, 7, 3}, {4, 3, 3}, {1, 5, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        // Eight ports first, so that each starting port exists when its row is added; the host
        // then shrinks before the notice is sent.
        host.SetHardwarePorts(8);
        m.map->RefreshPorts();
        m.map->RemoveAllEntries();
        m.Add(36, c.before, 9, 36);
        host.SetHardwarePorts(c.ports);
        const MfxNotifyMsg changed = {kMfxNotifyPortsChanged, 0, 0, 0};
        IMfxNotify* notify = nullptr;
        m.map->QueryInterface(IID_IMfxNotify, reinterpret_cast<void**>(&notify));
        EXPECT_EQ(notify->OnNotify(&changed), S_OK);
        const MfxNotifyMsg other = {5, 0, 0, 0};
        // Notices with other codes are refused, not silently accepted.
        EXPECT_EQ(notify->OnNotify(&other), E_FAIL);
        notify->Release();
        EXPECT_EQ(m.Row(36).outPort, c.after) << c.ports << " ports, row on " << c.before;
    }
    ASSERT_EQ(m.map->RefreshPorts(), S_OK);
    // Adding the row had marked the map. After the refresh the mark is gone, so moving rows to
    // other ports does not show as an edit.
    EXPECT_EQ(m.map->IsModified(), S_FALSE);
    m.router->DetachContext();
    EXPECT_EQ(m.map->RefreshPorts(), E_UNEXPECTED);
}

TEST_F(ConnectedDrumMap, LoadedRowsFollowTheirSynthToItsNewPort) {
    // Saved when the synth was port 2; now the host reports it at port 4.
    host.ports = {{0, GUID{}, -1, 0}, {1, GUID{}, -1, 0}, {2, GUID{}, -1, 0}, {3, GUID{}, -1, 0}, {4, kSynthClass, 0, 0}};
    // The fixture attached the map to four ports; attaching again makes it read the new list.
    m.router->DetachContext();
    ASSERT_EQ(m.router->AttachContext(host.Context()), S_OK);
    // Row 36 was saved on the port of a synth with instance 0, which the host now lists as port 4,
    // so the row moves there. Port 1 was saved with a zero class id and instance -1, so row 38
    // stays.
    const std::vector<BYTE> file =
        MapChunk(3, {{36, 2, 9, 36, 1.0f, 0}, {38, 1, 9, 38, 1.0f, 0}}, u"Kit", 0, {{2, kSynthClass, 0}, {1, GUID{}, -1}});
    ASSERT_EQ(LoadBytes(m, file), S_OK);
    EXPECT_EQ(m.Row(36).outPort, 4);
    EXPECT_EQ(m.Row(38).outPort, 1);
    // A port changed while loading leaves neither mark, and the map counts as unedited.
    EXPECT_EQ(m.map->IsModified(), S_FALSE);
    EXPECT_EQ(m.map->IsDirty(), S_FALSE);

    // Another instance of the same synth is another port.
    DrumMapFaces other;
    ASSERT_EQ(other.router->AttachContext(host.Context()), S_OK);
    ASSERT_EQ(LoadBytes(other, MapChunk(3, {{36, 2, 9, 36, 1.0f, 0}}, u"Kit", 0, {{2, kSynthClass, 1}})), S_OK);
    // The file names instance 1 and the host offers only instance 0, so the row keeps its stored
    // port.
    EXPECT_EQ(other.Row(36).outPort, 2);
    other.router->DetachContext();
}

TEST(DrumMap, LoadsEveryStoredVersion) {
    const std::vector<StoredRow> rows = {{36, 0, -1, 35, 1.5f, 10, FALSE, TRUE, u"Kick"}, {38, 1, 2, 38, 1.0f, 0, TRUE}};
    // Each layout that can be stored is loaded with the same rows; only the name and the
    // identities depend on the version.
    for (int last = 0; last <= 3; ++last) {
        DrumMapFaces m;
        ASSERT_EQ(LoadBytes(m, MapChunk(last, rows, u"Rock", 1, {{1, kSynthClass, 3}})), S_OK) << last;
        ASSERT_EQ(OrderOf(m), (std::vector<LONG>{36, 38})) << last;
        const DrumMapEntry kick = m.Row(36);
        EXPECT_EQ(kick.outChannel, 9) << "a stored channel of -1";
        EXPECT_EQ(kick.outNote, 35);
        EXPECT_FLOAT_EQ(kick.velocityScale, 1.5f);
        EXPECT_EQ(kick.velocityOffset, 10);
        EXPECT_TRUE(kick.solo);
        EXPECT_EQ(std::u16string(kick.name), u"Kick");
        EXPECT_EQ(kick.valueA, 0xAAu);
        EXPECT_EQ(kick.valueB, 0xBBu);
        EXPECT_EQ(kick.valueC, 0xCCu);
        EXPECT_EQ(kick.bytes[0], 0xA1);
        // Stored third but held second: the file has the four bytes in the order A, C, B, D.
        EXPECT_EQ(kick.bytes[1], 0xB2);
        EXPECT_EQ(kick.bytes[2], 0xC3);
        EXPECT_EQ(kick.bytes[3], 0xD4);
        DrumMapKey key;
        m.map->GetEntryAt(0, &key, nullptr);
        // The key's second number in the file, always 7 in these rows.
        EXPECT_EQ(key.field1, 7);
        EXPECT_TRUE(m.Row(38).mute);
        EXPECT_EQ(m.map->IsDirty(), S_FALSE);
        EXPECT_EQ(m.map->CanUndo(), S_FALSE);  // loading records nothing
        // Version 0 holds no name. From version 1 on the stored modified flag is read too and
        // shows as the star.
        EXPECT_EQ(NameOf(m), last >= 1 ? u"Rock*" : u"") << last;
    }
}

TEST(DrumMap, SavesTheBytesOfTheHandMadeChunk) {
    DrumMapFaces m;
    // Uses channel 9 and not -1, since -1 is read as 9 and would not come back as the same bytes.
    // No identities are stored, which fits a map without a host.
    const std::vector<BYTE> file = MapChunk(3, {{36, 0, 9, 35, 1.5f, 10, FALSE, TRUE, u"Kick"}, {38, 1, 2, 38, 0.5f, -3}}, u"Rock", 1);
    ASSERT_EQ(LoadBytes(m, file), S_OK);
    // Comparing whole files also checks chunk lengths, tags, the order of the parts and the zeros
    // behind the names.
    EXPECT_EQ(SaveBytes(m), file);
}

TEST(DrumMap, DamagedChunksFailAndKeepWhatWasRead) {
    {
        DrumMapFaces m;
        // The second row has version 1. Load fails there, yet the row before it stays in the map,
        // so a failed load does not mean an empty one.
        const std::vector<BYTE> file = MapChunk(0, {{36, 0, 9, 35, 1.0f, 0}, {38, 0, 9, 38, 1.0f, 0, FALSE, FALSE, u"", 1}});
        EXPECT_EQ(LoadBytes(m, file), kUnknownVersion);
        EXPECT_EQ(OrderOf(m), std::vector<LONG>{36});
    }
    {
        // A count beyond the bytes there are is refused before anything is read.
        ChunkBytes rows;
        // 268435456 rows at 128 bytes each would be 32 GiB, while not one row follows the count.
        rows.U32(0x10000000);
        ChunkBytes inner, outer;
        inner.Chunk(0, rows);
        outer.Chunk(0, inner);
        DrumMapFaces m;
        EXPECT_TRUE(FAILED(LoadBytes(m, outer.b)));
    }
    {
        // A stored scale that is not a number, a note and channel out of range: routed safely.
        FakeDrumMapHost host;
        host.SetHardwarePorts(2);
        DrumMapFaces m;
        m.router->AttachContext(host.Context());
        // Load accepts all of these, so the limits have to be applied when a note is routed. A
        // MIDI data byte above 127 would be read as a status byte.
        ASSERT_EQ(LoadBytes(m, MapChunk(0, {{36, 900, 77, 300, std::numeric_limits<float>::quiet_NaN(), 500}})), S_OK);
        const std::vector<MfxEvent> out = ProcessMap(m, {DrumNote(36, 100)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_LE(out[0].Byte(1), 127);
        EXPECT_LE(out[0].Byte(0), 127);
        EXPECT_LE(out[0].channel, 15);
        m.router->DetachContext();
    }
}

TEST(DrumMap, NeverConnectedPassesNothing) {
    DrumMapFaces m;
    m.Add(36, 0, 9, 35);
    MfxEvent controller;
    controller.kind = kMfxController;
    // The controller is dropped as well, although a connected map lets it through.
    EXPECT_TRUE(ProcessMap(m, {DrumNote(36, 100), controller}).empty());
    EXPECT_TRUE(m.Route({0x642490, 0x0A07B0}).empty());
    // Null queues are reported as such even when the map is not connected.
    EXPECT_EQ(m.router->ProcessEvents(0, 1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m.router->RouteInput(nullptr, nullptr), E_POINTER);
    // Not offered at all, so the answer is the same whatever is passed.
    EXPECT_EQ(m.router->FilterInput(nullptr, nullptr), E_NOTIMPL);
}

TEST_F(ConnectedDrumMap, PlaybackRemapsNotesAndPassesEverythingElse) {
    m.Add(36, 2, 9, 35, 1.5f, 10);
    m.Add(38, 1, 9, 38);
    m.map->SetMute(DrumMapKey{38}, TRUE);
    MfxEvent controller;
    controller.kind = kMfxController;
    controller.channel = 3;
    controller.SetByte(0, 7);
    controller.SetByte(1, 99);
    MfxEvent patch;
    patch.kind = kMfxPatch;
    patch.SetByte(0, 5);
    // Five events go in and three come out: the muted row 38 drops its note, and note 40 has no
    // row. The first note arrives on channel 4 and leaves on the row's channel 9.
    const std::vector<MfxEvent> out = ProcessMap(m, {DrumNote(36, 100, 4), DrumNote(38, 100), DrumNote(40, 100), controller, patch});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, kMfxNote);
    EXPECT_EQ(out[0].Byte(0), 35);
    EXPECT_EQ(out[0].Byte(1), 127);  // trunc(150) + 10, kept to 127
    EXPECT_EQ(out[0].Byte(2), 64);   // release velocity
    EXPECT_EQ(out[0].Dword(3), 240u);
    EXPECT_EQ(out[0].channel, 9);
    EXPECT_EQ(static_cast<int>(out[0].port), 2);
    EXPECT_EQ(out[1].kind, kMfxController);
    // Events other than notes keep their own channel, as no row applies to them.
    EXPECT_EQ(out[1].channel, 3);
    EXPECT_EQ(out[1].Byte(1), 99);
    EXPECT_EQ(out[2].kind, kMfxPatch);
}

TEST_F(ConnectedDrumMap, VelocityRule) {
    // The product is cut to a whole number, the offset added, and only then is the sum kept to
    // 0..127. 33 x 1.5 is 49.5 and gives 49; 50 x 1.5 + 10 gives 85. 127 x 5 - 127 is 508 and
    // gives 127, where limiting the product first would have given 0.
    struct Case {
        int v;
        float scale;
        LONG offset;
        int want;
    } cases[] = {{100, 1.5f, 10, 127}, {1, 0.095f, 0, 0}, {64, 1.0f, -127, 0}, {80, 1.5f, 10, 127}, {50, 1.5f, 10, 85},
                 {33, 1.5f, 0, 49},    {127, 5.0f, -127, 127}};
    for (const Case& c : cases) {
        m.map->RemoveAllEntries();
        m.Add(36, 0, 9, 36, c.scale, c.offset);
        // Status is in the low byte, the key above it, then the velocity: key 36 at velocity 100
        // is 0x642490. Both paths must give the same result.
        const std::vector<MfxData2> live = m.Route({0x90u | (36u << 8) | (static_cast<DWORD>(c.v) << 16)});
        const std::vector<MfxEvent> played = ProcessMap(m, {DrumNote(36, static_cast<BYTE>(c.v))});
        // A note whose velocity comes down to 0 is still passed on, not dropped.
        ASSERT_EQ(live.size(), 1u);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ((live[0].message >> 16) & 0xFF, static_cast<DWORD>(c.want)) << c.v << " x " << c.scale << " + " << c.offset;
        EXPECT_EQ(played[0].Byte(1), c.want) << c.v << " x " << c.scale << " + " << c.offset;
    }
}

TEST_F(ConnectedDrumMap, LiveNotesAreRemappedAndNoteOffsStayNoteOffs) {
    m.Add(36, 2, 9, 35, 1.5f, 10);
    // Key 0x24 is note 36. The third message comes in on channel 1 and still finds the row,
    // because rows are matched by note and not by channel.
    const std::vector<MfxData2> out = m.Route({0x642490, 0x002490, 0x282481, 0x0A07B3, 0x05C0});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(static_cast<DWORD>(out[0].message), 0x7F2399u);  // note-on, channel 9, note 35, velocity 127
    EXPECT_EQ(static_cast<int>(out[0].port), 2);
    // Under the velocity rule 0 x 1.5 + 10 would be 10 and turn this release into a new note, so
    // velocity 0 is left out of it.
    EXPECT_EQ(static_cast<DWORD>(out[1].message), 0x002399u);  // 0x90 with velocity 0 stays an off
    EXPECT_EQ(static_cast<DWORD>(out[2].message), 0x282389u);  // 0x80 keeps its release velocity
    EXPECT_EQ(static_cast<DWORD>(out[3].message), 0x0A07B3u);  // controller unchanged
    EXPECT_EQ(static_cast<DWORD>(out[4].message), 0x05C0u);
}

// A key held while its row changes or is muted is released where it sounds.
TEST_F(ConnectedDrumMap, NoteOffFollowsItsNoteOn) {
    m.Add(36, 2, 9, 35);
    m.Add(38, 1, 9, 38);
    struct Case {
        const char* edit;
        void (*change)(IDrumMap*);
    } cases[] = {
        {"muted", [](IDrumMap* d) { d->SetMute(DrumMapKey{36}, TRUE); }},
        {"new note", [](IDrumMap* d) { d->SetOutNote(DrumMapKey{36}, 50); }},
        {"new channel", [](IDrumMap* d) { d->SetOutChannel(DrumMapKey{36}, 4); }},
        {"new port", [](IDrumMap* d) { d->SetOutPort(DrumMapKey{36}, 0); }},
        {"other soloed", [](IDrumMap* d) { d->SetSolo(DrumMapKey{38}, TRUE); }},
        {"removed", [](IDrumMap* d) {
             DrumMapKey k{36};
             d->RemoveEntry(&k);
         }},
    };
    // Rows are rebuilt for each case, which also clears the mute, solo or other change the case
    // before it made.
    for (const Case& c : cases) {
        m.map->RemoveAllEntries();
        m.Add(36, 2, 9, 35);
        m.Add(38, 1, 9, 38);
        // The note now sounds on port 2, channel 9, note 35; the map has to remember this, since
        // the row may be different or gone at the release.
        const std::vector<MfxData2> on = m.Route({0x642490});
        ASSERT_EQ(on.size(), 1u) << c.edit;
        c.change(m.map);
        const std::vector<MfxData2> off = m.Route({0x402480});
        ASSERT_EQ(off.size(), 1u) << c.edit;
        // Same channel, note and port as the note-on in each case, with the release velocity 0x40
        // passed on as it came.
        EXPECT_EQ(static_cast<DWORD>(off[0].message), 0x402389u) << c.edit;
        EXPECT_EQ(static_cast<int>(off[0].port), 2) << c.edit;
    }
    // A note-on that was dropped takes its note-off with it.
    m.map->SetMute(DrumMapKey{38}, TRUE);
    EXPECT_TRUE(m.Route({0x642690}).empty());
    m.map->SetMute(DrumMapKey{38}, FALSE);
    // The row is no longer muted, but the note-on never went out, so there is nothing to release.
    // The next note-on plays as usual.
    EXPECT_TRUE(m.Route({0x002690}).empty());
    EXPECT_EQ(m.Route({0x642690}).size(), 1u);
}

// The fuzz target's seeds, with what each is known to hold.
TEST(DrumMap, FuzzSeedsLoadAsWritten) {
    // Found relative to the test data folder, so these are the very files that the fuzz target
    // starts from.
    const std::filesystem::path seeds = std::filesystem::path(TALVO_TEST_DATA) / "../../fuzz/seeds/drum_map";
    auto read = [&](const char* name) {
        std::ifstream in(seeds / name, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* file;
        HRESULT hr;
        std::vector<LONG> order;
        std::u16string name;
    } cases[] = {{"version0.bin", S_OK, {36, 38, 42}, u""},
                 {"version3.bin", S_OK, {36, 38, 42}, u"Rock kit*"},
                 {"bad-row-version.bin", kUnknownVersion, {36, 38}, u""}};
    for (const Case& c : cases) {
        DrumMapFaces m;
        const std::vector<BYTE> bytes = read(c.file);
        // A missing file reads as no bytes; stopping here keeps that from looking like a load
        // error.
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(LoadBytes(m, bytes), c.hr) << c.file;
        // The file with a bad row keeps the two rows in front of it.
        EXPECT_EQ(OrderOf(m), c.order) << c.file;
        EXPECT_EQ(m.Row(38).outChannel, 9) << c.file;  // stored as -1
        EXPECT_EQ(NameOf(m), c.name) << c.file;
        // Only complete loads are saved again. The first save, and not the seed, is what the
        // second must match, because a stored channel of -1 was already read as 9.
        if (c.hr == S_OK) {
            const std::vector<BYTE> once = SaveBytes(m);
            DrumMapFaces again;
            ASSERT_EQ(LoadBytes(again, once), S_OK) << c.file;
            EXPECT_EQ(SaveBytes(again), once) << c.file;
        }
    }
}
