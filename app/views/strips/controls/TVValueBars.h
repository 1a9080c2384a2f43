// The kinds of value bars the strips show: volume faders, input gain and pan of buses, MIDI
// volume, the volume and velocity trims, track and bus pans, bus send levels and pans, the LFE
// send and the generic MIDI controller bars. Each fixes fill, default, steps, display range,
// colour, label, text, typed entry and tip; the bar's own value stays a position in 0..1.
#pragma once

#include "app/views/strips/controls/TVHorizGradient.h"

// Label and format strings of the bars.
enum : UINT {
    kBarVolumeLabel = 16695,
    kBarPanLabel = 16696,
    kBarTrimLabel = 17079,
    kBarVelocityLabel = 17080,
    kBarSendPanTip = 17082,      // takes the destination bus name
    kBarVelocityTip = 17085,     // takes the trim (int)
    kBarTrimTip = 17086,         // takes the trim in dB (double)
    kBarSendLevelTip = 17087,    // takes the destination bus name
    kBarGenericLabel = 17097,
    kBarChorusLabel = 17269,
    kBarReverbLabel = 17270,
    kBarLfeLabel = 18478,
};

// What the bus send bars ask of their strip about send B of track or bus A: the destination bus's
// place among the buses of its kind, and its name. FALSE when the send has no destination.
class IStripSendInfo {
public:
    virtual BOOL GetSendDestination(int owner, int send, int* position, CString* name) = 0;

protected:
    ~IStripSendInfo() = default;
};

class CTVVolumeControl : public CTVHorizGradient {
public:
    CTVVolumeControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString* out, double value) override;
    BOOL EditValueText() override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;

protected:
    // The level of a position in dB ("-INF" at -144 and below), as typed entry takes it.
    static CString LevelText(double position, double minimumDb);
    // Typed entry of a level within the limits; done gets the fader position.
    BOOL EditLevel(double position, double minimumDb, std::function<void(double)> done);
};

class CTVBusInputGainControl : public CTVVolumeControl {
public:
    CTVBusInputGainControl(CNWControlSite* site, CTVStripBase* strip) : CTVVolumeControl(site, strip) {}
    void UpdateColors() override;
};

class CTVMidiVolumeControl : public CTVHorizGradient {
public:
    CTVMidiVolumeControl(CNWControlSite* site, CTVStripBase* strip);
    CString FormatValue(CString* out, double value) override;
    BOOL EditValueText() override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
};

// The track's input trim, written to the model strip directly; each edit (a drag, a typed level,
// a key step) that changes it is one undo step.
class CTVVolumeTrimControl : public CTVHorizGradient {
public:
    CTVVolumeTrimControl(CNWControlSite* site, CTVStripBase* strip);
    void SetValue(double value, BOOL notify) override;
    void Refresh() override;
    int BeginEdit() override;
    int EndEdit() override;
    CString FormatValue(CString* out, double value) override;
    BOOL EditValueText() override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;

private:
    double m_trimBefore = 0.5;
};

class CTVVelocityTrimControl : public CTVHorizGradient {
public:
    CTVVelocityTrimControl(CNWControlSite* site, CTVStripBase* strip);
    void SetValue(double value, BOOL notify) override;
    void Refresh() override;
    double GetDragDelta(const POINT* pt) override;
    CString FormatValue(CString* out, double value) override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
};

class CTVBasePanControl : public CTVHorizGradient {
public:
    CTVBasePanControl(CNWControlSite* site, CTVStripBase* strip, int fillStyle);
    CString FormatValue(CString* out, double value) override;
    BOOL EditValueText() override;
};

class CTVTrackPanControl : public CTVBasePanControl {
public:
    CTVTrackPanControl(CNWControlSite* site, CTVStripBase* strip);
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
};

class CTVBusInputPanControl : public CTVTrackPanControl {
public:
    CTVBusInputPanControl(CNWControlSite* site, CTVStripBase* strip) : CTVTrackPanControl(site, strip) {}
    void UpdateColors() override;
};

class CTVBusPanControl : public CTVBasePanControl {
public:
    CTVBusPanControl(CNWControlSite* site, CTVStripBase* strip, int owner, int send, IStripSendInfo* sends);
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
    void Enable(BOOL enable) override;

private:
    IStripSendInfo* m_sends;
};

class CTVBusControl : public CTVVolumeControl {
public:
    CTVBusControl(CNWControlSite* site, CTVStripBase* strip, int owner, int send, IStripSendInfo* sends);
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;

private:
    IStripSendInfo* m_sends;
};

class CTVLfeControl : public CTVVolumeControl {
public:
    CTVLfeControl(CNWControlSite* site, CTVStripBase* strip);
    void Draw(CDC* dc) override;
    BOOL EditValueText() override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
    void Enable(BOOL enable) override;
};

class CTVGenericMidiControl : public CTVHorizGradient {
public:
    // tipLabel: the string of the tip's label; colour: the bar's screen colour index.
    CTVGenericMidiControl(CNWControlSite* site, CTVStripBase* strip, int tipLabel, int colour);
    CString FormatValue(CString* out, double value) override;
    void GetTooltipText(CString* out) const override;
    void UpdateColors() override;
};

// A colour in grey of its own lightness, for a disabled bar.
COLORREF GreyOfLightness(COLORREF colour);
