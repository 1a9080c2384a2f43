// The plug-in property view's block in a window layout: written and read back whole; a longer
// record cut to its 144 bytes, a shorter one zero-filled; a block that cannot hold what it says,
// a kind never saved or a negative place in a rack or chain refused. Older view types' blocks are
// taken at their two sizes and restore nothing.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/plugins/EffectPropsState.h"
#include "app/views/plugins/EffectPropsView.h"
#include "platform/mfc/MemFile.h"

namespace effect_props_state_test {

// {7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E01}
constexpr GUID kClass = {0x7C1E5A20, 0x4B3D, 0x4E8F, {0x9A, 0x61, 0x0D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
// Differs from kClass, so a reader that swapped the class and owner GUIDs would fail the round
// trip.
constexpr GUID kClip = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};

// The vector takes its length from the file, so the tests measure what the writer produced.
// Writing leaves the position at the end, hence the seek before reading back.
std::vector<BYTE> Block(const EffectPropsRecord& r) {
    CMemFile file;
    WriteEffectPropsRecord(&file, r);
    std::vector<BYTE> bytes(size_t(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(bytes.size()));
    return bytes;
}

// The claimed size is passed apart from the bytes, so a test can announce more than the file
// holds. An empty vector is not written, as its data pointer may be null.
BOOL Read(const std::vector<BYTE>& bytes, DWORD claimed, EffectPropsRecord* out) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
    return ReadEffectPropsRecord(&file, claimed, out);
}

// Stores the low byte first, so 200 becomes C8 00 00 00. The caller must leave four bytes from at
// onwards; nothing here grows the vector.
void PutDword(std::vector<BYTE>& bytes, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = BYTE(v >> (8 * i));
}

// Kind, id and place get different values (6, 12 and 2), so a mix-up between neighbouring fields
// shows. The length 44 is the size of a WINDOWPLACEMENT.
EffectPropsRecord Sample() {
    EffectPropsRecord r;
    r.undocked.length = r.docked.length = 44;
    r.undocked.rcNormalPosition = RECT{10, 20, 310, 220};
    r.docked.rcNormalPosition = RECT{0, 0, 200, 100};
    r.dockedFlag = TRUE;
    r.classId = kClass;
    r.kind = 6;
    r.ownerId = 12;
    r.index = 2;
    r.ownerGuid = kClip;
    return r;
}

TEST(EffectPropsState, TheBlockIs152BytesAndReadsBackWhole) {
    const std::vector<BYTE> bytes = Block(Sample());
    ASSERT_EQ(bytes.size(), 8u + 144u);
    // The size word twice, the kind, id and place where the record keeps them.
    EXPECT_EQ(bytes[4], 144);
    // Offsets written as 8 + n count from the start of the record, behind the block's 8-byte
    // header. Checking one byte is enough for these values, all below 256, because the low byte
    // comes first.
    EXPECT_EQ(bytes[8 + 4], 144);
    EXPECT_EQ(bytes[8 + 116], 6);
    EXPECT_EQ(bytes[8 + 120], 12);
    EXPECT_EQ(bytes[8 + 124], 2);
    EffectPropsRecord back;
    ASSERT_TRUE(Read(bytes, DWORD(bytes.size()), &back));
    EXPECT_EQ(back.classId, kClass);
    EXPECT_EQ(back.ownerGuid, kClip);
    EXPECT_EQ(back.kind, 6);
    EXPECT_EQ(back.ownerId, 12);
    EXPECT_EQ(back.index, 2);
    EXPECT_TRUE(back.dockedFlag);
    EXPECT_EQ(back.undocked.rcNormalPosition.right, 310);
    EXPECT_EQ(back.docked.rcNormalPosition.bottom, 100);
}

TEST(EffectPropsState, RecordsOfOtherSizesAndDamagedOnes) {
    struct Case {
        const char* what;
        LONG kind, index;
        DWORD recordSize;    // the size word; 0 keeps 144
        long blockDelta;     // bytes added to (or cut from) the block
        bool reads;
    };
    // A record size and its delta belong together: 200 needs 56 more bytes (152 + 56 = 8 + 200),
    // and 100 needs 44 fewer (152 - 44 = 8 + 100). With 200 and no delta, the header promises more
    // than the 144 bytes that follow it.
    const Case cases[] = {
        {"a 200-byte record: its first 144 bytes", 0, 1, 200, 56, true},
        {"a shorter record: the rest zero, the place 0", 0, 0, 100, -44, true},
        {"a record larger than its block", 0, 1, 200, 0, false},
        {"a block cut short", 0, 1, 0, -10, false},
        {"a negative place in a bin", 0, -1, 0, 0, false},
        {"a negative place in a bus bin", 6, -5, 0, 0, false},
        {"a negative place in the synth rack", 4, -1, 0, 0, false},
        {"a negative place in a clip's bin", 8, INT32_MIN, 0, 0, false},
        {"a pitch region: place -1", 9, -1, 0, 0, true},
        {"a pitch region at another place", 9, 3, 0, 0, false},
        {"a project's own MIDI effect is never saved", 5, 0, 0, 0, false},
        {"an unknown kind", 42, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectPropsRecord r = Sample();
        r.kind = c.kind;
        r.index = c.index;
        std::vector<BYTE> bytes = Block(r);
        // Only the header's size word at byte 4 changes; the record's own copy at byte 12 still
        // says 144.
        if (c.recordSize) PutDword(bytes, 4, c.recordSize);
        // The filler is not zero, so it could not pass for zero-filled fields if it were read as
        // part of the record.
        if (c.blockDelta > 0) bytes.insert(bytes.end(), size_t(c.blockDelta), BYTE(0x5A));
        if (c.blockDelta < 0) bytes.resize(bytes.size() - size_t(-c.blockDelta));
        EffectPropsRecord back;
        // The block cut by 10 still claims its full 152 bytes while the file holds 142, so the
        // reader meets a real shortage. Other rows claim just what they hold.
        const BOOL read = Read(bytes, DWORD(bytes.size()) + (c.blockDelta == -10 ? 10 : 0), &back);
        EXPECT_EQ(bool(read), c.reads);
        if (read) {
            // Kind sits at record offset 116 and the id at 120, both beyond a 100-byte record, so
            // they come back as 0 although Sample wrote 12 as the id.
            EXPECT_EQ(back.kind, c.recordSize == 100 ? 0 : c.kind);
            EXPECT_EQ(back.ownerId, c.recordSize == 100 ? 0 : 12);
        }
    }
}

TEST(EffectPropsState, OlderViewTypesBlocksAreTakenAtTheirSizesAndRestoreNothing) {
    // {03822560-E0CF-11D4-9B01-006008C4F4C8}
    constexpr GUID kOld = {0x03822560, 0xE0CF, 0x11D4, {0x9B, 0x01, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0xC8}};
    CEffectPropsViewFactory& factory = CEffectPropsViewFactory::GetInstance();
    GUID current{};
    // The factory is asked for its current type, so the rows below follow it without a second copy
    // of the GUID.
    factory.GetViewType(&current);
    struct Case {
        const GUID* type;
        DWORD size;
        // The current type is taken even at 7 bytes, so its size is not judged at this step. The
        // old type is held to 72 and 160, and refused even at 152, the size of a current block.
        bool taken;
    } cases[] = {{&current, 152, true}, {&current, 7, true}, {&kOld, 72, true}, {&kOld, 160, true},
                 {&kOld, 144, false}, {&kOld, 152, false}, {&kClass, 152, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(bool(factory.SupportsStateBlock(c.type, c.size)), c.taken);
    }
    // One view takes both loads, so the second round also starts from a view that has already
    // turned a block down.
    CEffectPropsView view;
    for (DWORD size : {72u, 160u}) {
        std::vector<BYTE> old(size, BYTE(0));
        CMemFile file;
        file.Write(old.data(), UINT(old.size()));
        file.SeekToBegin();
        EXPECT_FALSE(view.LoadState(&file, &kOld, size, 0));
        EXPECT_FALSE(view.IsBound());
    }
}

}  // namespace effect_props_state_test
