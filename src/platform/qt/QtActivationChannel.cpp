/*
 * Lets one copy of the program hold a name on the session bus and other copies find and wake it.
 * claim() publishes the object and then takes the name; a copy told heldElsewhere can look up the
 * holder's executable or call its Activate, which ends in the holder's onActivate callback. Bus
 * name and object path both come from appId_, so all copies must use the same id. The bus
 * connection does not own the registered object, so it is unregistered before object_ is
 * destroyed.
 */
#include "platform/qt/QtActivationChannel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include "base/Files.h"

namespace quillon::platform::qt_impl {

namespace {

// activateHolder sends its call under this name and handleMessage matches incoming calls against
// it; introspect spells the same name out in its text.
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
// A running copy answers at once; one that takes longer is stuck.
constexpr int kActivateTimeoutMs = 5000;

}  // namespace

// Answers Activate (and the other two calls of the interface, which all mean "show yourself"
// for a program that opens no files and has no actions).
class QtActivationChannel::ApplicationObject final : public QDBusVirtualObject {
public:
    explicit ApplicationObject(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}

    // Qt generates no description for a virtual object's methods, so the signatures are written by
    // hand and must stay in step with the members handleMessage accepts.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
            "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "</interface>");
    }

    // False tells Qt the call was not handled, and the caller then gets an error. The arguments of
    // Open and ActivateAction are not read.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kApplicationInterface)
            return false;
        const QString member = message.member();
        if (member != QLatin1String("Activate") && member != QLatin1String("Open") &&
            member != QLatin1String("ActivateAction"))
            return false;
        // Answer first: the caller is a launch waiting to end.
        connection.send(message.createReply());
        if (onActivate_) onActivate_();
        return true;
    }

private:
    std::function<void()> onActivate_;
};

QtActivationChannel::QtActivationChannel(std::string appId) : appId_(std::move(appId)) {}

QtActivationChannel::~QtActivationChannel() {
    // object_ is still set only after a claim that got the name; a failed one has already undone
    // its registration.
    if (object_) QDBusConnection::sessionBus().unregisterObject(QString::fromStdString(objectPathFor(appId_)));
}

// Only dots are turned into slashes, so the id's parts must hold nothing but letters, digits and
// underscores: an object path allows no other characters.
std::string QtActivationChannel::objectPathFor(const std::string& appId) {
    std::string path = "/" + appId;
    for (char& c : path)
        if (c == '.') c = '/';
    return path;
}

ActivationChannel::Claim QtActivationChannel::claim(std::function<void()> onActivate) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Claim::unavailable;
    const QString path = QString::fromStdString(objectPathFor(appId_));
    // The object is in place before the name is taken: a launch that sees the name can call it.
    object_ = std::make_unique<ApplicationObject>(std::move(onActivate));
    if (!bus.registerVirtualObject(path, object_.get(), QDBusConnection::SingleNode)) {
        object_.reset();
        return Claim::unavailable;
    }
    // Without DontQueueService the bus would put this copy in line for a taken name and hand it
    // over once the holder left. DontAllowReplacement keeps later copies from taking the name
    // away.
    const auto reply =
        bus.interface()->registerService(QString::fromStdString(appId_), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::owned;
    bus.unregisterObject(path);
    object_.reset();
    // A valid reply without ownership means another connection has the name; an invalid one means
    // the call itself failed and says nothing about a holder.
    return reply.isValid() ? Claim::heldElsewhere : Claim::unavailable;
}

std::optional<std::string> QtActivationChannel::holderExecutable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return std::nullopt;
    const auto pid = bus.interface()->servicePid(QString::fromStdString(appId_));
    if (!pid.isValid() || pid.value() == 0) return std::nullopt;
    // The bus reports the pid of the connection that owns the name, and the kernel's exe link
    // leads from it to the program file.
    return files::linkTarget("/proc/" + std::to_string(pid.value()) + "/exe");
}

std::string QtActivationChannel::ownExecutable() {
    // Read the same way as the holder's, so the two paths can be compared; empty when the link
    // cannot be read.
    return files::linkTarget("/proc/self/exe").value_or("");
}

bool QtActivationChannel::activateHolder() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromStdString(appId_), QString::fromStdString(objectPathFor(appId_)),
                                       kApplicationInterface, QStringLiteral("Activate"));
    // The empty map is the platform_data argument, which Activate's signature requires even with
    // nothing to pass.
    call << QVariantMap();
    // Block waits without running the event loop, so this thread handles no Qt events until the
    // reply or the timeout.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kActivateTimeoutMs);
    // An error or a timeout comes back as an error message and gives false. True means the holder
    // answered, which it does before it runs its callback.
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quillon::platform::qt_impl
