// The global atom table: strings without regard to case, counted references, and integer atoms
// ("#123" or values below 0xC000) that stand for themselves.
#pragma once

#include "platform/win/Types.h"

ATOM GlobalAddAtomW(LPCWSTR name);
ATOM GlobalFindAtomW(LPCWSTR name);
// Drops one reference; 0 on success, the atom itself on failure.
ATOM GlobalDeleteAtom(ATOM atom);
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size);
