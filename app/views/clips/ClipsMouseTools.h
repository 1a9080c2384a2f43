// The clip pane's own mouse tools: a base that keeps the press, its modifiers and the tool's
// cursor, the clips under a point and the band a drag of time spans; the split tool (a click cuts
// the clips under it, a band cuts them at both ends), the zoom tool (a click zooms one step, a
// band zooms to its span and rows) and the scrub tool (the audio under the pointer heard while the
// button is held, the track row under it alone). The pane owns its tools and hands them its mouse,
// key and timer input. User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CClipsView;
class CUndoComposite;
class CFenwirthDoc;
class CStream;

// What scrubbing asks of the program's transport and audio engine. Positions are samples.
struct IClipsScrubEngine {
    // The transport plays or records: scrubbing is refused then.
    virtual BOOL IsTransportBusy() = 0;
    // Scrubbing on at the position, or off (position unused); FALSE when the engine refused.
    virtual BOOL SetScrubbing(BOOL on, LONG position) = 0;
    virtual BOOL ScrubTo(LONG position) = 0;
    // Where the engine plays now; FALSE without an open engine.
    virtual BOOL GetPosition(LONGLONG* samples) = 0;

protected:
    ~IClipsScrubEngine() = default;
};

// The program's transport as the scrub engine: the transport commands of the running program
// (all answers FALSE without one).
class CProgramClipsScrub final : public IClipsScrubEngine {
public:
    explicit CProgramClipsScrub(CClipsView& view) : m_view(view) {}
    BOOL IsTransportBusy() override;
    BOOL SetScrubbing(BOOL on, LONG position) override;
    BOOL ScrubTo(LONG position) override;
    BOOL GetPosition(LONGLONG* samples) override;

private:
    CClipsView& m_view;
};

// The tools' gesture as one undo step: the composite appended to the document's undo history.
// An empty composite is dropped; one the history refuses is reverted and dropped. TRUE when
// appended (the document is then modified).
BOOL ClipsToolCommit(CFenwirthDoc* doc, std::unique_ptr<CUndoComposite> group);

// The band a tool drags: press time and y to the pointer's time and y. Times are absolute
// fixed-point ticks.
struct ClipsToolBand {
    LONGLONG start = 0, end = 0;
    LONG top = 0, bottom = 0;
    // Normalised: start <= end, top <= bottom.
    void Normalize();
};

class CMouseTool {
public:
    enum : int { kEnvelope = 1, kCrop = 2, kScrub = 4, kFade = 8, kSplit = 16, kZoom = 32, kMute = 64 };

    CMouseTool(int id, HCURSOR cursor, CClipsView* host);
    virtual ~CMouseTool();
    CMouseTool(const CMouseTool&) = delete;
    CMouseTool& operator=(const CMouseTool&) = delete;

