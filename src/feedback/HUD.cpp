/*
 * Builds the hint text once and passes hide requests to the handler, if one is set.
 */
#include "feedback/HUD.h"

namespace quillon::feedback {

HUD::HUD(const std::string& dictationShortcutLabel) : micText_("按 " + dictationShortcutLabel + " 听写") {}

void HUD::orderOut() {
    if (orderOutHandler_) orderOutHandler_();
}

}  // namespace quillon::feedback
