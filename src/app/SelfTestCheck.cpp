/*
 * Turns a failed check into a thrown value that unwinds the body up to run, which prints one line
 * and returns 1.
 */
#include "app/SelfTestCheck.h"

#include <exception>
#include <ostream>

namespace quillon::SelfTestCheck {

namespace {
// Not derived from std::exception, so a body catching that type cannot swallow a failed check.
struct Failure {
    std::string what;
};
}  // namespace

void require(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
}

int run(std::ostream& diagnostics, const std::function<void()>& body) {
    std::string reason;
    try {
        body();
        return 0;
    } catch (const Failure& failure) {
        reason = failure.what;
    } catch (const std::exception& error) {
        reason = std::string("unexpected error: ") + error.what();
    }
    diagnostics << "self-test check failed: " << reason << std::endl;
    return 1;
}

}  // namespace quillon::SelfTestCheck
