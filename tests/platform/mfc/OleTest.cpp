// Data offered by COleDataSource and read through COleDataObject, as a drop target reads it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mfc/Ole.h"
#include "platform/user/Clipboard.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/WindowMessages.h"

namespace {

// Copies the terminator as well, since the tests read the block back as a C string. A moveable
// block has to be locked to get at its bytes and is unlocked again before the handle is passed on.
HGLOBAL Text(const char* s) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(s) + 1);
    std::memcpy(GlobalLock(block), s, std::strlen(s) + 1);
    GlobalUnlock(block);
    return block;
}

TEST(OleDataTest, TheReaderGetsACopyOfEachCachedFormat) {
    COleDataSource source;
    // The source takes over each block it is given, so the test frees only the handles it gets
    // back from the reader.
    source.CacheGlobalData(CF_TEXT, Text("first"));
    source.CacheGlobalData(CF_TEXT, Text("second"));  // replaces the first
    source.CacheGlobalData(CF_HDROP, CreateDropFiles({u"/a", u"/b"}));
    COleDataObject data;
    EXPECT_FALSE(data.IsDataAvailable(CF_TEXT)) << "nothing attached";
    data.Attach(source.GetInterface(), FALSE);
    EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
    EXPECT_TRUE(data.IsDataAvailable(CF_HDROP));
    EXPECT_FALSE(data.IsDataAvailable(CF_UNICODETEXT));
    HGLOBAL text = data.GetGlobalData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "second");
    GlobalUnlock(text);
    GlobalFree(text);  // the reader's own: the source still has its block
    // Fetching again after the first handle was freed shows that the earlier one was a copy.
    HGLOBAL again = data.GetGlobalData(CF_TEXT);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(again)), "second");
    GlobalUnlock(again);
    GlobalFree(again);
    EXPECT_EQ(data.GetGlobalData(CF_UNICODETEXT), nullptr);
    HGLOBAL files = data.GetGlobalData(CF_HDROP);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(files), 0xFFFFFFFF, nullptr, 0), 2u);
    GlobalFree(files);

    std::vector<CLIPFORMAT> formats;
    data.BeginEnumFormats();
    FORMATETC f;
    while (data.GetNextFormat(&f)) formats.push_back(f.cfFormat);
    // CF_TEXT was cached twice but is listed once, and the formats come in the order they were
    // first cached.
    EXPECT_EQ(formats, (std::vector<CLIPFORMAT>{CF_TEXT, CF_HDROP}));
    data.Release();
    EXPECT_EQ(data.GetIDataObject(FALSE), nullptr);
}

TEST(OleDataTest, TheDefaultDropSourceDropsOnItsButtonAndCancelsOnEscape) {
    COleDropSource source;
    IDropSource* s = source.GetInterface();
    // The first argument says whether Escape was pressed, the second which buttons and keys are
    // down. The drag goes on while the left button is held, and Control alone does not keep it
    // going.
    EXPECT_EQ(s->QueryContinueDrag(FALSE, MK_LBUTTON | MK_CONTROL), S_OK);
    EXPECT_EQ(s->QueryContinueDrag(FALSE, MK_CONTROL), DRAGDROP_S_DROP);
    // Escape wins even though the button is still down.
    EXPECT_EQ(s->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(s->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

}  // namespace
