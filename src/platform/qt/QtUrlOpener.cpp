#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace quillon::platform::qt_impl {

namespace {
QUrl strictUrl(const std::string& url) {
    return QUrl(QString::fromStdString(url), QUrl::StrictMode);
}
}  // namespace

bool QtUrlOpener::isAcceptable(const std::string& url) {
    const QUrl u = strictUrl(url);
    if (!u.isValid() || u.isRelative()) return false;
    const QString scheme = u.scheme().toLower();
    // A local folder opens in the file manager (the hotword template's download folder);
    // a file: address of anything else could start a program, so it is refused.
    if (scheme == QLatin1String("file")) {
        return u.host().isEmpty() && u.isLocalFile() && QFileInfo(u.toLocalFile()).isDir();
    }
    if (u.host().isEmpty()) return false;
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool QtUrlOpener::open(const std::string& url) {
    if (!isAcceptable(url)) return false;
    return QDesktopServices::openUrl(strictUrl(url));
}

}  // namespace quillon::platform::qt_impl
