// What a panel of a panel view asks of the program: commands posted to the main window, macros
// run on the view's project, keys typed, the project's tracks' properties and the transport.
#pragma once

#include <memory>

#include "panels/PanelHost.h"

class CPanelView;

std::unique_ptr<IPanelHost> MakePanelProgramHost(CPanelView* view);
