#include "platform/linux/X11Workspace.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cstdlib>

#include "base/Dispatch.h"
#include "platform/linux/LinuxAppIdentity.h"

namespace quillon::platform::linux_impl {

std::shared_ptr<X11Workspace> X11Workspace::open() {
    auto windows = X11Windows::open();
    if (!windows) return nullptr;
    return std::shared_ptr<X11Workspace>(new X11Workspace(std::move(windows)));
}

X11Workspace::X11Workspace(std::unique_ptr<X11Windows> windows) : windows_(std::move(windows)) {}

X11Workspace::~X11Workspace() {
    stopWatching();
}

void X11Workspace::stopWatching() {
    std::lock_guard lock(watchMutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    if (::write(wakeFd_.get(), &one, sizeof one) != sizeof one) std::abort();
    thread_.join();
}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
    return processes_.runningApplications();
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    std::lock_guard lock(windowsMutex_);
    const auto window = windows_->frontWindow();
    if (!window || window->pid <= 0) return std::nullopt;
    return LinuxAppIdentity::application(window->pid, window->instance, window->wmClass);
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
    auto watcher = X11Windows::open();
    wakeFd_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!watcher || !wakeFd_) {
        std::fprintf(stderr, "quillon: front-window changes cannot be watched\n");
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
        if (xcb_connection_has_error(c)) return;
        bool changed = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            UniqueCPtr<xcb_generic_event_t> event(raw);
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
    if (!front) return;
    std::vector<std::shared_ptr<ActivationHandler>> handlers;
    {
        std::lock_guard lock(observersMutex_);
        if (front->pid == lastFrontPid_) return;
        lastFrontPid_ = front->pid;
        for (const auto& [id, h] : observers_) handlers.push_back(h);
    }
    for (const auto& h : handlers) (*h)(*front);
}

}  // namespace quillon::platform::linux_impl
