// The node list of one envelope as the panes draw, hit-test and edit it: each segment's nodes in
// time order between two boundary nodes, a segment start that lies close enough to the end before
// joined with it, values mapped to the lane (fader-scaled parameters in linear gain when asked,
// centred ones upside down), curves sampled once per pixel column, and moved nodes written back
// into the segments. Times are absolute fixed-point ticks, sample positions 64-bit. User-interface
// thread only.
#pragma once

#include <vector>

#include "app/views/clips/EnvelopeSegments.h"
#include "platform/win/Types.h"

struct ShapeCacheSettings {
    // A segment start within this many samples (strictly) of the end before can join it.
    LONGLONG horizontalSnap = 1000;
    // The same for values, as a fraction of the range.
    double verticalSnap = 0.05;
    // Pixels; the hit tolerance is the larger of this and 1, plus 2.
    LONG hitTestBorder = 3;
    // The tolerance in pixels: a border that is not sensible (negative, or wider than a lane
    // could use) is held to 0 .. 64 first.
    LONG Tolerance() const;
};

enum ShapeNodeKind : int { kShapeBoundary = 0, kShapeJump = 1, kShapeStart = 2, kShapeEnd = 3, kShapeJoined = 4 };

// How a parameter's values are shown.
struct ShapeDisplay {
    BOOL faderScaled = FALSE;  // the values are fader positions shown in linear gain (half at mid height)
    BOOL inverted = FALSE;     // value 0 at the top
    // Display position 0 (bottom) .. 1 (top) of a model value, and back.
    double ToDisplay(double p) const;
    double FromDisplay(double v) const;
};

struct CShapeCacheItem {
    double originalValue = 0.0;
    double value = 0.0;
    int kind = kShapeJump;
    // The segment the node came from; -1 for a boundary node.
    LONG eventIndex = -1;
    BOOL selected = FALSE;
    LONGLONG time = 0, samples = 0, originalTime = 0;

    // Same node: value, kind and segment equal; same place: sample time, kind and segment.
    bool SameNode(const CShapeCacheItem& o) const {
        return value == o.value && kind == o.kind && eventIndex == o.eventIndex;
    }
    bool SamePlace(const CShapeCacheItem& o) const {
        return samples == o.samples && kind == o.kind && eventIndex == o.eventIndex;
    }
    void SaveOriginal() {
        originalValue = value;
        originalTime = time;
    }
};

// The host's time axis.
struct IShapeAxis {
    virtual LONGLONG ShapeTimeToSamples(LONGLONG t) = 0;
    virtual LONG ShapeTimeToX(LONGLONG t) = 0;
    virtual LONGLONG ShapeXToTime(LONG x) = 0;

protected:
    ~IShapeAxis() = default;
};

// The sample position of the last boundary node: past any node a project can hold.
inline constexpr LONGLONG kShapeEndSamples = 0x7FFFFFFFFFFFFFFFLL;

class CShapeCache {
public:
    explicit CShapeCache(const ShapeCacheSettings& settings = {}) : m_settings(settings) {}

    void SetDisplay(const ShapeDisplay& display) { m_display = display; }
    const ShapeDisplay& Display() const { return m_display; }
    const ShapeCacheSettings& Settings() const { return m_settings; }

    // The nodes of the segments (in stream order): a boundary node at time 0 with the first
    // value, each segment's nodes, a boundary node at the end with the last value. Without
    // segments one boundary node at start with the neutral value. The selection of nodes that
    // are still at their place in the list (same kind and segment) is kept.
    void Build(const std::vector<EnvelopeSegment>& segments, IShapeAxis& axis, double neutral, LONGLONG start = 0);
    const std::vector<CShapeCacheItem>& Nodes() const { return m_nodes; }
    std::vector<CShapeCacheItem>& Nodes() { return m_nodes; }
    const std::vector<EnvelopeSegment>& Segments() const { return m_segments; }

    // The place of the node before the first whose sample time is past s (npos when the first
    // already is, or none is), and of the first at or after s (npos when none).
    static constexpr size_t npos = size_t(-1);
    size_t FindNodeBefore(LONGLONG s) const;
    size_t FindNodeAtOrAfter(LONGLONG s) const;

    // The y of a display position in a band: 1 on its top pixel row, 0 on its last.
    static LONG DisplayToY(const RECT& band, double position);
    static double YToDisplay(const RECT& band, LONG y);
    LONG ValueToY(const RECT& band, double value) const { return DisplayToY(band, m_display.ToDisplay(value)); }

    // The polyline of the stretch from node a to node b (places), one point a pixel column from
    // the later of a and left to the earlier of b and right: a line's two ends, a curve's samples.
    // Empty where nothing is drawn there (a jump, an unknown curve, a stretch out of sight).
    void SpanPoints(size_t a, IShapeAxis& axis, const RECT& band, LONG left, LONG right, std::vector<POINT>* out) const;
    // Whether the stretch from node a to the next is a segment (line or curve) rather than a held value.
    bool SpanIsSegment(size_t a) const;

    // What lies at (x, y): 0 nothing, 1 a node of a segment, 2 a boundary node or a line or
    // curve, 3 a held stretch. *hit is the node (or a stretch's first node), *other the next.
    int HitTest(LONG x, LONG y, IShapeAxis& axis, const RECT& band, size_t* hit, size_t* other) const;

    // Every node's drag start := where it is now.
    void SaveOriginals();
    // The selected nodes (as moved in Nodes()) written into the segments the list was built
    // from. Each edit works on the segments as they were, the results are placed afterwards in
    // time order, and a joined node always moves both segments' meeting. FALSE when no node is
    // selected.
    BOOL WriteBack(std::vector<EnvelopeSegment>* out) const;

private:
    bool IsJoinable(LONGLONG samples, double v) const;
    // The y of the stretch from node a at a pixel column, by its segment's curve.
    LONG CurveY(size_t a, LONG x, IShapeAxis& axis, const RECT& band) const;
    void Add(int kind, LONGLONG t, double v, LONG index, IShapeAxis& axis);
    void RestoreSelection(const std::vector<CShapeCacheItem>& before);

    ShapeCacheSettings m_settings;
    ShapeDisplay m_display;
    std::vector<EnvelopeSegment> m_segments;
    std::vector<CShapeCacheItem> m_nodes;
};
