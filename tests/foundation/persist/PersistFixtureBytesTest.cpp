// A fixed object tree saved through every kind of stream must give the bytes stored in
// tests/data/persist, which were written by an earlier build: the stream and chunk code may get
// faster, the files they write may not change. TALVO_WRITE_FIXTURES=1 writes the files anew
// (only for a deliberate format change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistTOC.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/String.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "tests/foundation/persist/PersistTestObjects.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"
#include "tests/support/UnbatchedStream.h"

using namespace persisttest;

namespace {

using Bytes = std::vector<BYTE>;

// Larger than any buffer a stream keeps, so lengths are patched after the chunk's start has gone out.
constexpr DWORD kBlobBytes = 80 * 1024;

// Version 0: a string and a block of bytes; 1: nothing; 2: a GUID and a 64-bit value.
class CBlob : public COVKPersistObject {
public:
    CBlob() : COVKPersistObject(MakePersistTag(0x0F20, 2)) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        switch (PersistTagVersion(tag)) {
        case 0: {
            HRESULT hr = ar->SerializeString(&m_text);
            DWORD n = static_cast<DWORD>(m_data.size());
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
            if (SUCCEEDED(hr) && !ar->IsStoring()) {
                hr = ar->CheckRemaining(n, 1);
                if (SUCCEEDED(hr)) m_data.assign(n, 0);
            }
            if (SUCCEEDED(hr) && n) hr = ar->SerializeBytes(n, m_data.data());
            return hr;
        }
        case 2: {
            HRESULT hr = ar->SerializeGuid(&m_guid);
            return SUCCEEDED(hr) ? ar->SerializeInt64(&m_big) : hr;
        }
        default: return S_OK;
        }
    }
    CString m_text;
    Bytes m_data;
    GUID m_guid{};
    ULONGLONG m_big = 0;
};

