// The engine's report of a fatal exception: the exception code and its description, the module
// and section of the faulting address, and the closing texts, from the resource library.
#pragma once

#include <string>

#include "platform/win/Exception.h"

// The description string id of an exception code (27049 for any code not in the table).
UINT FatalExceptionStringId(DWORD code);
// The whole report text.
std::u16string FormatFatalExceptionReport(const EXCEPTION_POINTERS* info);
// The unhandled-exception filter: writes the report to the standard error and the engine's log
// and lets the process end (EXCEPTION_EXECUTE_HANDLER). No box is shown: the report runs inside a
// signal handler, where a dialog's message loop cannot run safely; and continuing the faulting
// instruction is never offered, since it would only fault again.
LONG WINAPI ReportFatalException(PEXCEPTION_POINTERS info);
// Reads the report's texts from the resource library now and installs ReportFatalException as
// the process's unhandled-exception filter.
void InstallFatalExceptionReport();
