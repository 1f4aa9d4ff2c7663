// Whether a process holds a pseudo-terminal master, read from /proc on real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/UniqueHandle.h"
#include "platform/linux/PseudoTerminalMaster.h"

namespace quillon::platform::linux_impl {
namespace {

// What a process holds besides what it inherits.
enum class Holds { nothing, master, slaveOnly };

// A forked copy of this process that opens what it is told to, says so, and lives until it goes.
class Holder {
public:
    explicit Holder(Holds holds) {
        int ready[2], stay[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stay, O_CLOEXEC) != 0) return;
        UniqueFd readyRead(ready[0]), readyWrite(ready[1]), stayRead(stay[0]);
        stayWrite_.reset(stay[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            stayWrite_.reset();
            open(holds);
            const char byte = 1;
            (void)::write(readyWrite.get(), &byte, 1);
            char gone = 0;
            (void)::read(stayRead.get(), &gone, 1);  // ends when the test closes its side
            ::_exit(0);
        }
        readyWrite.reset();
        char byte = 0;
        ready_ = pid_ > 0 && ::read(readyRead.get(), &byte, 1) == 1;
    }
    ~Holder() {
        stayWrite_.reset();
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // -1 when the copy could not start or open what it was told to.
    pid_t pid() const { return ready_ ? pid_ : -1; }

private:
    // In the copy: only calls that are safe after fork() in a process that may have threads.
    static void open(Holds holds) {
        if (holds == Holds::nothing) return;
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(1);
        if (holds == Holds::master) return;
        // The shell's side, as a shell a terminal runs holds it, without the terminal's.
        char name[64];
        if (::ptsname_r(master, name, sizeof name) != 0 || ::open(name, O_RDWR | O_NOCTTY) < 0) ::_exit(1);
        ::close(master);
    }

    pid_t pid_ = -1;
    bool ready_ = false;
    UniqueFd stayWrite_;
};

TEST(PseudoTerminalMaster, OnlyAProcessHoldingTheMasterHoldsOne) {
    struct Case {
        const char* name;
        Holds holds;
        PseudoTerminalMaster seen;
    };
    const Case cases[] = {
        {"a process with no terminal", Holds::nothing, PseudoTerminalMaster::none},
        {"a terminal emulator's master", Holds::master, PseudoTerminalMaster::held},
        {"a shell's slave, the master closed", Holds::slaveOnly, PseudoTerminalMaster::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Holder holder(c.holds);
        ASSERT_GT(holder.pid(), 0) << "the process did not start";
        EXPECT_EQ(pseudoTerminalMasterOf(holder.pid()), c.seen);
    }
}

TEST(PseudoTerminalMaster, AProcessThatIsGoneIsUnknown) {
    pid_t gone = 0;
    {
        Holder holder(Holds::master);
        ASSERT_GT(holder.pid(), 0);
        gone = holder.pid();
    }
    EXPECT_EQ(pseudoTerminalMasterOf(gone), PseudoTerminalMaster::unknown);
    EXPECT_EQ(pseudoTerminalMasterOf(0), PseudoTerminalMaster::unknown);
}

}  // namespace
}  // namespace quillon::platform::linux_impl
