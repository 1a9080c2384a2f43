// The controls the mixdown dialogs share (Export Audio, Bounce to Track(s), the mixdown options):
// what is rendered (the kind of source and the sources themselves), the channel format, the
// sample rate and bit depth, the mix options, and the presets of all of them. The helper edits the
// dialog's settings in place; a preset is a copy of them, applied field by field as the dialog
// takes them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/PresetMgr.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/BounceSettingsPersist.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct tagDRAWITEMSTRUCT;

// One source a mixdown can render: a track's or bus's id, its name and whether it is surround.
struct MixSource {
    LONG id = -1;
    CString name;
    bool surround = false;
};

enum class MixDlgKind { kExport, kBounce, kOptions };

class CMixDlgHlpr final : private IAdviseNewPreset, private IPresetTarget {
public:
    enum : int {
        kSourceList = 1907, kCategory = 1906, kChannels = 1454, kRate = 1015, kBits = 2031, kPresets = 2110,
        kSavePreset = 1267, kDeletePreset = 2119
    };
    // The sources of a kind (0 tracks, 1 buses, 2 mains, 3 the mains of the entire mix).
    using Lister = std::function<std::vector<MixSource>(DWORD category)>;
    // The kinds of source the dialog offers, in its list's order (the rest are not rendered).
    CMixDlgHlpr(BounceSettings* settings, MixDlgKind kind, Lister lister, LONG maxBitDepth,
                std::vector<DWORD> categories);
    ~CMixDlgHlpr();
    CMixDlgHlpr(const CMixDlgHlpr&) = delete;
    CMixDlgHlpr& operator=(const CMixDlgHlpr&) = delete;

    // Fills the controls the dialog has; FALSE (after saying so) when no source can be offered.
    BOOL Init(HWND dialog);
    // The controls into the settings; FALSE with a message and the focus on the control when a
    // value is refused (a rate outside 100 to 500000 Hz, no source chosen when requireSource);
    // quiet: a refused rate is left as it was, and nothing is said.
    BOOL Store(bool requireSource, bool quiet = false);
    // The dialog's commands and owner-drawn buttons the helper answers; FALSE for the others.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    BOOL OnDrawItem(const tagDRAWITEMSTRUCT* item);
    // Export Audio: the file type now chosen decides whether "as the source" is offered.
    void SetFileType(DWORD type);
    // Told after a preset changed the settings' file type (Export Audio selects its type again).
    std::function<void()> onFileTypeApplied;
    // The channel formats offered by the options dialog include "as the source" for surround sources.
    BOOL m_allowMultichannel = FALSE;

private:
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override;
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override;
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override;

    HWND Item(int id) const;
    void FillCategories();
    void FillSources();
    void EnsureSelection();
    bool SurroundSelected() const;
    void FillChannels();
    void FillRates();
    void FillBits();
    void ShowChecks();
    // The rate field's number; -1 when it is none.
    LONG TypedRate() const;
    void ApplySelectedPreset();
    void SavePresetNamed();
    void DeletePresetNamed();

    BounceSettings* m_settings;
    MixDlgKind m_kind;
    Lister m_lister;
    LONG m_maxBits;
    std::vector<DWORD> m_categories;
    HWND m_dialog = nullptr;
    DWORD m_fileType = 1;
    BounceSettings m_copy;  // what presets are loaded into and saved from
    CBounceSettingsPersist m_persist;
    CPresetMgr* m_presets = nullptr;
};
