/*
 * Sorts a driver core's outputs and inputs into numbered entries by comparing their names, and
 * stores the result in the configuration. BuildDeviceList reads both sides, marks neighbours that
 * belong together, then walks the two sides in step, making one entry per group or pair of groups.
 * Names are compared as word and number tokens whose weights are summed from the front and from
 * the back. Only adjacent devices are compared, so the order in which the driver lists them
 * matters.
 */
#include "audio/engine/drivers/DeviceList.h"

#include <algorithm>
#include <cstdio>

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Everything from 0xC0 up counts as a letter, which keeps accented and non-Latin names in whole
// words. Lower folds only A to Z, so case is not ignored for those characters.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool StartsNoCase(const std::u16string& s, const char16_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || Lower(s[i]) != Lower(prefix[i])) return false;
    return true;
}

// Reads the whole run of digits but stops adding once the value reaches the limit, so 99999999999
// gives 2147483647 and i still ends behind the last digit.
LONG ReadNumber(const std::u16string& s, size_t& i) {
    int64_t v = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (v < 0x7FFFFFFF) v = v * 10 + (s[i] - u'0');
        ++i;
    }
    return LONG(std::min<int64_t>(v, 0x7FFFFFFF));
}

void Append(std::u16string& out, const DeviceNameToken& t) {
    if (t.kind == 1 && out.empty()) return;  // a name does not begin with a number
    if (!out.empty()) out += u' ';
    if (t.kind == 0) {
        out += t.text;
        return;
    }
    char buf[32];
    // A second value of -1 marks a single number. Pairs are written with a slash whatever sign
    // stood in the name, so "3:4" comes out as "3/4".
    if (t.second == -1)
        std::snprintf(buf, sizeof buf, "%d", int(t.first));
    else
        std::snprintf(buf, sizeof buf, "%d/%d", int(t.first), int(t.second));
    for (const char* p = buf; *p; ++p) out += char16_t(*p);
}

// Scores of name b against name a, position by position from the front and from the back.
template <typename Match>
void Scores(const std::vector<DeviceNameToken>& a, const std::vector<DeviceNameToken>& b, Match match,
            LONG& forward, LONG& backward) {
    // Compares only as many positions as the shorter name has. For "USB Audio Line" and "Audio
    // Line" the front alignment scores 0, while the back one matches two words; hence both are
    // taken.
    size_t n = std::min(a.size(), b.size());
    forward = backward = 0;
    for (size_t k = 0; k < n; ++k) {
        forward += match(a[k], b[k]);
        backward += match(a[a.size() - 1 - k], b[b.size() - 1 - k]);
    }
}

}  // namespace

// Splits a name into at most kMaxDeviceNameTokens tokens. "Line-A2 1/2" gives the word "Line-A2"
// with weight 2 and the number pair 1 and 2 with weight 1.
std::vector<DeviceNameToken> TokenizeDeviceName(const std::u16string& s) {
    std::vector<DeviceNameToken> tokens;
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    while (i < s.size() && tokens.size() < size_t(kMaxDeviceNameTokens)) {
        DeviceNameToken t;
        if (IsDigit(s[i])) {
            t.kind = 1;
            t.first = ReadNumber(s, i);
            if (i < s.size() && (s[i] == u'/' || s[i] == u':' || s[i] == u',')) {
                ++i;
                t.second = ReadNumber(s, i);  // 0 when no digit follows
            }
            while (i < s.size() && IsSpace(s[i])) ++i;
        } else if (IsLetter(s[i])) {
            // Once a letter has begun a word, digits, hyphens and slashes stay in it. A word is
            // cut at 255 characters and the rest starts another token.
            t.kind = 0;
            while (i < s.size() && t.text.size() < 255 &&
                   (IsLetter(s[i]) || IsDigit(s[i]) || s[i] == u'-' || s[i] == u'/'))
                t.text += s[i++];
            while (i < s.size() && IsSpace(s[i])) ++i;
        } else {
            while (i < s.size() && !IsDigit(s[i]) && !IsLetter(s[i])) ++i;
            // Other signs, such as brackets, only separate tokens and leave none of their own.
            continue;
        }
        // A word ending in a digit weighs 2, enough for GroupSimilarNames to join two neighbours
        // on that word alone.
        t.weight = t.kind == 0 && IsDigit(t.text.back()) ? 2 : 1;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool TokensEqual(const DeviceNameToken& a, const DeviceNameToken& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == 0) return a.text == b.text;
    return a.first == b.first && a.second == b.second;
}

// Tells whether b could be the next device after a. Words must be equal; numbers must rise by 1 or
// 2, and both halves of a pair by the same step: "1/2" is followed by "3/4", and 1 by 2.
bool TokenFollows(const DeviceNameToken& a, const DeviceNameToken& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == 0) return a.text == b.text;
    LONG step = b.first - a.first;
    if (step != 1 && step != 2) return false;
    if (a.second == -1 && b.second == -1) return true;
    return b.second == a.second + step;
}

