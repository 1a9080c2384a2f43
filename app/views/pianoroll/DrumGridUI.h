// The drum grid's rows: one per entry of the drum map of the current drum track's port, in the
// map's order, then one per note the tracks on that port play that has no entry, in note order.
// Also the geometry of a drum hit (a short bar standing on its row's bottom, with velocity stripes
// rising above it) and the painter that draws note shapes.
#pragma once

#include <array>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IDrumMap;
class CStream;

class CDrumGridUI {
public:
    static constexpr int kMaxRows = 128;
    // Ticks: notes shorter than this are drawn as long.
    static constexpr LONG kMinDisplayTicks = 60;

    CDrumGridUI() = default;
    ~CDrumGridUI();
    CDrumGridUI(const CDrumGridUI&) = delete;
    CDrumGridUI& operator=(const CDrumGridUI&) = delete;

    // The rows built again from the map (null: no rows) and the MIDI clips of the drawn tracks on
    // its port. The map is held (one reference) until the next rebuild.
    void RefreshRows(IDrumMap* map, const std::vector<CStream*>& clips);
    IDrumMap* GetDrumMap() const { return m_map; }
    // E + X, at most 128; 0 without a map.
    int GetRowCount() const;
    int GetEntryCount() const { return m_entries; }
    int GetExtraCount() const { return static_cast<int>(m_extraNotes.size()); }
    // The note of a row (clamped to the last row); 0 without a map or rows.
    int RowToPitch(int row) const;
    // The row of a note: its entry's index, else its extra row, else 0.
    int PitchToRow(int note) const;
    BOOL HasEntry(int note) const { return note >= 0 && note < 128 && m_map && m_rowOfNote[note] >= 0 && m_rowOfNote[note] < m_entries; }
    // The extra rows' notes, ascending.
    const std::vector<int>& GetExtraNotes() const { return m_extraNotes; }
    // "name (entry)" for a note with an entry, empty otherwise.
    CString GetPitchLabel(int note, const CString& noteName) const;

    BOOL ShowsDurations() const { return m_showDurations; }
    void SetShowsDurations(BOOL on) { m_showDurations = on ? TRUE : FALSE; }
    // The drum grid's notes take the velocity last chosen for a note (100 at first).
    int GetLastVelocity() const { return m_lastVelocity; }
    void SetLastVelocity(int velocity) { m_lastVelocity = velocity < 1 ? 1 : velocity > 127 ? 127 : velocity; }
    // And the channel (0-15) last chosen, 0 at first.
    int GetLastChannel() const { return m_lastChannel; }
    void SetLastChannel(int channel) { m_lastChannel = channel < 0 ? 0 : channel > 15 ? 15 : channel; }

private:
    void Release();

    IDrumMap* m_map = nullptr;
    int m_entries = 0;
    std::vector<int> m_extraNotes;
    // Each row's note (entries, then extra rows), and each note's row (-1: none).
    std::vector<int> m_noteOfRow;
    std::array<int, 128> m_rowOfNote{};
    BOOL m_showDurations = FALSE;
    int m_lastVelocity = 100;
    int m_lastChannel = 0;
};

// The height of the bar part of a hit: the row height without a velocity column; with one, 30 per
// cent of it raised to 6, never above the row.
int DrumBandHeight(int rowHeight, BOOL hitColumn);

// Where one hit is drawn. x: the note's start; rowTop, rowHeight: its row; shortWidth, noteWidth:
// the pixel widths of the minimum display length and of the note's (or the minimum's) length.
struct DrumHitShape {
    RECT bar{};
    // The stripes' lines run from bar.left to stripeRight at y = stripeTop, stripeTop + 2, ... while
    // y <= stripeBottom; none when stripeTop > stripeBottom.
    LONG stripeTop = 1, stripeBottom = 0, stripeRight = 0;
};
DrumHitShape ComputeDrumHit(LONG x, LONG rowTop, int rowHeight, int bandHeight, int velocity, LONG shortWidth,
                            LONG noteWidth, BOOL showDurations, BOOL hitColumn, BOOL stripesAllowed);

// Note shapes in one colour, with a darker outline, a lighter highlight and an optional hatch.
class CNotePainter {
public:
    enum : int { kRectangle = 0, kPointedBar = 1, kPlainBlock = 2 };
    CNotePainter(HDC dc, int shape);
    ~CNotePainter();
    CNotePainter(const CNotePainter&) = delete;
    CNotePainter& operator=(const CNotePainter&) = delete;
    void SetColor(COLORREF colour, BOOL outlineOnly);
    void Draw(const RECT& rect, BOOL hatched);

private:
    void DeleteTools();
    HDC m_dc;
    int m_shape;
    BOOL m_outlineOnly = FALSE;
    COLORREF m_colour = static_cast<COLORREF>(-1);
    HPEN m_lightPen = nullptr, m_darkPen = nullptr;
    HBRUSH m_fillBrush = nullptr;
    HGDIOBJ m_oldPen = nullptr, m_oldBrush = nullptr;
};
