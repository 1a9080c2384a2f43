/*
 * Fills the staff view's settings from a registry key and a settings-file reader, writes the
 * registry part back, and converts font descriptions to and from comma-separated text. Load starts
 * from the struct's defaults, brings the resolution and the sizes into range, reads the fonts over
 * their defaults and ends with SetPpq, which derives the grid. The resolution must be in place
 * before that last step. Save writes the registry values, but neither the settings-file switches
 * nor the derived grid and point fields.
 */
#include "app/views/staff/StaffSettings.h"

#include <algorithm>
#include <cwchar>

#include "platform/win/MulDiv.h"

namespace {

// Indexed by the rastral size 0..8. Index 2, 26 points, stands in for an index outside the table.
const short kRastralPoints[9] = {33, 29, 26, 26, 23, 22, 20, 18, 13};

BYTE Flag(DWORD v) { return v ? 1 : 0; }

// A decimal number at the start of the token (non-numeric text gives 0).
int Number(const CString& token) {
    // Reading stops at the first character that is not a digit, so "12pt" gives 12.
    const WCHAR* p = token.GetString();
    while (*p == u' ' || *p == u'\t') ++p;
    bool negative = false;
    // Either sign is stepped over, but a minus alone sets negative.
    if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
    long long v = 0;
    // The limit is applied after each digit, so a long run of digits stays at 0x7FFFFFFF and
    // cannot overflow the sum.
    for (; *p >= u'0' && *p <= u'9'; ++p) v = std::min<long long>(v * 10 + (*p - u'0'), 0x7FFFFFFF);
    return static_cast<int>(negative ? -v : v);
}

}  // namespace

// In the order of the Font enum, since Load and Save use one index for both the name and the font.
const WCHAR* const StaffSettings::kFontValues[FontCount] = {u"FontDescTrack",    u"FontDescMeasNum", u"FontDescTablature",
                                                            u"FontDescLyric",    u"FontDescExpr",    u"FontDescChordText",
                                                            u"FontDescTuplet"};

void FontDesc::ParseText(const WCHAR* text) {
    // The stored text is read into a buffer of 96 characters.
    CString value(text ? text : u"");
    if (value.GetLength() > kTextSize - 1) value = value.Left(kTextSize - 1);
    CString tokens[5];
    int count = 0;
    // Because empty fields take no slot, later ones move up: "Arial,,1" yields two tokens and the
    // 1 becomes the height.
    for (int i = 0, n = value.GetLength(); i < n && count < 5;) {
        if (value[i] == u',') {
            ++i;  // empty fields between commas are skipped
            continue;
        }
        int end = value.Find(u',', i);
        if (end < 0) end = n;
        tokens[count++] = value.Mid(i, end - i);
        i = end;
    }
    if (count == 0) return;
    // A logical font's face holds 31 characters: a longer one is cut, never overrun.
    face = tokens[0].Left(kFaceSize);
    if (count > 1) height = static_cast<short>(Number(tokens[1]));
    if (count > 2) bold = Number(tokens[2]) ? 1 : 0;
    if (count > 3) italic = Number(tokens[3]) ? 1 : 0;
    if (count > 4) charSet = static_cast<short>(Number(tokens[4]));
}

CString FontDesc::Text() const {
    WCHAR buffer[kTextSize];
    const CString shortFace = face.Left(kFaceSize);
    CString text;
    // A face of 31 characters, four commas and at most 6 + 3 + 3 + 6 characters of numbers make
    // 53, well within the buffer.
    text.Format(u"%s,%d,%d,%d,%d", shortFace.GetString(), int(height), int(bold), int(italic), int(charSet));
    // Bounded as the 96-character buffer bounds it.
    const int n = std::min(text.GetLength(), kTextSize - 1);
    std::copy(text.GetString(), text.GetString() + n, buffer);
    buffer[n] = 0;
    return CString(buffer);
}

void FontDesc::Parse(CRegKeyBase& key, LPCWSTR valueName) {
    CString value;
    key.ReadString(valueName, u"", &value);
    ParseText(value.GetString());
}

void FontDesc::Write(CRegKeyBase& key, LPCWSTR valueName) const { key.WriteString(valueName, Text()); }

// Must run again after a change of resolution, as the grid is not updated by itself. 960 ticks at
// resolution 2 give a grid of 240 and a half grid of 120.
void StaffSettings::SetPpq(int ticks) {
    ppq = static_cast<short>(ticks);
    grid = ticks >> resolution;
    halfGrid = ticks >> (resolution + 1);
}

int StaffSettings::RastralPoints(int index) { return kRastralPoints[index >= 0 && index <= 8 ? index : 2]; }

