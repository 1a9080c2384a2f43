// The console strip of one bus: its output selector, input gain and pan, volume knob with its
// read-out, stereo pan, mute, solo and interleave, and its name. Every value control is bound to
// the bus's automatable parameter; the bus itself is asked of the project's topology manager.
#pragma once

#include <memory>
#include <vector>

#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerFxBin.h"
#include "app/views/console/MixerSendRows.h"
#include "app/views/console/MixerStripEq.h"
#include "app/views/console/MixerStripSurround.h"

class CMixerManager;
class CNWBitmapButton;
class CNWBitmapDropDownCtrl;
class CNWBitmapEditControl;
class CNWBitmapKnob;
class CNWHorizGradientCtrl;
class CNWMeterTextDisplay;
class CNWVertBarVUMeter;
struct IVUMeter;

class CMixerBusStrip : public CMixerBaseStrip {
public:
    static const GUID kContainerClass;
    static constexpr int kWidths[3] = {55, 76, 92};

    CMixerBusStrip(CMixerBaseView* view, CFenwirthDoc* doc, int busId);
    ~CMixerBusStrip() override;

    int GetStripWidth(int widthMode) override;
    void GetContainerClass(GUID* out) override { *out = kContainerClass; }
    void CreateControls() override;
    void OnRecalcLayout() override;
    void ApplyStyles() override;
    void OnConsoleHint(int hint) override;
    void OnControlCommand(CNWControl* control, UINT flags) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void OnControlDoubleClick(CNWControl* control) override;
    CMenu* GetStripMenu(CMenu* holder) override;
    void PrepareStripMenu(CMenu* menu, POINT client) override;
    void OnStripCommand(UINT command) override;
    void OnStripDoubleClick(UINT flags, POINT client) override;
    int GetDefaultPictureType() const override { return 12; }
    void OnScheduledTick() override;
    void OnMeterDraw() override;
    HRESULT OnEngineFlag(BOOL active) override;
    int OnEngineFlagAll() override;
    BOOL OnRowContextMenu(POINT client) override;
    CMixerFxBin* GetFxBin() const override { return m_pFxBin.get(); }
    CMixerSendRows* GetSendRows() const override { return m_sends.get(); }
    CNWControl* GetNameList() const override;
    CMixerStripEq* GetStripEq() const override { return m_eq.get(); }
    void OnPaneRefresh() override;

    // The bus's meter client at the strip's tap, or none (connect FALSE).
    void SetMeterActive(BOOL connect);
    CNWVertBarVUMeter* GetMeter() const { return m_pMeter; }

    // The destinations the bus output may play to, in menu order: id and name.
    struct Destination {
        LONG id;
        CString name;
        LONG kind;
    };
    std::vector<Destination> GetDestinations() const;
    // The bus output to a destination (a bus id, or -1 / -2 for a new stereo / surround bus).
    HRESULT RouteOutput(LONG destination);
    CString GetBusName() const;
    CString GetDestinationName() const;

    CNWBitmapKnob* GetVolumeKnob() const { return m_pVolume; }
    CNWBitmapEditControl* GetVolumeText() const { return m_pVolumeText; }
    // Made only for a bus with a stereo pan; null for a surround bus's own strip.
    CMixerStripSurround* GetSurround() const { return m_surround.get(); }

protected:
    void PaintRows(CDC* dc) override;
    // The creation steps the bus kinds share; FALSE when a binding could not be made.
    CNWControl* AddStripControl(CNWControl* control);
    BOOL CreateVolumeControls();
    BOOL CreateInputGain();
    BOOL CreateMuteSolo();
    // The meter (connected at the strip's tap) and the effects bin with its drop target.
    void CreateMeterAndBin();
    // The head of a layout pass: null (after the base layout) while the strip cannot be laid
    // out; else the manager, with the client rectangle, the rows' left edge and width, and the
    // input gain placed.
    CMixerManager* BeginBusLayout(RECT* client, int* left, int* width);
    // Row 1's volume knob, its read-out and the meter group; then the send rows and the bin.
    void LayoutVolumeAndMeter(int left);
    void LayoutSendsAndBin(CMixerManager* m, const RECT& client);

    std::unique_ptr<CMixerFxBin> m_pFxBin;
    std::unique_ptr<CMixerSendRows> m_sends;
    std::unique_ptr<CMixerStripEq> m_eq;
    CMixerBinDropTarget m_binDrop;
    CNWHorizGradientCtrl* m_pInputGain = nullptr;
    CNWHorizGradientCtrl* m_pInputPan = nullptr;
    CNWBitmapKnob* m_pVolume = nullptr;
    CNWBitmapEditControl* m_pVolumeText = nullptr;
    CNWHorizGradientCtrl* m_pPan = nullptr;
    CNWBitmapButton* m_pSolo = nullptr;
    CNWBitmapButton* m_pInterleave = nullptr;
    CNWBitmapDropDownCtrl* m_pOutput = nullptr;
    CNWBitmapEditControl* m_pName = nullptr;
    CNWControl* m_pNumber = nullptr;
    CNWVertBarVUMeter* m_pMeter = nullptr;
    IVUMeter* m_meterClient = nullptr;  // one reference
    int m_meterRange = -1;
    // The strip menu's destinations, by command (1 ... n, then the two new buses).
    std::vector<Destination> m_menuDestinations;
    // The panner in the pan row while the bus plays to a surround bus.
    std::unique_ptr<CMixerStripSurround> m_surround;
};
