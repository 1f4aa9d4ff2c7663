#pragma once
// Opens a web address or a desktop page in the application the user chose for it.
#include <memory>
#include <string>

namespace quillon::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands `url` to the desktop; false when it is not a well-formed absolute URL of an
    // allowed scheme or no application took it. Never runs a shell.
    virtual bool open(const std::string& url) = 0;
};

// The process-wide UrlOpener: installed once at start-up. Aborts when none was installed.
UrlOpener& urlOpener();
void setUrlOpener(std::shared_ptr<UrlOpener> instance);
bool hasUrlOpener();

}  // namespace quillon::platform
