#pragma once
// The checks of the built-in self-tests: explicit run-time checks (never `assert`, which a
// release build drops); the first one that fails ends its self-test.
#include <functional>
#include <iosfwd>
#include <string>

namespace quillon::SelfTestCheck {

// Ends the running self-test with `what` as its reason unless `condition` holds.
void require(bool condition, const std::string& what);

// Runs `body`: 0 when every check held, else 1 with "self-test check failed: " + the reason
// on `diagnostics`. An exception escaping `body` fails it the same way.
int run(std::ostream& diagnostics, const std::function<void()>& body);

}  // namespace quillon::SelfTestCheck
