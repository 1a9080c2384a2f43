#include "model/MfxEvent.h"
#include "model/MfxBufferFactory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "seqengine/MidiConvert.h"
#include "tests/model/ChunkBytes.h"

namespace {

using namespace chunkbytes;

Bytes U16(WORD v) { return LE(v, 2); }
Bytes FloatBits(float f) {
    DWORD bits = 0;
    std::memcpy(&bits, &f, 4);
    return U32(bits);
}

// A fresh record is a note at 0, key 60, velocity 64, duration 120; the file ends in the
// reserved word 0 after the time.
TEST(MfxEvent, NewRecordIsTheDefaultNoteInTheFile) {
    CMfxEvent e;
    const Bytes bytes = Chunk(0x6004, 0, Cat({U32(0), Bytes{0, 0, 60, 64, 0}, U32(120), U32(0), U32(0)}));
    EXPECT_EQ(Saved(&e), bytes);
    CMfxEvent back;
    back.SetKind(kMfxWheel);
    MemStream s(bytes);
    ASSERT_EQ(back.Load(s), S_OK);
    EXPECT_EQ(back.GetKind(), static_cast<DWORD>(kMfxNote));
    EXPECT_EQ(back.GetKey(), 60);
    EXPECT_EQ(back.GetVelocity(), 64);
    EXPECT_EQ(back.GetDuration(), 120u);
}

// Each persistable kind's fields, written and read back as the layout says.
TEST(MfxEvent, KindsRoundTripFieldByField) {
    struct Case {
        const char* what;
        void (*fill)(CMfxEvent&);
        Bytes fields;  // after kind, port and channel; before time and reserved
    };
    const Case cases[] = {
        {"wheel -8192", [](CMfxEvent& e) { e.SetKind(kMfxWheel); e.SetWheel(-8192); }, U16(0xE000)},
        {"patch", [](CMfxEvent& e) { e.SetKind(kMfxPatch); e.SetPatch(5, 2, 300); }, Cat({Bytes{5, 2}, U16(300)})},
        {"controller", [](CMfxEvent& e) { e.SetKind(kMfxController); e.SetCtrlNum(7); e.SetCtrlVal(99); }, Bytes{7, 99}},
        {"nrpn", [](CMfxEvent& e) { e.SetKind(kMfxNrpn); e.SetCtrlNum(1000); e.SetCtrlVal(16000); }, Cat({U16(1000), U16(16000)})},
        {"channel aftertouch", [](CMfxEvent& e) { e.SetKind(kMfxChannelAftertouch); e.SetAftertouch(33); }, Bytes{33}},
        {"value", [](CMfxEvent& e) { e.SetKind(kMfxValue); e.SetValueId(0x1234); e.SetValue(0.75f); }, Cat({U32(0x1234), FloatBits(0.75f)})},
    };
    for (const Case& c : cases) {
        CMfxEvent e;
        c.fill(e);
        e.SetTime(1920);
        e.Record().port = 3;
        e.Record().channel = 9;
        const Bytes bytes = Chunk(0x6004, 0, Cat({U32(e.GetKind()), Bytes{3, 9}, c.fields, U32(1920), U32(0)}));
        EXPECT_EQ(Saved(&e), bytes) << c.what;
        CMfxEvent back;
        MemStream s(bytes);
        ASSERT_EQ(back.Load(s), S_OK) << c.what;
        EXPECT_EQ(Saved(&back), bytes) << c.what;
        EXPECT_EQ(back.GetTime(), 1920) << c.what;
        EXPECT_EQ(back.GetValue(), e.GetValue()) << c.what;
    }
}

// Text, sysx, lyric and switch records are not persisted; neither is a version other than 0.
TEST(MfxEvent, UnpersistableKindsAndVersionsFail) {
    for (DWORD kind : {8u, 9u, 10u, 11u, 16u}) {
        CMfxEvent e;
        e.SetKind(kind);
        MemStream s;
        EXPECT_EQ(e.Save(s, TRUE), E_FAIL) << kind;
        CMfxEvent back;
        MemStream in(Chunk(0x6004, 0, Cat({U32(kind), Bytes{0, 0}, U32(0), U32(0)})));
        EXPECT_EQ(back.Load(in), E_FAIL) << kind;
        EXPECT_EQ(back.GetKind(), static_cast<DWORD>(kMfxNote)) << kind;
    }
    CMfxEvent back;
    MemStream later(Chunk(0x6004, 1, Cat({U32(0), Bytes{0, 0, 60, 64, 0}, U32(120), U32(0), U32(0)})));
    EXPECT_NE(back.Load(later), S_OK);
}

// A copy owns its own buffer; the defaults of each kind.
TEST(MfxEvent, CopiesOwnTheirBufferAndKindsHaveDefaults) {
    CMfxEvent text;
    text.SetKind(kMfxText);
    const BYTE t[] = {'h', 0, 'i', 0, 0, 0};
    ASSERT_TRUE(text.SetBuffer(t, sizeof t));
    CMfxEvent copy(text);
    text.ReleaseBuffer();
    EXPECT_EQ(copy.GetBuffer(), Bytes(t, t + sizeof t));
    CMfxEvent note;
    EXPECT_FALSE(note.SetBuffer(t, sizeof t));
    note = copy;
    EXPECT_EQ(note.GetKind(), static_cast<DWORD>(kMfxText));
    EXPECT_EQ(note.GetBuffer().size(), sizeof t);

    CMfxEvent e;
    e.SetKind(kMfxPatch);
    EXPECT_EQ(e.GetBank(), -1);
    e.SetKind(kMfxController);
    EXPECT_EQ(e.GetCtrlNum(), 1);
    e.SetKind(kMfxValue);
    EXPECT_EQ(e.GetValueId(), 0xFFFFFFFFu);
    e.SetKind(kMfxWheel);
    e.SetCtrlNum(5);  // not a controller kind: left alone
    EXPECT_EQ(e.GetCtrlNum(), 0);
    EXPECT_EQ(e.GetWheel(), 0);
}

// Into project events on the record's channel; kinds without a project form give S_FALSE.
TEST(MfxEvent, IntoProjectEvents) {
    CMfxEvent note;
    note.SetTime(480);
    note.Record().channel = 2;
    note.SetVelocity(100);
    note.SetReleaseVelocity(50);
    CEvent out;
    ASSERT_EQ(note.ToCEvent(&out), S_OK);
    EXPECT_EQ(out.kind, EventKind::NOTE | 2);
    EXPECT_EQ(out.GetKey(), 60);
    EXPECT_EQ(out.GetVelocity(), 100);
    EXPECT_EQ(out.GetDurationTicks(), 120u);
    EXPECT_EQ(out.GetFixedTicks(), 480LL * 65536);

    CMfxEvent wheel;
    wheel.SetKind(kMfxWheel);
    wheel.SetWheel(-8192);
    ASSERT_EQ(wheel.ToCEvent(&out), S_OK);
    EXPECT_EQ(out.GetKind(), EventKind::WHEEL);
    EXPECT_EQ(out.GetValue14(), 0);

    CMfxEvent patch;
    patch.SetKind(kMfxPatch);
    patch.SetPatch(5, 1, 130);
    ASSERT_EQ(patch.ToCEvent(&out), S_OK);
    EXPECT_EQ(GetPatchNumber(out), 5);
    EXPECT_EQ(GetPatchBankMethod(out), 1);
    EXPECT_EQ(GetPatchBank(out), 130);

    CMfxEvent rpn;
    rpn.SetKind(kMfxRpn);
    rpn.SetCtrlNum(2);
    rpn.SetCtrlVal(8192);
    ASSERT_EQ(rpn.ToCEvent(&out), S_OK);
    EXPECT_EQ(out.GetKind(), EventKind::RPN);
    EXPECT_EQ(out.GetCtrlNum(), 2);
    EXPECT_EQ(out.GetCtrlVal(), 8192);

    CMfxEvent text;
    text.SetKind(kMfxText);
    text.SetTime(7);
    EXPECT_EQ(text.ToCEvent(&out), S_FALSE);
    EXPECT_EQ(out.GetFixedTicks(), 7LL * 65536);
}

// The buffers of records live in the process-wide factory under handles: the record frees its
// own, a second free is refused, and a changed kind lets the old buffer go.
TEST(MfxEvent, BuffersLiveUnderHandlesOfTheProcessFactory) {
    CMfxBufferFactory& factory = CMfxBufferFactory::Instance();
    const size_t before = factory.GetLiveBufferCount();
    CMfxEvent sysx;
    sysx.SetKind(kMfxSysx);
    const BYTE bank[] = {0xF0, 1, 2, 0xF7};
    ASSERT_TRUE(sysx.SetBuffer(bank, sizeof bank));
    const DWORD h = sysx.GetBufferHandle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sysx.Record().Dword(0), h);
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(factory.GetBufferPointer(h, &data, &size), S_OK);
    EXPECT_EQ(size, sizeof bank);
    EXPECT_EQ(factory.GetBufferPointer(h, &data, nullptr), E_POINTER);
    {
        CMfxEvent copy(sysx);
        EXPECT_NE(copy.GetBufferHandle(), h);
        EXPECT_EQ(factory.GetLiveBufferCount(), before + 2);
    }
    EXPECT_EQ(factory.GetLiveBufferCount(), before + 1);
    sysx.SetKind(kMfxNote);  // the buffer goes with the old kind
    EXPECT_EQ(factory.GetLiveBufferCount(), before);
    EXPECT_FALSE(factory.IsBuffer(h));
    EXPECT_EQ(factory.FreeBuffer(h), E_INVALIDARG);
    // A strict copy: a source that is not a buffer is an error.
    DWORD made = 7;
    EXPECT_EQ(factory.CopyBuffer(h, 4, &made), E_INVALIDARG);
    EXPECT_EQ(made, 0u);

    // A made-up handle in a loaded-looking record is refused, never freed as an address.
    CMfxEvent forged;
    forged.Record().kind = kMfxText;
    forged.Record().SetDword(0, 0x00ABCDEF);
    EXPECT_TRUE(forged.GetBuffer().empty());
    forged.ReleaseBuffer();
    EXPECT_EQ(factory.GetLiveBufferCount(), before);
}

}  // namespace
