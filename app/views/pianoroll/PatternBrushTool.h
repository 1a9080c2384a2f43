// The pattern brush: held down and moved right, it lays the frame's pattern end to end from the
// press time up to the pointer, each note sounding as it is laid; moved back left, it takes the
// notes after the pointer off again. The painted notes stay the gesture's own until the release,
// which puts them into the current track as one undo step; Escape, a lost capture or a tool change
// leaves the track as it was. Without a chosen pattern, or with one that has no notes left to lay,
// it paints single notes of the step length.
// User-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PatternLibrary.h"

class CPatternBrushTool final : public CNoteTool {
public:
    explicit CPatternBrushTool(INoteToolHost* grid);
    ~CPatternBrushTool() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    const std::vector<CEvent>* GetPaintedNotes() const override { return &m_painted; }

    // The frame's settings: plain notes, keep velocity, the fixed velocity, follow the pointer's
    // pitch.
    void SetOptions(BOOL plainNotes, BOOL keepVelocity, LONG velocity, BOOL followPitch);
    void SetPattern(const CPattern* pattern);
    const CPattern* GetPattern() const { return m_pattern.get(); }

    // One semitone from from toward to; to itself when they are equal.
    static int StepPitchToward(int from, int to);
    // The pattern has notes to lay end to end; without any the brush paints plain notes.
    static BOOL LaysNotes(const CPattern* pattern);

private:
    void PreviewNote(const CEvent& note);
    // Into the track as one undo step; FALSE, the track as it was, when that cannot be.
    BOOL MergePainted();

    LONG m_startTick = 0;
    LONG m_paintedTo = 0;
    std::unique_ptr<CPattern> m_pattern;
    CPattern m_stroke;  // what the stroke lays: the pattern, or the single note of plain notes
    BOOL m_strokePlain = FALSE;
    std::vector<CEvent> m_painted;  // at their absolute times, in the order laid
    LONG m_track = -1;
    BOOL m_plainNotes = FALSE;
    BOOL m_keepVelocity = FALSE;
    LONG m_fixedVelocity = 101;
    int m_pressPitch = 64;
    int m_lastPitch = 64;
    BOOL m_followPitch = FALSE;
};