// The tree's root: version 0 a name, 1 nothing, 2 the children (leaves, some empty and some
// indexed, samples, nodes with leaves of their own, and blobs), in a fixed order.
class CTreeRoot : public COVKPersistObject {
public:
    CTreeRoot() : COVKPersistObject(MakePersistTag(0x1000, 2)) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        const WORD v = PersistTagVersion(tag);
        if (v == 0) return ar->SerializeString(&m_name);
        if (v == 1) return S_OK;
        DWORD counts[4] = {static_cast<DWORD>(leaves.size()), static_cast<DWORD>(samples.size()),
                           static_cast<DWORD>(nodes.size()), static_cast<DWORD>(blobs.size())};
        for (DWORD& c : counts) {
            HRESULT hr = ar->SerializeDWord(&c);
            // A damaged count makes no more children than the payload has bytes.
            if (SUCCEEDED(hr) && !ar->IsStoring()) hr = ar->CheckRemaining(c, 1);
            if (FAILED(hr)) return hr;
        }
        if (!ar->IsStoring()) Make(counts[0], counts[1], counts[2], counts[3]);
        // Interleaved, so children of every kind follow each other.
        size_t most = std::max({leaves.size(), samples.size(), nodes.size(), blobs.size()});
        for (size_t i = 0; i < most; ++i) {
            HRESULT hr = S_OK;
            // An empty leaf left no chunk: a reader knows it from its place and passes it by.
            if (i < leaves.size() && (ar->IsStoring() || !leaves[i]->m_empty))
                hr = ar->SerializeChild(leaves[i]->GetPersistStreamInitFace());
            if (SUCCEEDED(hr) && i < samples.size()) hr = ar->SerializeChild(samples[i]->GetPersistStreamInitFace());
            if (SUCCEEDED(hr) && i < nodes.size()) hr = ar->SerializeChild(nodes[i]->GetPersistStreamInitFace());
            if (SUCCEEDED(hr) && i < blobs.size()) hr = ar->SerializeStream(blobs[i]->GetPersistStreamFace());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    void Make(DWORD nLeaves, DWORD nSamples, DWORD nNodes, DWORD nBlobs) {
        leaves.clear();
        samples.clear();
        nodes.clear();
        blobs.clear();
        for (DWORD i = 0; i < nLeaves; ++i) {
            leaves.push_back(std::make_unique<CLeaf>(0x2100, i % 3 == 0 && i % 4 != 1));
            leaves.back()->m_empty = i % 4 == 1;  // every fourth leaf has an empty body
        }
        for (DWORD i = 0; i < nSamples; ++i) samples.push_back(std::make_unique<CSample>());
        for (DWORD i = 0; i < nNodes; ++i) {
            nodes.push_back(std::make_unique<CNode>(4, 0x0F02, i % 2 == 1));
            nodes.back()->m_makeChild = [] { return new CLeaf(0x0F01, false); };
        }
        for (DWORD i = 0; i < nBlobs; ++i) blobs.push_back(std::make_unique<CBlob>());
    }
    CString m_name;
    std::vector<std::unique_ptr<CLeaf>> leaves;
    std::vector<std::unique_ptr<CSample>> samples;
    std::vector<std::unique_ptr<CNode>> nodes;
    std::vector<std::unique_ptr<CBlob>> blobs;
};

// The fixed tree.
void Fill(CTreeRoot* root, bool big) {
    const DWORD nLeaves = big ? 1500 : 40;
    root->m_name = big ? u"Tree \u00e9t\u00e9" : u"";
    root->Make(nLeaves, big ? 300 : 5, big ? 60 : 3, big ? 2 : 1);
    for (DWORD i = 0; i < nLeaves; ++i) {
        root->leaves[i]->m_value = 0x01000193u * i;
    }
    for (size_t i = 0; i < root->samples.size(); ++i) {
        root->samples[i]->m_a = static_cast<DWORD>(i * 7);
        root->samples[i]->m_flag = static_cast<BOOL>(i % 3);
        root->samples[i]->m_w = static_cast<WORD>(0xF000 + i);
    }
    for (size_t i = 0; i < root->nodes.size(); ++i) {
        CNode* n = root->nodes[i].get();
        n->m_word = static_cast<WORD>(i);
        n->m_name = i % 5 ? u"node" : u"";
        n->m_extra[2] = static_cast<DWORD>(i);
        n->m_extra[4] = 0x44;
        for (size_t k = 0; k < i % 4; ++k) {
            n->m_owned.push_back(new CLeaf());
            n->m_owned.back()->m_value = static_cast<DWORD>(k);
            n->m_children.push_back(n->m_owned.back());
        }
    }
    for (size_t i = 0; i < root->blobs.size(); ++i) {
        CBlob* b = root->blobs[i].get();
        b->m_text = i ? u"second" : u"first";
        const DWORD size = big ? kBlobBytes + static_cast<DWORD>(i) * 13 : 100;
        b->m_data.resize(size);
        for (DWORD k = 0; k < size; ++k) b->m_data[k] = static_cast<BYTE>((k * 31 + k / 256) ^ i);
        b->m_guid = GUID{0x01020304u + static_cast<DWORD>(i), 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
        b->m_big = 0x1122334455667788ull + i;
    }
}

// What the fixture holds: a big tree saved with empty version chunks kept, a small one with them
// left out, and last an empty leaf, which leaves its 12 header bytes behind the final position.
HRESULT SaveDocument(IStream* stream) {
    KeepEmptyScope keep(TRUE);
    CTreeRoot big, small;
    Fill(&big, true);
    Fill(&small, false);
    HRESULT hr = big.Save(stream, TRUE);
    if (FAILED(hr)) return hr;
    SetKeepEmptyVersionChunks(FALSE);
    hr = small.Save(stream, TRUE);
    if (FAILED(hr)) return hr;
    CLeaf trailing(0x0F01, false);
    trailing.m_empty = true;
    return trailing.Save(stream, TRUE);
}

// Loads both trees back and compares them with the fixed ones field by field.
void CheckDocument(IStream* stream, const char* what) {
    for (bool big : {true, false}) {
        CTreeRoot loaded, expected;
        Fill(&expected, big);
        ASSERT_EQ(loaded.Load(stream), S_OK) << what << (big ? " big" : " small");
        EXPECT_EQ(loaded.m_name, expected.m_name) << what;
        ASSERT_EQ(loaded.leaves.size(), expected.leaves.size()) << what;
        for (size_t i = 0; i < loaded.leaves.size(); ++i)
            EXPECT_EQ(loaded.leaves[i]->m_value, expected.leaves[i]->m_empty ? 0u : expected.leaves[i]->m_value)
                << what << " leaf " << i;
        ASSERT_EQ(loaded.samples.size(), expected.samples.size()) << what;
        for (size_t i = 0; i < loaded.samples.size(); ++i) {
            EXPECT_EQ(loaded.samples[i]->m_a, expected.samples[i]->m_a) << what;
            EXPECT_EQ(loaded.samples[i]->m_flag != 0, expected.samples[i]->m_flag != 0) << what;
            EXPECT_EQ(loaded.samples[i]->m_w, expected.samples[i]->m_w) << what;
        }
        ASSERT_EQ(loaded.nodes.size(), expected.nodes.size()) << what;
        for (size_t i = 0; i < loaded.nodes.size(); ++i) {
            EXPECT_EQ(loaded.nodes[i]->m_name, expected.nodes[i]->m_name) << what;
            EXPECT_EQ(loaded.nodes[i]->m_extra[4], 0x44u) << what;
            EXPECT_EQ(loaded.nodes[i]->m_children.size(), expected.nodes[i]->m_children.size()) << what;
        }
        ASSERT_EQ(loaded.blobs.size(), expected.blobs.size()) << what;
        for (size_t i = 0; i < loaded.blobs.size(); ++i) {
            EXPECT_EQ(loaded.blobs[i]->m_text, expected.blobs[i]->m_text) << what;
            EXPECT_TRUE(loaded.blobs[i]->m_data == expected.blobs[i]->m_data) << what << " blob " << i;
            EXPECT_EQ(loaded.blobs[i]->m_big, expected.blobs[i]->m_big) << what;
        }
    }
}

std::string FixturePath(const char* name) { return std::string(TALVO_TEST_DATA) + "/persist/" + name; }

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Equal to the stored file, or where they first differ; writes the file when asked to.
::testing::AssertionResult MatchesFixture(const char* name, const Bytes& bytes) {
    const std::string path = FixturePath(name);
    const char* write = std::getenv("TALVO_WRITE_FIXTURES");
    if (write && *write == '1') {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const Bytes stored = ReadAll(path);
    if (stored.empty()) return ::testing::AssertionFailure() << "no fixture " << name;
    if (stored.size() != bytes.size())
        return ::testing::AssertionFailure() << name << ": " << bytes.size() << " bytes, stored " << stored.size();
    for (size_t i = 0; i < bytes.size(); ++i)
        if (stored[i] != bytes[i]) return ::testing::AssertionFailure() << name << " differs at byte " << i;
    return ::testing::AssertionSuccess();
}

Bytes BlockOf(IStream* stream) { return talvotest::GlobalBlockBytes(stream); }

}  // namespace

TEST(PersistFixtureBytes, MemoryStream) {
    StreamHolder s(NewStream());
    ASSERT_EQ(SaveDocument(s), S_OK);
    const Bytes bytes = BlockOf(s);
    // The trailing empty leaf stood its header at the end and stepped back over it.
    EXPECT_EQ(PositionOf(s), bytes.size() - 12);
    EXPECT_TRUE(MatchesFixture("tree_memory.bin", bytes));
    Rewind(s);
    CheckDocument(s, "memory");
}

TEST(PersistFixtureBytes, MemoryFileWithTable) {
    CMemFile file;
    {
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        ASSERT_EQ(SaveDocument(&stream), S_OK);
        ASSERT_EQ(stream.WriteTOC(), S_OK);
    }
    const ULONGLONG length = file.GetLength();
    Bytes bytes(static_cast<size_t>(length));
    file.SeekToBegin();
    ASSERT_EQ(file.Read(bytes.data(), static_cast<UINT>(length)), length);
    EXPECT_TRUE(MatchesFixture("tree_toc.bin", bytes));

    file.SeekToBegin();
    HRESULT opened = E_FAIL;
    CFileStreamTOC in(&file, FALSE, 0x1000, &opened);
    ASSERT_EQ(opened, S_OK);
    CheckDocument(&in, "memory file");
}

TEST(PersistFixtureBytes, DiskFileWithTable) {
    talvotest::TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.file("tree.bin"));
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        ASSERT_TRUE(file.IsOpen());
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        ASSERT_EQ(SaveDocument(&stream), S_OK);
        ASSERT_EQ(stream.WriteTOC(), S_OK);
        EXPECT_EQ(file.GetPosition(), file.GetLength());
        ASSERT_TRUE(file.Close());
    }
    // The same bytes as the memory file: the file below makes no difference.
    EXPECT_TRUE(MatchesFixture("tree_toc.bin", ReadAll(dir.file("tree.bin"))));

