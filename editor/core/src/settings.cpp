/*
 * Builds the default settings, centring a 600 by 400 window on the screen; the other fields keep
 * EditorSettings' own initial values.
 */
#include "tessaplot/settings.h"

namespace tessaplot {

EditorSettings loadDefaultSettings(int screenWidth, int screenHeight) {
  EditorSettings s;
  s.mainWindowWidth = 600;
  s.mainWindowHeight = 400;
  s.mainWindowX = (screenWidth - s.mainWindowWidth) / 2;
  s.mainWindowY = (screenHeight - s.mainWindowHeight) / 2;
  return s;
}

}  // namespace tessaplot