// Reduces INSTREAM and OUTSTREAM to STREAM, so that the two directions of one bus get the same
// name and can be paired. The prefix is matched without regard to case, the stream words exactly.
std::u16string NormalizeStreamName(const std::u16string& name) {
    if (!StartsNoCase(name, u"MLAN_BUS")) return name;
    std::u16string s = name;
    size_t at = s.find(u"INSTREAM");
    if (at != std::u16string::npos) return s.erase(at, 2);
    at = s.find(u"OUTSTREAM");
    if (at != std::u16string::npos) s.erase(at, 3);
    return s;
}

// Keeps the tokens that agree position by position, in whichever alignment scores higher; a tie
// goes to the front. "Studio Out 1" and "Studio In 1" score 2 both ways and give "Studio 1". Names
// with nothing in common give an empty string.
std::u16string CommonDeviceName(const std::u16string& a, const std::u16string& b) {
    std::vector<DeviceNameToken> ta = TokenizeDeviceName(a), tb = TokenizeDeviceName(b);
    auto equalWeight = [](const DeviceNameToken& x, const DeviceNameToken& y) { return TokensEqual(x, y) ? x.weight : 0; };
    LONG forward, backward;
    Scores(ta, tb, equalWeight, forward, backward);
    std::u16string out;
    size_t n = std::min(ta.size(), tb.size());
    for (size_t k = 0; k < n; ++k) {
        if (forward >= backward) {
            if (TokensEqual(ta[k], tb[k])) Append(out, ta[k]);
        } else {
            const DeviceNameToken& x = ta[ta.size() - 1 - k];
            if (TokensEqual(x, tb[tb.size() - 1 - k])) Append(out, x);
        }
    }
    return out;
}

void GroupSimilarNames(std::vector<std::u16string>& names, std::vector<bool>& grouped) {
    grouped.assign(names.size(), false);
    auto followWeight = [](const DeviceNameToken& x, const DeviceNameToken& y) { return TokenFollows(x, y) ? y.weight : 0; };
    for (size_t i = 1; i < names.size(); ++i) {
        LONG forward, backward;
        Scores(TokenizeDeviceName(names[i - 1]), TokenizeDeviceName(names[i]), followWeight, forward, backward);
        if (std::max(forward, backward) > 1) grouped[i] = true;
    }
}

void GroupEqualNames(std::vector<std::u16string>& names, std::vector<bool>& grouped) {
    grouped.assign(names.size(), false);
    for (size_t i = 1; i < names.size(); ++i) grouped[i] = names[i] == names[i - 1];
}

namespace {

// One direction's devices. The four vectors run in parallel, indexed by device number; entry holds
// numbers from 1, with 0 for a device not placed in any entry.
struct Side {
    std::vector<std::u16string> names;    // grouping strings
    std::vector<std::u16string> display;  // display strings
    std::vector<bool> grouped;
    std::vector<LONG> entry;
};

HRESULT ReadSide(CWaveCore& core, bool input, LONG count, Side& side) {
    for (LONG d = 0; d < count; ++d) {
        DriverDeviceCaps caps;
        DWORD r = input ? core.GetInputCaps(d, &caps) : core.GetOutputCaps(d, &caps);
        if (r != 0) caps = DriverDeviceCaps{};  // a device that cannot be described groups by an empty name
        // Grouping and display may use different texts: kind 2 groups by driver1 and shows
        // driver2, kind 3 uses driver1 for both, and the others use the name. A row is added even
        // for a device that failed, so that index and device number stay equal.
        std::u16string group = caps.kind == 2 || caps.kind == 3 ? caps.driver1 : caps.name;
        std::u16string shown = caps.kind == 2 ? caps.driver2 : caps.kind == 3 ? caps.driver1 : caps.name;
        side.names.push_back(NormalizeStreamName(group));
        side.display.push_back(shown);
    }
    side.entry.assign(size_t(count), 0);
    return S_OK;
}

// The result also serves as the section name, so square brackets become round ones: "Card [A]"
// with 2 inputs and 4 outputs gives "Card (A) (2 in, 4 out)".
std::u16string EntryName(const std::u16string& name, LONG ins, LONG outs) {
    std::u16string s = name;
    for (char16_t& c : s) {
        if (c == u'[') c = u'(';
        if (c == u']') c = u')';
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, " (%d in, %d out)", int(ins), int(outs));
    for (const char* p = buf; *p; ++p) s += char16_t(*p);
    return s;
}

}  // namespace