    CFile file(path.c_str(), CFile::modeRead);
    HRESULT opened = E_FAIL;
    CFileStreamTOC in(&file, FALSE, 0x1000, &opened);
    ASSERT_EQ(opened, S_OK);
    CheckDocument(&in, "disk file");
}

TEST(PersistFixtureBytes, PathFileStream) {
    talvotest::TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.file("tree.bin"));
    IStream* raw = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE | STGM_CREATE, 0, FALSE, nullptr, &raw), S_OK);
    StreamHolder s(raw);
    ASSERT_EQ(SaveDocument(s), S_OK);
    const ULONGLONG end = PositionOf(s);
    ASSERT_EQ(s.get()->Commit(STGC_DEFAULT), S_OK);
    const Bytes bytes = ReadAll(dir.file("tree.bin"));
    EXPECT_EQ(end, bytes.size() - 12);
    // The same bytes as through memory.
    EXPECT_TRUE(MatchesFixture("tree_memory.bin", bytes));
    Rewind(s);
    CheckDocument(s, "path stream");
}

// A disk that fills up anywhere in the save: the save fails, and what reached the file never
// passes for the whole tree. Lengths are filled in only once a chunk's bytes are all out, so a
// cut-off tree is refused on loading rather than read as a shorter one.
TEST(PersistFixtureBytes, AFullDiskNeverLeavesATreeThatLooksWhole) {
    const Bytes whole = ReadAll(FixturePath("tree_memory.bin"));
    ASSERT_GT(whole.size(), 8u);
    ULONGLONG bigTree = 0;
    for (int i = 7; i >= 0; --i) bigTree = (bigTree << 8) | whole[static_cast<size_t>(i)];
    talvotest::TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.file("full.bin"));
    for (ULONGLONG allowed : {ULONGLONG{0}, ULONGLONG{11}, ULONGLONG{12}, ULONGLONG{100}, ULONGLONG{5000},
                              ULONGLONG{70000}, bigTree - 1, bigTree + 40, ULONGLONG{whole.size() - 1}}) {
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
            ASSERT_TRUE(file.IsOpen());
            talvotest::SetWriteFault(file, allowed, CFileException::diskFull);
            CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
            const HRESULT saved = SaveDocument(&stream);
            const HRESULT table = stream.WriteTOC();
            EXPECT_TRUE(saved == STG_E_MEDIUMFULL || table == STG_E_MEDIUMFULL) << allowed;
            talvotest::ClearFaults(file);
            file.Close();
        }
        CFile file(path.c_str(), CFile::modeRead);
        HRESULT opened = E_FAIL;
        CFileStreamTOC in(&file, FALSE, 0x1000, &opened);
        CTreeRoot loaded;
        const HRESULT hr = loaded.Load(&in);
        if (allowed < bigTree) {
            EXPECT_TRUE(FAILED(hr)) << allowed;
        }
        if (SUCCEEDED(hr)) {
            // The big tree was all out before the disk filled: it is the fixed one.
            CTreeRoot expected;
            Fill(&expected, true);
            ASSERT_EQ(loaded.blobs.size(), expected.blobs.size()) << allowed;
            EXPECT_TRUE(loaded.blobs.back()->m_data == expected.blobs.back()->m_data) << allowed;
            EXPECT_EQ(loaded.leaves.size(), expected.leaves.size()) << allowed;
        }
    }
}

