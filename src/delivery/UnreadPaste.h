#pragma once
// The last paste sent, until its window has fetched the text. A window that reads nothing for a
// while (stopped, frozen) gets to its paste key late and then pastes whatever the clipboard holds
// at that moment: a dictation that replaced the text meanwhile would land in its place, and one
// typed meanwhile would land ahead of it. Main thread only.
#include <string>

#include "delivery/TargetSnapshot.h"

namespace quillon::Injector {

// Notes that `text` has just been put on the clipboard and the paste keys sent to `target`.
void notePasteSent(const std::string& text, const TargetSnapshot& target);
// Whether the last paste sent to `target`'s process still stands on the clipboard, within
// kLateWatch of its keys, and the client of the window it went to has been seen not to fetch its
// text: a dictation into that process now must neither replace that text nor go in ahead of it.
// False without a paste port, and where who fetches cannot be told.
bool previousPasteUnread(const TargetSnapshot& target);
// Whether text typed into `target`'s window has not yet shown that it was read there (see
// KeyPoster::typedTextUnread): a dictation put in by another route now could land ahead of it.
// False without a key poster or a named window.
bool typedTextUnread(const TargetSnapshot& target);

}  // namespace quillon::Injector
