/*
 * Binds two radio groups directly to fields of the caller's settings.
 */
#include "app/documents/SortTracksDlg.h"

CSortTracksDlg::CSortTracksDlg(Settings* settings, CWnd* parent) : CGenDialog(kTemplate, parent) {
    BindProperty(kSortByGroup, &settings->sortBy);
    BindProperty(kOrderGroup, &settings->order);
}
