/*
 * Answers two kinds of question for the program's start-up code and view registry: which factory
 * belongs to a view key, and what to do at a given step. Both methods are links in a chain: a key
 * or step they don't recognise goes on to the neighbours given at construction. The factories are
 * returned as pointers to objects owned elsewhere, so a caller must not delete them.
 */
#include "app/views/ViewNeighbours.h"

#include "app/RecordPreview.h"
#include "app/views/BigTimeView.h"
#include "app/views/OverviewFrame.h"
#include "app/views/VideoView.h"
#include "app/views/browser/ExplorerView.h"
#include "app/views/eventlist/EventViewFrame.h"
#include "app/views/fileinfo/FileInfoView.h"
#include "app/views/loopcon/LoopConstrView.h"
#include "app/views/lyrics/LyricsView.h"
#include "app/views/markers/MarkersView.h"
#include "app/views/meterkey/MeterKeyView.h"
#include "app/views/panel/PanelView.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/console/PopupPannerView.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/remote/RemoteControlView.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/staff/NotationFont.h"
#include "app/views/staff/StaffView.h"
#include "app/views/strips/PlugInMenus.h"
#include "app/views/sysx/SysxView.h"
#include "app/views/synthrack/SynthRackView.h"
#include "app/views/tempo/TempoView.h"
#include "app/views/track/frame/TrackViewFrame.h"

// The tests run from top to bottom and the first match wins, so two factories with one key would
// hide the lower one. The big time view's key is asked of its factory object; the other named keys
// come from static functions, so those factories are not touched until their key matches.
CBaseAppViewFactory* CViewNeighbours::GetViewFactory(int key) {
    if (key == BigTimeViewFactory().GetViewKey()) return &BigTimeViewFactory();
    if (key == COverviewViewFactory::GetViewKey()) return &OverviewViewFactory();
    if (key == CVideoViewFactory::GetViewKey()) return &VideoViewFactory();
    if (key == CEventViewFactory::GetViewKey()) return &EventViewFactory();
    if (key == CTrackViewFactory::GetViewKey()) return &TrackViewFactory();
    if (key == CLyricsViewFactory::GetViewKey()) return &LyricsViewFactory();
    if (key == CPianoRollViewFactory::GetViewKey()) return &PianoRollViewFactory();
    if (key == CTempoViewFactory::GetViewKey()) return &TempoViewFactory();
    if (key == CMixerViewFactory::GetViewKey()) return &MixerViewFactory();
    if (key == CPopupPannerViewFactory::GetViewKey()) return &PopupPannerViewFactory();
    if (key == CMarkersViewFactory::GetViewKey()) return &MarkersViewFactory();
    if (key == CMeterKeyViewFactory::GetViewKey()) return &MeterKeyViewFactory();
    if (key == CLoopConstrViewFactory::GetViewKey()) return &LoopConstrViewFactory();
    if (key == CStaffViewFactory::GetViewKey()) return &StaffViewFactory();
    if (key == CSysxViewFactory::GetViewKey()) return &SysxViewFactory();
    if (key == CSynthRackViewFactory::GetViewKey()) return &SynthRackViewFactory();
    if (key == CExplorerViewFactory::GetViewKey()) return &ExplorerViewFactory();
    if (key == CFileInfoViewFactory::GetViewKey()) return &FileInfoViewFactory();
    if (key == CRemoteControlViewFactory::GetViewKey()) return &RemoteControlViewFactory();
    if (key == CPanelViewFactory::GetViewKey()) return &PanelViewFactory();
    // The plug-in property views' factory has no view command: it is entered under the last key.
    if (key == 0x7FFFFFFF) return &CEffectPropsViewFactory::GetInstance();
    return CNeighboursOver::GetViewFactory(key);
}

// Steps that can fail turn their BOOL into an HRESULT: the preview buffers report E_OUTOFMEMORY
// and the notation font E_FAIL. The steps without a result answer S_OK.
HRESULT CViewNeighbours::Step(AppStep step) {
    switch (step) {
    case AppStep::AllocRecordPreviewBuffers: return AllocRecordPreviewBuffers() ? S_OK : E_OUTOFMEMORY;
    case AppStep::FreeRecordPreviewBuffers: FreeRecordPreviewBuffers(); return S_OK;
    // The lists themselves are scanned on their first use.
    case AppStep::LoadExcludedPlugIns: LoadExcludedPlugIns(); return S_OK;
    case AppStep::DestroyAudioFx: DestroyPlugInManagers(); return S_OK;
    case AppStep::AddNotationFont: return AddNotationFont() ? S_OK : E_FAIL;
    case AppStep::RemoveNotationFont: RemoveNotationFont(); return S_OK;
    // A new AppStep that is not given a case above lands here, so its result is whatever the rest
    // of the chain says.
    default: return m_rest->Step(step);
    }
}
