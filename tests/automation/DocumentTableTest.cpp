// The document is a top-level object of a project file: its chunk is listed in the stream's table
// of contents when it is saved and found through it when it is loaded.
#include <map>

#include "foundation/persist/Interfaces.h"
#include "tests/automation/DocFixture.h"

namespace fwauto::test {
namespace {

// IID_IPersistTOC: its definition is in the foundation library, which this program does not link.
constexpr IID kTocIid = {0x1E934B8C, 0x4110, 0x4E8B, {0xAA, 0x95, 0x1A, 0xB7, 0xCD, 0x75, 0x0A, 0x5D}};

// A memory stream carrying a table of contents, as a project file stream does.
class TableStream final : public IStream, public IPersistTOC {
public:
    TableStream() { CreateStreamOnHGlobal(nullptr, TRUE, &inner_); }
    // Maps persist id and instance number to the offset of a chunk. The counters hold the next
    // instance number for each id and are kept apart, so that a test can reset one without the
    // other.
    std::map<std::pair<WORD, DWORD>, ULONGLONG> entries;
    std::map<WORD, DWORD> counters;
    DWORD mode = PERSIST_TOC_MODE_INDEXED;

    // Writes at the current position without an entry in the table, which suits filler and
    // ready-made chunks.
    void Put(const Bytes& bytes) {
        ULONG written = 0;
        inner_->Write(bytes.data(), ULONG(bytes.size()), &written);
    }
    void Rewind() {
        LARGE_INTEGER zero{};
        inner_->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    // A move of 0 from the current position reports where the stream stands and changes nothing.
    ULONGLONG Position() {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER at{};
        inner_->Seek(zero, STREAM_SEEK_CUR, &at);
        return at.QuadPart;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Both bases derive from IUnknown, so the cast must name one of them. IUnknown is always
        // answered through IStream, as COM wants a single identity for an object.
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream)
            *ppv = static_cast<IStream*>(this);
        else if (riid == kTocIid)
            *ppv = static_cast<IPersistTOC*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;  // lives on the test's stack
    }
    // The counts are constants: nothing is counted, and a Release never deletes an object that
    // lives on the stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* got) override { return inner_->Read(pv, cb, got); }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* put) override { return inner_->Write(pv, cb, put); }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        return inner_->Seek(move, origin, pos);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
    STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
        return inner_->CopyTo(to, cb, r, w);
    }
    STDMETHODIMP Commit(DWORD flags) override { return inner_->Commit(flags); }
    STDMETHODIMP Revert() override { return inner_->Revert(); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    STDMETHODIMP SetMode(DWORD m) override {
        mode = m;
        return S_OK;
    }
    STDMETHODIMP GetMode(DWORD* m) override {
        *m = mode;
        return S_OK;
    }
    STDMETHODIMP Lookup(WORD id, DWORD instance, ULONGLONG* offset) override {
        const auto it = entries.find({id, instance});
        if (it == entries.end()) return E_FAIL;
        *offset = it->second;
        return S_OK;
    }
    // Takes the next instance number of the id: the first Add for id 1 is stored under {1, 0}, the
    // second under {1, 1}. The counter moves on only after the entry went in, so a refused Add
    // uses up no number.
    STDMETHODIMP Add(WORD id, ULONGLONG offset, DWORD* instanceOut) override {
        const DWORD instance = counters[id];
        if (!entries.emplace(std::make_pair(id, instance), offset).second) return E_FAIL;
        ++counters[id];
        if (instanceOut) *instanceOut = instance;
        return S_OK;
    }
    STDMETHODIMP Remove(WORD id, DWORD instance) override { return entries.erase({id, instance}) ? S_OK : E_FAIL; }
    // Leaves the counters alone, as Remove does, so numbers given out before are not given out
    // again.
    STDMETHODIMP Clear() override {
        entries.clear();
        return S_OK;
    }
    // Draws on the same counters as Add. After one Add for an id this returns 1, and 0 only once
    // the counter has been reset.
    STDMETHODIMP NextInstance(WORD id, DWORD* instance) override {
        *instance = counters[id]++;
        return S_OK;
    }
    // Without its counter the id starts at 0 again, because a missing map entry is created as
    // zero. S_FALSE means there was none to drop.
    STDMETHODIMP ResetInstances(WORD id) override { return counters.erase(id) ? S_OK : S_FALSE; }

private:
    ComPtr<IStream> inner_;
};

// Loads from the stream at its present position, so the caller decides whether to rewind first.
HRESULT LoadFrom(IAutomationDoc* d, IStream* stream) {
    ComPtr<IPersistStream> ps;
    EXPECT_EQ(S_OK, d->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps)));
    return ps->Load(stream);
}

