// The scrub tool: while the left button is held, a line follows the pointer across the grid (the
// note grid or the drum grid) and every note of the clips the grid sounds that the line is on
// plays on its track's output (a drum hit through the port's map); a note the line leaves is
// silenced. The notes sounding are remembered, each with its track, channel and key, so
// that every note-on gets its own note-off whatever happened meanwhile (a scroll, a track hidden,
// the release). It edits nothing. User-interface thread.
#pragma once

#include <vector>

#include "app/views/pianoroll/NoteTools.h"

class CNoteToolScrub final : public CNoteTool {
public:
    explicit CNoteToolScrub(INoteToolHost* grid);
    ~CNoteToolScrub() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    BOOL GetLineTicks(LONG* ticks) const override;

    // Notes shorter than this sound for this much of the line's travel.
    static constexpr LONG kShortest = 60;

private:
    struct Sounding {
        LONG track;
        int channel, key;
    };
    // The line at these ticks (or gone, with -1): note-offs for the notes it left, note-ons for
    // those it entered.
    void ScrubTo(LONG ticks);
    void MoveLine(LONG ticks);

    LONG m_lineTicks = -1;
    std::vector<Sounding> m_sounding;
};
