/*
 * Matches a selection of paths to the player's slots so that a file already held is switched on
 * instead of loaded again. Prepare marks the slots whose files are still wanted, loads the
 * remaining files into the others through LoadInto, then switches slots on or off to agree with
 * the marks. DiffersFrom later compares a selection with the active slots and the count that
 * Prepare left.
 */
#include "app/views/browser/PreviewSlots.h"

#include "foundation/MediaExtensions.h"
#include "platform/win/Text.h"
#include "ui/framework/shell/MediaFileSummary.h"

namespace {

bool SamePath(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

BOOL IsPreviewableFile(const std::u16string& path) {
    LPCWSTR extension = FileExtensionOf(path.c_str());
    return extension && *extension && (IsImportableAudioExtension(extension) || IsMidiFileExtension(extension));
}

void CPreviewSlots::LoadInto(int slot, const std::u16string& path) {
    Slot& s = m_slots[size_t(slot)];
    s.path = path;
    m_player.Switch(slot, FALSE);
    // With active cleared, Prepare's last pass sees the slot as newly wanted and switches the new
    // file on.
    s.active = FALSE;
    s.loaded = m_player.Load(slot, path);
    // A file that fails to load still holds its slot for this selection.
    s.lastUsed = ++m_clock;
}

int CPreviewSlots::Prepare(const std::vector<std::u16string>& selected) {
    std::array<bool, kCount> wanted{};
    std::vector<std::u16string> rest;
    for (const std::u16string& path : selected) {
        if (!IsPreviewableFile(path)) continue;
        bool held = false;
        for (int i = 0; i < kCount; ++i)
            if (!m_slots[size_t(i)].path.empty() && SamePath(m_slots[size_t(i)].path, path)) {
                wanted[size_t(i)] = true;
                held = true;
            }
        // A path listed twice, in whatever letter case, takes one slot.
        bool twice = false;
        for (const std::u16string& r : rest) twice = twice || SamePath(r, path);
        if (!held && !twice) rest.push_back(path);
    }
    // From the last selected to the first: empty slots first, then the least recently used.
    while (!rest.empty()) {
        int slot = -1;
        for (int i = 0; i < kCount && slot < 0; ++i)
            if (m_slots[size_t(i)].path.empty()) slot = i;
        if (slot < 0)
            for (int i = 0; i < kCount; ++i)
                if (!wanted[size_t(i)] && (slot < 0 || m_slots[size_t(i)].lastUsed < m_slots[size_t(slot)].lastUsed))
                    slot = i;
        // Slots filled in this call are marked wanted too, so they are not evicted again. With 18
        // new files, the 18th down to the 3rd are loaded and the first two are left out.
        if (slot < 0) break;  // more files than slots: the earliest selected go without
        LoadInto(slot, rest.back());
        wanted[size_t(slot)] = true;
        rest.pop_back();
    }
    m_prepared = 0;
    for (int i = 0; i < kCount; ++i) {
        Slot& s = m_slots[size_t(i)];
        if (wanted[size_t(i)]) {
            ++m_prepared;
            if (!s.active) {
                // A slot whose load failed counts as active without the player being switched, so
                // DiffersFrom reports no change and the load is not tried again for the same
                // selection.
                if (s.loaded) m_player.Switch(i, TRUE);
                s.active = TRUE;
                s.lastUsed = ++m_clock;
            }
        } else if (s.active) {
            m_player.Switch(i, FALSE);
            s.active = FALSE;
        }
    }
    return m_prepared;
}

void CPreviewSlots::SwitchAllOff() {
    for (int i = 0; i < kCount; ++i)
        if (m_slots[size_t(i)].active) {
            m_player.Switch(i, FALSE);
            m_slots[size_t(i)].active = FALSE;
        }
    m_prepared = 0;
}

void CPreviewSlots::UnloadAll() {
    // The player is told to switch a slot off before its file is unloaded.
    SwitchAllOff();
    for (int i = 0; i < kCount; ++i) {
        Slot& s = m_slots[size_t(i)];
        if (s.loaded) m_player.Unload(i);
        s = Slot{};
    }
}

BOOL CPreviewSlots::DiffersFrom(const std::vector<std::u16string>& selected) const {
    std::vector<std::u16string> previewable;
    for (const std::u16string& p : selected) {
        bool twice = false;
        for (const std::u16string& q : previewable) twice = twice || SamePath(p, q);
        if (!twice && IsPreviewableFile(p)) previewable.push_back(p);
    }
    if (int(previewable.size()) != m_prepared) return TRUE;
    for (const std::u16string& p : previewable) {
        bool held = false;
        for (const Slot& s : m_slots) held = held || (s.active && SamePath(s.path, p));
        if (!held) return TRUE;
    }
    return FALSE;
}
