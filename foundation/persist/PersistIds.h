// Persist identifier, current version and table-of-contents indexing of every persisted class.
// The identifier and version form the tag of a class's chunks; the oldest version written is 0
// for every class, so a class at version 0 writes a single-version chunk and any other class one
// inner chunk per version. Indexed classes answer IsInlineOnly with FALSE.
//
// Each constant is named PERSIST_<class>, nested classes with '_' for "::":
//     COVKPersistObject(PERSIST_CTrack.Tag())   and   IsInlineOnly() { return !PERSIST_CTrack.indexed; }
#pragma once

#include "platform/win/Types.h"

struct PersistClassInfo {
    WORD id;              // persist identifier, bytes 10-11 of a chunk
    WORD currentVersion;  // the version this build writes, bytes 8-9
    bool indexed;         // registered in a stream's table of contents

    // (identifier << 16) | current version: the packed tag the base classes are constructed with.
    constexpr DWORD Tag() const { return (static_cast<DWORD>(id) << 16) | currentVersion; }
    constexpr DWORD TagOf(WORD version) const { return (static_cast<DWORD>(id) << 16) | version; }
};

constexpr DWORD MakePersistTag(WORD id, WORD version) { return (static_cast<DWORD>(id) << 16) | version; }
constexpr WORD PersistTagId(DWORD tag) { return static_cast<WORD>(tag >> 16); }
constexpr WORD PersistTagVersion(DWORD tag) { return static_cast<WORD>(tag & 0xFFFF); }

// ---- The document (0x1000 - 0x1023) --------------------------------------------------------
inline constexpr PersistClassInfo PERSIST_CTalvoFile = {0x1000, 2, true};  // root; its chunk comes first
inline constexpr PersistClassInfo PERSIST_CProjMetrics = {0x1001, 3, true};
inline constexpr PersistClassInfo PERSIST_CSeq = {0x1002, 8, true};
inline constexpr PersistClassInfo PERSIST_CTrack = {0x1003, 4, true};
inline constexpr PersistClassInfo PERSIST_CSeqShuttleProps = {0x1004, 0, false};
inline constexpr PersistClassInfo PERSIST_CSeqOutputProps = {0x1005, 1, false};
inline constexpr PersistClassInfo PERSIST_CSeqInputProps = {0x1006, 0, false};
inline constexpr PersistClassInfo PERSIST_CSeqChan2Track = {0x1007, 1, false};
inline constexpr PersistClassInfo PERSIST_CSoundFontBanks = {0x1008, 0, false};
inline constexpr PersistClassInfo PERSIST_CStreamLoopRemix = {0x1009, 2, false};
inline constexpr PersistClassInfo PERSIST_CLoopMarkerManager = {0x100A, 0, false};
inline constexpr PersistClassInfo PERSIST_CStrip = {0x100B, 4, true};
inline constexpr PersistClassInfo PERSIST_CMarkerMap = {0x100C, 0, false};
inline constexpr PersistClassInfo PERSIST_CMeterMap = {0x100D, 0, false};
inline constexpr PersistClassInfo PERSIST_CMetronome = {0x100E, 1, false};
inline constexpr PersistClassInfo PERSIST_CMidiEcho = {0x100F, 0, false};
inline constexpr PersistClassInfo PERSIST_CStream = {0x1010, 3, false};
inline constexpr PersistClassInfo PERSIST_CSysxBank = {0x1011, 0, false};
inline constexpr PersistClassInfo PERSIST_CTempoMap = {0x1012, 2, false};
inline constexpr PersistClassInfo PERSIST_CSeqBagSet = {0x1013, 0, false};
inline constexpr PersistClassInfo PERSIST_CTabLayout = {0x1014, 0, false};
inline constexpr PersistClassInfo PERSIST_CPercLayout = {0x1015, 0, false};
inline constexpr PersistClassInfo PERSIST_CClip = {0x1016, 3, false};
inline constexpr PersistClassInfo PERSIST_CDrumMap = {0x1017, 3, true};
inline constexpr PersistClassInfo PERSIST_CDestinations = {0x1018, 0, false};
inline constexpr PersistClassInfo PERSIST_CSynthRack = {0x1019, 1, true};
inline constexpr PersistClassInfo PERSIST_CMidiInputFilter = {0x101A, 1, false};
inline constexpr PersistClassInfo PERSIST_CSynthRack_CSynthAttributes = {0x101B, 1, true};
inline constexpr PersistClassInfo PERSIST_CDocCompatibility = {0x101C, 0, true};
inline constexpr PersistClassInfo PERSIST_CFolderTrackColl = {0x101D, 0, true};
inline constexpr PersistClassInfo PERSIST_CFolderTrack = {0x101E, 0, false};
inline constexpr PersistClassInfo PERSIST_CFreezePersist = {0x101F, 0, true};
inline constexpr PersistClassInfo PERSIST_CPresetManagerHost = {0x1020, 0, true};
inline constexpr PersistClassInfo PERSIST_CMidiFxChain = {0x1021, 0, true};
inline constexpr PersistClassInfo PERSIST_CMidiFx = {0x1022, 0, false};
inline constexpr PersistClassInfo PERSIST_CPitchSnapper = {0x1023, 0, false};

