// Time formats of media seeking: what a length or position counts.
#pragma once

#include "platform/com/Guid.h"

EXTERN_GUID(TIME_FORMAT_NONE);
EXTERN_GUID(TIME_FORMAT_FRAME);
EXTERN_GUID(TIME_FORMAT_BYTE);
EXTERN_GUID(TIME_FORMAT_SAMPLE);
EXTERN_GUID(TIME_FORMAT_FIELD);
EXTERN_GUID(TIME_FORMAT_MEDIA_TIME);
