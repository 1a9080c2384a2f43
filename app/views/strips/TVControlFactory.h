// How a strip makes its windowless controls: by the parameter kind a control shows, for the
// strip's control site and a parameter number; a kind the strip does not know gives nothing.
// Which controls a strip places, and in which order, is its widget list, read from the
// application's INI file with a built-in order where the file has none.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CNWControl;
class CNWControlSite;

class CTVControlFactory {
public:
    virtual ~CTVControlFactory() = default;
    virtual CNWControl* CreateControl(const GUID&, CNWControlSite*, int) { return nullptr; }
    virtual void DestroyControl(CNWControl*) {}
};

// Widget ids (13, 16 and 17 are not used).
enum TVWidget : int {
    kWidgetVolume = 0,
    kWidgetPan = 1,
    kWidgetTrim = 2,
    kWidgetInput = 3,
    kWidgetOutput = 4,
    kWidgetChannel = 5,
    kWidgetBank = 6,
    kWidgetPatch = 7,
    kWidgetKey = 8,
    kWidgetTime = 9,
    kWidgetChorus = 10,
    kWidgetReverb = 11,
    kWidgetFx = 12,
    kWidgetInterleave = 14,
    kWidgetAux = 15,
    kWidgetInputGain = 18,
    kWidgetInputPan = 19,
    kWidgetPrv = 20,
    kWidgetSnapToScale = 21,
};

// Whether the track tab of that kind shows the widget on a strip: kind 1 the levels and sends,
// 2 the effects and sends, 3 the routing, the channel's settings and the offsets; every other
// kind (0 among them) shows all. The PRV button sits in the title band on every tab.
BOOL WidgetShownOnTab(int tabKind, int widget);

// The value of a key of a section of the INI file ("" when there is none).
using IniReader = std::function<CString(LPCWSTR section, LPCWSTR key)>;

// The widget list of a strip kind (audio track, MIDI track, audio bus, surround bus; a folder has
// none): keys "W0", "W1", ... of its section, each naming a widget the section accepts (without
// regard to case). An empty key or a name the section does not accept gives the kind's default
// order, whatever came before.
std::vector<int> ReadWidgetList(int stripKind, const IniReader& read);
// The same from the application's INI file.
std::vector<int> ReadAppWidgetList(int stripKind);
