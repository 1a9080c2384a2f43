// The mixdown settings as a persistent object: persist id 0x3000, version 0 the 21 words of the
// options, version 1 the external encoder's class id. Presets of the mixdown and export dialogs
// hold what it saves.
#pragma once

#include "app/documents/BounceCommands.h"
#include "foundation/persist/PersistStream.h"

class CBounceSettingsPersist final : public COVKPersistObject {
public:
    static const GUID kPresetClass;
    // The settings stay the caller's.
    explicit CBounceSettingsPersist(BounceSettings* settings);
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    BounceSettings* m_settings;
};
