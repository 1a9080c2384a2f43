// The staff view's mouse tools. The select tool is the view's resting tool (its drags are not
// built yet); the draw tool puts a note of the entry duration on the line or space pressed,
// sounding the key while the button is held; the erase tool removes every note the pointer
// passes over while the left button is down, one undo step each. User-interface thread.
#pragma once

#include <memory>

#include "app/views/tools/Tool.h"
#include "model/Event.h"

class CStaffView;
class CTrack;

class CStaffTool : public CEventTool {
public:
    static constexpr int kSelectTool = 32810, kScrubTool = 32812, kEraseTool = 32813, kDrawTool = 32814;

    CStaffTool(CStaffView* view, HCURSOR cursor, int toolId) : CEventTool(cursor, toolId), m_view(view) {}

protected:
    CStaffView* m_view;
};

class CStaffToolSelect final : public CStaffTool {
public:
    explicit CStaffToolSelect(CStaffView* view) : CStaffTool(view, nullptr, kSelectTool) {}
};

class CStaffToolDraw final : public CStaffTool {
public:
    explicit CStaffToolDraw(CStaffView* view);
    ~CStaffToolDraw() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;

private:
    // The key sounding for the place under the pointer: a note-off for the last, a note-on for
    // the new (none: -1).
    void Sound(LONG track, int key);

    LONG m_soundTrack = -1;
    int m_soundKey = -1;
};

class CStaffToolErase final : public CStaffTool {
public:
    explicit CStaffToolErase(CStaffView* view);

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
};

// The tool of a command (32810, 32813, 32814); null for any other.
std::unique_ptr<CStaffTool> MakeStaffTool(CStaffView* view, int toolId);
