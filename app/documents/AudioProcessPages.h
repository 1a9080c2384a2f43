// The option pages of the gain, normalize and remove-DC-offset commands. Each page binds its
// options to properties; what its IPersistStream face saves (one VARIANT a property, in order)
// is what a preset of its class holds.
#pragma once

#include "foundation/props/PropBool.h"
#include "foundation/props/PropLevel.h"
#include "platform/com/Guid.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

// The gain matrix in dB, -144 for no signal: left to left, right to left, left to right, right
// to right; then the polarity of the left and of the right output.
struct GainOptions {
    double db[4] = {0.0, -144.0, -144.0, 0.0};
    BOOL invert[2] = {FALSE, FALSE};
};

struct RemoveDcOptions {
    BOOL useThreshold = FALSE;
    double thresholdDb = -90.0;
    BOOL firstSeconds = TRUE;  // measure the first five seconds only
};

class CGainPropPage : public CGenPropertyPage {
public:
    static const GUID kPresetClass;
    // The options are the caller's: the page's values start from them and go back on OK.
    explicit CGainPropPage(GainOptions* options);
    void DoDataExchange(CDataExchange* pDX) override;
    // The page's values, also those a preset loaded.
    GainOptions Values() const;

private:
    GainOptions* m_options;
    CPropDBFine m_db[4];
    CPropBool m_invert[2];
};

class CNormalizePropPage : public CGenPropertyPage {
public:
    static const GUID kPresetClass;
    explicit CNormalizePropPage(double* levelDb);
    void DoDataExchange(CDataExchange* pDX) override;
    double Value() const { return m_level.GetValue(); }

private:
    double* m_target;
    CPropDBFine m_level;
};

class CRemoveDcOffsetPropPage : public CGenPropertyPage {
public:
    static const GUID kPresetClass;
    explicit CRemoveDcOffsetPropPage(RemoveDcOptions* options);
    // The threshold field is open only while its check box is on; it keeps its value meanwhile.
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;
    RemoveDcOptions Values() const;

private:
    void EnableThreshold();
    RemoveDcOptions* m_options;
    CPropBool m_use;
    CPropDBFine m_threshold;
    CPropBool m_first;
};
