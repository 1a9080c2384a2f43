// The program object with its main frame (frame resource 156) made and shown, for tests of the
// frame's parts in this process; its settings file in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

struct MainFrameProgram {
    // Fails the calling test when the frame cannot be made. projects: what the program's
    // projects are made with (its engine's project among them).
    void Make(const std::string& profile, const ProjectServices& projects = ProjectServices{}) {
        program = std::make_unique<CFenwirthApp>(nullptr, &trace, nullptr, projects);
        program->SetProfileName(Utf8ToUtf16(profile).c_str());
        frame = new CMainFrame;
        program->m_pMainWnd = frame;
        ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
        frame->ShowWindow(SW_SHOW);
    }
    // The frame's window goes first (the frame object with it).
    void DestroyFrame() {
        const HWND window = frame ? frame->m_hWnd : nullptr;
        if (window && ::IsWindow(window)) ::DestroyWindow(window);
        talvotest::pumpMessages();
        frame = nullptr;
    }
    void Release() {
        if (program) program->m_pMainWnd = nullptr;
        program.reset();
    }

    CStartupTrace trace;
    std::unique_ptr<CFenwirthApp> program;
    CMainFrame* frame = nullptr;
};