// ---- The audio graph (0x2000 - 0x200A) -----------------------------------------------------
inline constexpr PersistClassInfo PERSIST_CTopoConfig = {0x2000, 3, true};
inline constexpr PersistClassInfo PERSIST_CLegacyAuxConfig = {0x2001, 0, true};
inline constexpr PersistClassInfo PERSIST_CTopologyManager = {0x2002, 7, true};
inline constexpr PersistClassInfo PERSIST_CAudioProcessor_CAudProcPersist = {0x2003, 0, true};
inline constexpr PersistClassInfo PERSIST_CAudioProcessor_CStreamInfo = {0x2004, 2, true};
inline constexpr PersistClassInfo PERSIST_CAudioProcessor_CStreamVector = {0x2005, 0, true};
inline constexpr PersistClassInfo PERSIST_CDistributor_CDistPersist = {0x2006, 0, true};
inline constexpr PersistClassInfo PERSIST_CAudioBus_CAudBusPersist = {0x2007, 2, true};
inline constexpr PersistClassInfo PERSIST_CEffectsBin_CEffectsBinPersist = {0x2008, 2, true};
inline constexpr PersistClassInfo PERSIST_CDxPlugIn_CDxPlugInPersist = {0x2009, 0, true};
inline constexpr PersistClassInfo PERSIST_CSurroundConfig = {0x200A, 1, true};

// ---- Settings blocks saved on their own (0x3000, shared by two classes) ----------------------
inline constexpr PersistClassInfo PERSIST_CCmdAudMixdown_BOUNCE_SETTINGS = {0x3000, 1, true};
inline constexpr PersistClassInfo PERSIST_CIconManager_ICONS_PERSIST = {0x3000, 1, false};

// ---- Pattern clips and MIDI plug-in events -------------------------------------------------
inline constexpr PersistClassInfo PERSIST_CVxPattern = {0x6003, 5, false};
inline constexpr PersistClassInfo PERSIST_CMfxEvent = {0x6004, 0, false};

// ---- Private streams (0 - 3, reused by unrelated classes) and the table of contents ----------
inline constexpr PersistClassInfo PERSIST_COVKPersistTOC = {0x0001, 0, false};
inline constexpr PersistClassInfo PERSIST_CEqProxyData_EQParam = {0x0001, 0, true};
inline constexpr PersistClassInfo PERSIST_CEqProxyData = {0x0000, 0, true};
inline constexpr PersistClassInfo PERSIST_CPluginLinkerFilterData = {0x0001, 0, false};
inline constexpr PersistClassInfo PERSIST_CSurroundLinker_LinkerConfig = {0x0002, 0, false};
inline constexpr PersistClassInfo PERSIST_CSurroundLinker_AutomationParam = {0x0003, 0, false};
inline constexpr PersistClassInfo PERSIST_CSurroundLinker = {0x0000, 0, false};
inline constexpr PersistClassInfo PERSIST_CThumbnailPersist = {0x0000, 0, false};