HRESULT BuildDeviceList(CConfig& config, CWaveDevSet& set) {
    const CDriverChoice& driver = set.Driver();
    CWaveCore* core = driver.Core();
    if (!core) return EngineFail(E_UNEXPECTED);
    config.AttachSet(&set);  // the maps read and written are the chosen model's
    // Negative counts become 0, and the upper limit bounds the later loops over the per-device
    // enable flags.
    LONG nOut = std::clamp<LONG>(core->GetOutputCount(), 0, CConfig::kMaxDevices);
    LONG nIn = std::clamp<LONG>(core->GetInputCount(), 0, CConfig::kMaxDevices);
    Side out, in;
    ReadSide(*core, false, nOut, out);
    ReadSide(*core, true, nIn, in);
    bool mme = driver.Model() == kDriverModelMME;
    if (mme) {
        GroupSimilarNames(out.names, out.grouped);
        GroupSimilarNames(in.names, in.grouped);
    } else {
        GroupEqualNames(out.names, out.grouped);
        GroupEqualNames(in.names, in.grouped);
    }

    std::vector<DriverEntry> entries;
    size_t o = 0, i = 0;
    // Each round takes a group from at least one side, so the walk ends. Devices left over when
    // kMaxEntries is reached keep entry 0.
    while ((o < out.names.size() || i < in.names.size()) && entries.size() < size_t(CConfig::kMaxEntries)) {
        bool haveOut = o < out.names.size(), haveIn = i < in.names.size();
        std::u16string name;
        if (mme) {
            name = haveOut && haveIn ? CommonDeviceName(out.names[o], in.names[i]) : haveOut ? out.names[o] : in.names[i];
        } else if (haveOut && haveIn && out.names[o] != in.names[i]) {
            // The input waits for a later round. Outputs A, A, B with input B give entry 1 with
            // two outputs and entry 2 with one output and one input.
            haveIn = false;  // this card has outputs only, as far as the walk goes
            name = out.display[o];
        } else if (haveOut && haveIn) {
            name = out.display[o] == in.display[i] ? out.display[o] : CommonDeviceName(out.display[o], in.display[i]);
        } else {
            name = haveOut ? out.display[o] : in.display[i];
        }
        LONG number = LONG(entries.size()) + 1;
        LONG outs = 0, ins = 0;
        if (haveOut) {
            do {
                // The first device is taken whatever its mark, since the mark only ties it to its
                // predecessor; marked followers then share the number.
                out.entry[o++] = number;
                ++outs;
            } while (o < out.names.size() && out.grouped[o]);
        }
        if (haveIn) {
            do {
                in.entry[i++] = number;
                ++ins;
            } while (i < in.names.size() && in.grouped[i]);
        }
        DriverEntry e;
        e.displayName = EntryName(name, ins, outs);
        e.sectionName = e.displayName;
        entries.push_back(std::move(e));
    }

    config.SetDeviceCounts(nOut, nIn);
    config.Entries() = std::move(entries);
    // Runs with the counts and entries already in place, and before the enable flags are read
    // below.
    config.ExchangeDeviceMaps(FALSE);
    std::vector<ActiveDeviceRow> activeOut, activeIn;
    // Disabled devices get no row, so positions in the active rows count enabled devices only:
    // with devices 0 and 3 enabled, the second row holds device 3.
    for (LONG d = 0; d < nOut; ++d)
        if (config.m_outputEnabled[d]) activeOut.push_back({d, out.entry[size_t(d)]});
    for (LONG d = 0; d < nIn; ++d)
        if (config.m_inputEnabled[d]) activeIn.push_back({d, in.entry[size_t(d)]});
    config.SetActiveRows(activeOut, activeIn);
    return S_OK;
}

LONG GetEnabledOutputDeviceId(const CConfig& config, LONG k) { return config.GetActiveOutputDevice(k); }
LONG GetEnabledInputDeviceId(const CConfig& config, LONG k) { return config.GetActiveInputDevice(k); }
LONG GetEnabledInputEntryIndex(const CConfig& config, LONG k) { return config.GetActiveInputEntry(k); }

// Counts changes between neighbouring rows, which equals the number of distinct entries because
// devices of one entry lie side by side. Entries 1, 1, 3 give 2; no rows give 0.
LONG CountDistinctEntries(const CConfig& config, bool outputs) {
    LONG n = outputs ? config.GetActiveOutputCount() : config.GetActiveInputCount();
    LONG changes = 0, previous = -2;
    for (LONG k = 0; k < n; ++k) {
        LONG e = outputs ? config.GetActiveOutputEntry(k) : config.GetActiveInputEntry(k);
        if (k == 0 || e != previous) ++changes;
        previous = e;
    }
    return changes;
}
