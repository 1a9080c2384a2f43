// The servers that come with the program and are made through the class registry (the
// automation server, the time-stretch plug-in, the loop player of the audio click): each registers itself from beside the program
// at start-up, so the registry names the file this program was installed with.
#pragma once

#include "platform/win/Types.h"

// The servers' file names, loaded as a program loads a library beside itself.
// The plug-in runtime registers nothing of its own: it is loaded with the plug-in.
inline constexpr LPCWSTR kBundledServers[] = {u"FW14AUTO.DLL", u"STRETCH.DLL", u"LOOPDECK.DLL"};

// Where each registration is recorded (under HKEY_CLASSES_ROOT, beside the classes it made): the
// server's path, the program's version with the file's size, change time and inode, and its
// classes.
inline constexpr WCHAR kBundledServerRecords[] = u"Talvo.BundledServers";

// Loads each server, calls its DllRegisterServer and lets it go, unless the record shows it
// registered from this same file by this program with its classes still naming it: loading and
// registering all three is a tenth of a start. S_OK when every one is registered; else the first
// failure (a missing file: the load's error as an HRESULT), after trying the others.
HRESULT RegisterBundledServers();
