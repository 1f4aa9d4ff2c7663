/*
 * Lists the applications on this X display, names the front one and tells observers when another
 * process comes to the front. Queries use windows_ under windowsMutex_, while a watching thread
 * listens on a connection of its own. That thread only posts to the main queue, where
 * frontWindowChanged asks again and calls the handlers. Observers start the thread; the last one
 * leaving, or the destructor, stops it. Where the locks nest, observersMutex_ is taken before
 * windowsMutex_.
 */
#include "platform/linux/X11Workspace.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/Dispatch.h"
#include "base/Files.h"
#include "platform/linux/LinuxAppIdentity.h"
#include "platform/linux/PseudoTerminalMaster.h"

namespace quillon::platform::linux_impl {

namespace {

struct DisplayName {
    std::string host;
    long number = 0;
};

// Splits at the last colon and ignores the screen: ":0" and "unix:0.1" both give an empty host and
// number 0, "localhost:10.0" gives "localhost" and 10. A name without digits after the colon, or
// with other text behind them, gives nothing.
std::optional<DisplayName> parseDisplay(const std::string& name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 >= name.size()) return std::nullopt;
    const char* digits = name.c_str() + colon + 1;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits || (*end != '\0' && *end != '.') || number < 0) return std::nullopt;
    std::string host = name.substr(0, colon);
    if (host == "unix") host.clear();
    return DisplayName{std::move(host), number};
}

// The DISPLAY entry of a process's environment; empty when it has none or it cannot be read.
std::string displayOfProcess(std::int32_t pid) {
    // Linux shows here the environment the process was started with, as entries separated by null
    // bytes.
    const auto environ = files::readFile("/proc/" + std::to_string(pid) + "/environ");
    if (!environ.ok()) return {};
    constexpr std::string_view key = "DISPLAY=";
    for (std::size_t at = 0; at < environ.bytes.size();) {
        // In "A=1\0DISPLAY=:0\0" the first entry ends at 3, the next starts at 4 and yields ":0".
        // A last entry without a null byte ends with the data.
        const auto end = std::min(environ.bytes.find('\0', at), environ.bytes.size());
        const std::string_view entry(environ.bytes.data() + at, end - at);
        if (entry.substr(0, key.size()) == key) return std::string(entry.substr(key.size()));
        at = end + 1;
    }
    return {};
}

}  // namespace

std::shared_ptr<X11Workspace> X11Workspace::open() {
    auto windows = X11Windows::open();
    if (!windows) return nullptr;
    const char* display = std::getenv("DISPLAY");
    return std::shared_ptr<X11Workspace>(new X11Workspace(std::move(windows), display ? display : ""));
}

X11Workspace::X11Workspace(std::unique_ptr<X11Windows> windows, std::string display)
    : display_(std::move(display)), windows_(std::move(windows)) {}

bool X11Workspace::sameDisplay(const std::string& a, const std::string& b) {
    const auto first = parseDisplay(a);
    const auto second = parseDisplay(b);
    // Names that cannot be parsed match nothing, not even each other, so onThisDisplay drops a
    // process whose display is unknown.
    return first && second && first->host == second->host && first->number == second->number;
}

std::vector<RunningApplication> X11Workspace::onThisDisplay(std::vector<RunningApplication> apps) const {
    // A copy of this program in another session (another display) listens to other keys and
    // types into other windows: it must not count as a second instance here.
    std::erase_if(apps,
                  [&](const RunningApplication& app) { return !sameDisplay(displayOfProcess(app.pid), display_); });
    return apps;
}

X11Workspace::~X11Workspace() {
    // The thread uses this object through a raw pointer, so it must end before the members go.
    stopWatching();
}

void X11Workspace::stopWatching() {
    std::lock_guard lock(watchMutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // An eventfd write takes exactly eight bytes. The thread polls without a time limit, so after
    // a failed wakeup the join could wait forever.
    if (::write(wakeFd_.get(), &one, sizeof one) != sizeof one) std::abort();
    thread_.join();
}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
    return onThisDisplay(processes_.runningApplications());
}

