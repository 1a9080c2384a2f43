// The Broadcast Wave description that goes with a clip's audio written to a file: the text, the
// time reference in samples and the originator.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct CAudioExportDescription {
    CString description;
    ULONGLONG timeReference = 0;
    CString originator;
};
