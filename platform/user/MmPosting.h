// Makes the window layer the poster of the multimedia devices' window and thread callbacks
// (see platform/mm/MmPosting.h). The program calls it at start-up, as do tests that open
// devices with CALLBACK_WINDOW or CALLBACK_THREAD.
#pragma once

void TalvoUserInstallMmPosting();
