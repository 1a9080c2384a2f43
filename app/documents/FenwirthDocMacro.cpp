// The project's run-macro command.
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlAppHost.h"
#include "platform/mfc/CmdTarget.h"

// Starts a macro on this document; the command is disabled while a program is recording or
// running.
void CFenwirthDoc::OnFileRunMacro() { RunEvlFile(this, nullptr); }

void CFenwirthDoc::OnUpdateFileRunMacro(CCmdUI* ui) { ui->Enable(!IsProgramRecording() && !IsEvlRunning()); }