// The same over an older save of a tree of the same shape, kept beyond where the disk filled
// (the file is not cut first): no chunk whose bytes did not all go out may carry its length, or
// the older bytes behind it would load as part of the new tree.
TEST(PersistFixtureBytes, AFullDiskOverAnOlderSaveLeavesNoMixOfTheTwo) {
    CTreeRoot older, newer;
    Fill(&older, true);
    Fill(&newer, true);
    for (auto& blob : older.blobs)
        for (BYTE& b : blob->m_data) b ^= 0x5A;
    talvotest::TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.file("over.bin"));
    ULONGLONG whole = 0;
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileStream stream(&file);
        ASSERT_EQ(older.Save(&stream, TRUE), S_OK);
        whole = file.GetPosition();
        ASSERT_TRUE(file.Close());
    }
    ASSERT_GT(whole, 2 * ULONGLONG{kBlobBytes});
    // Inside the first blob's bytes, inside the second one's, and among the last fields.
    for (ULONGLONG allowed : {whole - 2 * kBlobBytes, whole - kBlobBytes / 2, whole - 30}) {
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
            ASSERT_TRUE(file.IsOpen());
            talvotest::SetWriteFault(file, allowed, CFileException::diskFull);
            CFileStream stream(&file);
            EXPECT_EQ(newer.Save(&stream, TRUE), STG_E_MEDIUMFULL) << allowed;
            talvotest::ClearFaults(file);
            file.Close();
        }
        CFile file(path.c_str(), CFile::modeRead);
        CFileStream in(&file);
        CTreeRoot loaded;
        EXPECT_TRUE(FAILED(loaded.Load(&in))) << allowed;
    }
}

