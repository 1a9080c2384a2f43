#include <gtest/gtest.h>

#include <vector>

#include "app/documents/BridgeSections.h"
#include "foundation/persist/PersistArchive.h"
#include "platform/com/Stream.h"

namespace {

IStream* StreamOf(const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
    ULONG put = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<BYTE> BytesOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    return bytes;
}

ULONGLONG PositionOf(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    stream->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
}

// Both sections of a body are written one after the other, each an empty section whose length
// counts its own four bytes, and read back to where the next part of the body starts.
TEST(BridgeSections, TheTwoSectionsAreWrittenEmptyAndReadBack) {
    IStream* stream = StreamOf({});
    ASSERT_NE(stream, nullptr);
    {
        CPersistArchive ar(stream, TRUE, FALSE);
        for (int i = 0; i < 2; ++i) {
            LONG code = 0;
            EXPECT_EQ(CBridgeSections::Serialize(&ar, &code), S_OK);
            EXPECT_EQ(code, 22);
        }
    }
    std::vector<BYTE> bytes = BytesOf(stream);
    EXPECT_EQ(bytes, (std::vector<BYTE>{4, 0, 0, 0, 4, 0, 0, 0}));
    stream->Release();

    bytes.push_back(0x5A);
    stream = StreamOf(bytes);
    {
        CPersistArchive ar(stream, FALSE, FALSE);
        for (int i = 0; i < 2; ++i) {
            LONG code = 0;
            EXPECT_EQ(CBridgeSections::Serialize(&ar, &code), S_OK);
            EXPECT_EQ(code, 22);
        }
        EXPECT_EQ(PositionOf(stream), 8u);
    }
    stream->Release();
}

// What a stored section holds is passed over whole; a section that runs past the end of the
// stream, or a length field cut off, is reported cut short (code 4) rather than read.
TEST(BridgeSections, StoredContentIsSkippedAndACutSectionFails) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        LONG code;
        ULONGLONG position;
    };
    const Case cases[] = {
        {"content skipped", {10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x5A}, 22, 10},
        {"content to the end", {6, 0, 0, 0, 0xFF, 0xFF}, 22, 6},
        {"runs past the end", {12, 0, 0, 0, 1, 2, 3}, 4, 7},
        {"length below its field", {3, 0, 0, 0, 1, 2, 3, 4}, 4, 8},
        {"length field cut", {4, 0}, 4, 2},
        {"nothing left", {}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStream* stream = StreamOf(c.bytes);
        ASSERT_NE(stream, nullptr);
        {
            CPersistArchive ar(stream, FALSE, FALSE);
            LONG code = 0;
            EXPECT_EQ(CBridgeSections::Serialize(&ar, &code), S_OK);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(PositionOf(stream), c.position);
        }
        stream->Release();
    }
}

TEST(BridgeSections, NoArchiveIsRefused) {
    LONG code = 0;
    EXPECT_EQ(CBridgeSections::Serialize(nullptr, &code), E_POINTER);
}

}  // namespace
