// Feeds arbitrary bytes to the track window's saved state: once as the window's layout data (the
// pane's tagged block among the frame's), once as the body of the track pane's block, over a
// project of three tracks and a folder in the program's track window on the headless display.
// Any outcome but a crash, a sanitizer report or a hang is fine; afterwards every row must still
// have its state and a height no lower than the minimum.
#include <sanitizer/lsan_interface.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "projectfiles/ProjectOpen.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "fuzz/FuzzTemp.h"

namespace {

struct Scene {
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    CStartupTrace trace;
    std::unique_ptr<CFenwirthApp> app;
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;

    Scene() {
        HMODULE library = LoadLibraryW(TALVO_RESOURCE_LIBRARY);
        if (!library) return;
        AfxSetResourceHandle(library);
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        app = std::make_unique<CFenwirthApp>(nullptr, &trace, nullptr, services);
        auto* main = new CMainFrame;
        app->m_pMainWnd = main;
        if (!main->LoadFrame(156, 0x00CF8000)) return;
        auto* tmpl = new CFenwirthDocTemplate;
        app->AddDocTemplate(tmpl);
        const std::string song = fuzztemp::Folder() + "/track_pane_layout.mid";
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                     0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
        const std::u16string wide(song.begin(), song.end());
        auto* doc = dynamic_cast<CFenwirthDoc*>(tmpl->OpenDocumentFile(wide.c_str()));
        unlink(song.c_str());
        frame = doc ? dynamic_cast<CTrackViewFrame*>(main->MDIGetActive()) : nullptr;
        if (!frame) return;
        CSeq* seq = doc->GetSeq();
        CTrack::Create(seq, 300, 0, TRUE);
        CTrack::Create(seq, 301, 0, TRUE);
        LONG folderId = 200;
        CFolderTrack* folder = nullptr;
        if (seq->GetFolders()->AddFolder(&folderId, &folder) != S_OK) return;
        folder->AddTrack(300);
        seq->GetFolders()->Refresh();
        doc->NotifyViews(nullptr, 20, -1);
        pane = frame->GetTrackView();
    }
};

Scene& TheScene() {
    // Kept to the end of the process, as the program keeps its windows; what the windows hold is
    // lost only when the process's own tables go at exit, which the leak check would count.
    static Scene* scene = [] {
        __lsan::ScopedDisabler keptToTheEnd;
        return new Scene;
    }();
    return *scene;
}

void CheckRows(Scene& s) {
    CTVStateManager* manager = s.frame->GetStateManager();
    const int n = manager->GetStripCount(0);
    for (int i = 0; i < n; ++i) {
        StripState st;
        if (manager->GetStripStateAt(0, i, &st) != S_OK) __builtin_trap();
        if (st.height < CTVStateManager::GetMinStripHeight()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Scene& s = TheScene();
    if (!s.pane) return 0;
    {
        CMemFile file(const_cast<BYTE*>(data), UINT(size));
        s.frame->LoadState(&file, nullptr, DWORD(size), 0);
    }
    CheckRows(s);
    s.pane->SetLayoutBuffer(std::vector<BYTE>(data, data + size), 0);
    s.pane->RebuildStrips();
    CheckRows(s);
    return 0;
}
