#pragma once
// Pure rules of a session: the processing deadline and the message of a start failure.
#include <string>

#include "speech/SpeechError.h"

namespace quillon {

// Seconds the worker gets after the second press. The backend recogniser's final wait grows
// with the recording: min(max(max(elapsed, 0) / 1.25 + 30, 75), 570); others get 32 s for a
// dictation and 36 s for a quick operation.
double processingDeadlineSeconds(double elapsedSeconds, bool backendEngine, bool quickOp);

// The message a failed recogniser start shows.
std::string microphoneErrorMessage(const SpeechError& error);

}  // namespace quillon
