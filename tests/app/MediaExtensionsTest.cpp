// Which dropped or chosen files count as importable media, from the program's string table.
#include <gtest/gtest.h>

#include "foundation/MediaExtensions.h"
#include "platform/win/Resource.h"
#include "platform/win/Module.h"

TEST(MediaExtensions, TheTableOfTheStringResourcesDecidesWithoutRegardToCase) {
    HINSTANCE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    // The resource handle is state shared beyond this test, so the earlier value is kept here and
    // put back after the last row.
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(library);
    const struct {
        const char16_t* extension;
        BOOL importable;
    } cases[] = {
        {u".wav", TRUE},  {u".WAV", TRUE},  {u".Flac", TRUE}, {u".mp3", TRUE},  {u".aiff", TRUE},
        {u".wmv", TRUE},  {u".avi", TRUE},  {u".mid", FALSE}, {u".wavx", FALSE}, {u".", FALSE},
        {u"", FALSE},     {nullptr, FALSE}, {u".txt", FALSE},
    };
    // A failing row is named by its extension's length, 4 for .wav. The null row prints 0 without
    // a string being built from a null pointer.
    for (const auto& c : cases)
        EXPECT_EQ(IsImportableAudioExtension(c.extension), c.importable)
            << (c.extension ? std::u16string(c.extension).size() : 0);
    AfxSetResourceHandle(saved);
}
