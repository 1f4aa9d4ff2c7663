#pragma once
// Our texts are UTF-8 in std::string, string literals and views; the widgets take QString.
#include <QString>
#include <string_view>

namespace quillon::ui::widgets {

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace quillon::ui::widgets
