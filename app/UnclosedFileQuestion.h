// The program's question about a wave file that was never closed (a recording cut off by a crash
// or a killed process): its header counts no audio although the file holds some. The user is
// asked once per file reference; Yes repairs the header, No opens the file as it stands, empty.
#pragma once

#include "audio/files/refs/Interfaces.h"

// The question's text in the resource library: the path and the sample frames behind the header.
constexpr UINT kUnclosedFileQuestionId = 27066;

class CUnclosedFileQuestion final : public IUnclosedFileHandler {
public:
    // S_OK when the user answers Yes. S_FALSE for No, and when the question's text cannot be
    // loaded (nothing is asked without it: the file opens as it stands).
    HRESULT OfferRepair(LPCWSTR path, LONG frames) override;
    LONG Asked() const { return m_asked; }

private:
    LONG m_asked = 0;
};
