// The record preview: the live picture of what a track lane records before it is a clip. A view
// keeps one CRecordPreview per track or bus lane; each recording pass is a CPreviewEvent that
// draws the growing waveform from the record input's peak source, or a shading where there is
// none. User-interface thread only; the peak buffer shared by every draw is made at start-up and
// only grows.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Types.h"

struct IRecordPeakSource;

// The project's time as a pass draws it: absolute fixed-point ticks and 100-ns units.
struct IPreviewTime {
    virtual LONGLONG TicksToRef(LONGLONG fixedTicks) = 0;
    virtual LONGLONG RefToTicks(LONGLONG ref) = 0;

protected:
    ~IPreviewTime() = default;
};

// What a draw needs of the program around it.
struct PreviewDrawContext {
    IPreviewTime* time = nullptr;
    // A full-scale peak reaches the edge of its channel's band at 1.0.
    float scale = 1.0f;
    // Shading is stronger while a recording is in progress.
    BOOL recording = FALSE;
    // Screen colour 18: the shading of a pass without waveform.
    COLORREF shade = RGB(128, 128, 128);
};

// The process-wide peak buffer: (virtual-screen width + 1) x 32 floats at start, freed at exit.
BOOL AllocRecordPreviewBuffers();
void FreeRecordPreviewBuffers();
size_t RecordPreviewBufferSize();

class CPreviewEvent {
public:
    // An audio pass; channels 0 asks the source at the start. The source is AddRef'ed.
    CPreviewEvent(IRecordPeakSource* source, LONG channels, LONGLONG start, LONGLONG length, LONGLONG inputOffset,
                  COLORREF colour, COLORREF clipColour, LONG group);
    ~CPreviewEvent();
    CPreviewEvent(const CPreviewEvent&) = delete;
    CPreviewEvent& operator=(const CPreviewEvent&) = delete;

    LONGLONG GetStart() const { return m_start; }
    LONGLONG GetLength() const { return m_length; }
    void SetLength(LONGLONG length) { m_length = length; }
    // E_UNEXPECTED for an audio pass (its start is the recording's).
    HRESULT SetStart(LONGLONG start);
    LONG GetGroup() const { return m_group; }
    void SetGroup(LONG group) { m_group = group; }
    IRecordPeakSource* GetSource() const { return m_source; }
    BOOL IsStarted() const { return m_started; }
    // S_FALSE without a source or when already started.
    HRESULT StartPeaks();
    // S_FALSE without a source or when not started.
    HRESULT StopPeaks();
    void SetColours(COLORREF normal, COLORREF clip);
    COLORREF GetColour() const { return m_colour; }

    // Draws the part of the pass inside [visibleStart, visibleEnd) (fixed ticks) into the
    // rectangle, whose left edge stands for the later of visibleStart and the pass start; drawnTo
    // gets the time up to which it drew. S_FALSE when nothing could be drawn.
    HRESULT Draw(HDC dc, const RECT& rect, LONGLONG visibleStart, LONGLONG visibleEnd, const PreviewDrawContext& context,
                 LONGLONG* drawnTo);
    // Runs are drawn as the column spans their polygons cover where that gives the same pixels
    // (columns side by side, the pen copied); on, always as polygons, as a test compares them.
    void SetDrawnAsPolygons(bool on) { m_polygonsOnly = on; }

private:
    // A channel's stretch of columns drawn in one colour: its upper and lower points.
    struct Run {
        std::vector<POINT> upper, lower;
        // The largest peak of the column being gathered, whether the run is in the clip colour,
        // and whether a full-scale frame came since the last column.
        float largest = 0.0f;
        bool clip = false, mark = false;
    };
    // Draws the run so far as one polygon and starts the next from its last column.
    void DrawRun(HDC dc, Run& run, bool* clipSelected);
    // Fills the outline's pixels, pen and inside, column by column; false where the columns are
    // not side by side (the polygon then draws it).
    bool FillColumns(HDC dc, HBRUSH brush);
    // The same pixels worked out from a channel's columns directly (their first frames' and
    // largest extents), without an outline: the columns must lie side by side.
    // The rows of the columns before from are the last draw's.
    void FillChannelColumns(HDC dc, LONG centre, size_t channel, size_t kept, size_t from);
    // Fills n columns of extents (top and bottom rows, stride apart) from x on, neighbours of one
    // extent as one rectangle.
    void FillExtents(HDC dc, LONG x, HBRUSH brush, const LONG* top, const LONG* bottom, size_t n, size_t stride);

