#include "platform/qt/QtDesktopPrograms.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quillon::platform::qt_impl {

std::vector<std::string> QtDesktopPrograms::currentDesktops() {
    std::vector<std::string> names;
    // A colon-separated list, e.g. "ubuntu:GNOME" or "KDE".
    for (const QString& name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        names.push_back(name.trimmed().toStdString());
    return names;
}

bool QtDesktopPrograms::isInstalled(const std::string& program) {
    // A bare name only: a path would let the caller start anything.
    if (program.empty() || program.find('/') != std::string::npos) return false;
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

bool QtDesktopPrograms::start(const std::string& program, const std::vector<std::string>& arguments) {
    if (!isInstalled(program)) return false;
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
    QStringList list;
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    return QProcess::startDetached(path, list);
}

}  // namespace quillon::platform::qt_impl
