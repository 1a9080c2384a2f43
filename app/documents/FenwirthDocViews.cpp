// The project document's view commands: each opens its view through the factory registered
// under the command's id. A view the program has no factory for keeps its command disabled, so a
// user never gets an empty window for it.
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/AppTransport.h"
#include "app/MainFrame.h"
#include "app/ViewHostServices.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/loopcon/LoopConstrView.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Input.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/ViewOpening.h"

namespace {

enum class ViewReuse { FromKeys, Fresh, Reuse };
enum class ViewEnable { Always, NotRecording, HasTrack, AudioClip };

struct ViewCommand {
    UINT id;
    ViewReuse reuse;
    ViewEnable enable;
    bool refresh;  // the contents are refreshed when an open view was taken
    bool wait;     // opens inside a wait cursor
};

constexpr ViewCommand kViewCommands[] = {
    {33432, ViewReuse::FromKeys, ViewEnable::NotRecording, true, false},  // media browser
    {32801, ViewReuse::FromKeys, ViewEnable::HasTrack, true, false},      // event list
    {32876, ViewReuse::FromKeys, ViewEnable::HasTrack, true, false},      // lyrics
    {32877, ViewReuse::Fresh, ViewEnable::Always, false, false},          // control panels
    {32803, ViewReuse::FromKeys, ViewEnable::HasTrack, true, false},      // piano roll
    {32875, ViewReuse::FromKeys, ViewEnable::HasTrack, true, false},      // staff
    {32886, ViewReuse::Reuse, ViewEnable::Always, false, false},          // big time
    {33278, ViewReuse::Reuse, ViewEnable::Always, false, false},          // clips navigator
    {33012, ViewReuse::Reuse, ViewEnable::Always, false, false},          // surround panner
    {32904, ViewReuse::Reuse, ViewEnable::Always, false, false},          // video
    {33216, ViewReuse::Reuse, ViewEnable::Always, false, false},          // synth rack
    {32826, ViewReuse::Reuse, ViewEnable::Always, false, false},          // markers
    {32883, ViewReuse::Reuse, ViewEnable::Always, false, false},          // meter/key
    {32885, ViewReuse::Reuse, ViewEnable::Always, false, false},          // sysx librarian
    {32882, ViewReuse::Reuse, ViewEnable::Always, false, false},          // tempo
    {32809, ViewReuse::Reuse, ViewEnable::Always, false, true},           // console
    {33428, ViewReuse::Reuse, ViewEnable::Always, false, true},           // track view
    {32842, ViewReuse::Reuse, ViewEnable::Always, false, false},          // file information
    {33434, ViewReuse::FromKeys, ViewEnable::AudioClip, true, false},     // loop construction
    {65000, ViewReuse::Reuse, ViewEnable::Always, true, false},           // remote control
};

const ViewCommand* FindViewCommand(UINT id) {
    for (const ViewCommand& c : kViewCommands)
        if (c.id == id) return &c;
    return nullptr;
}

BOOL ReuseFor(const ViewCommand& c) {
    switch (c.reuse) {
    case ViewReuse::Fresh:
        return FALSE;
    case ViewReuse::Reuse:
        return TRUE;
    case ViewReuse::FromKeys:
        break;
    }
    return ReuseFlagFromKeys((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0);
}

BOOL RecordingAnything(CSeq* project) {
    CAppTransport* transport = GetEditGuardTransport(project);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

}  // namespace

BOOL CFenwirthMFCDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    const ViewCommand* command = FindViewCommand(nID);
    if (!command || (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI))
        return CFenwirthDoc::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    CFenwirthApp* app = GetFenwirthApp();
    CBaseAppViewFactory* factory = nullptr;
    const BOOL registered = app && app->ViewRegistry().Find(int(nID), &factory);
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
        BOOL enable = registered;
        if (enable && command->enable == ViewEnable::NotRecording) enable = !RecordingAnything(GetSeq());
        if (enable && command->enable == ViewEnable::HasTrack) enable = GetTrackCount(FALSE) > 0;
        if (enable && command->enable == ViewEnable::AudioClip) enable = FirstSelectedAudioClip(GetSelection()) != nullptr;
        static_cast<CCmdUI*>(pExtra)->Enable(enable);
        return TRUE;
    }
    auto* main = dynamic_cast<CMDIFrameWnd*>(app ? app->m_pMainWnd : nullptr);
    if (!registered || !main) return TRUE;
    const BOOL reuse = ReuseFor(*command);
    if (command->wait) BeginWaitCursor();
    CAppViewOpeningHost host(main);
    CAppView* view = OpenView(this, int(nID), reuse, app->ViewRegistry(), &host, app->GetAppRegistryKey());
    if (command->wait) EndWaitCursor();
    if (view && command->refresh && reuse) view->RefreshContents();
    return TRUE;
}
