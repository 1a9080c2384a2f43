// What the dock tests share: a bar of a fixed size, screen colours that answer entry 94 with a
// colour of their own, and a frame that lives on the stack.
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/FrameWnd.h"
#include "ui/framework/bars/ScreenColors.h"

namespace uitest {

class FixedBar : public CControlBar {
public:
    explicit FixedBar(SIZE size) : m_size(size) {}
    BOOL Create(CWnd* parent, UINT id) { return CreateBar(WS_CHILD | WS_VISIBLE | CBRS_TOP, parent, id); }
    CSize CalcDynamicLayout(int, DWORD) override { return CSize(m_size.cx, m_size.cy); }
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

private:
    SIZE m_size;
};

struct DockColors final : IScreenColors {
    std::vector<int> asked;
    COLORREF GetScreenColor(int index) override {
        asked.push_back(index);
        return index == 94 ? RGB(12, 34, 56) : RGB(255, 255, 255);
    }
};

struct StackFrame : CFrameWnd {
    void PostNcDestroy() override {}
};

}  // namespace uitest
