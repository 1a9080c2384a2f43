// Picks several tracks of the active project: one row per track (its number and name) and a last
// row for a new track. The picked rows come back as indices in ascending order, where the index
// equal to the track count asks for a new track. OK needs at least one picked row.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

class CPickTracksDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 299;
    static constexpr int kList = 1430;

    // picked: the rows picked when the dialog opens, and after OK the rows the user picked.
    CPickTracksDlg(CFenwirthDoc* doc, LONG trackCount, std::set<LONG>* picked, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    LONG SelectedCount();
    void EnableOk();

    CFenwirthDoc* m_doc;
    LONG m_trackCount;
    std::set<LONG>* m_picked;
};

// Picks the one track a view shows: one row per track (its number and name) and a last row for a
// new track, the row given selected when the dialog opens; after OK it holds the row the user
// chose (the track count for the new track).
class CPickTrackDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 297;
    static constexpr int kList = 1430;

    CPickTrackDlg(CFenwirthDoc* doc, LONG trackCount, LONG* row, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CFenwirthDoc* m_doc;
    LONG m_trackCount;
    LONG* m_row;
};

// Picks one track out of a given set: a row "number: name" for each listed track index the
// project holds, in the list's order; after OK *id holds the chosen track's id.
class CPickTrackSubsetDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 635;
    static constexpr int kList = 1430;

    CPickTrackSubsetDlg(CFenwirthDoc* doc, std::vector<LONG> trackIndices, LONG* id, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CFenwirthDoc* m_doc;
    std::vector<LONG> m_indices;
    LONG* m_id;
};

// The display rows of the given tracks (ids the project does not hold left out).
std::set<LONG> TrackRowsOf(CFenwirthDoc* doc, const std::function<bool(LONG id)>& shown);
// The tracks of picked rows in ascending order; a row at or past the track count first makes a
// new track (one undo step), and a row whose track cannot be made is left out.
std::vector<LONG> TracksOfPickedRows(CFenwirthDoc* doc, const std::set<LONG>& rows);
// Each shown track replaced by the one a step before or after it (those past the ends dropped).
std::vector<LONG> TracksShiftedBy(CFenwirthDoc* doc, const std::function<bool(LONG id)>& shown, int step);
// Where stepping past an end wraps round to: the first track for a step forward, else the last.
std::vector<LONG> TrackAtTheOtherEnd(CFenwirthDoc* doc, int step);