using DocumentTable = DocFixture;

TEST_F(DocumentTable, TheChunkIsListedWhereItBeginsAndFoundThroughTheList) {
    auto volume = Group(0.25, TrackParam(1, 3));
    const Bytes plain = Save(doc.Get());

    TableStream file;
    // With the chunk at 5 instead of 0, the entry checked below must hold a real position and not
    // a default zero.
    file.Put(Bytes(5, 0xEE));  // what a project file holds before the document
    ComPtr<IPersistStream> ps;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps)));
    ASSERT_EQ(S_OK, ps->Save(&file, FALSE));
    ASSERT_EQ(1u, file.entries.size());
    // The document is listed under persist id 1, and as the first of its kind it has instance 0.
    EXPECT_EQ(5u, file.entries.at({1, 0}));
    EXPECT_EQ(5u + plain.size(), file.Position());  // the same bytes as a plain stream gets
    file.Put(Bytes(3, 0xDD));                        // and more after it

    // Read from the file's start, the table leads the load to the chunk.
    file.Rewind();
    // Saving moved the counter of id 1 on to 1. Cleared, the numbering begins at 0 again, the
    // instance under which the chunk is listed.
    file.counters.clear();
    auto back = NewDoc();
    ASSERT_EQ(S_OK, LoadFrom(back.Get(), &file));
    EXPECT_EQ(1u, GroupCount(GroupsOf(back.Get()).Get()));
    // Saving the loaded document gives the same bytes again, so nothing that a save writes was
    // lost or changed by the load.
    EXPECT_EQ(plain, Save(back.Get()));
}

TEST_F(DocumentTable, WithoutAnEntryOrAnIndexedTableTheChunkIsReadInSequence) {
    Group(0.5, TrackParam(2, 3));
    const Bytes plain = Save(doc.Get());
    // Both rows must end in a plain read from the current position: one has an indexed table
    // without an entry, the other an entry in a table whose mode is not indexed.
    struct Case {
        const char* what;
        DWORD mode;
        bool listed;
    } cases[] = {{"no entry", PERSIST_TOC_MODE_INDEXED, false}, {"table not indexed", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableStream file;
        file.Put(plain);
        // Needed because a read in sequence starts at the current position, which Put left at the
        // end.
        file.Rewind();
        file.mode = c.mode;
        if (c.listed) file.entries[{1, 0}] = 999;  // would lead nowhere if followed
        auto back = NewDoc();
        ASSERT_EQ(S_OK, LoadFrom(back.Get(), &file));
        EXPECT_EQ(plain, Save(back.Get()));
    }
}

TEST_F(DocumentTable, AnEntryOutsideTheStreamFailsAndLeavesTheDocumentAsItWas) {
    Group(0.5, TrackParam(2, 3));
    const Bytes plain = Save(doc.Get());
    // The offsets are the very end of the stream, 11 bytes before it, which is one byte too few
    // for the 12-byte header, and the largest 64-bit value, where a sum such as offset + 12 wraps
    // round to 11 and would look small enough.
    for (ULONGLONG offset : {ULONGLONG(plain.size()), ULONGLONG(plain.size() - 11), ~ULONGLONG(0)}) {
        SCOPED_TRACE(offset);
        TableStream file;
        file.Put(plain);
        file.Rewind();
        file.entries[{1, 0}] = offset;
        auto back = NewDoc();
        EXPECT_EQ(STG_E_INVALIDHEADER, LoadFrom(back.Get(), &file));
        // The failed load must not leave a partly filled document behind.
        EXPECT_EQ(0u, GroupCount(GroupsOf(back.Get()).Get()));
        // Still a fresh document: a good load is taken afterwards.
        file.Rewind();
        // With the entry gone the load reads in sequence from the start, which is why the stream
        // was rewound as well.
        file.entries.clear();
        file.counters.clear();
        EXPECT_EQ(S_OK, LoadFrom(back.Get(), &file));
    }
}

}  // namespace
}  // namespace fwauto::test