// Lengths patched over placeholders, over other bytes, and both at one place, in one window:
// whole, the file holds every patch; cut anywhere in the first pass, it holds the bytes as they
// were before any patch (placeholders and the overwritten field), never a patched one.
TEST(PersistFixtureBytes, PatchesOfEveryKindGoOutAfterTheBytesTheyCover) {
    auto u64 = [](Bytes* b, size_t at, ULONGLONG v) {
        for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    Bytes before(152, 0);
    u64(&before, 0, 8);
    u64(&before, 8, 0x0A000001);  // the tag, then the body over the upper 4 bytes
    std::fill(before.begin() + 12, before.begin() + 112, 0x33);
    std::fill(before.begin() + 112, before.begin() + 120, 0x11);
    u64(&before, 120, 8);
    std::fill(before.begin() + 128, before.begin() + 132, 0x0B);
    std::fill(before.begin() + 132, before.end(), 0x44);
    Bytes after = before;
    u64(&after, 0, 152);
    u64(&after, 112, 0x2222222222222222ull);
    u64(&after, 120, 32);

    talvotest::TempDir dir;
    const std::string name = dir.file("patches.bin");
    const std::u16string path = Utf8ToUtf16(name);
    for (ULONGLONG allowed : {ULONGLONG{0}, ULONGLONG{4}, ULONGLONG{115}, ULONGLONG{125}, ULONGLONG{151},
                              ULONGLONG{152}, ULONGLONG{10000}}) {
        HRESULT finished = E_FAIL;
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
            ASSERT_TRUE(file.IsOpen());
            talvotest::SetWriteFault(file, allowed, CFileException::diskFull);
            CFileStream stream(&file);
            CPersistBufferScope scope(&stream, CPersistBufferedStream::kWriting);
            CPersistBufferedStream* b = CPersistBufferedStream::Find(scope.stream());
            ASSERT_NE(b, nullptr);
            const Bytes body(100, 0x33), field(8, 0x11), tail(20, 0x44);
            EXPECT_EQ(b->WriteChunkHeader(0x0A000001), S_OK);
            EXPECT_EQ(b->WriteFast(body.data(), 100), S_OK);
            EXPECT_EQ(b->PatchU64(0, 112), S_OK);  // over a placeholder
            EXPECT_EQ(b->WriteFast(field.data(), 8), S_OK);
            EXPECT_EQ(b->PatchU64(112, 0x2222222222222222ull), S_OK);  // over a field
            EXPECT_EQ(b->WriteChunkHeader(0x0B0B0B0B), S_OK);
            EXPECT_EQ(b->WriteFast(tail.data(), 20), S_OK);
            EXPECT_EQ(b->PatchU64(120, 32), S_OK);   // a placeholder after another kind
            EXPECT_EQ(b->PatchU64(0, 152), S_OK);    // the first place again
            finished = scope.Close(S_OK);
            talvotest::ClearFaults(file);
            file.Close();
        }
        const Bytes got = ReadAll(name);
        if (allowed >= 10000) {
            EXPECT_EQ(finished, S_OK);
            EXPECT_EQ(got, after);
            continue;
        }
        EXPECT_EQ(finished, STG_E_MEDIUMFULL) << allowed;
        const size_t kept = static_cast<size_t>(std::min<ULONGLONG>(allowed, before.size()));
        EXPECT_EQ(got, Bytes(before.begin(), before.begin() + kept)) << allowed;
    }
}

