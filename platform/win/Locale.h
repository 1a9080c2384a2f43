// The locale facts the system asks for, from the user's locale settings (LC_ALL, LC_ADDRESS,
// LANG). Only the country names are answered.
#pragma once

#include "platform/win/Types.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_SABBREVCTRYNAME 0x00000007   // three letters, "DEU"
#define LOCALE_SISO3166CTRYNAME 0x0000005A  // two letters, "DE"

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

// Characters written with the terminator; with cchData 0 the size needed. 0 with the last error:
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small (its contents then undefined),
// ERROR_INVALID_FLAGS for another kind of fact or when the locale names no country.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData);
