// stb's small vector font, for the demo's labels and test card letters.
#pragma once

#include <stb_easy_font.h>
