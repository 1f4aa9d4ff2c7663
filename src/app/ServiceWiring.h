#pragma once
// Connects the subsystems that meet only at start-up: the recogniser takes its session and
// request rule from the backend client, the dictionary fetches the published catalogue
// through it, the permission monitor asks the accessibility port, and the recogniser's log
// lines go to the program's log.

namespace quillon {

// Once, on the main thread, after the ports are installed and before the first session.
void connectSubsystems();

}  // namespace quillon
