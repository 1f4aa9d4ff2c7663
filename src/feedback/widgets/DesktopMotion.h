#pragma once
// Whether the desktop asks for reduced motion.
namespace quillon::feedback::widgets {

// True when the desktop's "enable animations" setting is off; false where the desktop has no
// such setting. Cheap enough to call on every frame.
bool desktopAsksForReducedMotion();

}  // namespace quillon::feedback::widgets
