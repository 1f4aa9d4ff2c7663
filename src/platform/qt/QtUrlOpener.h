#pragma once
// UrlOpener over QDesktopServices: the desktop's default handler opens the address; the
// address is checked first and never passes through a shell.
#include <string>

#include "platform/UrlOpener.h"

namespace quillon::platform::qt_impl {

class QtUrlOpener final : public UrlOpener {
public:
    // False for an address that is not acceptable, or when no application took it.
    bool open(const std::string& url) override;

    // An absolute http or https URL with a host that parses strictly, or the file: URL of an
    // existing local folder.
    static bool isAcceptable(const std::string& url);
};

}  // namespace quillon::platform::qt_impl