namespace {

using talvotest::CUnbatchedStream;

// What a load of `bytes` gives: its result, where it left the stream, and the tree it built
// saved again (through memory), so that every field and child it took counts.
struct LoadOutcome {
    HRESULT hr = E_FAIL;
    ULONGLONG position = 0;
    Bytes again;
    bool operator==(const LoadOutcome& o) const { return hr == o.hr && position == o.position && again == o.again; }
};

LoadOutcome LoadTree(const Bytes& bytes, bool buffered) {
    LoadOutcome out;
    StreamHolder s(StreamOf(bytes));
    CUnbatchedStream plain(s);
    CTreeRoot tree;
    out.hr = tree.Load(buffered ? s.get() : static_cast<IStream*>(&plain));
    out.position = PositionOf(s);
    StreamHolder resaved(NewStream());
    tree.Save(resaved, FALSE);
    out.again = BytesOf(resaved);
    return out;
}

}  // namespace

// Saving one call at a time writes the stored bytes too.
TEST(PersistFixtureBytes, UnbufferedStreamWritesTheSameBytes) {
    StreamHolder s(NewStream());
    CUnbatchedStream plain(s);
    ASSERT_EQ(SaveDocument(&plain), S_OK);
    EXPECT_TRUE(MatchesFixture("tree_memory.bin", BlockOf(s)));
    Rewind(s);
    CheckDocument(&plain, "unbuffered stream");
}

// A damaged tree gives the same result, stops at the same place and builds the same objects
// whether it is read through a buffered session or one call at a time: cut at every length, and
// every byte replaced by values that break lengths, tags and versions.
TEST(PersistFixtureBytes, DamagedTreesLoadAlikeBufferedAndUnbuffered) {
    KeepEmptyScope keep(FALSE);
    CTreeRoot small;
    Fill(&small, false);
    StreamHolder s(NewStream());
    ASSERT_EQ(small.Save(s, TRUE), S_OK);
    const Bytes whole = BytesOf(s);
    ASSERT_GT(whole.size(), 200u);

    int failures = 0;
    auto check = [&](const Bytes& bytes, const char* damage, size_t at) {
        const LoadOutcome buffered = LoadTree(bytes, true);
        const LoadOutcome unbuffered = LoadTree(bytes, false);
        if (buffered == unbuffered) return;
        ADD_FAILURE() << damage << " at " << at << ": buffered " << std::hex << buffered.hr << " at " << std::dec
                      << buffered.position << ", unbuffered " << std::hex << unbuffered.hr << " at " << std::dec
                      << unbuffered.position;
        ++failures;
    };
    EXPECT_EQ(LoadTree(whole, true).hr, S_OK);
    check(whole, "whole", 0);
    for (size_t n = 0; n < whole.size() && failures < 5; ++n) check(Bytes(whole.begin(), whole.begin() + n), "cut", n);
    for (BYTE value : {BYTE{0x00}, BYTE{0x01}, BYTE{0x0B}, BYTE{0xFF}}) {
        for (size_t i = 0; i < whole.size() && failures < 5; ++i) {
            if (whole[i] == value) continue;
            Bytes damaged = whole;
            damaged[i] = value;
            check(damaged, "byte set", i);
        }
    }
}
