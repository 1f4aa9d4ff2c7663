/*
 * Runs a table of addresses through the static check, then confirms that open() itself refuses one
 * the check rejects.
 */
#include <gtest/gtest.h>

#include "platform/qt/QtUrlOpener.h"

namespace quillon::platform::qt_impl {
namespace {

TEST(QtUrlOpenerTest, OnlyAbsoluteWebAddressesAndLocalFoldersAreOpened) {
    // The file cases depend on the real disk: /tmp passes as an existing folder, while a regular
    // file, a missing path and a path on a named host fail. Web addresses need a host, and the
    // scheme may be in capitals.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://appleid.apple.com/auth/authorize?client_id=a&state=b", true},
        {"http://example.com/", true},
        {"HTTPS://example.com", true},
        {"file:///etc/passwd", false},
        {"file:///tmp", true},
        {"file:///tmp/%E4%B8%8D%E5%AD%98%E5%9C%A8", false},
        {"file://example.com/tmp", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.c", false},
        {"appleid.apple.com/auth/authorize", false},
        {"https://", false},
        {"https://exa mple.com/", false},
        {"-oProxyCommand=x", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(QtUrlOpener::isAcceptable(url), ok) << url;
    QtUrlOpener opener;
    EXPECT_FALSE(opener.open("file:///etc/passwd"));
}

}  // namespace
}  // namespace quillon::platform::qt_impl
