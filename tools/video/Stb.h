// The stb picture coders, declarations only; Stb.cpp holds their implementation.
#pragma once

#include <stb_image.h>
#include <stb_image_write.h>