    // Results: TRUE when the tool handled the input.
    virtual BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags);
    virtual BOOL OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnRButtonDown(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnRButtonUp(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y);
    virtual BOOL OnContextMenu(CClipsView* view, LONG screenX, LONG screenY);
    // Sets the tool's cursor; FALSE when the tool leaves the cursor to the pane.
    virtual BOOL SetToolCursor(CClipsView* view);
    // A lost capture or Escape: every press ends and the mouse is let go.
    virtual void OnCancelMode(CClipsView* view);
    virtual void OnTimer(CClipsView* view, UINT_PTR id);
    // The clips under the point: those of the row's lane on a track row, the segment's on a folder
    // row; never exempt clips, nor a clip that ends at the point's time. TRUE when any.
    virtual BOOL HitTestClips(std::vector<CStream*>* out, BOOL* lowerHalf, LONG x, LONG y);

    int GetId() const { return m_id; }
    BOOL IsActive() const { return m_active; }
    void SetActive(BOOL active) { m_active = active; }
    BOOL IsPressed() const { return m_pressed; }
    HCURSOR GetCursor() const { return m_cursor; }
    // The row under y shows a folder, not a track.
    BOOL IsFolderRowAt(LONG x, LONG y);

protected:
    void BeginPress(LONG x, LONG y, UINT flags);
    void EndPress();
    // The press begun and the mouse captured by the view for a drag.
    void CapturePress(CClipsView* view, LONG x, LONG y, UINT flags);
    // The press ended, then the mouse let go when the view holds it (the tool is idle by then:
    // letting the mouse go cancels again).
    void ReleasePress(CClipsView* view);
    // Escape while dragging runs the tool's own cancel; TRUE when it did.
    BOOL CancelOnEscape(CClipsView* view, UINT key, BOOL dragging);
    // A release or cancel with no drag in progress only ends the press; TRUE then.
    BOOL EndIdlePress(BOOL dragging);
    // Shift and Ctrl from the message's key flags, Alt from the key's state now.
    void SampleModifiers(UINT flags);
    CFenwirthDoc* Document() const;

    // The band drag shared by the split and zoom tools: started at the press, followed on each
    // move, ended at the release; its feedback is the inverted band.
    void StartBand(CClipsView* view, LONG x, LONG y);
    void FollowBand(CClipsView* view, LONG x, LONG y);
    // The band hidden and the capture let go.
    void EndBand(CClipsView* view);
    // Pixels of the band: its time span and the whole rows it covers.
    RECT BandRect(CClipsView* view, const ClipsToolBand& band) const;

    HCURSOR m_cursor;
    CClipsView* m_host;
    int m_id;
    LONG m_pressX = -1, m_pressY = -1;
    LONGLONG m_pressTime = 0;
    LONG m_pressRow = -1, m_pressLane = 0;
    LONG m_lastX = 0, m_lastY = 0;
    BOOL m_pressed = FALSE;
    BOOL m_shift = FALSE, m_ctrl = FALSE, m_alt = FALSE;
    BOOL m_active = FALSE;
    ClipsToolBand m_band;
    RECT m_bandShown{0, 0, 0, 0};
    BOOL m_bandVisible = FALSE;
};

class CSplitTool final : public CMouseTool {
public:
    explicit CSplitTool(CClipsView* host);
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL SetToolCursor(CClipsView* view) override;
    void OnCancelMode(CClipsView* view) override;
};

class CZoomTool final : public CMouseTool {
public:
    explicit CZoomTool(CClipsView* host);
    ~CZoomTool() override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    void OnCancelMode(CClipsView* view) override;
    // 0 no audio clip under the press, 1 the upper and 2 the lower half of a two-channel clip, 3
    // a clip of another channel count.
    int GetChannelZone() const { return m_zone; }

private:
    int m_zone = 0;
    HCURSOR m_shiftCursor;
};

class CScrubTool final : public CMouseTool {
public:
    static constexpr UINT_PTR kTimer = 3;
    static constexpr UINT kPeriodMs = 50;

    CScrubTool(CClipsView* host, IClipsScrubEngine& engine);
    BOOL OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL SetToolCursor(CClipsView* view) override;
    // Scrubbing ends as at a release, but the now time stays: no track is left scrub-muted.
    void OnCancelMode(CClipsView* view) override;
    void OnTimer(CClipsView* view, UINT_PTR id) override;
    // 0 audio with the video following, 1 video only, 2 audio alone; every release resets it to 0.
    void SetScrubMode(int mode) { m_mode = mode; }
    LONG GetHeardRow() const { return m_heardRow; }

private:
    // The scrub-mute bit set (mute) or cleared on every track of the project, or on a row's.
    void MuteAll(BOOL mute);
    void MuteRow(LONG row, BOOL mute);
    // Ends the engine's scrub, the timer and the capture, and clears the scrub mutes.
    void Finish(CClipsView* view);

    IClipsScrubEngine& m_engine;
    LONG m_heardRow = -1;
    int m_mode = 0;
    BOOL m_scrubbing = FALSE;
};
