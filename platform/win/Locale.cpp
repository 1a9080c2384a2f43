/*
 * Looks up the user's country code by mapping the requested type to a glibc address item, reading
 * it from a temporary locale object and copying it out with its terminator.
 */
#include "platform/win/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "platform/win/Errors.h"

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR data, int cchData) {
    nl_item item;
    switch (type) {
    case LOCALE_SABBREVCTRYNAME: item = _NL_ADDRESS_COUNTRY_AB3; break;
    case LOCALE_SISO3166CTRYNAME: item = _NL_ADDRESS_COUNTRY_AB2; break;
    default: SetLastError(ERROR_INVALID_FLAGS); return 0;
    }
    // The user's settings, without touching the process's own locale.
    locale_t user = newlocale(LC_ADDRESS_MASK, "", locale_t(0));
    if (!user) user = newlocale(LC_ADDRESS_MASK, "C", locale_t(0));
    std::string value;
    if (user) {
        const char* text = nl_langinfo_l(item, user);
        // The text belongs to the locale object, so it must be copied before freelocale.
        if (text) value = text;
        freelocale(user);
    }
    if (value.empty()) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const int needed = int(value.size()) + 1;
    // Tested before data, so a size query may pass a null buffer; "DE" gives 3.
    if (cchData == 0) return needed;
    if (!data || cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, value.c_str(), size_t(needed));
    return needed;
}
