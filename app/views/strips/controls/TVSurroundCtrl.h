// The surround panner of a strip whose output or send plays into a surround bus: the surround
// panner display with its five values held by strip controls of their own, each bound to one
// automatable panner parameter, so automation, gangs and undo work per value while the panner
// shows them together.
#pragma once

#include "app/views/strips/controls/TVControl.h"
#include "ui/controls/NWSurroundCtrl.h"

class CTVSurroundCtrl;

// One value of a strip's surround panner.
class CTVOwnedSurroundCtrl final : public CTVControl {
public:
    CTVOwnedSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, CTVSurroundCtrl* owner);
    void Draw(CDC*) override {}
    BOOL SetSize(const SIZE&, BOOL) override { return FALSE; }
    // Only with an owner and a new value: the value goes to the parameter (with notify), the
    // owner is redrawn and the value text follows.
    void SetValue(double value, BOOL notify) override;
    void ShowIndicator(BOOL on) override;
    void SetIndicatorColor(COLORREF colour) override;
    void SetPunched(BOOL punched) override;
    CTVSurroundCtrl* GetOwner() const { return m_owner; }

protected:
    // A drag or reset of the panner is a step of the undo history, per value changed.
    BOOL FilesValueUndo() const override { return TRUE; }

private:
    CTVSurroundCtrl* m_owner;
};

// The topology source lives before the display that is handed it.
struct TVSurroundSourceHolder {
    explicit TVSurroundSourceHolder(CTopologyManager* topology) : m_source(topology) {}
    CTopologySurroundSource m_source;
};

class CTVSurroundCtrl final : private TVSurroundSourceHolder, public CNWSurroundCtrl {
public:
    enum : int { kOutputPanner = 1, kSendPanner = 2 };
    static constexpr int kSubControls = 5;
    // The field's diameter in a strip's 14-pixel rows, and the caption's string.
    static constexpr int kStripDiameter = 12;
    static constexpr UINT kCaption = 18487;

    CTVSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, int diameter, CTopologyManager* topology);
    ~CTVSurroundCtrl() override;

    void SetCapabilityMask(int mask) { m_capabilities = mask; }
    // 0 always; 1..3 the mask's bits 0..2; anything else never.
    BOOL HasCapability(int n) const;
    BOOL QueryCapability(int n) override { return HasCapability(n); }
    CTVOwnedSurroundCtrl* SubControl(int key) const;

    // Each value bound to its parameter of the owner (a track or bus, by container) and given its
    // neutral value: the output panner's parameters (send FALSE) or those of the send numbered
    // sendStream. The first failure is returned.
    HRESULT Bind(LPCWSTR label, const GUID& container, LONG owner, BOOL send, DWORD sendStream);

    void Draw(CDC* dc) override;
    void UpdateColors();
    void Enable(BOOL enable) override;
    // Inside the field: every value back to its default, each a notified change.
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    // "%.1f" of the value as the user reads it (0 and 2 in degrees, 1 and 4 in percent); nothing
    // for the mask or while the panner does not hold all five.
    void FormatSubValue(const CNWControl* sub, CString* out) const;

private:
    int m_capabilities = 0;
    CTVStripBase* m_strip;
};

// The kinds of a strip's output surround panner and of the LFE bar beside it.
inline constexpr GUID kOutputSurroundPannerKind = {0x825e90c9, 0x9f03, 0x4873, {0x85, 0xbf, 0x94, 0xab, 0xcd, 0x6d, 0x06, 0xd2}};
inline constexpr GUID kOutputLfeKind = {0xf3f0d3b7, 0xf075, 0x4ffb, {0x8f, 0xb1, 0x18, 0xae, 0x38, 0xe5, 0x3c, 0x0d}};

// The output panner of a strip whose output plays into a surround bus, bound to the owner's
// output panner parameters (container: a track's or a bus's), the connection label given.
CTVSurroundCtrl* MakeOutputSurroundPanner(CNWControlSite* site, CTVStripBase* strip, CTopologyManager* topology,
                                          const GUID& container, LONG owner, LPCWSTR label);
// Whether the node's main output (stream 0) plays into a surround bus; a failure of the graph
// when it cannot be told.
HRESULT OutputFeedsSurround(CTopologyManager* topology, LONG node, BOOL* surround);
