// The media-parameter curve types of envelope segments. The automation server's type library and
// the model's shape events share this one declaration. Header only: the server links no foundation
// code.
#pragma once

#include <cstdint>

enum _MP_CURVE_TYPE : int32_t {
    MP_CURVE_JUMP = 1,
    MP_CURVE_LINEAR = 2,
    MP_CURVE_SQUARE = 4,
    MP_CURVE_INVSQUARE = 8,
    MP_CURVE_SINE = 16
};