// Sets the index and its point size together, so the two agree.
void StaffSettings::SetRastralSizePrint(int size) {
    rastralSizePrint = static_cast<signed char>(size >= 0 && size <= 8 ? size : 2);
    printStaffPoints = kRastralPoints[rastralSizePrint];
}

void StaffSettings::Load(CRegKeyBase* key, const IniInt& ini, const CString& defaultFace) {
    *this = StaffSettings{};
    // Without a key each registry setting takes the default given here.
    auto dword = [&](LPCWSTR name, DWORD def) { return key ? key->ReadDWord(name, def) : def; };
    // Every use shifts and divides by the resolution: outside 0..3 it would shift by a negative
    // count or divide by a grid of 0, so such a value falls back to the default.
    const int storedResolution = static_cast<int>(dword(u"Resolution", 2));
    resolution = static_cast<signed char>(storedResolution >= 0 && storedResolution <= 3 ? storedResolution : 2);
    durationFill = Flag(dword(u"DurationFill", 1));
    durationTrim = Flag(dword(u"DurationTrim", 1));
    beamRests = Flag(dword(u"BeamRests", 0));
    showPedalEvents = Flag(dword(u"ShowPedalEvents", 1));
    showChordGrids = Flag(dword(u"ShowChordGrids", 1));
    const DWORD points = dword(u"PointSizeDisplay", 26);
    // A stored size above 128 goes in as 0, which SetNotationSize turns into 26.
    SetNotationSize(points <= 128 ? static_cast<int>(points) : 0);
    SetRastralSizePrint(static_cast<int>(dword(u"RastralSizePrint", 2)));
    fretBoardState = Flag(dword(u"FretBoardState", 0));
    // One row per font in enum order. At 128 units a staff space, 192 is one and a half spaces and
    // 256 is two.
    static const struct {
        short height;
        BYTE bold, italic;
    } defaults[FontCount] = {{192, 1, 0}, {192, 1, 0}, {192, 0, 0}, {192, 0, 0}, {256, 0, 1}, {192, 0, 0}, {256, 1, 1}};
    for (int i = 0; i < FontCount; ++i) {
        fonts[i].face = defaultFace.Left(FontDesc::kFaceSize);
        fonts[i].height = defaults[i].height;
        fonts[i].bold = defaults[i].bold;
        fonts[i].italic = defaults[i].italic;
        fonts[i].charSet = 1;
        // Read last, because Parse leaves a field alone when the stored text has no token for it.
        if (key) fonts[i].Parse(*key, kFontValues[i]);
    }
    lyricsLeadingHyphen = Flag(ini(u"StaffViewLyricsLeadingHyphen", 0));
    printWindowText = Flag(ini(u"StaffViewPrintWindowText", 0));
    minHiliteDur = ini(u"StaffViewMinHiliteDur", 0);
    chanSeparateVoices = Flag(ini(u"StaffViewChanSeparateVoices", 1));
    displayMissingTab = Flag(ini(u"DisplayMissingTab", 1));
    SetPpq(960);
}

void StaffSettings::Save(CRegKeyBase& key) const {
    key.WriteDWord(u"Resolution", static_cast<DWORD>(static_cast<int>(resolution)));
    key.WriteDWord(u"DurationFill", durationFill);
    key.WriteDWord(u"DurationTrim", durationTrim);
    key.WriteDWord(u"BeamRests", beamRests);
    key.WriteDWord(u"ShowPedalEvents", showPedalEvents);
    key.WriteDWord(u"ShowChordGrids", showChordGrids);
    key.WriteDWord(u"PointSizeDisplay", static_cast<DWORD>(pointSizeDisplay));
    key.WriteDWord(u"RastralSizePrint", static_cast<DWORD>(rastralSizePrint));
    key.WriteDWord(u"FretBoardState", static_cast<DWORD>(fretBoardState));
    for (int i = 0; i < FontCount; ++i) fonts[i].Write(key, kFontValues[i]);
}

int ReadPreScanMeasures(const StaffSettings::IniInt& ini) {
    // The mask comes before the clamp: -1 becomes 65535 and ends as 1024, while 65536 becomes 0
    // and ends as 1.
    const int low = ini(u"StaffViewPreScanMeasures", 16) & 0xFFFF;
    return std::clamp(low, 1, 1024);
}

void StaffSettings::SetNotationSize(int size) { pointSizeDisplay = static_cast<short>(size >= 7 && size <= 128 ? size : 26); }

// Size 26 gives 17 (17.33 rounded) and 28 gives 19 (18.67 rounded).
int StaffSettings::GetSmallNotationSize(int size) { return MulDiv(size, 2, 3); }
