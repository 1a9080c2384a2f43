// The segments of an automation envelope as the clip pane edits them, apart from the streams
// that hold them: the nodes a user sees, a node inserted, moved or deleted, a segment's kind.
// Times are absolute fixed-point ticks, values 0 .. 1.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "platform/win/Types.h"

// One segment of an envelope as the pane edits it: times are absolute fixed-point ticks.
struct EnvelopeSegment {
    LONGLONG start = 0, length = 0;
    double startValue = 0.0, endValue = 0.0;
    LONG curve = 2;
    LONGLONG End() const { return start + length; }
};

// The segments with a node inserted at t (fixed ticks). The node takes the value the envelope has
// there; only before the first segment, where it has none, the given value. FALSE when t lies
// where no node can go (before time 0).
BOOL InsertEnvelopeNode(std::vector<EnvelopeSegment>* segments, LONGLONG t, double value);

// A node at each time of each pair, in order, each taking the value the envelope has there (0
// before its first segment). FALSE when none could go in.
BOOL InsertEnvelopeNodePairs(std::vector<EnvelopeSegment>* segments,
                             const std::vector<std::pair<LONGLONG, LONGLONG>>& pairs);

// The envelope's nodes: each segment's start and, where the next segment does not start at its
// end, its end. A jump segment has its start only.
struct EnvelopeNode {
    LONGLONG time = 0;
    double value = 0.0;
    LONG segment = 0;
    BOOL isEnd = FALSE;
};
std::vector<EnvelopeNode> EnvelopeNodes(const std::vector<EnvelopeSegment>& segments);
// The earliest time (fixed ticks) the node dialog lets a node take, from the node before it: that
// node's own time when it stands for no event (where the envelope starts from); otherwise, so that
// the two keep apart, one sample after it when the stream keeps seconds (oneSample: a sample's
// length there in fixed ticks, at least 1 used), or its time in whole ticks (half a tick up) when
// it keeps musical time.
LONGLONG EarliestEditedNodeTime(LONGLONG previous, bool previousHasEvent, bool seconds, LONGLONG oneSample);
// The node moved to (t, value), held between its neighbours' times and inside 0 .. 1; a start
// that meets the end of the segment before moves that end with it.
void MoveEnvelopeNode(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node, LONGLONG t, double value);

// The nodes at these places of EnvelopeNodes moved together by dt and dv: dt held so that none
// passes a node that stays or goes before time 0, dv so that none leaves 0 .. 1, and the nodes
// keep their shape. Places past the last node are left out.
void MoveEnvelopeNodes(std::vector<EnvelopeSegment>* segments, const std::set<size_t>& which, LONGLONG dt, double dv);

// The nodes at these places stretched in time about the press time, values kept: a node before
// the press moves by dt times its distance from the earliest moving node over the press's, one
// after it by its distance from the latest over the press's, so that the earliest and latest stay
// where they are; a single node moves by dt whole. Each stays between its neighbours.
void StretchEnvelopeNodes(std::vector<EnvelopeSegment>* segments, const std::set<size_t>& which, LONGLONG pressTime,
                          LONGLONG dt);

// The node deleted: a held node's segment goes; a joint's segment goes and the one before reaches
// over it; a lone start or end leaves its segment holding the value at its other end. FALSE when
// nothing changed.
BOOL DeleteEnvelopeNode(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node);
// The kind (curve) of the span from the node to the next: the segment the node starts changes its
// kind (made a jump, the value at the node holds to the next node and both nodes stay); from a
// held value or an end node a new segment of the kind runs to the next node. FALSE when nothing
// changed.
BOOL SetEnvelopeSegmentKind(std::vector<EnvelopeSegment>* segments, const EnvelopeNode& node, LONG curve);
