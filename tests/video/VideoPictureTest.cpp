// The picture renderer's window in an owner of the test's: an ffmpeg-made clip of one red and one
// blue second shows blue once cued at 1.5 s (before any run, and without entering the log of
// frames shown at their time), red when cued at 0, and turns blue as the scripted engine plays
// past 1 s; clicks on the picture reach the message drain at the drain's coordinates; full screen
// covers the screen and comes back into the owner; giving the owner up takes the window away.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "tests/video/VideoPlayerRig.h"

namespace {

using videotest::Environment;

POINT g_pictureClick{-1, -1};

LRESULT CALLBACK PictureOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) g_pictureClick = POINT{short(LOWORD(lParam)), short(HIWORD(lParam))};
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Reddish(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }
bool Bluish(COLORREF c) { return GetBValue(c) > 200 && GetRValue(c) < 60 && GetGValue(c) < 60; }

class VideoPicture : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("halves.avi");
        ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i color=c=red:s=160x120:r=25:d=1 -f lavfi -i "
                                       "color=c=blue:s=160x120:r=25:d=1 -filter_complex '[0][1]concat=n=2:v=1' "
                                       "-c:v mpeg4 -g 5 -q:v 2 '" + file + "'")
                        .Ok());
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, track.AddFile(AnsiToUtf16(file, CP_UTF8).c_str(), &entry, TRUE));
        HRESULT hr = S_OK;
        graph = std::make_unique<CVideoGraph>(Environment::Document(), nullptr, &track, env, &hr);
        ASSERT_EQ(S_OK, hr);
        env.graph = graph.get();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PictureOwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"VideoPictureOwner";
        RegisterClassExW(&wc);
        owner = CreateWindowExW(0, u"VideoPictureOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        if (window) {
            window->put_Owner(0);
            window->Release();
        }
        if (graph) graph->Stop();
        graph.reset();
        if (owner) DestroyWindow(owner);
    }
    // The owner's pixel at the picture's centre once the messages so far are handled.
    COLORREF Centre() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        UpdateWindow(owner);
        return DisplayGetPixel(owner, kLeft + 80, kTop + 60);
    }
    // Handles messages until the centre passes the check; FALSE after 20 s.
    bool CentreBecomes(const std::function<bool(COLORREF)>& check) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!check(Centre())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static constexpr int kLeft = 20, kTop = 10;
    talvotest::TempDir dir;
    videotest::Resources resources;
    Environment env{dir.file("AUD.INI")};
    CVideoClipOpener opener{nullptr};  // no thumbnail cache bound
    CVideoFileList track{opener};
    std::unique_ptr<CVideoGraph> graph;
    CVideoPlayer player{env};
    std::string file;
    HWND owner = nullptr;
    IVideoWindow* window = nullptr;
};

TEST_F(VideoPicture, TheOwnersChildShowsTheCuedFrameAndThenTheFramesAsTheyPlay) {
    ASSERT_EQ(S_OK, player.GetVideoInterfaces(nullptr, &window));
    IBasicVideo* basic = nullptr;
    ASSERT_EQ(S_OK, window->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)));
    LONG w = 0, h = 0;
    EXPECT_EQ(S_OK, basic->GetVideoSize(&w, &h));
    basic->Release();
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);

    ASSERT_EQ(S_OK, window->put_Owner(OAHWND(owner)));
    ASSERT_EQ(S_OK, window->put_MessageDrain(OAHWND(owner)));
    ASSERT_EQ(S_OK, window->SetWindowPosition(kLeft, kTop, 160, 120));
    ASSERT_EQ(S_OK, window->put_Visible(OATRUE));
    HWND child = GetWindow(owner, GW_CHILD);
    ASSERT_NE(child, nullptr) << "the renderer's window is the owner's child";
    RECT at{};
    GetWindowRect(child, &at);
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    EXPECT_EQ(at.left - origin.x, kLeft);
    EXPECT_EQ(at.top - origin.y, kTop);
    EXPECT_EQ(at.right - at.left, 160);
    EXPECT_EQ(Centre() & 0xFFFFFF, 0u) << "black before any frame came";

    // Cued at 1.5 s: the blue half, shown while paused, before any run.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 72000));
    EXPECT_TRUE(CentreBecomes(Bluish)) << std::hex << Centre();
    EXPECT_TRUE(videotest::ShownFrames(*graph).empty()) << "the still frame is not one shown at its time";
    // Cued at 0: red.
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    EXPECT_TRUE(CentreBecomes(Reddish)) << std::hex << Centre();

    // Playing from 0 on the engine clock: blue after the first second.
    env.engine.Start(0);
    ASSERT_EQ(S_OK, player.Run(nullptr));
    EXPECT_TRUE(CentreBecomes(Bluish)) << std::hex << Centre();
    const std::vector<VideoFrameRecord> frames = videotest::ShownFrames(*graph);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back().frame, 25) << "blue is the second second";
    ASSERT_EQ(S_OK, player.Stop(nullptr));

    // A click on the picture reaches the drain where it lies in the drain's client area.
    ASSERT_TRUE(DisplayClick(MouseButton::Left, origin.x + kLeft + 30, origin.y + kTop + 40));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_pictureClick.x < 0 && std::chrono::steady_clock::now() < deadline) Centre();
    EXPECT_EQ(g_pictureClick.x, kLeft + 30);
    EXPECT_EQ(g_pictureClick.y, kTop + 40);

    // Full screen: the picture leaves the owner and covers the screen; back, it is the owner's
    // child where it was.
    ASSERT_EQ(S_OK, window->put_FullScreenMode(OATRUE));
    EXPECT_EQ(GetWindow(owner, GW_CHILD), nullptr);
    GetWindowRect(child, &at);
    EXPECT_EQ(at.left, 0);
    EXPECT_EQ(at.top, 0);
    EXPECT_EQ(at.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(at.bottom, GetSystemMetrics(SM_CYSCREEN));
    ASSERT_EQ(S_OK, window->put_FullScreenMode(OAFALSE));
    EXPECT_EQ(GetWindow(owner, GW_CHILD), child);
    GetWindowRect(child, &at);
    EXPECT_EQ(at.left - origin.x, kLeft);
    EXPECT_EQ(at.top - origin.y, kTop);
    EXPECT_EQ(at.right - at.left, 160);

    // Given up: the window goes with it.
    ASSERT_EQ(S_OK, window->put_Owner(0));
    EXPECT_EQ(GetWindow(owner, GW_CHILD), nullptr);
}

}  // namespace
