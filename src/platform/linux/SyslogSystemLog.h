#pragma once
// The system log through syslog(3).
#include "platform/SystemLog.h"

namespace quillon::platform::linux_impl {

class SyslogSystemLog final : public SystemLog {
public:
    void write(const std::string& message) override;
};

}  // namespace quillon::platform::linux_impl
