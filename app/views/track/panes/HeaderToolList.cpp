/*
 * Turns numbered text values into a list of tool kinds by matching them against a name table whose
 * index is the kind, and falls back to a built-in list as a whole when the values do not form a
 * complete one.
 */
#include "app/views/track/panes/HeaderToolList.h"

namespace {

constexpr const char16_t* kHeaderToolNames[HeaderTools::kKinds] = {
    u"inspector", u"navigator", u"video", u"select", u"split", u"scrub", u"envelope",
    u"newtrackbus", u"mute", u"zoom", u"snap", u"crossfade", u"meter", u"separator"};

// Lowers only A to Z in value, so the table names must themselves be lower case. Both must end
// together: "mutes" does not match "mute".
bool SameName(const std::u16string& value, const char16_t* name) {
    size_t i = 0;
    for (; i < value.size() && name[i]; ++i) {
        char16_t c = value[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != name[i]) return false;
    }
    return i == value.size() && !name[i];
}

}  // namespace

const std::vector<int>& HeaderTools::Default() {
    static const std::vector<int> tools = {kNewTrackBus, kSeparator, kSelect, kEnvelope, kSeparator, kSnap,
                                           kCrossfade, kMeter, kSeparator, kSplit, kMute, kZoom, kScrub,
                                           kSeparator, kInspector, kNavigator, kVideo};
    return tools;
}

const char16_t* HeaderTools::Name(int kind) { return kind >= 0 && kind < kKinds ? kHeaderToolNames[kind] : u""; }

void HeaderTools::Read(std::vector<int>& list, const std::function<std::u16string(int n)>& valueAt) {
    // A list filled before is kept, so it has to be emptied before Read consults the values again.
    if (!list.empty()) return;
    bool valid = true;
    int counted = 0;
    bool seen[kKinds] = {};
    // More keys than any valid list has can only end in the default list.
    for (int n = 0; valid && valueAt; ++n) {
        const std::u16string value = valueAt(n);
        if (value.empty()) break;
        int kind = -1;
        for (int k = 0; k < kKinds && kind < 0; ++k)
            if (SameName(value, kHeaderToolNames[k])) kind = k;
        if (kind < 0) {
            valid = false;
            break;
        }
        if (kind != kSeparator) {
            // A tool named twice would leave another one's buttons unplaced over the bar.
            if (seen[kind]) valid = false;
            seen[kind] = true;
            ++counted;
        }
        list.push_back(kind);
    }
    // With repeats already refused, 13 counted tools means each of the 13 was named; 12 tools with
    // any number of separators give the default list.
    if (valid && counted == kListTools) return;
    list = Default();
}
