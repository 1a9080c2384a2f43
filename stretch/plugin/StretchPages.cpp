// The pages of the stretch object are not built yet: a page class answers that no handler could
// be made, and the frame shows the pages it has.
#include "stretch/plugin/StretchModule.h"

IUnknown* CreateStretchPageHandler(UINT) { return nullptr; }
