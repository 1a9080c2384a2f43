// Scale markings of a fader: a label at a value, filled by the fader's owner and drawn by its
// popups beside their track.
#pragma once

#include "platform/mfc/Array.h"
#include "platform/mfc/String.h"

struct CMarking {
    CString m_label;
    float m_value = 0.0f;
    // Kept for the owner.
    DWORD m_data = 0;
};

class CMarkings : public CArray<CMarking, const CMarking&> {
public:
    // Index of the new marking, -1 when there is no room.
    INT_PTR AddMarking(LPCWSTR label, float value, DWORD data = 0);
};
