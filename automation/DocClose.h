// Closing an automation document: the program's audio document calls it when the project goes.
// Loaded groups wait for their connections in the collection's keep-alive holds and gangs and
// their member groups hold each other; a close ends all of that, so the document and the server
// go once the program lets its own references go. Not in the type library.
#pragma once

#include "platform/com/Unknown.h"

namespace fwauto {

inline constexpr IID IID_IAutomationDocClose = {0x41BD951E, 0x2135, 0x4D18, {0xAF, 0xE4, 0x5F, 0xDA, 0x46, 0xC4, 0x77, 0xEE}};

struct IAutomationDocClose : public IUnknown {
    // Undoes the quick-gang records, lets every gang's members go and ends the keep-alive holds.
    // S_FALSE when the document was closed before.
    STDMETHOD(Close)() PURE;
};

}  // namespace fwauto
