// The program opened on a song with a staff view on every track, for the staff benchmarks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/staff/StaffView.h"
#include "bench/BenchProgram.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"

namespace benchui {

// Opens the program on the song `write` makes and a staff view showing every track; `arrange`
// (when given) sizes the view's frame before the tracks go in. Null, with `why` said, when a step
// fails.
inline CStaffView* OpenStaffViewOnEveryTrack(ProgramScene& program, const std::string& name,
                                             const std::function<bool(const std::string&)>& write, std::string* why,
                                             const std::function<void(CMainFrame*, CMDIChildWnd*)>& arrange = {}) {
    AddFontResourceExW(TALVO_NOTATION_FONT_FILE, FR_PRIVATE, nullptr);
    const bool open = program.Open(name, write, [](CFenwirthApp& app) {
        app.ViewRegistry().Register(CStaffViewFactory::GetViewKey(), &StaffViewFactory());
    });
    *why = program.why;
    if (!open) return nullptr;
    CMainFrame* main = program.main;
    main->SendMessage(WM_COMMAND, CStaffViewFactory::GetViewKey(), 0);
    Pump();
    CMDIChildWnd* frame = main->MDIGetActive();
    *why = "no staff view became active";
    if (!frame) return nullptr;
    if (arrange) arrange(main, frame);
    CStaffView* view = dynamic_cast<CStaffView*>(frame->GetActiveView());
    CFenwirthDoc* doc = view ? view->GetProjectDocument() : nullptr;
    *why = "the staff view has no document";
    if (!doc) return nullptr;
    CSeq* seq = doc->GetSeq();
    std::vector<LONG> all;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) all.push_back(seq->TrackIndexToId(i));
    Pump();
    view->SetStaffTracks(all);
    Pump();
    return view;
}

}  // namespace benchui
