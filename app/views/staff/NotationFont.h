// The notation font the staff view draws its symbols with: a file beside the program, added for
// this process at start-up and removed at exit.
#pragma once

#include "platform/win/Types.h"

inline constexpr const char16_t* kNotationFace = u"OVKNote";

// FALSE when the file is missing or unreadable; the staff view then finds no notation font.
BOOL AddNotationFont();
void RemoveNotationFont();
