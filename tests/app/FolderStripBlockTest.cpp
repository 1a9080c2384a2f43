// The folder strip's own block in a saved layout: the form written now says its length, so a
// later version's extra fields are passed over and the base block after it is found; the old
// form without a length still loads; a block cut short or of another tag reads nothing and
// leaves the file where it was.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/strips/LayoutBytes.h"
#include "platform/mfc/MemFile.h"

namespace {

using namespace layoutbytes;

// A block of the version with the fields given (after the length for version 1 and later), then
// a marker word the reader must land on.
std::vector<BYTE> Block(DWORD version, const std::vector<DWORD>& fields, bool withLength = true) {
    std::vector<BYTE> b;
    AppendGuid(b, kFolderStripBlockTag);
    AppendU32(b, version);
    if (version >= 1 && withLength) AppendU32(b, DWORD(4 * fields.size()));
    for (DWORD f : fields) AppendU32(b, f);
    AppendU32(b, 0xC0FFEE);
    return b;
}

TEST(FolderStripBlock, EveryFormLoadsAndTheReaderLandsAfterIt) {
    std::vector<BYTE> written;
    PutFolderStripBlock(written, 0, 7);
    AppendU32(written, 0xC0FFEE);
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        BOOL ok;
        DWORD version, open, reserved;
    } cases[] = {
        {"written now", written, TRUE, 1, 0, 7},
        {"old form", Block(0, {0, 3}), TRUE, 0, 0, 3},
        {"a later version's extra field", Block(2, {0, 5, 99}), TRUE, 2, 0, 5},
        {"a length without the reserved word", Block(1, {0}), TRUE, 1, 0, 0},
        {"an empty later block keeps the defaults", Block(3, {}), TRUE, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemFile file(const_cast<BYTE*>(c.bytes.data()), UINT(c.bytes.size()));
        FolderStripBlock block;
        ASSERT_EQ(ReadFolderStripBlock(&file, &block), c.ok);
        EXPECT_EQ(block.version, c.version);
        EXPECT_EQ(block.open, c.open);
        EXPECT_EQ(block.reserved, c.reserved);
        DWORD marker = 0;
        ASSERT_TRUE(ReadU32(&file, &marker));
        EXPECT_EQ(marker, 0xC0FFEEu);
    }
}

TEST(FolderStripBlock, ABlockCutShortOrNotThereReadsNothing) {
    std::vector<BYTE> longer = Block(1, {0, 0});
    longer[20] = 200;  // a length past the end
    std::vector<BYTE> cut = Block(0, {0, 3});
    cut.resize(24);
    std::vector<BYTE> other = Block(1, {0, 0});
    other[0] ^= 1;
    for (const std::vector<BYTE>* bytes : {&longer, &cut, &other}) {
        CMemFile file(const_cast<BYTE*>(bytes->data()), UINT(bytes->size()));
        FolderStripBlock block;
        block.open = 9;
        EXPECT_FALSE(ReadFolderStripBlock(&file, &block));
        EXPECT_EQ(block.open, 9u);
        EXPECT_EQ(file.GetPosition(), 0u);
    }
}

}  // namespace
