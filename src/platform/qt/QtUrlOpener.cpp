#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace quillon::platform::qt_impl {

namespace {
QUrl strictUrl(const std::string& url) {
    return QUrl(QString::fromStdString(url), QUrl::StrictMode);
}
}  // namespace

bool QtUrlOpener::isAcceptable(const std::string& url) {
    const QUrl u = strictUrl(url);
    if (!u.isValid() || u.isRelative() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool QtUrlOpener::open(const std::string& url) {
    if (!isAcceptable(url)) return false;
    return QDesktopServices::openUrl(strictUrl(url));
}

}  // namespace quillon::platform::qt_impl
