// The console in a window benchmark's program: its factory registered on the application as the
// program's neighbours give it, and the console opened from the main frame's View command.
#pragma once

#include "app/FenwirthApp.h"
#include "app/views/console/MixerViewFrame.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"

namespace benchui {

inline void RegisterConsole(CFenwirthApp& app) {
    app.ViewRegistry().Register(CMixerViewFactory::GetViewKey(), &MixerViewFactory());
}

// The console made active in the main frame; null when none opened.
inline CMixerViewFrame* OpenConsole(ProgramScene& program) {
    program.main->SendMessage(WM_COMMAND, CMixerViewFactory::GetViewKey(), 0);
    Pump();
    return dynamic_cast<CMixerViewFrame*>(program.main->MDIGetActive());
}

}  // namespace benchui
