#pragma once
// Whether the user is typing secret input right now (the system-wide secure-input mode of
// other desktops). On Linux the answer comes from the focused field's role.
#include <cstdint>
#include <memory>

namespace quillon::platform {

class SecureInput {
public:
    enum class State {
        off,      // the focused field takes ordinary text
        on,       // the focused field takes secret input (a password field)
        unknown,  // no focused field could be read
    };

    virtual ~SecureInput() = default;
    // The current state; unknown when the accessibility service is missing or slow.
    virtual State state() = 0;
    // The state for the application of `pid`: as state() while the focused field is that
    // application's, off while it is another application's; unknown as state().
    virtual State stateOfApplication(std::int32_t pid) = 0;
};

// The process-wide SecureInput: installed once at start-up. Aborts when none was installed.
SecureInput& secureInput();
void setSecureInput(std::shared_ptr<SecureInput> instance);
bool hasSecureInput();

}  // namespace quillon::platform
