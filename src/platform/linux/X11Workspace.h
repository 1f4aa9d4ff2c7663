#pragma once
// The X11 desktop's applications: the running ones from /proc (those of this user on this
// display: another session's programs are no part of this desktop), the front one from the
// window manager's _NET_ACTIVE_WINDOW (or the input focus without one), its process from
// _NET_WM_PID and its identity from WM_CLASS. Changes of the front window are watched on a
// thread of their own (PropertyNotify on the root window) while anyone observes them, and
// reported on the main queue.
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/UniqueHandle.h"
#include "platform/Workspace.h"
#include "platform/linux/ProcWorkspace.h"
#include "platform/linux/X11Windows.h"

namespace quillon::platform::linux_impl {

class X11Workspace final : public Workspace, public std::enable_shared_from_this<X11Workspace> {
public:
    // Nothing when no X server can be reached.
    static std::shared_ptr<X11Workspace> open();
    ~X11Workspace() override;

    std::vector<RunningApplication> runningApplications() const override;
    std::vector<RunningApplication> runningApplications(const std::set<std::string>& bundleIdentifiers) const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription observeActivations(ActivationHandler handler) override;

    // True when two DISPLAY values name the same display: "[host]:number[.screen]", with no
    // host and "unix" both the local one. False when either does not parse.
    static bool sameDisplay(const std::string& a, const std::string& b);

private:
    explicit X11Workspace(std::unique_ptr<X11Windows> windows, std::string display);
    // Those of `apps` whose environment names this workspace's display.
    std::vector<RunningApplication> onThisDisplay(std::vector<RunningApplication> apps) const;
    void startWatching();
    void stopWatching();
    void watch(std::unique_ptr<X11Windows> watcher);
    // On the main thread: tells the observers when another process came to the front.
    void frontWindowChanged();

    ProcWorkspace processes_;
    std::string display_;  // the DISPLAY this workspace was opened on
    mutable std::mutex windowsMutex_;
    std::unique_ptr<X11Windows> windows_;

    std::mutex observersMutex_;
    std::uint64_t nextObserver_ = 1;
    std::map<std::uint64_t, std::shared_ptr<ActivationHandler>> observers_;
    std::int32_t lastFrontPid_ = 0;

    std::mutex watchMutex_;
    UniqueFd wakeFd_;
    std::thread thread_;
};

}  // namespace quillon::platform::linux_impl
