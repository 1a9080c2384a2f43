// The media browser's 16 preview slots: each holds one loaded file, switched on or off as the
// selection changes. A file already in a slot is not loaded again; a selection of more files
// than free slots takes the least recently used ones, so the latest selected files win.
// User-interface thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/win/Types.h"

// What plays a slot's file. Load replaces whatever the slot held.
struct IPreviewPlayer {
    virtual BOOL Load(int slot, const std::u16string& path) = 0;
    virtual void Switch(int slot, BOOL on) = 0;
    virtual void Unload(int slot) = 0;

protected:
    ~IPreviewPlayer() = default;
};

class CPreviewSlots {
public:
    static constexpr int kCount = 16;
    struct Slot {
        BOOL active = FALSE;
        BOOL loaded = FALSE;
        std::u16string path;
        ULONGLONG lastUsed = 0;
    };

    explicit CPreviewSlots(IPreviewPlayer& player) : m_player(player) {}

    // The selected paths (the previewable ones; others are skipped) made the switched-on set;
    // the number of slots switched on.
    int Prepare(const std::vector<std::u16string>& selected);
    // Every slot switched off; files stay loaded.
    void SwitchAllOff();
    // Every slot emptied.
    void UnloadAll();
    // Whether the selection differs from the prepared files (count, or a path no active slot
    // holds, without regard to case).
    BOOL DiffersFrom(const std::vector<std::u16string>& selected) const;
    int PreparedCount() const { return m_prepared; }
    const Slot& At(int i) const { return m_slots[size_t(i)]; }

private:
    void LoadInto(int slot, const std::u16string& path);

    IPreviewPlayer& m_player;
    std::array<Slot, kCount> m_slots;
    int m_prepared = 0;
    ULONGLONG m_clock = 0;  // a use counter: two uses never share a stamp
};

// Whether the browser previews the file: the program's audio import extensions and MIDI files.
BOOL IsPreviewableFile(const std::u16string& path);
