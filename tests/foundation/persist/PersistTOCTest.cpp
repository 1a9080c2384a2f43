// The table of contents, the file streams and the document compatibility record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "foundation/persist/DocCompatibility.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistTOC.h"
#include "foundation/persist/StreamIO.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "tests/foundation/persist/PersistTestObjects.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"

using namespace persisttest;

namespace {

const WORD kRoot = 0x1000;

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string U16Path(const std::string& path) { return Utf8ToUtf16(path); }

// `bytes` in a file behind `lead` other bytes, open for reading at their start: a table read from
// there meets the read window's edges inside its entries.
struct OffsetFile {
    OffsetFile(const std::string& path, const std::vector<BYTE>& bytes, size_t lead) {
        std::vector<BYTE> all(lead, 7);
        all.insert(all.end(), bytes.begin(), bytes.end());
        WriteFile(path, all);
        std::vector<BYTE> skip(lead);
        placed = file.Open(U16Path(path).c_str(), CFile::modeRead) &&
                 persistio::ReadExact(&stream, skip.data(), static_cast<ULONG>(lead)) == S_OK;
    }
    CFile file;
    CFileStream stream{&file};
    bool placed = false;
};

// A root (indexed, id 0x1000) holding indexed leaves (id 0x2100).
struct Document {
    CLeaf a{0x2100, true}, b{0x2100, true}, c{0x2100, true};
    CNode root{3, kRoot, true};
    Document() {
        a.m_value = 11;
        b.m_value = 22;
        c.m_value = 33;
        root.m_word = 0x4242;
        root.m_name = u"doc";
        root.m_extra[3] = 3;
        root.m_children = {&a, &b, &c};
        root.m_makeChild = [] { return new CLeaf(0x2100, true); };
    }
};

// `bytes` written to `path` and opened for reading through a table stream.
struct TableFile {
    TableFile(const std::string& path, const std::vector<BYTE>& bytes)
        : file(U16Path(Written(path, bytes)).c_str(), CFile::modeRead), stream(&file, FALSE, kRoot, &opened) {}
    static const std::string& Written(const std::string& path, const std::vector<BYTE>& bytes) {
        WriteFile(path, bytes);
        return path;
    }
    CFile file;
    HRESULT opened = E_FAIL;
    CFileStreamTOC stream;
};

HRESULT WriteDocument(const std::string& path, HRESULT* tocResult = nullptr) {
    Document doc;
    CFile file(U16Path(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
    if (!file.IsOpen()) return E_FAIL;
    CFileStreamTOC stream(&file, TRUE, kRoot, nullptr);
    HRESULT hr = doc.root.Save(&stream, TRUE);
    HRESULT toc = stream.WriteTOC();
    if (tocResult) *tocResult = toc;
    return hr;
}

}  // namespace

TEST(PersistTOC, InstancesAndCounters) {
    COVKPersistTOC toc;
    DWORD inst = 99;
    for (DWORD i = 0; i < 3; ++i) {
        ASSERT_EQ(toc.Add(0x1003, 100 * i, &inst), S_OK);
        EXPECT_EQ(inst, i);
    }
    ULONGLONG off = 0;
    ASSERT_EQ(toc.Lookup(0x1003, 2, &off), S_OK);
    EXPECT_EQ(off, 200u);
    EXPECT_EQ(toc.Lookup(0x1003, 3, &off), E_FAIL);
    EXPECT_EQ(toc.Lookup(0x1003, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(toc.GetMode(nullptr), E_INVALIDARG);

    // NextInstance shares the counter; a new id starts at 0.
    ASSERT_EQ(toc.NextInstance(0x1003, &inst), S_OK);
    EXPECT_EQ(inst, 3u);
    ASSERT_EQ(toc.NextInstance(0x101C, &inst), S_OK);
    EXPECT_EQ(inst, 0u);
    ASSERT_EQ(toc.NextInstance(0x101C, &inst), S_OK);
    EXPECT_EQ(inst, 1u);
    EXPECT_EQ(toc.ResetInstances(0x101C), S_OK);
    ASSERT_EQ(toc.NextInstance(0x101C, &inst), S_OK);
    EXPECT_EQ(inst, 0u);
    EXPECT_EQ(toc.ResetInstances(0x7777), S_FALSE);
    EXPECT_EQ(toc.NextInstance(0x1003, nullptr), E_INVALIDARG);

    // Add over an existing key fails and leaves the counter where it was.
    ASSERT_EQ(toc.ResetInstances(0x1003), S_OK);
    EXPECT_EQ(toc.Add(0x1003, 5, &inst), E_FAIL);
    ASSERT_EQ(toc.NextInstance(0x1003, &inst), S_OK);
    EXPECT_EQ(inst, 0u);
    EXPECT_EQ(toc.Remove(0x1003, 1), S_OK);
    EXPECT_EQ(toc.Remove(0x1003, 1), S_FALSE);

    void* p = nullptr;
    ASSERT_EQ(toc.QueryInterface(IID_IPersistTOC, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(toc.GetTOCFace()));
    static_cast<IPersistTOC*>(p)->Release();
}

// A load hands out an instance and then looks it up: the answer must follow every change of the
// table in between, as a search of the entries would.
TEST(PersistTOC, LookupAfterNextInstanceFollowsChanges) {
    struct Case {
        const char* what;
        std::function<void(COVKPersistTOC&)> change;  // after NextInstance handed out 0x1003's 1
        HRESULT expected;
        ULONGLONG offset;
    } cases[] = {
        {"nothing", [](COVKPersistTOC&) {}, S_OK, 110},
        {"the entry removed", [](COVKPersistTOC& t) { t.Remove(0x1003, 1); }, E_FAIL, 0},
        {"another removed", [](COVKPersistTOC& t) { t.Remove(0x1003, 0); }, S_OK, 110},
        {"cleared", [](COVKPersistTOC& t) { t.Clear(); }, E_FAIL, 0},
        {"another identifier used", [](COVKPersistTOC& t) {
             DWORD i = 0;
             t.Add(0x2000, 7, &i);
             t.NextInstance(0x2000, &i);
         }, S_OK, 110},
        {"a table loaded over it", [](COVKPersistTOC& t) {
             COVKPersistTOC other;
             other.Add(0x1003, 500, nullptr);
             other.Add(0x1003, 501, nullptr);
             StreamHolder s(NewStream());
             other.Save(s, TRUE);
             Rewind(s);
             t.Load(s);
         }, S_OK, 501},
    };
    for (const Case& c : cases) {
        COVKPersistTOC toc;
        toc.Add(0x1003, 100, nullptr);
        toc.Add(0x1003, 110, nullptr);
        toc.ResetInstances(0x1003);
        DWORD inst = 0;
        ASSERT_EQ(toc.NextInstance(0x1003, &inst), S_OK);
        ASSERT_EQ(toc.NextInstance(0x1003, &inst), S_OK);
        ASSERT_EQ(inst, 1u);
        c.change(toc);
        ULONGLONG off = 0;
        EXPECT_EQ(toc.Lookup(0x1003, 1, &off), c.expected) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(off, c.offset) << c.what;
        }
    }

    // An identifier asked for before it has entries, then added to, then emptied and asked again.
    COVKPersistTOC toc;
    DWORD inst = 0;
    ASSERT_EQ(toc.NextInstance(0x3000, &inst), S_OK);
    ULONGLONG off = 0;
    EXPECT_EQ(toc.Lookup(0x3000, 0, &off), E_FAIL);
    ASSERT_EQ(toc.Add(0x3000, 40, &inst), S_OK);
    EXPECT_EQ(inst, 1u);
    ASSERT_EQ(toc.Lookup(0x3000, 1, &off), S_OK);
    EXPECT_EQ(off, 40u);
    toc.ResetInstances(0x3000);
    ASSERT_EQ(toc.NextInstance(0x3000, &inst), S_OK);
    ASSERT_EQ(toc.NextInstance(0x3000, &inst), S_OK);
    ASSERT_EQ(toc.Lookup(0x3000, 1, &off), S_OK);
    EXPECT_EQ(off, 40u);
    EXPECT_EQ(toc.Remove(0x3000, 1), S_OK);  // the last entry: its list goes
    EXPECT_EQ(toc.Lookup(0x3000, 1, &off), E_FAIL);
    ASSERT_EQ(toc.NextInstance(0x3000, &inst), S_OK);
    EXPECT_EQ(inst, 2u);
    EXPECT_EQ(toc.Lookup(0x3000, 2, &off), E_FAIL);
    ASSERT_EQ(toc.Add(0x3000, 90, &inst), S_OK);
    EXPECT_EQ(inst, 3u);
    EXPECT_EQ(toc.GetEntryCount(), 1u);
    ASSERT_EQ(toc.Lookup(0x3000, 3, &off), S_OK);
    EXPECT_EQ(off, 90u);
}

// Adds, removals, counter resets and reloads in a seeded random order, against a plain map of
// (identifier, instance) to offset: every lookup, the count and the saved bytes agree with it,
// whether an identifier's instances run 0, 1, 2 ... or have gaps and come back out of order.
TEST(PersistTOC, AgreesWithAPlainMapThroughAddsRemovalsAndReloads) {
    std::map<std::pair<WORD, DWORD>, ULONGLONG> model;
    std::map<WORD, DWORD> counters;
    COVKPersistTOC toc;
    std::mt19937 random(20261220);
    const WORD ids[] = {0x1000, 0x2100, 0x2101};
    auto check = [&](const char* after) {
        ASSERT_EQ(toc.GetEntryCount(), model.size()) << after;
        for (WORD id : ids)
            for (DWORD instance = 0; instance < 64; ++instance) {
                ULONGLONG off = 0;
                auto it = model.find({id, instance});
                ASSERT_EQ(toc.Lookup(id, instance, &off), it == model.end() ? E_FAIL : S_OK) << after << " " << id << " " << instance;
                if (it != model.end()) {
                    ASSERT_EQ(off, it->second) << after;
                }
            }
        // The saved table: the count, then the entries in key order.
        std::vector<BYTE> payload = U32(static_cast<DWORD>(model.size()));
        for (const auto& [key, off] : model) payload = Cat({payload, U16(key.first), U32(key.second), U64(off)});
        StreamHolder saved(NewStream());
        ASSERT_EQ(toc.Save(saved, TRUE), S_OK);
        ASSERT_EQ(BytesOf(saved), Chunk(1, 0, payload)) << after;
    };
    for (int step = 0; step < 3000; ++step) {
        const WORD id = ids[random() % 3];
        const int what = static_cast<int>(random() % 10);
        if (what < 6) {
            DWORD instance = 0;
            const ULONGLONG off = random() % 100000;
            const bool taken = model.count({id, counters[id]}) > 0;
            ASSERT_EQ(toc.Add(id, off, &instance), taken ? E_FAIL : S_OK) << step;
            if (!taken) {
                ASSERT_EQ(instance, counters[id]) << step;
                model[{id, counters[id]++}] = off;
            }
        } else if (what < 8) {
            const DWORD instance = static_cast<DWORD>(random() % 48);
            ASSERT_EQ(toc.Remove(id, instance), model.erase({id, instance}) ? S_OK : S_FALSE) << step;
        } else if (what == 8) {
            // Back to 0, then on by a few as a load hands them out.
            toc.ResetInstances(id);
            const DWORD on = static_cast<DWORD>(random() % 3);
            for (DWORD k = 0; k < on; ++k) {
                DWORD handed = 99;
                ASSERT_EQ(toc.NextInstance(id, &handed), S_OK);
                ASSERT_EQ(handed, k) << step;
            }
            counters[id] = on;
        } else {
            // A reload keeps the entries and starts every counter at 0.
            StreamHolder s(NewStream());
            ASSERT_EQ(toc.Save(s, TRUE), S_OK);
            Rewind(s);
            ASSERT_EQ(toc.Load(s), S_OK) << step;
            counters.clear();
        }
        if (step % 50 == 0) check("step");
    }
    check("the end");

    // Tables we did not write: instances out of order, with gaps, from above 0, repeated after
    // a run from 0, and the largest offset.
    struct Case {
        const char* what;
        std::vector<std::pair<DWORD, ULONGLONG>> entries;  // all of identifier 0x2100
        HRESULT expected;
    } cases[] = {
        {"0, 1, 2", {{0, 5}, {1, 6}, {2, 7}}, S_OK},
        {"out of order", {{1, 6}, {0, 5}, {2, 7}}, S_OK},
        {"a gap", {{0, 5}, {2, 7}, {3, 8}}, S_OK},
        {"from 4", {{4, 5}, {5, 6}}, S_OK},
        {"repeated after a run", {{0, 5}, {1, 6}, {1, 7}}, E_FAIL},
        {"repeated out of order", {{2, 5}, {0, 6}, {2, 7}}, E_FAIL},
        {"the largest offset", {{0, ~0ull}, {1, 6}}, S_OK},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> payload = U32(static_cast<DWORD>(c.entries.size()));
        for (const auto& [instance, off] : c.entries) payload = Cat({payload, U16(0x2100), U32(instance), U64(off)});
        COVKPersistTOC t;
        StreamHolder in(StreamOf(Chunk(1, 0, payload)));
        ASSERT_EQ(t.Load(in), c.expected) << c.what;
        if (c.expected != S_OK) {
            EXPECT_EQ(t.GetEntryCount(), 0u) << c.what;
            continue;
        }
        EXPECT_EQ(t.GetEntryCount(), c.entries.size()) << c.what;
        for (const auto& [instance, off] : c.entries) {
            ULONGLONG found = 0;
            ASSERT_EQ(t.Lookup(0x2100, instance, &found), S_OK) << c.what << " " << instance;
            EXPECT_EQ(found, off) << c.what;
        }
        ULONGLONG none = 0;
        EXPECT_EQ(t.Lookup(0x2100, 9, &none), E_FAIL) << c.what;
    }
}

TEST(PersistTOC, ChunkBytesAndDamagedTables) {
    COVKPersistTOC toc;
    toc.Add(0x101C, 0x40, nullptr);
    toc.Add(0x1000, 0, nullptr);
    toc.Add(0x101C, 0x1234, nullptr);
    StreamHolder s(NewStream());
    ASSERT_EQ(toc.Save(s, TRUE), S_OK);
    // Entries in key order: identifier, then instance.
    const std::vector<BYTE> bytes = Hex(
        "3A 00 00 00 00 00 00 00 | 00 00 01 00 | 03 00 00 00"
        "00 10 | 00 00 00 00 | 00 00 00 00 00 00 00 00"
        "1C 10 | 00 00 00 00 | 40 00 00 00 00 00 00 00"
        "1C 10 | 01 00 00 00 | 34 12 00 00 00 00 00 00");
    EXPECT_EQ(BytesOf(s), bytes);
    COVKPersistTOC back;
    Rewind(s);
    ASSERT_EQ(back.Load(s), S_OK);
    ULONGLONG off = 0;
    ASSERT_EQ(back.Lookup(0x101C, 1, &off), S_OK);
    EXPECT_EQ(off, 0x1234u);

    const std::vector<BYTE> entry = Cat({U16(0x1000), U32(0), U64(0)});
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    } cases[] = {
        {"duplicate entry", Chunk(1, 0, Cat({U32(2), entry, entry})), E_FAIL},
        {"count beyond the payload", Chunk(1, 0, Cat({U32(0x10000000), entry})), STG_E_READFAULT},
        {"entry cut short", Chunk(1, 0, Cat({U32(1), U16(0x1000), U32(0)})), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        COVKPersistTOC t;
        StreamHolder in(StreamOf(c.bytes));
        EXPECT_EQ(t.Load(in), c.expected) << c.what;
    }
}

// A table larger than the read window, from a file at an odd offset: entries straddle the
// window's edges and come back whole, in the bytes they were saved as.
TEST(PersistTOC, LargeTableThroughAFileRoundTrips) {
    COVKPersistTOC toc;
    for (DWORD i = 0; i < 30000; ++i) toc.Add(0x1003, 0x100000000ull + 7 * i, nullptr);
    for (DWORD i = 0; i < 20000; ++i) toc.Add(0x2100, 3 * i, nullptr);
    StreamHolder saved(NewStream());
    ASSERT_EQ(toc.Save(saved, TRUE), S_OK);
    const std::vector<BYTE> bytes = BytesOf(saved);
    ASSERT_EQ(bytes.size(), 12u + 4u + 50000u * 14u);

    talvotest::TempDir dir;
    OffsetFile in(dir.file("table.bin"), bytes, 5);
    ASSERT_TRUE(in.placed);
    COVKPersistTOC back;
    ASSERT_EQ(back.Load(&in.stream), S_OK);
    EXPECT_EQ(back.GetEntryCount(), 50000u);
    ULONGLONG off = 0;
    for (DWORD i : {0u, 18724u, 18725u, 29999u}) {
        ASSERT_EQ(back.Lookup(0x1003, i, &off), S_OK) << i;
        EXPECT_EQ(off, 0x100000000ull + 7 * i) << i;
    }
    ASSERT_EQ(back.Lookup(0x2100, 19999, &off), S_OK);
    EXPECT_EQ(off, 3u * 19999u);
    StreamHolder again(NewStream());
    ASSERT_EQ(back.Save(again, TRUE), S_OK);
    EXPECT_EQ(BytesOf(again), bytes);
}

// A table we did not write: one identifier's entries in several runs among others, runs
// crossing the read window's edge, a run out of order. Read from a file at an odd offset and from
// memory, every entry is found where it was written; an entry repeated in a later run refuses
// the whole table.
TEST(PersistTOC, IdentifiersInSeveralRunsAroundTheWindowLoadWhole) {
    struct Run {
        WORD id;
        DWORD first, count;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
        HRESULT expected;
    };
    std::vector<Case> cases = {
        {"a run again after a long one", {{0x2100, 0, 3}, {0x1003, 0, 40000}, {0x2100, 3, 2}}, S_OK},
        {"runs crossing the edge with a short one between",
         {{0x2100, 0, 20000}, {0x1003, 0, 2}, {0x2100, 20000, 20000}, {0x1FFF, 0, 1}}, S_OK},
        {"a later run of lower instances", {{0x1003, 0, 10}, {0x2100, 5, 19000}, {0x2100, 0, 5}}, S_OK},
        {"an entry repeated across the edge", {{0x2100, 0, 20000}, {0x1003, 0, 1}, {0x2100, 19999, 2}}, E_FAIL},
    };
    Case turns{"two identifiers taking turns", {}, S_OK};
    for (DWORD i = 0; i < 30000; ++i) turns.runs.push_back(Run{i % 2 ? WORD{0x1003} : WORD{0x2100}, i / 2, 1});
    cases.push_back(turns);
    auto offsetOf = [](WORD id, DWORD instance) { return (ULONGLONG(id) << 32) + 5ull * instance; };
    talvotest::TempDir dir;
    for (const Case& c : cases) {
        std::vector<BYTE> entries;
        DWORD count = 0;
        for (const Run& r : c.runs)
            for (DWORD i = r.first; i < r.first + r.count; ++i, ++count)
                for (const std::vector<BYTE>& field : {U16(r.id), U32(i), U64(offsetOf(r.id, i))})
                    entries.insert(entries.end(), field.begin(), field.end());
        const std::vector<BYTE> table = Chunk(1, 0, Cat({U32(count), entries}));
        OffsetFile in(dir.file("runs.bin"), table, 3);
        ASSERT_TRUE(in.placed);
        StreamHolder memory(StreamOf(table));
        IStream* sources[] = {&in.stream, memory};
        for (IStream* source : sources) {
            COVKPersistTOC back;
            ASSERT_EQ(back.Load(source), c.expected) << c.what;
            if (c.expected != S_OK) {
                EXPECT_EQ(back.GetEntryCount(), 0u) << c.what;
                continue;
            }
            EXPECT_EQ(back.GetEntryCount(), count) << c.what;
            for (const Run& r : c.runs)
                for (DWORD i = r.first; i < r.first + r.count; ++i) {
                    ULONGLONG off = 0;
                    ASSERT_EQ(back.Lookup(r.id, i, &off), S_OK) << c.what << " " << r.id << ":" << i;
                    ASSERT_EQ(off, offsetOf(r.id, i)) << c.what;
                }
        }
    }
}

TEST(PersistFileStream, DocumentWithTableRoundTrip) {
    talvotest::TempDir dir;
    const std::string path = dir.file("doc.bin");
    HRESULT tocResult = E_FAIL;
    ASSERT_EQ(WriteDocument(path, &tocResult), S_OK);
    ASSERT_EQ(tocResult, S_OK);

    const std::vector<BYTE> bytes = ReadFile(path);
    // The root's chunk comes first; the table is the last chunk, tag 0x00010000, with the root at
    // 0 and the three leaves at their chunk offsets.
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(persistio::GetU16(&bytes[10]), kRoot);
    const ULONGLONG docLength = persistio::GetU64(&bytes[0]);
    ASSERT_EQ(bytes.size(), docLength + 12 + 4 + 4 * 14);
    EXPECT_EQ(persistio::GetU32(&bytes[docLength + 8]), 0x00010000u);
    EXPECT_EQ(persistio::GetU32(&bytes[docLength + 12]), 4u);
    for (int k = 0; k < 3; ++k) {
        const BYTE* e = &bytes[docLength + 16 + 14 * (k + 1)];
        EXPECT_EQ(persistio::GetU16(e), 0x2100);
        EXPECT_EQ(persistio::GetU32(e + 2), static_cast<DWORD>(k));
        const ULONGLONG at = persistio::GetU64(e + 6);
        EXPECT_EQ(persistio::GetU32(&bytes[at + 8]), 0x21000000u);
        EXPECT_EQ(persistio::GetU32(&bytes[at + 12]), 11u * (k + 1));
    }

    {
        CFile file(U16Path(path).c_str(), CFile::modeRead);
        HRESULT opened = E_FAIL;
        CFileStreamTOC stream(&file, FALSE, kRoot, &opened);
        ASSERT_EQ(opened, S_OK);
        EXPECT_EQ(file.GetPosition(), 0u);
        Document back;
        back.root.m_children.clear();
        ASSERT_EQ(back.root.Load(&stream), S_OK);
        ASSERT_EQ(back.root.m_children.size(), 3u);
        EXPECT_EQ(back.root.m_children[1]->m_value, 22u);
        EXPECT_EQ(back.root.m_name, u"doc");

        // One object out of order through the table, position kept.
        void* p = nullptr;
        ASSERT_EQ(stream.QueryInterface(IID_IPersistTOC, &p), S_OK);
        IPersistTOC* toc = static_cast<IPersistTOC*>(p);
        ULONGLONG off = 0;
        EXPECT_EQ(toc->Lookup(0x2100, 2, &off), S_OK);
        toc->Release();
        const ULONGLONG here = file.GetPosition();
        CLeaf third(0x2100, true);
        ASSERT_EQ(third.LoadInstance(&stream, 2, TRUE), S_OK);
        EXPECT_EQ(third.m_value, 33u);
        EXPECT_EQ(file.GetPosition(), here);
    }

    // Without its table the file still loads, sequentially, with S_FALSE at open.
    const std::string bare = dir.file("bare.bin");
    WriteFile(bare, std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(docLength)));
    {
        CFile file(U16Path(bare).c_str(), CFile::modeRead);
        HRESULT opened = E_FAIL;
        CFileStreamTOC stream(&file, FALSE, kRoot, &opened);
        EXPECT_EQ(opened, S_FALSE);
        Document back;
        back.root.m_children.clear();
        ASSERT_EQ(back.root.Load(&stream), S_OK);
        ASSERT_EQ(back.root.m_children.size(), 3u);
        EXPECT_EQ(back.root.m_children[2]->m_value, 33u);
    }

    // A first chunk of another class: STG_E_INVALIDFUNCTION, and the opener leaves the file where
    // it found it (here after a 5-byte prefix).
    const std::string prefixed = dir.file("prefixed.bin");
    WriteFile(prefixed, Cat({Hex("48 45 41 44 21"), bytes}));
    for (WORD first : {WORD(0x1002), kRoot}) {
        CFile file(U16Path(prefixed).c_str(), CFile::modeRead);
        file.Seek(5, CFile::begin);
        HRESULT opened = E_FAIL;
        CFileStreamTOC stream(&file, FALSE, first, &opened);
        EXPECT_EQ(opened, first == kRoot ? S_OK : STG_E_INVALIDFUNCTION);
        EXPECT_EQ(file.GetPosition(), 5u);
    }
}

TEST(PersistFileStream, DamagedTables) {
    talvotest::TempDir dir;
    const std::string path = dir.file("doc.bin");
    ASSERT_EQ(WriteDocument(path), S_OK);
    const std::vector<BYTE> good = ReadFile(path);
    const size_t docLength = static_cast<size_t>(persistio::GetU64(&good[0]));
    const size_t firstEntry = docLength + 16;

    auto open = [&](const std::vector<BYTE>& bytes, HRESULT* opened, HRESULT* loaded) {
        const std::string p = dir.file("damaged.bin");
        WriteFile(p, bytes);
        CFile file(U16Path(p).c_str(), CFile::modeRead);
        CFileStreamTOC stream(&file, FALSE, kRoot, opened);
        EXPECT_EQ(file.GetPosition(), 0u);
        Document back;
        back.root.m_children.clear();
        *loaded = back.root.Load(&stream);
    };
    HRESULT opened, loaded;

    // A leaf's entry pointing past the end of the file fails at its use.
    std::vector<BYTE> far = good;
    persistio::PutU64(&far[firstEntry + 14 + 6], good.size() + 100);
    open(far, &opened, &loaded);
    EXPECT_EQ(opened, S_OK);
    EXPECT_EQ(loaded, STG_E_INVALIDHEADER);

    // An entry pointing back at the root's own chunk: the child would end outside its parent.
    std::vector<BYTE> loop = good;
    persistio::PutU64(&loop[firstEntry + 14 + 6], 0);
    open(loop, &opened, &loaded);
    EXPECT_TRUE(FAILED(loaded));

    // A duplicated entry fails the table's load at open.
    std::vector<BYTE> dup = good;
    std::copy(good.begin() + static_cast<ptrdiff_t>(firstEntry), good.begin() + static_cast<ptrdiff_t>(firstEntry + 14),
              dup.begin() + static_cast<ptrdiff_t>(firstEntry + 14));
    open(dup, &opened, &loaded);
    EXPECT_EQ(opened, E_FAIL);

    // A top-level chunk length below 12 ends the walk: no table.
    std::vector<BYTE> shortLen = good;
    persistio::PutU64(&shortLen[0], 4);
    open(shortLen, &opened, &loaded);
    EXPECT_EQ(opened, S_FALSE);
    EXPECT_EQ(loaded, STG_E_INVALIDHEADER);

    // Every truncation of the file fails to load (or to open) without reading out of bounds.
    for (size_t n = 0; n < good.size(); n += 3) {
        open(std::vector<BYTE>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)), &opened, &loaded);
        if (n < docLength) {
            EXPECT_TRUE(FAILED(loaded)) << n;
        }
    }
}

TEST(PersistFileStream, FileStreamOperations) {
    talvotest::TempDir dir;
    const std::string path = dir.file("raw.bin");
    CFile file(U16Path(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
    ASSERT_TRUE(file.IsOpen());
    CFileStream stream(&file);
    EXPECT_EQ(stream.AddRef(), 1u);
    EXPECT_EQ(stream.Release(), 0u);
    void* p = nullptr;
    ASSERT_EQ(stream.QueryInterface(IID_IStream, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(&stream));
    EXPECT_EQ(stream.QueryInterface(IID_IPersistTOC, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    STATSTG st;
    ASSERT_EQ(stream.Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(st.pwcsName), u"FileStream");
    EXPECT_EQ(st.cbSize.QuadPart, 0u);
    CoTaskMemFree(st.pwcsName);

    ULONG n = 0;
    ASSERT_EQ(stream.Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    LARGE_INTEGER move;
    ULARGE_INTEGER pos;
    move.QuadPart = -1;
    ASSERT_EQ(stream.Seek(move, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5u);
    ASSERT_EQ(stream.Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 5u);  // the position, not the length
    char c = 0;
    ASSERT_EQ(stream.Read(&c, 1, &n), S_OK);
    EXPECT_EQ(c, 'f');
    ASSERT_EQ(stream.Read(&c, 1, &n), S_OK);
    EXPECT_EQ(n, 0u);
    // Beyond 2 GB seeks go through (a sparse position; nothing is written).
    move.QuadPart = (1ll << 31) + 7;
    ASSERT_EQ(stream.Seek(move, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, (1ull << 31) + 7);
    move.QuadPart = -(1ll << 40);
    EXPECT_EQ(stream.Seek(move, STREAM_SEEK_CUR, &pos), E_UNEXPECTED);
    EXPECT_EQ(stream.SetSize(pos), E_NOTIMPL);

    move.QuadPart = 0;
    stream.Seek(move, STREAM_SEEK_SET, &pos);
    talvotest::SetWriteFault(file, 2, CFileException::diskFull);
    EXPECT_EQ(stream.Write("xyz", 3, &n), STG_E_MEDIUMFULL);
    talvotest::SetWriteFault(file, 0, CFileException::accessDenied);
    EXPECT_EQ(stream.Write("xyz", 3, &n), E_FAIL);
    talvotest::ClearFaults(file);
    talvotest::SetReadFault(file, 0);
    EXPECT_EQ(stream.Read(&c, 1, &n), E_UNEXPECTED);
}

TEST(PersistFileStream, FailedTableWriteIsReported) {
    talvotest::TempDir dir;
    const std::string path = dir.file("full.bin");
    Document doc;
    CFile file(U16Path(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
    {
        CFileStreamTOC stream(&file, TRUE, kRoot, nullptr);
        ASSERT_EQ(doc.root.Save(&stream, TRUE), S_OK);
        talvotest::SetWriteFault(file, 20, CFileException::diskFull);
        EXPECT_EQ(stream.WriteTOC(), STG_E_MEDIUMFULL);
        talvotest::ClearFaults(file);
        EXPECT_EQ(stream.WriteTOC(), S_OK);  // written once: the destructor does not try again
    }
    file.Close();
    // The document itself is intact and loads without a table.
    CFile in(U16Path(path).c_str(), CFile::modeRead);
    HRESULT opened = E_FAIL;
    CFileStreamTOC stream(&in, FALSE, kRoot, &opened);
    EXPECT_EQ(opened, S_FALSE);
    Document back;
    back.root.m_children.clear();
    EXPECT_EQ(back.root.Load(&stream), S_OK);
}

// ---- Document compatibility and version texts ----------------------------------------------

TEST(PersistDocCompatibility, RecordBytesAndStrings) {
    CDocCompatibility rec;
    ASSERT_EQ(rec.Set(0, u"abc", u"", u"5.0.0", u"5.0.0", u"3.0.0"), S_OK);
    EXPECT_EQ(rec.IsInlineOnly(), FALSE);
    StreamHolder s(NewStream());
    ASSERT_EQ(rec.Save(s, TRUE), S_OK);
    EXPECT_EQ(BytesOf(s), Hex("3B 00 00 00 00 00 00 00 | 00 00 1C 10 | 00 00 00 00"
                              "04 00 00 00 61 62 63 00 | 01 00 00 00 00"
                              "06 00 00 00 35 2E 30 2E 30 00 | 06 00 00 00 35 2E 30 2E 30 00"
                              "06 00 00 00 33 2E 30 2E 30 00"));
    CDocCompatibility back;
    Rewind(s);
    CPersistArchive ar(s, FALSE, TRUE);
    ASSERT_EQ(ar.SerializeChild(back.GetPersistStreamInitFace()), S_OK);
    EXPECT_EQ(back.m_bLoaded, TRUE);
    EXPECT_EQ(std::u16string(back.m_strTitle.GetString()), u"abc");
    EXPECT_EQ(std::u16string(back.m_strVersionToOpen.GetString()), u"3.0.0");
    CDocCompatibility copy;
    copy = back;
    EXPECT_EQ(std::u16string(copy.m_strFormatVersion.GetString()), u"5.0.0");
    EXPECT_EQ(rec.Serialize(MakePersistTag(0x101C, 1), &ar), E_UNEXPECTED);

    // ANSI text; a null string stores count 0; counts beyond the payload are refused.
    StreamHolder t(NewStream());
    CPersistArchive out(t, TRUE, TRUE);
    CString accented(u"\u00e9t\u00e9");
    ASSERT_EQ(out.SerializeString(&accented), S_OK);
    ASSERT_EQ(out.SerializeString(nullptr), S_OK);
    out.Close();
    EXPECT_EQ(BytesOf(t), Hex("04 00 00 00 E9 74 E9 00 | 00 00 00 00"));
    StreamHolder u(StreamOf(Hex("04 00 00 00 E9 74 E9 00 | 00 00 00 00 | FF FF FF 7F 41")));
    CPersistArchive in(u, FALSE, TRUE);
    CString got(u"x");
    ASSERT_EQ(in.SerializeString(&got), S_OK);
    EXPECT_EQ(std::u16string(got.GetString()), u"\u00e9t\u00e9");
    ASSERT_EQ(in.SerializeString(&got), S_OK);
    EXPECT_TRUE(got.IsEmpty());
    EXPECT_EQ(in.SerializeString(&got), STG_E_READFAULT);
}

TEST(PersistDocCompatibility, VersionStrings) {
    struct Parse {
        const char16_t* text;
        VersionNumbers v;
    } parses[] = {
        {u"5.0.0.123", {5, 0, 0, 123}}, {u"5.0.0", {5, 0, -1, 0}}, {u"3,1", {3, -1, -1, 1}},
        {u"14.2,7", {14, 2, -1, 7}},    {u"", {-1, -1, -1, 0}},    {u"12", {-1, -1, -1, 12}},
    };
    for (const Parse& p : parses) {
        VersionNumbers v = ParseVersionString(p.text);
        EXPECT_EQ(v.a, p.v.a) << std::string(p.text, p.text + 3);
        EXPECT_EQ(v.b, p.v.b);
        EXPECT_EQ(v.c, p.v.c);
        EXPECT_EQ(v.d, p.v.d);
    }
    struct Compare {
        const char16_t* x;
        const char16_t* y;
        LONG result;
    } compares[] = {
        {u"5.0.0", u"5.0.1", 0},  {u"4.9", u"5.0", -1},     {u"10.0", u"9.9", 1}, {u"5.1.0", u"5.0.9", 1},
        {u"5.0.0", u"5.0.0", 0},  {u"3.0.0", u"5.0.0", -1}, {u"5.0", u"5.0.0", -1},  // "5.0" parses as {5, -1, -1, 0}
    };
    for (const Compare& c : compares) EXPECT_EQ(CompareVersionStrings(c.x, c.y), c.result);
}

TEST(PersistFileStream, EmptyIndexedObjectPointsAtTheNextChunk) {
    talvotest::TempDir dir;
    const std::string path = dir.file("empty.bin");
    CFile file(U16Path(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
    CFileStreamTOC stream(&file, TRUE, kRoot, nullptr);
    CLeaf first(kRoot, true), empty(0x2100, true), next(0x2100, true);
    empty.m_empty = true;
    ASSERT_EQ(first.Save(&stream, TRUE), S_OK);
    ASSERT_EQ(empty.Save(&stream, TRUE), S_OK);
    EXPECT_EQ(file.GetPosition(), 16u);  // nothing written for it
    ASSERT_EQ(next.Save(&stream, TRUE), S_OK);
    ULONGLONG a = 0, b = 0;
    ASSERT_EQ(stream.GetTable().Lookup(0x2100, 0, &a), S_OK);
    ASSERT_EQ(stream.GetTable().Lookup(0x2100, 1, &b), S_OK);
    EXPECT_EQ(a, 16u);
    EXPECT_EQ(b, 16u);
}

// Children are read from where the file's table puts them, not where the stream stands: with the
// first two leaves' entries moved one leaf ahead they load the next leaves' values, a child sent
// back before where it began fails, and a missing entry or a table switched out of its indexed
// mode reads them where they lie.
TEST(PersistFileStream, ChildrenLoadFromTheirTableEntries) {
    talvotest::TempDir dir;
    const std::string path = dir.file("doc.bin");
    ASSERT_EQ(WriteDocument(path), S_OK);
    const std::vector<BYTE> good = ReadFile(path);
    const size_t docLength = static_cast<size_t>(persistio::GetU64(&good[0]));
    const size_t leafEntry = docLength + 16 + 14;  // after the count and the root's entry
    auto offsetOf = [&](const std::vector<BYTE>& bytes, int leaf) { return persistio::GetU64(&bytes[leafEntry + 14 * leaf + 6]); };
    std::vector<BYTE> ahead = good;
    persistio::PutU64(&ahead[leafEntry + 6], offsetOf(good, 1));
    persistio::PutU64(&ahead[leafEntry + 14 + 6], offsetOf(good, 2));
    std::vector<BYTE> swapped = good;
    persistio::PutU64(&swapped[leafEntry + 6], offsetOf(good, 1));
    persistio::PutU64(&swapped[leafEntry + 14 + 6], offsetOf(good, 0));
    // The second leaf's instance renumbered past the three: the table has no entry for it.
    std::vector<BYTE> missing = good;
    persistio::PutU32(&missing[leafEntry + 14 + 2], 7);

    struct Case {
        const char* what;
        const std::vector<BYTE>* bytes;
        DWORD mode;
        HRESULT loaded;
        std::vector<DWORD> values;
    } cases[] = {
        {"as written", &good, PERSIST_TOC_MODE_INDEXED, S_OK, {11, 22, 33}},
        {"entries one leaf ahead", &ahead, PERSIST_TOC_MODE_INDEXED, S_OK, {22, 33, 33}},
        {"ahead, the table not indexed", &ahead, 0, S_OK, {11, 22, 33}},
        {"a child sent back", &swapped, PERSIST_TOC_MODE_INDEXED, STG_E_INVALIDHEADER, {}},
        {"an entry missing", &missing, PERSIST_TOC_MODE_INDEXED, S_OK, {11, 22, 33}},
    };
    for (const Case& c : cases) {
        const std::string p = dir.file("case.bin");
        WriteFile(p, *c.bytes);
        CFile file(U16Path(p).c_str(), CFile::modeRead);
        HRESULT opened = E_FAIL;
        CFileStreamTOC stream(&file, FALSE, kRoot, &opened);
        ASSERT_EQ(opened, S_OK) << c.what;
        stream.GetTable().SetMode(c.mode);
        Document back;
        back.root.m_children.clear();
        ASSERT_EQ(back.root.Load(&stream), c.loaded) << c.what;
        if (c.loaded != S_OK) continue;
        ASSERT_EQ(back.root.m_children.size(), 3u) << c.what;
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(back.root.m_children[k]->m_value, c.values[k]) << c.what << " " << k;
        EXPECT_EQ(back.root.m_name, u"doc") << c.what;
    }
}

namespace {

// A leaf whose LoadInstance adds to what the base loads, as the classes that keep their state
// through a failed load do: notes the instances it is asked for.
class CWatchedLeaf : public CLeaf {
public:
    CWatchedLeaf() : CLeaf(0x2100, true) { OverridesLoadInstance(); }
    STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition) override {
        s_instances.push_back(instance);
        HRESULT hr = CLeaf::LoadInstance(stream, instance, restorePosition);
        m_value += 1000;
        return hr;
    }
    static inline std::vector<DWORD> s_instances;
    static inline int s_made = 0;
};

// Inherits the override and says nothing of its own.
class CWatchedLeafKind final : public CWatchedLeaf {
public:
    BOOL IsInlineOnly() override { return FALSE; }
};

}  // namespace

// Children of a class that overrides LoadInstance load through their override, also when
// classes that do not take turns with them; both load from their table entries.
TEST(PersistFileStream, AnOverridingChildLoadsThroughItsOwnLoadInstance) {
    talvotest::TempDir dir;
    const std::string path = dir.file("doc.bin");
    ASSERT_EQ(WriteDocument(path), S_OK);
    const std::vector<BYTE> good = ReadFile(path);
    const size_t leafEntry = static_cast<size_t>(persistio::GetU64(&good[0])) + 16 + 14;
    std::vector<BYTE> ahead = good;
    persistio::PutU64(&ahead[leafEntry + 6], persistio::GetU64(&good[leafEntry + 14 + 6]));
    struct Case {
        const char* what;
        const std::vector<BYTE>* bytes;
        CLeaf* (*make)();
        std::vector<DWORD> values, instances;
    } cases[] = {
        {"all overriding", &good, [] { return static_cast<CLeaf*>(new CWatchedLeaf); }, {1011, 1022, 1033}, {0, 1, 2}},
        {"the first entry one leaf ahead", &ahead, [] { return static_cast<CLeaf*>(new CWatchedLeaf); }, {1022, 1022, 1033}, {0, 1, 2}},
        {"taking turns", &ahead,
         [] { return CWatchedLeaf::s_made++ % 2 ? new CLeaf(0x2100, true) : static_cast<CLeaf*>(new CWatchedLeaf); },
         {1022, 22, 1033}, {0, 2}},
        {"a subclass of the overriding class", &good, [] { return static_cast<CLeaf*>(new CWatchedLeafKind); },
         {1011, 1022, 1033}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TableFile table(dir.file("case.bin"), *c.bytes);
        ASSERT_EQ(table.opened, S_OK) << c.what;
        CWatchedLeaf::s_instances.clear();
        CWatchedLeaf::s_made = 0;
        Document back;
        back.root.m_children.clear();
        back.root.m_makeChild = c.make;
        ASSERT_EQ(back.root.Load(&table.stream), S_OK) << c.what;
        ASSERT_EQ(back.root.m_children.size(), 3u) << c.what;
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(back.root.m_children[k]->m_value, c.values[k]) << c.what << " " << k;
        EXPECT_EQ(CWatchedLeaf::s_instances, c.instances) << c.what;
    }
}
