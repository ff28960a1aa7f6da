// The set-up dialog's window.  No windowed view is built yet: StartNetGame
// then answers 0 and says why on stderr, as it does without a display.
#include "setup_dialog_model.h"

namespace vx::net {

std::unique_ptr<SetupDialogView> makeSdlSetupView() { return nullptr; }

}  // namespace vx::net
