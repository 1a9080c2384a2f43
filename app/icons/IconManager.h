// The track icon library of one project: the pictures the user gave to tracks, each kept as a
// 96 x 96 master and six variants rendered once from it (large and small on the normal and the
// selected background, tiny on two looks), and one default family per track type shared by all
// projects. Equal pictures are stored once. The library saves itself into the project as a named
// bag and gives the icon commands their undo snapshots.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;

// A 24-bit picture in the layout of a 24-bit DIB section: rows bottom-up, each padded to 4 bytes.
class CIconBitmap {
public:
    CIconBitmap(int width, int height);  // black

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    size_t Stride() const { return m_stride; }
    // Rows bottom-up (the order GetDIBits gives for a bottom-up header).
    const BYTE* Bits() const { return m_bits.data(); }
    BYTE* Bits() { return m_bits.data(); }
    size_t BitsSize() const { return m_bits.size(); }
    // y counts from the top.
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF colour);
    void Fill(COLORREF colour);
    // The colour keyed out of a picture: its first pixel in GetBitmapBits order (the top left).
    COLORREF FirstPixelColour() const { return GetPixel(0, 0); }
    bool SamePixels(const CIconBitmap& other) const;
    // Equal for two bitmaps SamePixels calls equal.
    uint64_t PixelHash() const;
    // One plain copy with its top-left corner at (x, y).
    void Draw(HDC dc, int x, int y) const;
    // A 24-bit bitmap file of the picture; empty when it cannot be made.
    std::vector<BYTE> ToBmpFile() const;

private:
    int m_width, m_height;
    size_t m_stride;
    std::vector<BYTE> m_bits;
};
using IconBitmapPtr = std::shared_ptr<CIconBitmap>;

// Picture operations of the library, on 24-bit bitmaps (a box filter stands for halftone).
namespace icons {
// Stretches the source rectangle into the destination rectangle; sizes below 1 draw nothing.
void Stretch(CIconBitmap& dst, int dx, int dy, int dw, int dh, const CIconBitmap& src, int sx, int sy, int sw, int sh);
// Copies `src` onto `dst` at (0, 0), leaving the pixels of colour `key` (-1: none) out.
void CopyKeyed(CIconBitmap& dst, const CIconBitmap& src, COLORREF key);
// The whole source, centred and keeping its aspect, into the destination; a source that fits keeps
// its size unless forced.
void Fit(CIconBitmap& dst, const CIconBitmap& src, bool force);
// The central 80% of the source into the destination.
void CropFit(CIconBitmap& dst, const CIconBitmap& src);
// A picture file read and brought to 24 bits; null when it cannot be read.
IconBitmapPtr LoadBmpFile(const CString& path);
}  // namespace icons

class CIconManager {
public:
    // Variant kinds (0..2 are also the size classes and the stored kinds of old files).
    enum Kind { kSizeLarge = 0, kSizeSmall = 1, kSizeTiny = 2, kMaster = 3, kLarge = 4, kLargeSelected = 5,
                kSmall = 6, kSmallSelected = 7, kTiny = 8, kTinyAlt = 9 };
    // Default track types.
    enum DefaultType { kAudio = 0, kMidi = 6, kSynth = 9, kBus = 12, kSurroundBus = 13, kMains = 14, kFolder = 15 };
    static constexpr int kMasterSide = 96, kTinySide = 15, kNameChars = 260;
    // Results of SetTrackIconFromFile.
    static constexpr HRESULT kFileMissing = 2, kFileUnreadable = 11;

    struct ICON_RECORD {
        CString fileName;
        CString subFolder;  // relative to the icons folder, lower case, ending in a backslash
        IconBitmapPtr bitmap;
        COLORREF transparent = 0xFFFFFFFFu;  // none
    };
    using KindMap = std::map<int, int>;          // kind -> icon id
    using TrackTable = std::map<LONG, KindMap>;  // track id -> its icons
    using IconTable = std::map<int, ICON_RECORD>;

    struct Settings {
        int large = 48, small = 32;
        bool transparent = true;
        CString folder;  // the track-icons folder, with or without a trailing backslash
        // Screen colour of an index; null: the table of the strips.
        std::function<COLORREF(int)> screenColour;
    };

    explicit CIconManager(Settings settings);
    ~CIconManager();
    CIconManager(const CIconManager&) = delete;
    CIconManager& operator=(const CIconManager&) = delete;
    // A library with the program's INI values, screen colours and icons folder.
    static CIconManager* Create();

    SIZE GetIconSize(int kind) const;
    static int GetKindBackgroundIndex(int kind);
    COLORREF GetKindBackgroundColour(int kind) const;
    // defaultType -1: no default for the id.
    void DrawTrackIcon(LONG trackId, HDC dc, POINT at, int kind, int defaultType) const;
    // The bitmap DrawTrackIcon would draw; null for none.
    const CIconBitmap* FindTrackBitmap(LONG trackId, int kind, int defaultType) const;
    // The default of the type alone, whatever picture a track was given.
    const CIconBitmap* FindDefaultBitmap(int kind, int defaultType) const;
    void DrawDefaultIcon(HDC dc, POINT at, int kind, int defaultType) const;
    CString GetIconSubfolder(LONG trackId) const;
    const CString& GetFolder() const { return m_folder; }

