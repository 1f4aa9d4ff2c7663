#pragma once
// The rules every recogniser that signs its own requests applies to its configured endpoint.
#include <string_view>

#include "base/Clock.h"
#include "speech/SpeechError.h"

namespace quillon {

inline constexpr Millis kConnectionTimeout{60000};

enum class EndpointCheck {
    ok,
    unparseable,  // not a URL with a scheme and a host
    insecure,     // "ws://" to a host other than this machine: a key or signature would travel in the clear
};

// A key or signature only travels over TLS; plain "ws://" is let through for loopback hosts.
EndpointCheck checkSignedEndpoint(std::string_view url);

// The error a recogniser's start reports for an endpoint it cannot use (ASRError.badResponse).
SpeechError badEndpointError();

}  // namespace quillon
