// Between the standard controls: what a combo box's drop-down list tells its combo box.
#pragma once

namespace talvo::user {

// WM_COMMAND codes from a LBS_COMBOBOX list to its owner, beyond the LBN_ ones.
constexpr unsigned kListPicked = 0x7F01;     // the mouse let go over an item
constexpr unsigned kListCancelled = 0x7F02;  // a press outside the list

// A window property naming the window a control notifies instead of its parent or owner.
inline constexpr const char16_t* kNotifyTargetProp = u"Talvo.NotifyTarget";

}  // namespace talvo::user
