// The project's time server as the automation document asks for it: the document converts its
// groups' times and reads the MIDI clock through this face, which forwards to the project's own
// conversion face (timer callbacks included).
#pragma once

struct ITimeConvert;
namespace fwauto {
struct ITimeConvert;
}

// A new face over the time server's conversion face (AddRef'ed while the face lives), with one
// reference; null when it cannot be made.
fwauto::ITimeConvert* CreateAutomationTimeServer(::ITimeConvert* timeServer);
