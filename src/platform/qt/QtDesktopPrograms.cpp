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

namespace {

// Where `program` is on PATH; empty when it is not there. A bare name only: a path would let
// the caller start anything.
QString executablePath(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) return {};
    return QStandardPaths::findExecutable(QString::fromStdString(program));
}

}  // namespace

bool QtDesktopPrograms::isInstalled(const std::string& program) {
    return !executablePath(program).isEmpty();
}

bool QtDesktopPrograms::start(const std::string& program, const std::vector<std::string>& arguments) {
    const QString path = executablePath(program);
    if (path.isEmpty()) return false;
    QStringList list;
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    return QProcess::startDetached(path, list);
}

}  // namespace quillon::platform::qt_impl
