// The file paths of a text/uri-list another program hands over in a drag.
#include "platform/user/UriList.h"

#include <gtest/gtest.h>

namespace {

TEST(UriListTest, FilesOfThisMachineArePercentDecodedAndTheRestLeftOut) {
    struct Case {
        const char* list;
        std::vector<std::u16string> paths;
    } cases[] = {
        {"file:///tmp/a.wav\r\nfile:///tmp/b.wav\r\n", {u"/tmp/a.wav", u"/tmp/b.wav"}},
        {"file:///tmp/a.wav", {u"/tmp/a.wav"}},  // no line end after the last
        {"file:///home/u/take%201%2Bfx.wav\n", {u"/home/u/take 1+fx.wav"}},
        {"file:///tmp/%C3%BCber.mid\r\n", {u"/tmp/\u00fcber.mid"}},
        {"FILE:///tmp/x\r\n", {u"/tmp/x"}},
        {"file://localhost/tmp/x\r\nfile://studio/tmp/y\r\nfile://elsewhere/tmp/z\r\n", {u"/tmp/x", u"/tmp/y"}},
        {"file:/tmp/short-form\r\n", {u"/tmp/short-form"}},
        {"# a comment\r\n\r\n  file:///tmp/padded  \r\n", {u"/tmp/padded"}},
        {"http://example.org/a.wav\r\nsmb://host/share/b.wav\r\n", {}},
        {"file:///tmp/a%00b\r\n", {}},         // a NUL can name no file
        {"file:///tmp/bad%C3\r\n", {}},        // not UTF-8
        {"file:///tmp/cut%4\r\n", {}},         // a cut escape
        {"file:///tmp/x%zz\r\n", {}},
        {"file://\r\nfile:relative\r\n", {}},  // no path at all
        {"file:///tmp/song.wav?version=2#part\r\n", {u"/tmp/song.wav"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(UriListFilePaths(c.list, "studio"), c.paths) << c.list;
}

}  // namespace
