#include "platform/linux/SyslogSystemLog.h"

#include <syslog.h>

namespace quillon::platform::linux_impl {

void SyslogSystemLog::write(const std::string& message) {
    // The message is data, never a format: it may hold "%" from an error text or a path.
    ::syslog(LOG_USER | LOG_ERR, "%s", message.c_str());
}

}  // namespace quillon::platform::linux_impl
