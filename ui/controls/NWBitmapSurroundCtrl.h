// CNWBitmapSurroundCtrl: the surround panner of the console strips and the floating panner,
// drawn over a skin: a bitmap marker for the position, dotted spokes to the speakers, the
// speakers as small squares (narrow sizes) or pictures facing the centre (large size) and, in the
// large size, each speaker's level in dB and its name. A click on a speaker mutes or unmutes
// it; a double click solos it, and the next double click restores the mask.
#pragma once

#include <vector>

#include "ui/controls/NWSurroundCtrl.h"

class CNWBitmapSurroundCtrl : public CNWSurroundCtrl {
public:
    CNWBitmapSurroundCtrl(CNWControlSite* site, ISurroundConfigSource* host, UINT face, int size, UINT disabledFace);
    ~CNWBitmapSurroundCtrl() override;

    void UpdateReadouts();
    // One per channel of the layout.
    const std::vector<CString>& GetReadouts() const { return m_readouts; }
    int GetPressedSpeaker() const { return m_pressedSpeaker; }
    BOOL HitTestSpeaker(int x, int y, int* index) const;
    // The picture and its mirroring for a speaker at angle a: bits 0 horizontal, 1 vertical.
    static void PictureFor(double angle, BOOL muted, UINT* bitmap, int* mirror);

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnPartChanged() override;

private:
    void DrawFace(CDC* dc);
    void DrawSpeakers(double mask, CDC* dc, int count);
    void DrawSpeakerPicture(int channel, CDC* dc, BOOL muted, BOOL soloed);
    void DrawMarker(CDC* dc, UINT bitmap, double x, double y);
    BOOL ClickSpeakerAt(int x, int y);
    void SoloSpeaker(int speaker);

    UINT m_face, m_disabledFace;
    int m_faceHeight = 0, m_faceWidth = 0;
    int m_pressedSpeaker = -1;
    std::vector<CString> m_readouts;
    std::vector<UINT> m_loaded;
};
