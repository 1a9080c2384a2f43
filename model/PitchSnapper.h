// A track's scale: a root and a set of scale degrees to which played or entered pitches are moved
// when snapping is on. How a pitch outside the scale moves is one program-wide setting.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CEvent;
class CTrack;
struct ITrackNotation;

// The snapper's own face: asked of the persist face a track's notation holder gives, it answers
// the snapper object itself (as any face, with a reference the track's ownership makes moot).
inline constexpr GUID IID_PitchSnapperObject = {0x4fb26a57, 0xc96e, 0x4a04, {0x97, 0xac, 0xd7, 0xac, 0xd5, 0x7f, 0xdc, 0xbe}};

// "ResolveMethod" in section "Options" of the sequencer settings file.
enum : LONG {
    SNAP_LEAVE = 1,    // notes outside the scale stay where they are
    SNAP_UP = 2,
    SNAP_DOWN = 3,
    SNAP_NEAREST = 4,  // a tie moves up
};

class CPitchSnapper : public COVKPersistObject {
public:
    enum : DWORD { kChromaticMask = 0x1B6ED, kDegreeCount = 17 };

    // Reads "ResolveMethod" (default 4); null when memory runs out.
    static CPitchSnapper* Create();
    CPitchSnapper* Clone() const;
    ~CPitchSnapper() override;

    // The program-wide method; the setter also writes it to the settings file.
    static LONG GetResolveMethod();
    static void SetResolveMethod(LONG method);

    // The semitone a degree bit stands for (0 for bits above 16), and the bit the scale editor
    // sets for a semitone (0 for values above 11).
    static LONG DegreeBitToSemitone(LONG bit);
    static LONG SemitoneToDegreeBit(LONG semitone);
    // "C" .. "B" of a root 0..11 (semitones above C); "C" for anything else.
    static LPCWSTR GetRootNameOf(LONG root);

    BOOL IsEnabled() const { return m_bEnabled; }
    void SetEnabled(BOOL enabled) {
        m_bEnabled = enabled ? TRUE : FALSE;
        Publish();
    }
    LONG GetRoot() const { return m_nRoot; }
    void SetRoot(LONG root) {
        m_nRoot = root;
        Publish();
    }
    LPCWSTR GetRootName() const { return GetRootNameOf(m_nRoot); }
    const CString& GetScaleName() const { return m_strScaleName; }
    DWORD GetScaleMask() const { return m_nScaleMask; }
    const std::vector<LONG>& GetSemitones() const { return m_vSemitones; }

    // Both keep the semitone list in step with the mask. FALSE when memory runs out (the snapper
    // is unchanged).
    BOOL SetScale(LPCWSTR name, DWORD mask);
    BOOL SetScaleMask(DWORD mask);

    BOOL IsInScale(LONG pitch) const;
    // TRUE when the pitch is in the scale now (unchanged or moved). A key of 0..127 is never moved
    // out of that range: at the ends it goes the other way, or stays when neither way fits.
    BOOL Snap(LONG* pitch) const;
    // 1: nothing done (snapping off, empty scale, or the pitch left outside); 0: in the scale.
    LONG SnapPitch(LONG* pitch) const;
    // Notes only: on success the key is stored back and the velocity byte taken modulo 128.
    LONG SnapEvent(CEvent* event) const;
    // Snapping on and a scale: the pitches that snap, snapped (0). Otherwise a copy (1).
    LONG FilterPitches(const std::vector<LONG>& in, std::vector<LONG>* out) const;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    // The snapper the track holds; null when it has none.
    static CPitchSnapper* OfTrack(const CTrack* track);
    static CPitchSnapper* OfNotation(ITrackNotation* notation);

    // The settings as one word that every change rewrites, for the playing threads, which must
    // not read the scale's list while the editing thread changes it: bit 31 snapping on, bits
    // 17..20 the root (0..11), bits 0..16 the degree mask. 0 snaps nothing.
    DWORD GetPlayWord() const { return m_playWord.load(std::memory_order_acquire); }
    // The word of the track's snapper, 0 without one. Takes no lock and allocates nothing.
    static DWORD PlayWordOf(const CTrack* track);
    // Snap of a key by a play word, as Snap with the snapper's settings would move it; no
    // allocation, no lock. FALSE (key unchanged) when the word snaps nothing or the key stays
    // outside the scale.
    static BOOL SnapKeyByWord(DWORD word, LONG* key);

    // Version 0: u32 enabled, u32 root, the name, u32 mask. A damaged chunk fails and leaves the
    // snapper as it was.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CPitchSnapper();
    CPitchSnapper(const CPitchSnapper&) = delete;
    CPitchSnapper& operator=(const CPitchSnapper&) = delete;

    // The pitch moved by the method, before the range rule.
    static BOOL Move(LONG method, LONG pitch, LONG down, LONG up, LONG* out);
    // Snap over a list of scale semitones above a root.
    static BOOL SnapAmong(const LONG* semitones, size_t count, LONG root, LONG* pitch);
    void Publish();
    static BOOL SemitonesOf(DWORD mask, std::vector<LONG>* out);

    BOOL m_bEnabled = FALSE;
    std::vector<LONG> m_vSemitones;
    LONG m_nRoot = 0;
    CString m_strScaleName;
    DWORD m_nScaleMask = kChromaticMask;
    std::atomic<DWORD> m_playWord{0};
};
