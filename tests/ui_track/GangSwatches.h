// The gangs a new project starts with, "A" to "X", and the colours their menu items show, as
// screen pixels (red in the low byte).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/UiReadBacks.h"

namespace talvotest {

inline constexpr uint32_t kDefaultGangColours[24] = {
    0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x000000, 0x00FFFF, 0xFF00FF, 0x0080FF, 0x8000FF, 0x004080, 0xFF0080, 0x008080,
    0x000080, 0x008000, 0x800000, 0x808000, 0x808080, 0x006464, 0x800080, 0x004080, 0x400080, 0x004040, 0x800040, 0x404040};

// Each default gang's item of an open gang submenu (New Gang, Save Quick Gang as Gang and a
// separator first) whose name or swatch is not as above, one line each; empty when all are.
inline std::string WrongGangSwatches(const UiScreenshot& shot, const std::vector<UiMenuItem>& items) {
    std::string wrong;
    if (items.size() < 3 + 24) return "only " + std::to_string(items.size()) + " items";
    for (int g = 0; g < 24; ++g) {
        const UiMenuItem& item = items[size_t(3 + g)];
        const std::string name(1, char('A' + g));
        const uint32_t swatch = MenuItemSwatch(shot, item);
        if ((item.text != name && item.text != name + "*") || swatch != kDefaultGangColours[g] ||
            item.bottom - item.top != 16) {
            char line[96];
            std::snprintf(line, sizeof line, "%s: \"%s\" swatch %06X height %d\n", name.c_str(), item.text.c_str(),
                          unsigned(swatch), item.bottom - item.top);
            wrong += line;
        }
    }
    return wrong;
}

}  // namespace talvotest