std::vector<RunningApplication> X11Workspace::runningApplications(
    const std::set<std::string>& bundleIdentifiers) const {
    return onThisDisplay(processes_.runningApplications(bundleIdentifiers));
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    // Serialises use of the shared connection, whose wrapper fills its caches without a lock.
    std::lock_guard lock(windowsMutex_);
    const auto window = windows_->frontWindow();
    if (!window || window->pid <= 0) return std::nullopt;
    auto app = LinuxAppIdentity::application(window->pid, window->instance, window->wmClass);
    app.window = window->id;
    app.holdsPseudoTerminal = pseudoTerminalMasterOf(window->pid) == PseudoTerminalMaster::held;
    return app;
}

Subscription X11Workspace::observeActivations(ActivationHandler handler) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(observersMutex_);
        // Changes count from the front application at the moment watching starts.
        if (observers_.empty()) {
            const auto front = frontmostApplication();
            lastFrontPid_ = front ? front->pid : 0;
        }
        id = nextObserver_++;
        observers_.emplace(id, std::make_shared<ActivationHandler>(std::move(handler)));
    }
    startWatching();
    // The subscription does not keep the workspace alive; ending it after the workspace is gone
    // does nothing.
    std::weak_ptr<X11Workspace> weak = weak_from_this();
    return Subscription([weak, id] {
        auto self = weak.lock();
        if (!self) return;
        bool last = false;
        {
            std::lock_guard lock(self->observersMutex_);
            self->observers_.erase(id);
            last = self->observers_.empty();
        }
        // Nobody listens any more: the watching thread stops and posts nothing further.
        if (last) self->stopWatching();
    });
}

void X11Workspace::startWatching() {
    std::lock_guard lock(watchMutex_);
    if (thread_.joinable()) return;
    // A separate connection keeps the events and the blocking wait away from the queries made
    // through windows_.
    auto watcher = X11Windows::open();
    // watch never reads the eventfd, so after a stop its counter stays set. A fresh one keeps the
    // next thread from ending at once.
    wakeFd_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!watcher || !wakeFd_) {
        std::fprintf(stderr, "quillon: front-window changes cannot be watched\n");
        // The observer stays registered, and the next observeActivations tries to start the thread
        // again.
        return;
    }
    thread_ = std::thread([this, w = std::move(watcher)]() mutable { watch(std::move(w)); });
}

void X11Workspace::watch(std::unique_ptr<X11Windows> watcher) {
    xcb_connection_t* c = watcher->connection();
    const xcb_atom_t active = watcher->atom("_NET_ACTIVE_WINDOW");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, watcher->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::weak_ptr<X11Workspace> weak = weak_from_this();
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        // The descriptor of a broken connection stays ready, so without this check the loop would
        // spin.
        if (xcb_connection_has_error(c)) return;
        bool changed = false;
        // xcb may read several events from the socket in one go, and poll does not signal those
        // already queued, so the queue is emptied each time. However many matched, one post
        // follows.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            UniqueCPtr<xcb_generic_event_t> event(raw);
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(raw)->atom == active)
                changed = true;
        }
        if (changed && MainQueue::hasShared())
            MainQueue::shared().post([weak] {
                if (auto self = weak.lock()) self->frontWindowChanged();
            });
    }
}

void X11Workspace::frontWindowChanged() {
    const auto front = frontmostApplication();
    // Nothing in front leaves lastFrontPid_ as it was, so pid 100, then none, then 100 again
    // reports nothing.
    if (!front) return;
    std::vector<std::shared_ptr<ActivationHandler>> handlers;
    {
        std::lock_guard lock(observersMutex_);
        // Processes are compared, not windows: moving between two windows of pid 100 is silent,
        // going from 100 to 200 calls the handlers.
        if (front->pid == lastFrontPid_) return;
        lastFrontPid_ = front->pid;
        for (const auto& [id, h] : observers_) handlers.push_back(h);
    }
    // Runs without the lock, so a handler may end its own subscription. The shared pointers keep
    // the handlers alive, and one removed in the meantime still gets this call.
    for (const auto& h : handlers) (*h)(*front);
}

}  // namespace quillon::platform::linux_impl
