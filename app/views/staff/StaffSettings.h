// The staff view's notation settings: most per user in the registry section "Staff View", a few
// expert switches read (never written) from the program's settings file, and the text fonts'
// descriptions in their "face,height,bold,italic,charset" form.
#pragma once

#include <functional>

#include "foundation/RegKeyBase.h"
#include "platform/mfc/String.h"

// A text font of the notation: height in 1/128 of a staff space.
struct FontDesc {
    static constexpr int kTextSize = 96;  // the text form, terminator included
    static constexpr int kFaceSize = 31;  // what a logical font's face field holds

    CString face;
    short height = 192;
    BYTE bold = 0;
    BYTE italic = 0;
    short charSet = 1;

    // Absent or empty values change nothing; fields without a token keep their values.
    void ParseText(const WCHAR* text);
    CString Text() const;
    void Parse(CRegKeyBase& key, LPCWSTR valueName);
    void Write(CRegKeyBase& key, LPCWSTR valueName) const;
};

struct StaffSettings {
    // An integer of the settings file's default section: (key, default) -> value.
    using IniInt = std::function<int(LPCWSTR key, int defaultValue)>;

    enum Font { Track, MeasNum, Tablature, Lyric, Expr, ChordText, Tuplet, FontCount };
    static const WCHAR* const kFontValues[FontCount];

    signed char resolution = 2;  // 0 quarter .. 3 thirty-second
    BYTE durationFill = 1, durationTrim = 1, beamRests = 0, showPedalEvents = 1, showChordGrids = 1;
    short ppq = 960;
    int grid = 240, halfGrid = 120;
    short pointSizeDisplay = 26;
    signed char rastralSizePrint = 2;
    short printStaffPoints = 26;
    BYTE lyricsLeadingHyphen = 0, printWindowText = 0;
    int minHiliteDur = 0;
    BYTE chanSeparateVoices = 1, displayMissingTab = 1;
    FontDesc fonts[FontCount];
    int fretBoardState = 0;

    // Defaults, then what the key (null: none) and the settings file hold; the face is every
    // font's default face.
    void Load(CRegKeyBase* key, const IniInt& ini, const CString& defaultFace);
    void Save(CRegKeyBase& key) const;
    void SetPpq(int ticks);
    void SetRastralSizePrint(int size);
    // The notation size shown: 7..128, anything else the default 26.
    void SetNotationSize(int size);
    // Two thirds of a notation size, rounded: for the smaller symbols.
    static int GetSmallNotationSize(int size);
    // A rastral index's staff size in points (index 2's for one outside 0..8).
    static int RastralPoints(int index);
};

// The measures scanned before the first one shown: the settings file's
// "StaffViewPreScanMeasures", its low 16 bits kept to 1..1024.
int ReadPreScanMeasures(const StaffSettings::IniInt& ini);
