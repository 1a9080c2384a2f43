// The plug-in state block: counts, records and state sizes written by hand, the warnings of
// missing entries and failed saves, and a refused write that leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/PlugInStateBlock.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace plugInStateBlockTest {
namespace {

using chunkbytes::Bytes;
using chunkbytes::Cat;
using chunkbytes::LE;

// A plug-in with stream persistence whose state is a text; one without it.
struct StatePlugIn final : IPersistStream {
    // Save writes these bytes bare, with no length in front, so the size that precedes them in the
    // block has to come from the block's writer.
    std::string state;
    bool failSave = false;
    bool persists = true;
    // The object lives on the test's stack and starts with one reference of its own. AddRef and
    // Release only count and never delete, so the count must be back at 1 once the writer is done.
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // With persists off, the plug-in still answers for IUnknown but refuses IPersistStream,
        // which is how a plug-in without saved state looks to the writer. Each success adds a
        // reference that the caller has to give back.
        if (riid == IID_IUnknown || (persists && riid == IID_IPersistStream)) {
            *out = static_cast<IPersistStream*>(this);
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(Load)(IStream*) override { return E_NOTIMPL; }
    STDMETHOD(Save)(IStream* s, BOOL) override {
        if (failSave) return E_FAIL;
        ULONG n = 0;
        return s->Write(state.data(), static_cast<ULONG>(state.size()), &n);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

struct Entry {
    BYTE tag;  // fills the record; 0 for no record
    StatePlugIn* plugIn;
};

struct Source final : IPlugInStateSource {
    std::vector<Entry> entries;
    LONG GetCount() override { return static_cast<LONG>(entries.size()); }
    // A tag of 0 returns FALSE and leaves the record untouched.
    BOOL GetRecord(LONG i, BYTE (&record)[kPlugInRecordBytes]) override {
        if (!entries[i].tag) return FALSE;
        for (BYTE& b : record) b = entries[i].tag;
        return TRUE;
    }
    // A non-null object is handed out with an added reference, which the caller owns. Null stands
    // for an entry without a plug-in.
    IUnknown* GetObject(LONG i) override {
        if (entries[i].plugIn) entries[i].plugIn->AddRef();
        return entries[i].plugIn;
    }
};

Bytes Record(BYTE tag) {
    Bytes r(kPlugInRecordBytes, tag);
    // The source fills the whole record with its tag, yet the file must start each record with 2
    // as a little-endian 32-bit number. Tag 0x11 therefore reads 02 00 00 00 11 11 and so on.
    r[0] = 2, r[1] = r[2] = r[3] = 0;
    return r;
}

// Reads the whole stream from its start, wherever the position was, and leaves the position at the
// end.
Bytes Contents(IStream* s) {
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    Bytes out(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    return out;
}

// The caller owns the returned stream, and its memory goes with the last Release. The position
// stays behind the head, so a block written next follows those bytes.
IStream* NewFile(const Bytes& head) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG n = 0;
    if (!head.empty()) s->Write(head.data(), static_cast<ULONG>(head.size()), &n);
    return s;
}

// A file that takes only the first few bytes of a write and then reports a full disk.
struct FullDisk final : IStream {
    IStream* inner;
    ULONG room;
    FullDisk(IStream* s, ULONG r) : inner(s), room(r) {}
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Read)(void* p, ULONG cb, ULONG* n) override { return inner->Read(p, cb, n); }
    // A write that does not fit still stores its first part and moves the position on. With room
    // 10, a write of 4 leaves 6, and a following write of 8 stores 6 and fails.
    STDMETHOD(Write)(const void* p, ULONG cb, ULONG* n) override {
        const ULONG part = cb < room ? cb : room;
        inner->Write(p, part, n);
        room -= part;
        return part == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHOD(Seek)(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override { return inner->Seek(m, o, p); }
    STDMETHOD(SetSize)(ULARGE_INTEGER s) override { return inner->SetSize(s); }
    STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHOD(Commit)(DWORD) override { return S_OK; }
    STDMETHOD(Revert)() override { return E_NOTIMPL; }
    STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stat)(STATSTG* st, DWORD f) override { return inner->Stat(st, f); }
    STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }
};

}  // namespace

TEST(PlugInStateBlock, RecordsAndStatesAsWrittenByHand) {
    FakeClipProject p;
    StatePlugIn abc, plain, broken;
    abc.state = "ABC";
    plain.persists = false;
    broken.state = "lost";
    broken.failSave = true;
    Source source;
    source.entries = {{0x11, &abc}, {0x22, nullptr}, {0x33, &plain}, {0, &abc}, {0x44, &broken}};
    IStream* file = NewFile({0xEE});
    ASSERT_TRUE(WritePlugInStateBlock(&p.seq, file, &source));
    // The count is 3 although the source has five entries, because those lacking a record or an
    // object leave nothing. The plug-in without persistence and the one whose save fails keep
    // their records with size 0, but only the failed save gives a warning.
    const Bytes expected = Cat({{0xEE}, LE(3, 4), Record(0x11), LE(3, 4), {'A', 'B', 'C'}, Record(0x33), LE(0, 4),
                                Record(0x44), LE(0, 4)});
    EXPECT_EQ(Contents(file), expected);
    // Two entries without record or object, one failed save.
    EXPECT_EQ(p.seq.results, (std::vector<LONG>{11, 11, 16}));
    EXPECT_EQ(abc.refs, 1u);  // every object reference given back
    file->Release();

    Source none;
    IStream* empty = NewFile({});
    // A block without entries is just its count of zero, and no project is needed to write it.
    ASSERT_TRUE(WritePlugInStateBlock(nullptr, empty, &none));
    EXPECT_EQ(Contents(empty), LE(0, 4));
    empty->Release();
}

TEST(PlugInStateBlock, ARefusedWriteLeavesTheFileAsItWas) {
    StatePlugIn abc;
    abc.state = "ABC";
    Source source;
    source.entries = {{0x11, &abc}};
    IStream* inner = NewFile({1, 2, 3});
    // Count, record, size and state need at least 4 + 4 + 4 + 3 = 15 bytes, so ten bytes of room
    // always run out partway.
    FullDisk disk(inner, 10);
    EXPECT_FALSE(WritePlugInStateBlock(nullptr, &disk, &source));
    // The writing began at position 3, so whatever got in before the disk filled must be cut off
    // again.
    EXPECT_EQ(Contents(inner), (Bytes{1, 2, 3}));
    EXPECT_FALSE(WritePlugInStateBlock(nullptr, nullptr, &source));
    inner->Release();
}

}  // namespace plugInStateBlockTest
