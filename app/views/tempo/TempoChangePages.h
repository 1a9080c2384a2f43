// The tempo change command's options and its two option pages: the basic page offers the first
// two methods, the advanced page all five with their extra fields. The controls of the methods
// not chosen stay disabled. User-interface thread only.
#pragma once

#include <utility>
#include <vector>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropEnum.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

class ITimePropertyHostProvider;

// The options in their stored order; what each does is the command's.
class CCmdTempoChangeProps {
public:
    enum EScaleMethod : int32_t { kScaleByStart = 0, kScaleByEnd = 1 };
    enum ERandomizeMethod : int32_t { kRandomizeByPercent = 0, kRandomizeByAmount = 1 };
    enum EMethod : int32_t { kMethodRamp = 0, kMethodConstant = 1, kMethodFit = 2, kMethodScale = 3, kMethodOffset = 4 };

    // owner: the project's time host for the two times (null: shown without one).
    explicit CCmdTempoChangeProps(ITimePropertyHostProvider* owner = nullptr)
        : fitStart(owner, 0, 0, 0x7FFFFFFF, FALSE), fitEnd(owner, 0, 0, 0x7FFFFFFF, FALSE) {}

    CPropIntFix100 beginTempo{10000, 800, 100000};
    CPropIntFix100 endTempo{10000, 800, 100000};
    CPropIntFix100 stepTempo{100, 1, 100};
    CPropInt stepCount{0, 0, 1000};
    CPropBool keepBegin{FALSE};
    CPropBool keepEnd{FALSE};
    CPropInt curve{0, 0, 1};  // the combo's selection
    CPropIntFix100 constantTempo{10000, 800, 100000};
    CPropHMSF fitStart;
    CPropHMSF fitEnd;
    CPropEnum<EScaleMethod> scaleMethod{kScaleByStart, kScaleByStart, kScaleByEnd};
    CPropIntFix100 scale{10000, -100000, 100000};
    CPropInt offset{0, -2000, 2000};
    CPropInt randomPercent{10, 0, 100};
    CPropIntFix100 randomAmount{10, 0, 1000};
    CPropInt randomBias{-5, -10, 10};
    CPropBool randomize{FALSE};
    CPropEnum<ERandomizeMethod> randomizeMethod{kRandomizeByAmount, kRandomizeByPercent, kRandomizeByAmount};
    CPropBool keepMarkers{FALSE};
    CPropBool keepClips{FALSE};
    CPropEnum<EMethod> method{kMethodRamp, kMethodRamp, kMethodOffset};
};

// The basic page; the advanced page adds the last three methods and their fields.
class CTempoChangeDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 599;
    enum : int {
        kBeginTempo = 1831, kEndTempo = 1834, kStepTempo = 1861, kStepCount = 1852, kKeepBegin = 1832, kKeepEnd = 1833,
        kCurve = 1862, kConstantTempo = 1840, kFitStart = 1845, kFitEnd = 1846, kScaleByStart = 1843,
        kScaleByEnd = 1844, kScale = 1848, kOffset = 1850, kRandomPercent = 1856, kRandomAmount = 1857,
        kRandomBias = 1859, kRandomize = 1853, kRandomByPercent = 1854, kRandomByAmount = 1855, kKeepClips = 1860,
        kMethodRamp = 1930, kMethodConstant = 1835, kMethodFit = 1842, kMethodScale = 1847, kMethodOffset = 1849
    };
    static constexpr UINT kCurveTexts[2] = {18055, 18056};

    // The record stays the caller's; null when the framework makes the page on its own.
    explicit CTempoChangeDlg(CCmdTempoChangeProps* props = nullptr) : CTempoChangeDlg(kTemplate, props, FALSE) {}

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    CTempoChangeDlg(UINT templateId, CCmdTempoChangeProps* props, BOOL advanced);

private:
    void Enable(int id, BOOL on) const;
    void AllMethodsOff() const;
    void ApplyMethod(LONG method) const;
    // Every method control off, then the method's own on, each control set once at its end state:
    // switched off on the way, the focused button would lose the focus.
    void Restate(LONG method) const;
    void ApplyRandomize() const;
    LONG CurveSelection() const;

    CCmdTempoChangeProps* m_props;
    BOOL m_advanced;
    mutable std::vector<std::pair<int, BOOL>>* m_pending = nullptr;  // Restate's end states
};

class CTempoChangeDlgAdv : public CTempoChangeDlg {
public:
    static constexpr UINT kTemplate = 620;
    explicit CTempoChangeDlgAdv(CCmdTempoChangeProps* props = nullptr) : CTempoChangeDlg(kTemplate, props, TRUE) {}
};