    LONGLONG m_start;
    LONGLONG m_length;
    IRecordPeakSource* m_source;
    LONG m_channels;
    LONGLONG m_firstPeak = -1;
    BOOL m_started = FALSE;
    LONGLONG m_inputOffset;
    LONG m_group;
    DWORD m_missCount = 0;
    HPEN m_pen = nullptr, m_clipPen = nullptr;
    HBRUSH m_brush = nullptr, m_clipBrush = nullptr;
    COLORREF m_colour = RGB(0, 128, 0), m_clipColour = RGB(128, 0, 0);
    // Each channel's run of the draw in progress, and the outline a run is drawn from.
    std::vector<Run> m_runs;
    std::vector<POINT> m_outline;
    // The top and bottom row each column of an outline covers.
    std::vector<LONG> m_top, m_bottom;
    // A draw's pixel columns: each one's first frame and x, and per channel its first frame's
    // peak and its largest.
    std::vector<LONG> m_columnFrame, m_columnX;
    std::vector<float> m_columnFirst, m_columnLargest;
    // Their extents from the band's centre, where the columns are drawn directly.
    std::vector<LONG> m_firstExtent, m_largestExtent;
    // Where the last draw placed the units it gathered into columns: while it stays, the
    // columns before its last one hold what they held (a pass's peaks only grow, the last unit
    // read can still be growing), and a draw gathers from its last column on.
    struct Placement {
        LONG left = 0;
        LONGLONG first = -1, firstFrame = 0, firstPeak = -1;
        LONG lead = 0, blockFrames = 0, sourceChannels = 0, channels = 0;
        double x0 = 0.0, ustep = 0.0;
        bool operator==(const Placement&) const = default;
    };
    Placement m_placed;
    size_t m_finalColumns = 0;
    // The rows each column covers per channel (column after column) where a draw worked them out
    // directly, and the bands they were worked out for.
    struct Bands {
        float scale = 0.0f;
        LONG half = 0, band = 0, top = 0;
        bool operator==(const Bands&) const = default;
    };
    std::vector<LONG> m_directTop, m_directBottom;
    Bands m_bands;
    bool m_directDrawn = false;
    bool m_polygonsOnly = false;
};

class CRecordPreview {
public:
    // Finds the lane's record-peak source (AddRef'ed into out; S_FALSE with none) and its
    // channel count.
    struct ISourceLookup {
        virtual HRESULT GetRecordPeakSource(LONG trackId, LONG kind, IRecordPeakSource** out) = 0;
        virtual LONG GetRecordPreviewChannels(LONG trackId, LONG kind) = 0;

    protected:
        ~ISourceLookup() = default;
    };

    explicit CRecordPreview(LONG trackId) : m_trackId(trackId) {}
    CRecordPreview(const CRecordPreview&) = delete;
    CRecordPreview& operator=(const CRecordPreview&) = delete;

    LONG GetTrackId() const { return m_trackId; }
    LONG GetMode() const { return m_mode; }
    // A change to 0 lets go of every pass.
    void SetMode(LONG mode);
    // On a transport change: modes 0 and 1 drop the passes; with refresh and a mode other than 0
    // a new audio pass starts at start (none when start is negative) from the lane's source.
    HRESULT Update(LONG mode, BOOL refresh, LONGLONG start, LONG kind, COLORREF colour, COLORREF clipColour,
                   ISourceLookup* lookup);
    // Stops the current pass's peaks and makes the given pass (one of the map's, or null) current.
    void SetTake(CPreviewEvent* pass);
    CPreviewEvent* GetCurrent() const { return m_current; }
    // Stamps the pass with the current group, keys it by start, starts it and makes it current.
    CPreviewEvent* AddPreview(LONGLONG key, std::unique_ptr<CPreviewEvent> pass);
    void RemovePreviewsInGroup(LONG group);
    // Lets go of the passes that have a source; TRUE when none is left.
    BOOL RemoveAudioPreviews();
    void RemoveAll();
    void SetColour(COLORREF colour, COLORREF clipColour);
    const std::multimap<LONGLONG, std::unique_ptr<CPreviewEvent>>& Passes() const { return m_passes; }
    LONG GetGroup() const { return m_group; }
    void NextGroup() { ++m_group; }

    // The time up to which the current pass was last drawn (-1: none).
    LONGLONG m_drawnTo = -1;
    // Counted by the views on each refresh of a restarted preview.
    LONG m_refreshCount = 0;

private:
    LONG m_trackId;
    LONG m_mode = 0;
    std::multimap<LONGLONG, std::unique_ptr<CPreviewEvent>> m_passes;
    LONG m_group = 0;
    CPreviewEvent* m_current = nullptr;
};
