#include <gtest/gtest.h>

#include <vector>

#include "model/ClipObject.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

// The clip object's chunk: four version chunks in a chunk of id 0x1016, version 3.
Bytes ClipChunk(const Bytes& v0, const Bytes& v1, const Bytes& v2, const Bytes& v3) {
    return Chunk(0x1016, 3, Cat({Chunk(0x1016, 0, v0), Chunk(0x1016, 1, v1), Chunk(0x1016, 2, v2), Chunk(0x1016, 3, v3)}));
}
// A pitch-editing region's: version 4, whose chunk holds the region's record.
Bytes RegionClipChunk(const Bytes& v0, const Bytes& v1, const Bytes& v2, const Bytes& v3, const Bytes& v4) {
    return Chunk(0x1016, 4, Cat({Chunk(0x1016, 0, v0), Chunk(0x1016, 1, v1), Chunk(0x1016, 2, v2), Chunk(0x1016, 3, v3),
                                 Chunk(0x1016, 4, v4)}));
}

// The outer chunk's version and its inner chunks' versions, read off the bytes by hand: u64
// length, u16 version, u16 identifier, payload.
struct Layout {
    int version = -1;
    std::vector<int> inner;
};
Layout LayoutOf(const Bytes& b) {
    auto u64 = [&](size_t at) {
        ULONGLONG v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
        return v;
    };
    auto u16 = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
    Layout out;
    if (b.size() < 12 || u16(10) != 0x1016 || u64(0) != b.size()) return out;
    out.version = u16(8);
    for (size_t at = 12; at + 12 <= b.size(); at += u64(at)) {
        if (u16(at + 10) != 0x1016 || u64(at) < 12) return {};
        out.inner.push_back(u16(at + 8));
    }
    return out;
}

struct ClipRef {
    ClipRef() { CClip::Create(&face, 0); }
    ~ClipRef() { face->Release(); }
    CClip* operator->() const { return dynamic_cast<CClip*>(face); }
    IClip* face = nullptr;
};

const Bytes kVersion0 = Cat({U32(100), U32(1100), U32(200), U32(300), {1}, U32(static_cast<DWORD>(-2)), U32(2)});

}  // namespace

