// The process's clipboard shared with other clients of a real X server through the CLIPBOARD
// selection, checked with xclip: our formats offered in TARGETS by their names and rendered byte
// for byte, another client's contents read by our format's target, and a target that is none of
// our formats answered with nothing; blocks too big for one request go in pieces (INCR) both ways.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/user/Clipboard.h"
#include "platform/win/Memory.h"
#include "tests/platform/user/X11Fixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

using namespace talvotest;

namespace {

bool HaveXclip() { return access("/usr/bin/xclip", X_OK) == 0; }

HGLOBAL Block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

TEST_F(DisplayX11Test, TheClipboardIsSharedWithOtherClientsByFormatName) {
    TALVO_REQUIRE_TOOL(HaveXclip(), "xclip is not installed");
    HWND top = make(kPlainClass, u"Clipboard owner", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    // Bytes of every value, a zero among them: the transfer is binary.
    std::string bytes = "MThd";
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    ASSERT_TRUE(OpenClipboard(top));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(smf, Block(bytes)), nullptr);
    ASSERT_NE(SetClipboardData(CF_RIFF, Block("RIFF")), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const std::vector<std::string> targets = ToolLines("xclip -o -selection clipboard -t TARGETS");
    EXPECT_EQ(targets, (std::vector<std::string>{"TARGETS", "CF_RIFF", "Standard MIDI File"}));
    TempDir dir;
    const std::string out = dir.file("out.bin");
    ASSERT_TRUE(RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + out + "'").Ok());
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // A target that is none of our formats gets nothing.
    EXPECT_FALSE(RunTool("xclip -o -selection clipboard -t 'CF_NOT_OURS' 2>/dev/null").Ok());

    // Another client takes the clipboard: what we held is gone, and its bytes are read by our
    // format's name.
    const std::string theirs = dir.file("theirs.bin");
    std::ofstream(theirs, std::ios::binary) << std::string("MThd\0\0\0\6theirs", 14);
    ASSERT_TRUE(RunTool("xclip -i -selection clipboard -loops 2 -t 'Standard MIDI File' '" + theirs + "' </dev/null >/dev/null 2>&1").Ok());
    ASSERT_TRUE(pumpUntil([] { return GetClipboardOwner() == nullptr; }));
    EXPECT_TRUE(IsClipboardFormatAvailable(smf));
    ASSERT_TRUE(OpenClipboard(top));
    HANDLE got = GetClipboardData(smf);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(got)), GlobalSize(got)), std::string("MThd\0\0\0\6theirs", 14));
    GlobalUnlock(got);
    // Ours again: the other client lets go.
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), top);
    DestroyWindow(top);
}

// A block of several requests' size: xclip takes ours in pieces, and we take its own in pieces,
// byte for byte both ways.
TEST_F(DisplayX11Test, BlocksTooBigForOneRequestGoInPiecesBothWays) {
    TALVO_REQUIRE_TOOL(HaveXclip(), "xclip is not installed");
    HWND top = make(kPlainClass, u"Clipboard owner", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    std::string bytes = "MThd";
    for (int i = 0; i < (3 << 20); ++i) bytes += static_cast<char>((i * 131) ^ (i >> 11));
    ASSERT_TRUE(OpenClipboard(top));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(smf, Block(bytes)), nullptr);
    ASSERT_TRUE(CloseClipboard());
    TempDir dir;
    const std::string out = dir.file("out.bin");
    ASSERT_TRUE(RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + out + "'").Ok());
    std::ifstream in(out, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);

    std::string theirs = bytes.substr(0, (5 << 20) / 2);
    std::reverse(theirs.begin() + 4, theirs.end());
    const std::string file = dir.file("theirs.bin");
    std::ofstream(file, std::ios::binary) << theirs;
    ASSERT_TRUE(RunTool("xclip -i -selection clipboard -loops 2 -t 'Standard MIDI File' '" + file +
                        "' </dev/null >/dev/null 2>&1").Ok());
    ASSERT_TRUE(pumpUntil([] { return GetClipboardOwner() == nullptr; }));
    ASSERT_TRUE(OpenClipboard(top));
    HANDLE got = GetClipboardData(smf);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(std::string(static_cast<const char*>(GlobalLock(got)), GlobalSize(got)) == theirs);
    GlobalUnlock(got);
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    DestroyWindow(top);
}

}  // namespace
