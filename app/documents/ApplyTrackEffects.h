// Apply Track Effects: the selected audio clips of tracks whose effects bins hold plug-ins are
// rendered through those effects into new clips in their place, the originals deleted; asked,
// the effects then leave the bins. One undo step, which gives the effects back too.
#pragma once

#include <memory>

#include "commands/UndoAction.h"
#include "ui/framework/GenDialog.h"
#include "foundation/props/PropBool.h"

class CFenwirthDoc;
class CTrkEvtSelection;
struct IFreezeRenderer;

enum : UINT { kCmdApplyTrackEffects = 33286 };

// Null when nothing was applied (no selected clip on a track with effects, or a render or
// delete failed: the project is then as it was).
std::unique_ptr<CUndoAction> CreateCmdApplyTrackEffects(CFenwirthDoc* doc, CTrkEvtSelection* selection,
                                                        IFreezeRenderer* renderer, BOOL removeEffects);

// Whether the effects leave the bins afterwards; checked each time it opens.
class CApplyAudioFxDlg : public CGenDialog {
public:
    enum : UINT { kTemplate = 607, kRemoveEffects = 1750 };
    explicit CApplyAudioFxDlg(CWnd* parent = nullptr);
    BOOL RemoveEffects() const { return m_remove.GetValue(); }

private:
    CPropBool m_remove{TRUE};
};