    // 0; kFileMissing or kFileUnreadable with the track's icons left as they were; E_INVALIDARG
    // for track -1.
    HRESULT SetTrackIconFromFile(const CString& path, LONG trackId);
    // The same from a picture already read (the path only names it).
    HRESULT SetTrackIconFromBitmap(const CIconBitmap& picture, const CString& path, LONG trackId);
    HRESULT RemoveTrackIcons(LONG trackId);
    HRESULT CopyTrackIcons(LONG from, LONG to);
    // 1 when an equal icon was stored already (the record's bitmap is not taken), 0 when stored.
    int AssignIcon(LONG trackId, ICON_RECORD record, int kind, int* id = nullptr);
    void PurgeUnusedIcons();
    HRESULT RefreshBackgroundColours();
    void Clear();
    // While set, a merging load gives each stored track's icons to the ids the map pairs it with
    // (one stored id may stand for a track and a bus) and to no other; the map is emptied after.
    void SetTrackIdRemap(std::multimap<LONG, LONG>* remap) { m_remap = remap; }
    BOOL HasAssignments() const { return m_hasAssignments; }

    const TrackTable& Tracks() const { return m_tracks; }
    const IconTable& Icons() const { return m_icons; }
    const std::map<int, COLORREF>& Colours() const { return m_colours; }

    // ---- In the project ----
    static constexpr const WCHAR* kBagName = u"IconMgr_V3-TALVO";
    static constexpr const WCHAR* kLegacyBagName = u"IconMgr_V2";
    // Replaces the project's icon bag only once the new one is whole; the old one stays otherwise.
    HRESULT Save(CSeq* project);
    // After a save: masters whose files are missing are written back into the icons folder (never
    // outside it).
    void ExportMasterFiles() const;
    // S_OK; S_FALSE for an empty bag; E_UNEXPECTED without a bag; E_FAIL when the bag cannot be
    // read, the library then as before the load (and the bag kept).
    HRESULT Load(CSeq* project, BOOL merge);

    // The chunk of the library and its reader (also what the bag holds).
    HRESULT SaveChunk(std::vector<BYTE>* out);
    HRESULT LoadChunk(const BYTE* data, size_t size);
    // The old bag: 0, S_FALSE when empty; E_FAIL when damaged (nothing taken).
    HRESULT LoadLegacyBag(const BYTE* data, size_t size, BOOL merge);

    // ---- Undo snapshots ----
    struct State {
        TrackTable tracks;
        IconTable icons;  // shares the bitmaps, which stay alive while the state does
    };
    State Capture(const std::vector<LONG>& trackIds) const;
    void RestoreState(const State& state);

    // How many distinct default pictures the living libraries share (0 once the last is gone).
    static size_t DefaultPoolSize();

    // Reads a version part of the chunk (0 icons and tracks, 1 colours).
    HRESULT ReadVersion0(const BYTE* data, size_t size, size_t* used);
    HRESULT ReadVersion1(const BYTE* data, size_t size, size_t* used);
    void WriteVersion0(std::vector<BYTE>* out);
    void WriteVersion1(std::vector<BYTE>* out) const;

private:
    HRESULT RenderVariants(LONG trackId, const CIconBitmap& master, const ICON_RECORD& record, COLORREF key);
    IconBitmapPtr Compose(const CIconBitmap& source, int kind, COLORREF key, COLORREF background) const;
    // Compose in two steps for a kind other than the master, so variants on one background share it.
    CIconBitmap Canvas(const CIconBitmap& source, COLORREF key, COLORREF background) const;
    IconBitmapPtr FitToKind(const CIconBitmap& canvas, int kind) const;
    void ConvertLegacyKinds();
    void RescaleAfterLoad();
    HRESULT RerenderVariants(const std::map<int, COLORREF>& changed);
    void UpdateAssignments() { m_hasAssignments = !m_tracks.empty(); }
    int FindIconByBitmap(const CIconBitmap& bitmap, uint64_t hash) const;
    // Any change to m_icons but AssignIcon's own additions drops the index of the pixels.
    void ForgetPixelIndex() const { m_byPixels.clear(), m_byPixelsBuilt = false; }
    int NextIconId() const { return m_icons.empty() ? 0 : m_icons.rbegin()->first + 1; }
    void LoadDefaults();
    CString RelativeFolder(const CString& path) const;
    std::map<int, COLORREF> CurrentColours() const;

    TrackTable m_tracks;
    IconTable m_icons;
    std::map<int, COLORREF> m_colours;
    std::multimap<LONG, LONG>* m_remap = nullptr;
    int m_large, m_small;
    bool m_transparent;
    BOOL m_hasAssignments = FALSE;
    CString m_folder;  // with a trailing backslash
    std::function<COLORREF(int)> m_screenColour;
    // Pixel hash -> ids of the icons with a bitmap, built when first needed: finding an equal icon
    // then looks at the few with the same hash, not at every icon of the library.
    mutable std::unordered_multimap<uint64_t, int> m_byPixels;
    mutable bool m_byPixelsBuilt = false;
};
