// The surround configuration's chunk (persist id 0x200a): its bytes field by field, save-load-save
// giving the same bytes, and damaged chunks (bad values, cuts at every byte) refused with the
// configuration left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "tests/audio/graph/SurroundTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using surroundtest::Load;
using surroundtest::PortSettings;
using surroundtest::Save;

// Writes the low byte first whatever the host's byte order, so tag 0x200A0001 becomes 01 00 0A 20,
// the very pattern the table-of-contents test searches for.
void PutU32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
// Carries the chunk lengths as well as the bit patterns of the levels.
void PutU64(std::vector<BYTE>& out, unsigned long long v) {
    for (int i = 0; i < 8; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void PutDouble(std::vector<BYTE>& out, double d) {
    unsigned long long bits = 0;
    std::memcpy(&bits, &d, 8);
    PutU64(out, bits);
}

// The defaults make a chunk that loads, so a test changes just the field it is about and a refusal
// can be put down to that field alone.
struct Fields {
    DWORD preset = 17;
    DWORD bass = 0;
    DWORD crossover = 2;
    std::vector<DWORD> map = {1, 2, 3, 4, 5, 6};
    // All ones stands for "not set", so this one value can't itself be written as a count.
    DWORD count = 0xFFFFFFFF;  // the map's size unless set
    double levels[3] = {0.707946, 0.707946, 0.251189};
    bool withLevels = true;
};

// The chunk written by hand: outer chunk of version 1 holding the inner chunks of versions 0 and 1.
std::vector<BYTE> Chunk(const Fields& f) {
    // The two bodies are built apart because a chunk starts with its length, which has to be known
    // before the body is appended. Six map entries make v0 16 + 24 = 40 bytes; v1 is 24 bytes,
    // three doubles.
    std::vector<BYTE> v0, v1;
    PutU32(v0, f.preset);
    PutU32(v0, f.bass);
    PutU32(v0, f.crossover);
    // A count set by hand doesn't change the entries that follow, so a chunk can claim more than
    // it carries.
    PutU32(v0, f.count == 0xFFFFFFFF ? DWORD(f.map.size()) : f.count);
    for (DWORD e : f.map) PutU32(v0, e);
    for (double d : f.levels) PutDouble(v1, d);

    std::vector<BYTE> out;
    if (!f.withLevels) {
        // Written before the levels existed: a chunk of version 0 alone.
        PutU64(out, 12 + v0.size());
        PutU32(out, 0x200A0000);
        out.insert(out.end(), v0.begin(), v0.end());
        return out;
    }
    // Each length counts itself (8 bytes) and the tag (4), hence the 12. With six map entries the
    // version 0 chunk is 52 bytes, the version 1 chunk 36, and the outer one 12 + 88 = 100.
    std::vector<BYTE> inner;
    PutU64(inner, 12 + v0.size());
    PutU32(inner, 0x200A0000);
    inner.insert(inner.end(), v0.begin(), v0.end());
    PutU64(inner, 12 + v1.size());
    PutU32(inner, 0x200A0001);
    inner.insert(inner.end(), v1.begin(), v1.end());
    PutU64(out, 12 + inner.size());
    // The outer tag equals that of the inner version 1 chunk, so these four bytes occur twice; a
    // search for the levels has to take the last one.
    PutU32(out, 0x200A0001);
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// Everything a load may change, for comparing before and after.
std::vector<BYTE> State(CSurroundConfig& c) {
    // A field that a load sets has to be added here too, or the tests that compare before and
    // after will miss a change to it. The folds and the sorted speakers aren't in the chunk but
    // are compared as well, since they have to agree with what is.
    std::vector<BYTE> s;
    // The sizes given as plain 4 and 8 have to match the members' widths: a member made wider
    // would still compile but be compared only in part.
    auto put = [&s](const void* p, size_t n) { s.insert(s.end(), (const BYTE*)p, (const BYTE*)p + n); };
    put(&c.m_presetId, 4);
    put(&c.m_bassManagement, 4);
    put(&c.m_crossover, 4);
    put(c.m_leftFold, sizeof c.m_leftFold);
    put(c.m_rightFold, sizeof c.m_rightFold);
    put(c.m_outputMap, sizeof c.m_outputMap);
    put(&c.m_presetIndex, 4);
    put(&c.m_channelCount, 4);
    put(&c.m_mainChannelCount, 4);
    put(&c.m_lfeChannel, 4);
    put(&c.m_centreLevel, 8);
    put(&c.m_surroundLevel, 8);
    put(&c.m_lfeLevel, 8);
    put(&c.m_outputMapAdjusted, 4);
    // Angle and channel are taken one at a time so that padding in the element, whose bytes are
    // not defined, can't make equal states differ.
    for (const SurroundSortedSpeaker& k : c.m_sorted) {
        put(&k.angle, 8);
        put(&k.channel, 4);
    }
    return s;
}

// A configuration that differs from the default in every field the chunk holds.
void MakeDistinct(CSurroundConfig& c) {
    // An ASSERT returns from this helper only: a failure is recorded, but the calling test goes on
    // with a half-set configuration.
    ASSERT_EQ(c.SelectPreset(28), S_OK);
    c.SetBassManagement(TRUE);
    c.SetCrossover(5);
    CDWordArray map;
    // Reversed, so no entry equals its own place number and a map left at 1, 2, 3 and so on would
    // show. The outputs stop at 8, which four stereo ports provide; with fewer ports they would
    // not all fit.
    for (DWORD v : {8u, 7u, 6u, 5u, 4u, 3u, 2u, 1u}) map.Add(v);
    ASSERT_EQ(c.SetOutputMap(map), S_OK);
    // 0.5, 0.25 and 1.0 are exact in binary, so the levels can be compared byte for byte. The
    // table-of-contents test also counts on the centre level being 0.5.
    ASSERT_EQ(c.SetCentreLevel(0.5), S_OK);
    ASSERT_EQ(c.SetSurroundLevel(0.25), S_OK);
    ASSERT_EQ(c.SetLfeLevel(1.0), S_OK);
}

// The expected bytes come from the hand-written builder, not from a load: a field moved or widened
// in both saving and loading would still survive a round trip, but not this comparison.
TEST(SurroundChunk, BytesAreTheFieldsInOrder) {
    // Declared before the configuration, which is given its pointer, so that it is destroyed after
    // it.
    PortSettings four(4);
    CSurroundConfig config(four.get());
    MakeDistinct(config);
    std::vector<BYTE> saved;
    ASSERT_EQ(Save(config, &saved), S_OK);
    Fields f;
    f.preset = 28;
    f.bass = 1;
    f.crossover = 5;
    f.map = {8, 7, 6, 5, 4, 3, 2, 1};
    f.levels[0] = 0.5;
    f.levels[1] = 0.25;
    f.levels[2] = 1.0;
    EXPECT_EQ(saved, Chunk(f));
}

TEST(SurroundChunk, SaveLoadSaveGivesTheSameBytes) {
    PortSettings four(4);
    CSurroundConfig config(four.get());
    MakeDistinct(config);
    std::vector<BYTE> first, second;
    ASSERT_EQ(Save(config, &first), S_OK);

    CSurroundConfig loaded(four.get());
    ASSERT_EQ(Load(loaded, first), S_OK);
    // Equal bytes alone would not show that the load rebuilt the values that are not stored, such
    // as the fold tables and the sorted speakers; the state comparison does.
    EXPECT_EQ(State(loaded), State(config));
    ASSERT_EQ(Save(loaded, &second), S_OK);
    EXPECT_EQ(first, second);
}

TEST(SurroundChunk, BadValuesAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        Fields fields;
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* what, auto change) {
        Fields f;
        change(f);
        cases.push_back({what, f});
    };
    // Taken as signed numbers, 0xFFFFFFFF and 0x80000000 are negative and would slip past a check
    // against an upper bound alone. Preset 35 is used by other tests here, so 36 is the first one
    // past the end.
    add("preset -1", [](Fields& f) { f.preset = 0xFFFFFFFF; });
    add("preset 36", [](Fields& f) { f.preset = 36; });
    add("preset 2^31", [](Fields& f) { f.preset = 0x80000000; });
    // All 19 entries name output 1, which exists, so the number of entries is the only thing to
    // refuse.
    add("19 channels", [](Fields& f) { f.map.assign(19, 1); });
    add("a count of 2^32 - 1", [](Fields& f) { f.count = 0xFFFFFFFE; });
    // Places 2 and 5 both lie within the six channels of preset 17, so these entries are not among
    // the extras that a load drops. An output that is merely too high is wrapped instead of
    // refused.
    add("a negative output", [](Fields& f) { f.map[2] = 0xFFFFFFFF; });
    add("output -2^31", [](Fields& f) { f.map[5] = 0x80000000; });
    // Every ordered comparison with a NaN is false, so a test such as d < 0 || d > 1 would accept
    // it. The three cases vary sign, payload and position.
    add("centre level NaN", [](Fields& f) { f.levels[0] = std::nan(""); });
    add("surround level NaN", [](Fields& f) { f.levels[1] = -std::nan(""); });
    add("LFE level NaN", [](Fields& f) { f.levels[2] = std::nan("1"); });
    add("level infinite", [](Fields& f) { f.levels[0] = INFINITY; });
    add("level above 1", [](Fields& f) { f.levels[1] = 1.5; });
    add("level below 0", [](Fields& f) { f.levels[2] = -0.25; });

    PortSettings four(4);
    for (const Case& c : cases) {
        // A new configuration for each case, set away from the defaults, so that a refused load
        // that reset it would show as clearly as one that took over the new values. The levels
        // come last in the chunk, so a bad one is met only after the version 0 fields.
        CSurroundConfig config(four.get());
        MakeDistinct(config);
        const std::vector<BYTE> before = State(config);
        EXPECT_EQ(Load(config, Chunk(c.fields)), E_INVALIDARG) << c.what;
        EXPECT_EQ(State(config), before) << c.what;
    }
}

TEST(SurroundChunk, AChunkCutAtAnyByteFailsAndChangesNothing) {
    PortSettings four(4);
    CSurroundConfig source(four.get());
    // Preset 35, not the 28 of MakeDistinct, so that a preset taken over from a cut chunk would
    // change the state.
    ASSERT_EQ(source.SelectPreset(35), S_OK);
    std::vector<BYTE> whole;
    ASSERT_EQ(Save(source, &whole), S_OK);
    // Starts with an empty stream and stops one byte short of the whole. One of the cuts falls
    // exactly between the inner chunks: version 0 is then complete, yet the load must still fail,
    // as the outer length promises more.
    for (size_t n = 0; n < whole.size(); ++n) {
        CSurroundConfig config(four.get());
        MakeDistinct(config);
        const std::vector<BYTE> before = State(config);
        std::vector<BYTE> cut(whole.begin(), whole.begin() + n);
        // Any failure code will do here, whereas the bad values have to give E_INVALIDARG.
        EXPECT_TRUE(FAILED(Load(config, cut))) << n;
        EXPECT_EQ(State(config), before) << n;
    }
}

TEST(SurroundChunk, OutputsBeyondTheDeviceAreWrappedAndFlagged) {
    Fields f;
    // Of these only 11 is beyond the eight channels: it comes back as 4, an output that the next
    // entry uses too. 8 is the last one that fits and stays, and 0 stays 0.
    f.map = {1, 2, 11, 4, 8, 0};
    PortSettings four(4);  // eight device channels
    CSurroundConfig config(four.get());
    ASSERT_EQ(Load(config, Chunk(f)), S_OK);
    const DWORD wrapped[6] = {1, 2, 4, 4, 8, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(config.m_outputMap[i], wrapped[i]) << i;
    EXPECT_TRUE(config.m_outputMapAdjusted);

    // Saving clears the flag; a chunk that fits leaves it clear.
    std::vector<BYTE> bytes;
    ASSERT_EQ(Save(config, &bytes), S_OK);
    EXPECT_FALSE(config.m_outputMapAdjusted);

    // With no device channels there is nothing to wrap onto, so even outputs 1 and 2 become 0, and
    // the flag is set for this as well.
    CSurroundConfig none;  // no engine settings: no device channels
    ASSERT_EQ(Load(none, Chunk(f)), S_OK);
    const DWORD unrouted[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(none.m_outputMap[i], unrouted[i]) << i;
    EXPECT_TRUE(none.m_outputMapAdjusted);
}

TEST(SurroundChunk, FewerOrMoreEntriesThanThePresetHasAndAnOldFileWithoutLevels) {
    // Nine stereo ports give 18 device channels, so the 9s below are not wrapped and would be easy
    // to spot if they reached the map.
    PortSettings nine(9);
    Fields f;
    f.preset = 2;  // four channels
    f.map = {3, 4, 1, 2, 9, 9, 9};  // the last three are read and dropped
    f.withLevels = false;
    CSurroundConfig config(nine.get());
    config.SetCentreLevel(0.5);
    ASSERT_EQ(Load(config, Chunk(f)), S_OK);
    EXPECT_EQ(config.m_channelCount, 4u);
    // The last two places still hold 5 and 6, not 9: entries beyond the preset's four channels
    // don't spill into the rest of the map.
    const DWORD map[6] = {3, 4, 1, 2, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(config.m_outputMap[i], map[i]) << i;
    EXPECT_EQ(config.m_centreLevel, 0.5);  // a file from before the levels keeps them

    Fields g;
    g.preset = 35;
    g.map = {2, 1};  // channels 2 to 8 keep their numbers
    CSurroundConfig nineChannels(nine.get());
    ASSERT_EQ(Load(nineChannels, Chunk(g)), S_OK);
    const DWORD map2[9] = {2, 1, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(nineChannels.m_outputMap[i], map2[i]) << i;
}

TEST(SurroundChunk, UnknownVersionIsRefused) {
    CSurroundConfig config;
    CPersistArchive* none = nullptr;
    // The null archive is reported even though the version is unknown too, so the pointer is
    // checked first.
    EXPECT_EQ(config.Serialize(0x200A0002, none), E_POINTER);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    CPersistArchive archive(stream, TRUE, FALSE);
    EXPECT_EQ(config.Serialize(0x200A0002, &archive), E_INVALIDARG);
    // The archive was built on the stream, so it is closed before the stream is released.
    archive.Close();
    stream->Release();
}

}  // namespace

namespace {

// A document root holding the configuration as a child, written through a table of contents as
// the project file is: the configuration then loads through the table.
class CSurroundHolderRoot : public COVKPersistObject {
public:
    // The tag's 0x1000 is the same id that both table-of-contents streams are opened with. The
    // configuration is only pointed to, so it has to outlive the root.
    explicit CSurroundHolderRoot(CSurroundConfig* config) : COVKPersistObject(MakePersistTag(0x1000, 0)), m_config(config) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        // One call serves both saving and loading; the direction comes from the archive.
        return ar->SerializeChild(m_config->GetPersistStreamInitFace());
    }
    CSurroundConfig* m_config;
};

std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Gives E_FAIL when the file or its table can't be opened, otherwise the result of the load. File,
// stream and root are destroyed in reverse order, so nothing outlives what it was built on.
HRESULT LoadDocument(const std::string& path, CSurroundConfig* config) {
    CFile file(Utf8ToUtf16(path).c_str(), CFile::modeRead);
    if (!file.IsOpen()) return E_FAIL;
    HRESULT opened = E_FAIL;
    CFileStreamTOC stream(&file, FALSE, 0x1000, &opened);
    if (opened != S_OK) return E_FAIL;
    CSurroundHolderRoot root(config);
    return root.Load(&stream);
}

TEST(SurroundChunk, LoadsThroughTheTableOfContentsAndADamagedOneChangesNothing) {
    talvotest::TempDir dir;
    const std::string path = dir.file("project.bin");
    PortSettings four(4);
    CSurroundConfig source(four.get());
    MakeDistinct(source);
    {
        // The inner block ends the stream and closes the file before LoadDocument opens it again.
        // The table is written after the save, once the chunks it lists are in place.
        CFile file(Utf8ToUtf16(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
        ASSERT_TRUE(file.IsOpen());
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        CSurroundHolderRoot root(&source);
        ASSERT_EQ(root.Save(&stream, TRUE), S_OK);
        ASSERT_EQ(stream.WriteTOC(), S_OK);
    }
    CSurroundConfig loaded(four.get());
    ASSERT_EQ(LoadDocument(path, &loaded), S_OK);
    EXPECT_EQ(State(loaded), State(source));

    // The version 1 chunk (its tag is the last of the two 0x200a0001 tags) gets a NaN centre
    // level: version 0 loads and then the whole load is undone.
    std::vector<BYTE> bytes = FileBytes(path);
    const BYTE tag1[4] = {0x01, 0x00, 0x0A, 0x20};
    auto at = std::find_end(bytes.begin(), bytes.end(), tag1, tag1 + 4);
    ASSERT_NE(at, bytes.end());
    // Skipping the 4 tag bytes leads to the centre level, whose eighth byte is the high one. The
    // check makes sure that the search found the levels and not some other match.
    ASSERT_EQ(at[4 + 7], 0x3F);  // the high byte of 0.5
    // The level's top bytes become 7F F8, a quiet NaN. The file keeps its length and its table, so
    // the value is all that is wrong with it.
    at[4 + 6] = 0xF8;
    at[4 + 7] = 0x7F;
    // The temporary stream is destroyed at the end of this statement, so the bytes are on file
    // before the load reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Left at its defaults, unlike the document's preset 28, so anything that version 0 left
    // behind would show.
    CSurroundConfig kept(four.get());
    const std::vector<BYTE> before = State(kept);
    EXPECT_TRUE(FAILED(LoadDocument(path, &kept)));
    EXPECT_EQ(State(kept), before);
}

}  // namespace
