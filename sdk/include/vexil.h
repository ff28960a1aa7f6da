// The one header a game module includes: freestanding support, the runtime
// commands and the language-support routines, all under their link symbols.
#pragma once

#include "vexil/freestanding.h"
#include "vexil/system.h"
#include "vexil/string.h"
#include "vexil/math.h"
#include "vexil/io.h"
#include "vexil/input.h"
#include "vexil/lang.h"
#include "vexil/graphics.h"
#include "vexil/graphics3d.h"
#include "vexil/sound.h"
#include "vexil/net.h"
