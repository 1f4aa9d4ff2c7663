#pragma once
// Konsole running an interactive dash (see ShellTerminal::Kind::konsoleDash).
#include "ShellTerminal.h"

namespace quillon::test {

class DashTerminal : public ShellTerminal {
public:
    DashTerminal() : ShellTerminal(Kind::konsoleDash) {}
};

}  // namespace quillon::test
