// stb's TrueType rasteriser, declarations only; Stb.cpp holds its implementation.
#pragma once

#include <stb_truetype.h>
