// The automation and gang entries of a bound control's context menu: a submenu of the project's
// gangs to join and a new gang to make, leaving and dissolving the gang, the gang mapping's ends,
// arming the parameter's automation recording, taking a snapshot of its value and, for MIDI
// parameters, switching its automation off, carried out on the control's connection.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "model/engine/AutomationFwd.h"
#include "platform/win/Types.h"

class CColorMenu;
class CFenwirthMFCDoc;
class CWidgetParamConnection;

namespace parammenu {

constexpr UINT kFirstGang = 41998, kNewGang = 34147, kSaveQuickGang = 34148, kDissolveGang = 34149;
constexpr UINT kManageGang = 40068, kLeaveGang = 40069, kArmRecord = 40081, kSnapshot = 40082;
constexpr UINT kMappedMin = 40073, kMappedMax = 40074, kAutomationOff = 18205;
constexpr UINT kEditRemoteControl = 40067, kRemoveRemoteControl = 40080;
constexpr UINT kGangTitle = 26763;

// The gangs the submenu numbers from kFirstGang: those of the document's list that the automation
// document knows, in list order (an unknown one takes no number).
std::vector<GUID> NumberedGangs(CFenwirthMFCDoc* host);
// The gang has at least one member group (its name is then shown with "*").
bool GangHasMembers(IParamGang* gang);
// A gang made with the name and colour the user gives in the gang dialog, listed last by the
// document; S_FALSE when the dialog was cancelled or the name left empty.
HRESULT CreateGangInteractive(CFenwirthMFCDoc* host, GUID* id);
// The first word of the gang's data block (its colour); 0 without one.
DWORD GangColour(IParamGang* gang);
// Every on-screen control bound to a member of the gang shows the gang's colour as it is now.
void RecolourGangControls(IParamGang* gang);
// Every member of the document's quick gang moves into the gang; the views hear of it.
HRESULT MergeQuickGangInto(CFenwirthMFCDoc* host, IParamGang* gang);
// Inserts the gang submenu at position 2 and sets the gray and check states of the menu's
// automation, gang and remote-control items. E_POINTER for a null connection or menu. Assigning
// a MIDI message (kEditRemoteControl) is grayed for a project without remote-control input.
// With a colour menu (made, empty) the gangs go into it, each beside its colour, and it becomes
// the submenu; without one a plain submenu is made.
HRESULT AddParamMenuItems(CFenwirthMFCDoc* host, CWidgetParamConnection* connection, HMENU menu,
                          CColorMenu* gangMenu = nullptr);
// The gang submenu of a parameter: new gang and save quick gang (the ids given), a separator and
// the numbered gangs from first, the parameter's own checked; with colours (made on sub) each
// gang beside its colour.
void BuildGangSubmenu(CFenwirthMFCDoc* host, CWidgetParamConnection* connection, HMENU sub, CColorMenu* colours,
                      UINT first, UINT newGang, UINT saveQuickGang);

// The five parameters of a surround panner (angle, focus, width, LFE mode, front/rear) in a menu
// whose popups are theirs in that order: each popup gains its gang submenu (a colour menu of
// gangMenus when given) and the gray states of its gang and remote-control entries; arming and
// snapshot of all five are checked and grayed. The width's popup is grayed for a mono source, the
// LFE's when the format has no LFE channel. Nothing unless all five connections are there.
constexpr int kSurroundParams = 5;
void AddSurroundMenuItems(CFenwirthMFCDoc* host, CWidgetParamConnection* const (&five)[kSurroundParams], HMENU menu,
                          CColorMenu* const (&gangMenus)[kSurroundParams], BOOL monoSource, BOOL hasLfe);
// A command of that menu on the five: arming and snapshot of all together, and each parameter's
// gang and remote-control entries as the single form does them. *handled FALSE for another id.
HRESULT HandleSurroundMenuCommand(UINT id, CFenwirthMFCDoc* host, CWidgetParamConnection* const (&five)[kSurroundParams],
                                  BOOL* handled);
// The id of gang item gang (numbered as NumberedGangs) in parameter k's submenu of the surround
// menu last built; 0 for none.
UINT SurroundGangItem(int k, UINT gang);

// *handled FALSE for an id that is not one of these entries.
HRESULT HandleParamMenuCommand(UINT id, CFenwirthMFCDoc* host, CWidgetParamConnection* connection, BOOL* handled);
// The gang dialog over the parameter's gang; S_FALSE when the parameter is in no gang.
HRESULT ManageGang(CFenwirthMFCDoc* host, CWidgetParamConnection* connection);
// The remote-control connection in the parameter's group, with a reference; S_FALSE and null
// without one.
HRESULT FindRemoteControlConnection(CWidgetParamConnection* connection, IParamConnection** out);
// The parameter's remote-control connection leaves its group and the project's remote-control
// list; S_FALSE without one.
HRESULT RemoveRemoteControl(CFenwirthMFCDoc* host, CWidgetParamConnection* connection);
// The remote-control dialog for the control's parameter: on OK its assignment is changed, or made,
// registered with the project's MIDI input and listed for saving; the project is marked modified.
// S_FALSE when cancelled, E_FAIL for a project without remote-control input.
HRESULT EditRemoteControl(CFenwirthMFCDoc* host, CWidgetParamConnection* connection);
// The parameter's present value written as automation: only its group armed for the snapshot,
// every other group's arm state given back afterwards, whatever the snapshot answered.
HRESULT TakeSnapshot(CFenwirthMFCDoc* host, CWidgetParamConnection* connection);

}  // namespace parammenu
