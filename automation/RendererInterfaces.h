// The renderer, recorder and transport faces live with the type library, so that the engines
// that drive a document reach them without this server's headers.
#pragma once

#include "foundation/AutomationRendererFaces.h"