TEST(ClipObject, PropertiesAreWrittenFieldByField) {
    ClipRef c;
    c->SetSampleRange(100, 1100);
    c->SetFadePoints(300, 800);
    c->SetFadeCurves(-2, 2);
    c->SetLooping(TRUE);
    c->SetFlags(0xFFFFFFFF, 0x1FF);
    EXPECT_EQ(Saved(*c->GetPersistFace()), ClipChunk(kVersion0, {0xFF}, U32(0), U32(0)));

    ClipRef d;
    ASSERT_EQ(LoadFrom(*d->GetPersistFace(), ClipChunk(kVersion0, {0x85}, U32(0), U32(7))), S_OK);
    LONG in = 0, out = 0;
    d->GetFadePoints(&in, &out);
    EXPECT_EQ(in, 300);
    EXPECT_EQ(out, 800);
    d->GetFadeCurves(&in, &out);
    EXPECT_EQ(in, -2);
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(d->IsLooping());
    EXPECT_EQ(d->GetFlags(), 0x85u);
    // The interface hands out the same persistence face.
    IPersistStreamInit* p = nullptr;
    ASSERT_EQ(d.face->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_EQ(p, d->GetPersistFace());
    p->Release();
}

TEST(ClipObject, EffectsOfAFileAreKeptAsReadAndBadOnesRefused) {
    // Clip effects of kind 2 with a chunk of their own: written back byte for byte.
    const Bytes effects = Chunk(0x2222, 1, {1, 2, 3, 4, 5});
    const Bytes file = ClipChunk(kVersion0, {0}, Cat({U32(2), effects}), U32(1));
    ClipRef c;
    ASSERT_EQ(LoadFrom(*c->GetPersistFace(), file), S_OK);
    EXPECT_EQ(Saved(*c->GetPersistFace()), file);

    struct Case {
        const char* what;
        Bytes version2;
        HRESULT expect;
    } table[] = {
        {"unknown effects kind", U32(3), STG_E_READFAULT},
        {"effects chunk shorter than its header", Cat({U32(1), LE(5, 8), U32(0)}), STG_E_READFAULT},
        {"effects chunk longer than the file", Cat({U32(1), LE(4000, 8), U32(0), {1}}), S_OK},
    };
    for (const Case& k : table) {
        SCOPED_TRACE(k.what);
        ClipRef d;
        const HRESULT hr = LoadFrom(*d->GetPersistFace(), ClipChunk(kVersion0, {0}, k.version2, U32(0)));
        if (k.expect == S_OK) EXPECT_TRUE(FAILED(hr));
        else EXPECT_EQ(hr, k.expect);
    }
    // Fade lengths a file gives beyond the clip's range are kept inside it.
    ClipRef e;
    const Bytes wide = Cat({U32(0), U32(50), U32(80), U32(static_cast<DWORD>(-5)), {0}, U32(1), U32(1)});
    ASSERT_EQ(LoadFrom(*e->GetPersistFace(), ClipChunk(wide, {0}, U32(0), U32(0))), S_OK);
    LONG in = 0, out = 0;
    e->GetFadeLengths(&in, &out);
    EXPECT_EQ(in, 50);
    EXPECT_EQ(out, 0);
}

// Fades are fitted into the range: equal cuts of the excess, nothing below 0, and a fade the cut
// would take below 0 leaves the range to the other.
TEST(ClipObject, FadesFitTheRange) {
    struct Case {
        LONG start, end, in, out, wantIn, wantOut;
    } cases[] = {
        {0, 150, 100, 100, 75, 75}, {0, 50, 40, 20, 35, 15}, {0, 1000, -5, 10, 0, 10},
        {0, 50, 100, 0, 50, 0},     {0, 50, 0, 100, 0, 50},  {10, 10, 5, 5, 0, 0},
        {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF},
    };
    for (const Case& c : cases) {
        ClipRef clip;
        clip->SetSampleRange(c.start, c.end);
        ASSERT_EQ(clip->SetFades(c.in, c.out), S_OK);
        LONG in = -1, out = -1;
        clip->GetFadeLengths(&in, &out);
        EXPECT_EQ(in, c.wantIn) << c.in << " " << c.out << " in " << c.end - c.start;
        EXPECT_EQ(out, c.wantOut) << c.in << " " << c.out << " in " << c.end - c.start;
        EXPECT_GE(in, 0);
        EXPECT_GE(out, 0);
        EXPECT_LE(static_cast<LONGLONG>(in) + out, static_cast<LONGLONG>(c.end) - c.start);
    }
    ClipRef locked;
    locked->SetSampleRange(0, 100);
    locked->SetLocked(TRUE);
    EXPECT_EQ(locked->SetFades(10, 10), S_FALSE);
    LONG in = -1, out = -1;
    locked->GetFadeLengths(&in, &out);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
}

// A pitch-editing region keeps its plug-in's region and state in version 4. Without the plug-in
// installed (as here) the state a file gave is kept and written back byte for byte; a file of the
// builds before reads as an ordinary clip; a damaged record makes the clip an ordinary one and
// the load goes on past it.
TEST(ClipObject, ARegionsSavedStateIsKeptAndADamagedOneCostsOnlyTheRegion) {
    const Bytes state = {'e', 'd', 'i', 't', 's', 0, 0xFF};
    const Bytes region = Cat({{1, 1}, LE(88200, 8), LE(26460, 8), U32(DWORD(state.size())), state});
    const Bytes file = RegionClipChunk(kVersion0, {0}, U32(0), U32(0), region);
    ClipRef c;
    ASSERT_EQ(LoadFrom(*c->GetPersistFace(), file), S_OK);
    EXPECT_TRUE(c->IsTonfixRegion());
    EXPECT_EQ(Saved(*c->GetPersistFace()), file);

    // A region whose plug-in left no state keeps version 4; an ordinary clip a version 4 record
    // said so of saves as every ordinary clip does.
    ClipRef bare;
    ASSERT_EQ(LoadFrom(*bare->GetPersistFace(), RegionClipChunk(kVersion0, {0}, U32(0), U32(0), {1, 0})), S_OK);
    EXPECT_TRUE(bare->IsTonfixRegion());
    EXPECT_EQ(Saved(*bare->GetPersistFace()), RegionClipChunk(kVersion0, {0}, U32(0), U32(0), {1, 0}));
    ClipRef plain;
    ASSERT_EQ(LoadFrom(*plain->GetPersistFace(), RegionClipChunk(kVersion0, {0x85}, U32(0), U32(7), {0})), S_OK);
    EXPECT_FALSE(plain->IsTonfixRegion());
    EXPECT_EQ(plain->GetFlags(), 0x85u);
    EXPECT_EQ(Saved(*plain->GetPersistFace()), ClipChunk(kVersion0, {0x85}, U32(0), U32(7)));

    ClipRef older;
    ASSERT_EQ(LoadFrom(*older->GetPersistFace(), ClipChunk(kVersion0, {0x85}, U32(0), U32(7))), S_OK);
    EXPECT_FALSE(older->IsTonfixRegion());
    EXPECT_EQ(older->GetFlags(), 0x85u);
    EXPECT_EQ(Saved(*older->GetPersistFace()), ClipChunk(kVersion0, {0x85}, U32(0), U32(7)));

    const struct {
        const char* what;
        Bytes v4;
    } damaged[] = {
        {"no byte at all", {}},
        {"the kind missing", {1}},
        {"an unknown kind", {1, 2}},
        {"a state longer than the record", Cat({{1, 1}, LE(0, 8), LE(10, 8), U32(1000), {1, 2}})},
        {"a state size near 4 GB", Cat({{1, 1}, LE(0, 8), LE(10, 8), U32(0xFFFFFFFF)})},
        {"a negative start", Cat({{1, 1}, LE(-1, 8), LE(10, 8), U32(0)})},
        {"a length past any sample", Cat({{1, 1}, LE(0, 8), LE(0x7FFFFFFFFFFFFFFF, 8), U32(0)})},
        {"cut inside the region", Cat({{1, 1}, LE(0, 4)})},
    };
    for (const auto& k : damaged) {
        SCOPED_TRACE(k.what);
        ClipRef d;
        ASSERT_EQ(LoadFrom(*d->GetPersistFace(), RegionClipChunk(kVersion0, {0x85}, U32(0), U32(7), k.v4)), S_OK);
        EXPECT_FALSE(d->IsTonfixRegion());
        // What came before the record loaded.
        EXPECT_EQ(d->GetFlags(), 0x85u);
        EXPECT_EQ(Saved(*d->GetPersistFace()), ClipChunk(kVersion0, {0x85}, U32(0), U32(7)));
    }
}

// Every project's clips save as they always did: version 3 and its four chunks. Only a clip that
// is a pitch-editing region, made one, copied from one or loaded as one, writes version 4 with
// a fifth chunk, and goes back to version 3 once it is no longer a region.
TEST(ClipObject, OnlyARegionWritesTheNewerVersion) {
    const std::vector<int> ordinary = {0, 1, 2, 3}, region = {0, 1, 2, 3, 4};
    ClipRef c;
    c->SetSampleRange(100, 1100);
    Layout l = LayoutOf(Saved(*c->GetPersistFace()));
    EXPECT_EQ(l.version, 3);
    EXPECT_EQ(l.inner, ordinary);

    ASSERT_EQ(c->SetTonfixRegion(TRUE), S_OK);
    const Bytes asRegion = Saved(*c->GetPersistFace());
    l = LayoutOf(asRegion);
    EXPECT_EQ(l.version, 4);
    EXPECT_EQ(l.inner, region);

    ClipRef copy;
    ASSERT_EQ(copy->CopyPropertiesFrom(c.face), S_OK);
    EXPECT_EQ(LayoutOf(Saved(*copy->GetPersistFace())).version, 4);
    ClipRef loaded;
    ASSERT_EQ(LoadFrom(*loaded->GetPersistFace(), asRegion), S_OK);
    EXPECT_TRUE(loaded->IsTonfixRegion());
    EXPECT_EQ(Saved(*loaded->GetPersistFace()), asRegion);

    ASSERT_EQ(c->SetTonfixRegion(FALSE), S_OK);
    l = LayoutOf(Saved(*c->GetPersistFace()));
    EXPECT_EQ(l.version, 3);
    EXPECT_EQ(l.inner, ordinary);
    ClipRef plainCopy;
    ASSERT_EQ(plainCopy->CopyPropertiesFrom(c.face), S_OK);
    EXPECT_EQ(LayoutOf(Saved(*plainCopy->GetPersistFace())).version, 3);
}
