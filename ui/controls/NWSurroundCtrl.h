// CNWSurroundCtrl: the windowless surround panner. A circle for the room, a dot for the sound's
// position (two dots for the edges of the image when the pan mode shows a width), the speakers
// of the current layout around it, and a per-speaker mute mask with a one-speaker solo. Parts:
// 0 angle, 1 distance, 2 width, 3 the mute code, 4 the front/rear balance.
#pragma once

#include <vector>

#include "audio/graph/surround/SpeakerMuteCode.h"
#include "ui/controls/NWKnob.h"

class CMenu;
class CSurroundConfig;
class CTopologyManager;

// Where a panner finds the current surround layout. The graph's topology manager answers it
// (CTopologySurroundSource); null when there is none.
class ISurroundConfigSource {
public:
    virtual ~ISurroundConfigSource() = default;
    virtual CSurroundConfig* GetSurroundConfig() = 0;
};

class CTopologySurroundSource : public ISurroundConfigSource {
public:
    explicit CTopologySurroundSource(CTopologyManager* topology) : m_topology(topology) {}
    CSurroundConfig* GetSurroundConfig() override;

private:
    CTopologyManager* m_topology;
};

enum : int { kPanAngle = 0, kPanDistance = 1, kPanWidth = 2, kPanMask = 3, kPanBalance = 4 };

// Speaker menu commands, one per channel.
constexpr UINT kSpeakerMenuFirst = 16092;
constexpr UINT kSpeakerMenuLast = 16107;

struct NWSpeaker {
    RECT icon;
    // The large display's level read-out is centred on inner; its name sits beside the icon on the
    // side away from the centre (nameSide -1 left, 1 right).
    POINT inner, outer, spoke;
    CString name;
    double angle;  // degrees, clockwise from the front
    int nameSide;
    BOOL lfe;  // no direction: no spoke, and kept in a corner of the large display
};

class CNWSurroundCtrl : public CNWPolyControl {
public:
    CNWSurroundCtrl(CNWControlSite* site, int size, int partCount, ISurroundConfigSource* host);

    virtual void SetPanMode(int mode) { m_panMode = mode; }
    int GetPanMode() const { return m_panMode; }
    // The source's channel count: a stereo source shows (and its read-outs take) the image's
    // width; any other pans as one point.
    void SetChannelCount(DWORD channels) { SetPanMode(channels == 2 ? 2 : 1); }

    void CalcPoints(double angle, double distance, double width, double* position, double* edge1, double* edge2,
                    BOOL* hasWidth, double positionMargin, double edgeMargin) const;
    void PointToValues(POINT pt, double* angle, double* distance) const;
    BOOL IsInsideCircle(int x, int y) const;
    void RebuildSpeakers(BOOL force);
    void StaggerCrowdedSpeakers(double cx, double cy, double ring);
    DWORD GetSpeakerBit(int channel);
    void GetSpeakerName(CSurroundConfig* config, int channel, CString* out);
    BOOL IsLfeOnly() const;
    BOOL IsSoloActive() const;
    void SetLfeOnly(BOOL on);
    BOOL HasLfe();
    void AddSpeakerMenuItems(int position, CMenu* popup);
    void OnSpeakerMenuCommand(UINT id);
    void PanToSpeaker(int button, BOOL toggle);

    DWORD GetMaskCode() const;
    // Clamped to the part's range and set with notification.
    void SetPartValue(int key, double value);
    void SetMaskCode(DWORD code) { SetPartValue(kPanMask, PackCodeInDouble(code)); }
    double PartValue(int key) const;
    int GetSizeClass() const { return m_sizeClass; }
    const RECT& GetCircleRect() const { return m_circle; }
    const std::vector<NWSpeaker>& GetSpeakers() const { return m_speakers; }
    void SetSnapToSpeakers(BOOL on) { m_snap = on; }
    CSurroundConfig* Config() const;

    void Draw(CDC* dc) override;
    void OnLayout() override;
    BOOL OnAction(int code) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    void GetTooltipText(CString* out) const override;
    void DrawIndicator(CDC* dc) override;

protected:
    // The angle in degrees of a channel's speaker, from the layout's table.
    static double ChannelAngle(CSurroundConfig* config, int channel);
    double Centre(int axis) const;
    void DrawDot(CDC* dc, double x, double y);

    double m_size;
    RECT m_circle{};
    int m_panMode = 1;
    ISurroundConfigSource* m_host;
    BOOL m_dblClickInside = FALSE;
    BOOL m_dblClicked = FALSE;
    std::vector<NWSpeaker> m_speakers;
    LONG m_preset = -1;
    BOOL m_snap = TRUE;
    int m_sizeClass;
    double m_savedMask = 0.0;
    BOOL m_speakerDblClick = FALSE;
};
