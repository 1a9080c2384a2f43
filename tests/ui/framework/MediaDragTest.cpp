// Dragging files out of the media browser: only media files of the selection go, as a CF_HDROP
// block that a parser of our own in Python (tests/ui/framework/dropfiles.py) reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/MediaTestSupport.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/shell/MediaDrag.h"

namespace {

using uitest::Touch;
using uitest::WaveExtensions;

std::vector<std::string> ParseBlock(HGLOBAL block, const std::string& where) {
    const SIZE_T size = GlobalSize(block);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
    FILE* f = std::fopen(where.c_str(), "wb");
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
    GlobalUnlock(block);
    return talvotest::ToolLines(std::string("/usr/bin/python3 ") + TALVO_TEST_DATA + "/../ui/framework/dropfiles.py '" +
                                where + "'");
}

TEST(MediaDragTest, OnlyTheWaveFilesOfASelectionAreDragged) {
    TALVO_REQUIRE_COMMAND("/usr/bin/python3");
    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.WAV"), notes = dir.file("notes.txt");
    const std::string folder = dir.file("loops.wav");
    Touch(a);
    Touch(b);
    Touch(notes);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const WaveExtensions media;
    std::vector<std::u16string> selection;
    for (const std::string& p : {a, notes, folder, b, dir.file("gone.wav")}) selection.push_back(Utf8ToUtf16(p));

    HGLOBAL block = CreateMediaDropBlock(media, selection);
    ASSERT_NE(nullptr, block);
    const size_t lengths = Utf8ToUtf16(a).size() + Utf8ToUtf16(b).size();
    const std::vector<std::string> expected = {
        "offset 20", "point 0 0", "nc 0", "wide 1", "size " + std::to_string(2 * (lengths + 2) + 22),
        "double-nul-end True", "path " + a, "path " + b,
    };
    EXPECT_EQ(expected, ParseBlock(block, dir.file("block.bin")));
    GlobalFree(block);

    // Nothing of the media kind chosen: nothing to drag.
    EXPECT_EQ(nullptr, CreateMediaDropBlock(media, {Utf8ToUtf16(notes), Utf8ToUtf16(folder)}));
    EXPECT_EQ(nullptr, CreateMediaDropBlock(media, {}));
    // A MIDI file is a media file whatever the media import says.
    Touch(dir.file("song.mid"));
    EXPECT_EQ(1u, CollectChosenMediaFiles(GetAbsentAudioVideoExtensions(),
                                          {Utf8ToUtf16(a), Utf8ToUtf16(dir.file("song.mid"))}).size());
}

// The list's filter, its Type column, the double click and the drag all read a name's type
// through one function: a name that only starts with a dot has none.
TEST(MediaDragTest, ANameThatOnlyStartsWithADotHasNoType) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
    } cases[] = {
        {u"/m/a.wav", u".wav"}, {u"/m/a.tar.WAV", u".WAV"}, {u"/m/.wav", u""},     {u".wav", u""},
        {u"/m.d/readme", u""},  {u"/m/..wav", u".wav"},     {u"/m/take 1.wav", u".wav"}, {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(std::u16string(c.extension), std::u16string(FileExtensionOf(c.path)));
    }
    EXPECT_EQ(std::u16string(), std::u16string(FileExtensionOf(nullptr)));

    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    const std::string hidden = dir.file(".wav"), shown = dir.file("a.wav");
    Touch(hidden);
    Touch(shown);
    const WaveExtensions media;
    EXPECT_EQ(std::vector<std::u16string>{Utf8ToUtf16(shown)},
              CollectChosenMediaFiles(media, {Utf8ToUtf16(hidden), Utf8ToUtf16(shown)}));
}

}  // namespace
