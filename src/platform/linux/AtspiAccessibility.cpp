#include "platform/linux/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "platform/FocusChoice.h"
#include "platform/TerminalApplications.h"

namespace quillon::platform::linux_impl {

namespace {

using GErrorPtr = UniqueCPtr<GError, g_error_free>;
using GCharPtr = UniqueCPtr<gchar, g_free>;
using StateSetPtr = UniqueCPtr<AtspiStateSet, g_object_unref>;
using AccessiblePtr = UniqueCPtr<AtspiAccessible, g_object_unref>;
using TextPtr = UniqueCPtr<AtspiText, g_object_unref>;
using EditablePtr = UniqueCPtr<AtspiEditableText, g_object_unref>;
using RangePtr = UniqueCPtr<AtspiRange, g_free>;

// How long the caller waits for the AT-SPI thread: a few calls of kCallTimeout each.
constexpr Millis kWaitForThread{3000};
// What libatspi may keep of an element between reads: its list of interfaces, which is fixed
// when the element is made, and its states. libatspi's own bookkeeping looks at states, also
// while it handles a message from the application; without them kept it would ask the
// application from inside that handling, which on the application's own connection waits for
// itself for good. Every state this file acts on is asked afresh (freshStates); roles, parents
// and texts are never kept.
constexpr AtspiCache kCacheMask = static_cast<AtspiCache>(ATSPI_CACHE_INTERFACES | ATSPI_CACHE_STATES);
constexpr const char* kStatusBusName = "org.a11y.Bus";
constexpr const char* kStatusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";

// What the desktop's accessibility switch says. Only its owner's answer or announcement says
// on or off; a read that went unanswered, or failed any other way, leaves it unknown.
enum class SwitchState : std::uint8_t { unknown, off, on };

// What a reply to a read of the switch says; unknown without a reply or a boolean in it.
SwitchState switchStateOf(GVariant* reply) {
    if (!reply) return SwitchState::unknown;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    UniqueCPtr<GVariant, g_variant_unref> value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return SwitchState::unknown;
    return g_variant_get_boolean(value.get()) ? SwitchState::on : SwitchState::off;
}

// Bounds of the search for a focused element when no focus event was seen (a window that has
// just appeared announces its first focus before it joins the bus). The caller waits for it on
// the main thread, so a huge or slow tree is given up rather than searched to the end.
constexpr int kSearchMaxNodes = 2000;
constexpr int kSearchMaxDepth = 64;
constexpr Millis kSearchTime{250};
// A call that took this long and came back with nothing, or with the value libatspi gives in
// place of an answer, ran out its time limit: libatspi reports that as an error like any other,
// or for some calls as the value it had before (a role) or none (the toolkit's name), while an
// error the application sends comes at once. An answer that came, however late, is an answer.
constexpr Millis kRanOut = AtspiAccessibility::kCallTimeout * 9 / 10;
// How many of the last focused elements are kept: enough to look past a menu that the keyboard
// opened over a field (menu bar, menu, item) while another application announces a focus too.
constexpr std::size_t kRecentFocusKept = 8;

// Held by the thread that runs GLib's default context for a port, for as long as it runs: a port
// whose last owner let go on its own thread ends a moment later, and the next port's thread waits
// for it rather than find the context taken.
std::mutex& defaultContextRunner() {
    static std::mutex runner;
    return runner;
}

std::mutex elementReleaseHookMutex;
std::function<void()> elementReleaseHook;

void elementReleasedOnThread() {
    std::function<void()> hook;
    {
        std::lock_guard lock(elementReleaseHookMutex);
        hook = elementReleaseHook;
    }
    if (hook) hook();
}

AtspiAccessible* native(const AccessibleElement& element) {
    return static_cast<AtspiAccessible*>(element.handle.get());
}

// The element's states as its application tells them now, with one question: the kept ones
// are dropped first, or libatspi would hand them back (or ask twice).
StateSetPtr freshStates(AtspiAccessible* acc) {
    if (acc->states) {
        g_object_unref(acc->states);
        acc->states = nullptr;
    }
    acc->cached_properties &= ~static_cast<guint>(ATSPI_CACHE_STATES);
    return StateSetPtr(atspi_accessible_get_state_set(acc));
}

// On screen. GTK 4 says "visible" where others say "showing" too, so either will do.
bool isShown(AtspiStateSet* states) {
    return atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ||
           atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
}

// A reference of our own to `acc`.
AccessiblePtr retained(AtspiAccessible* acc) {
    return AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(acc)));
}

std::optional<AtspiRole> roleOf(AtspiAccessible* acc) {
    GError* raw = nullptr;
    const AtspiRole role = atspi_accessible_get_role(acc, &raw);
    GErrorPtr error(raw);
    if (error) return std::nullopt;
    return role;
}

// Our own accessibility tree is served by the main thread: a read of it from there waits on
// itself, so it can only time out.
bool callerServesOwnTree() {
    return MainQueue::hasShared() && MainQueue::shared().isCurrent();
}

bool isMenu(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_BAR:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        case ATSPI_ROLE_POPUP_MENU: return true;
        default: return false;
    }
}

std::optional<std::int32_t> pidOf(AtspiAccessible* acc) {
    GError* raw = nullptr;
    const guint pid = atspi_accessible_get_process_id(acc, &raw);
    GErrorPtr error(raw);
    if (error || pid == 0) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

// A call's answer, nothing when libatspi reports an error; `value` is only read without one.
template <typename T>
std::optional<T> answerOf(T value, GError* raw) {
    GErrorPtr error(raw);
    if (error) return std::nullopt;
    return value;
}

std::optional<std::string> textBetween(AtspiText* text, gint start, gint end) {
    GError* raw = nullptr;
    GCharPtr s(atspi_text_get_text(text, start, end, &raw));
    GErrorPtr error(raw);
    if (error || !s) return std::nullopt;
    return std::string(s.get());
}

}  // namespace

struct AtspiAccessibility::Impl : std::enable_shared_from_this<Impl> {
    UniqueCPtr<GMainContext, g_main_context_unref> context;
    UniqueCPtr<GMainLoop, g_main_loop_unref> loop;
    std::thread thread;
    std::atomic<std::thread::id> threadId;
    // Touched only on the AT-SPI thread. The focus record below changes only between tasks:
    // libatspi hands every focus event that came meanwhile to the listener inside each of its
    // calls, after the reply, so a task's event waits in pendingFocus until the task has ended
    // and what a task reads of the record stays as it was through all its calls.
    struct FocusEvent {
        AccessiblePtr element;
        bool gained = false;
    };
    std::vector<FocusEvent> pendingFocus;
    // Whether a task (or the folding in of events) runs now.
    bool busy = false;
    // The focused element of the whole desktop and its process, as the last focus event told;
    // nothing is asked of the application when it is read.
    AccessiblePtr focused;
    std::int32_t focusedPid = 0;
    // The elements that took the focus last, newest first, each once, numbered in the order of
    // the events. An application may mark several elements as focused (Qt 5 marks a field's
    // frames and the widgets that hand their focus to it) and may name any of them last; a menu
    // opened from the keyboard takes the focus from a field and gives it back. Whether an element
    // is a menu is kept once its application has answered; nothing is asked inside the event's
    // handling, where a call to its application would wait on itself.
    struct RecentFocus {
        AccessiblePtr element;
        std::int32_t pid = 0;
        std::uint64_t order = 0;
        std::optional<bool> menu;
    };
    std::deque<RecentFocus> recentFocus;
    std::uint64_t focusEvents = 0;
    // The element the last search of an application's tree found, and its process: every check
    // before a write asks for the focus again, and the search is far dearer than one state read.
    AccessiblePtr searched;
    std::int32_t searchedPid = 0;
    UniqueCPtr<AtspiEventListener, g_object_unref> listener;
    std::map<std::string, std::string> toolkitByBus;
    // The process behind each bus connection: a connection's unique name is never given to
    // another one while the bus runs, so its answer holds for good.
    std::map<std::string, std::int32_t> pidByBus;
    // The desktop's accessibility switch as its owner last answered or announced it: unknown
    // until an answer comes, and while it is not watched. Written under switchMutex, read anywhere.
    std::atomic<SwitchState> switchState{SwitchState::unknown};
    // Under switchMutex: whether an answer may still come within one call limit, while a read is
    // under way and from the start of the watch until the first read has ended. A check of the
    // switch that finds it unknown waits for that.
    bool switchAsking = false;
    std::mutex switchMutex;
    std::condition_variable switchSettled;
    std::atomic<bool> switchWatched{false};
    // Touched only on the AT-SPI thread: whether the switch has an owner on the bus, the read of
    // it under way (cancelled only when the watch stops), and the next read after one that went
    // unanswered.
    bool switchOwned = false;
    bool switchReadInFlight = false;
    UniqueCPtr<GCancellable, g_object_unref> switchCancel;
    UniqueCPtr<GSource, g_source_unref> switchRetry;
    UniqueCPtr<GDBusConnection, g_object_unref> sessionBus;
    const std::int32_t ownPid = static_cast<std::int32_t>(::getpid());
    // Touched only on the AT-SPI thread: whether the task running now was asked for by the
    // thread that serves our own tree.
    bool callerServesOwn = false;
    // Touched only on the AT-SPI thread: set during one read (one task) once a call into the
    // application ran out its time limit. That read asks it nothing more and has no answer: a
    // silent application is not taken at the word of its earlier focus events.
    bool silent = false;
    // Touched only on the AT-SPI thread: when the read running now stops asking, its caller's,
    // and how many calls it has made.
    Deadline deadline;
    int calls = 0;
    // Set while the AT-SPI thread runs this port, cleared on that thread as it ends. A task
    // posted to GLib's default context whose caller gave up may still wait there then, and the
    // next port's thread, which runs the same context, would run it over this port gone.
    const std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    guint statusSubscription = 0;
    guint statusOwnerWatch = 0;
    // Touched only on the AT-SPI thread: its last owner let go on it, and it deletes this as it ends.
    bool endsItself = false;
    // How many operations a caller has waited for (callerWaits).
    std::atomic<std::uint64_t> callerWaits{0};

    ~Impl() {
        if (loop) g_main_loop_quit(loop.get());
        if (thread.joinable()) thread.join();
    }

    // The owners' deleter. The last owner may let go on the AT-SPI thread itself: a read whose
    // caller gave up holds the last copy of an element, whose release holds the port for a
    // moment. That thread cannot join itself; it is told to end, and deletes this once its loop
    // has returned, after which no task of this port runs.
    static void release(Impl* impl) {
        if (impl->thread.joinable() && impl->onThread()) {
            impl->endsItself = true;
            g_main_loop_quit(impl->loop.get());
            return;
        }
        delete impl;
    }

    bool onThread() const { return std::this_thread::get_id() == threadId.load(); }

    // Runs `f` on the AT-SPI thread and waits for its result; `fallback` when it takes too long,
    // or longer than one call past `until` (a read stuck behind another starts late).
    // Tasks point back at this rather than own it: the thread runs only while this lives.
    template <typename R>
    R run(std::function<R()> f, R fallback, Deadline until = std::nullopt) {
        if (!loop) return fallback;
        if (onThread()) return asTask<R>(f, until);
        ++callerWaits;
        auto task =
            std::make_shared<std::packaged_task<R()>>([this, f = std::move(f), until] { return asTask<R>(f, until); });
        auto result = task->get_future();
        post([this, task, serving = callerServesOwnTree()] {
            callerServesOwn = serving;
            (*task)();
            callerServesOwn = false;
        });
        if (result.wait_for(waitForThread(until)) != std::future_status::ready) return fallback;
        return result.get();
    }

    static Millis waitForThread(const Deadline& until) {
        if (!until) return kWaitForThread;
        // The read makes its first call whatever the time.
        const auto left = std::chrono::duration_cast<Millis>(*until - Clock::shared().now());
        return std::min(std::max(left, Millis{0}) + kCallTimeout, kWaitForThread);
    }

    // Runs `f` as one task: one read, whose first call finds no application silent, which asks
    // nothing once `until` has passed, and after which the focus events that came during its
    // calls are folded in.
    template <typename R>
    R asTask(const std::function<R()>& f, const Deadline& until) {
        if (busy) return f();
        busy = true;
        silent = false;
        deadline = until;
        calls = 0;
        R result = f();
        deadline.reset();
        busy = false;
        foldFocusEvents();
        return result;
    }

    // Reads of `element` on the AT-SPI thread; `fallback` at once when they would wait on the caller.
    template <typename R>
    R read(const AccessibleElement& element, std::function<R(AtspiAccessible*)> f, R fallback,
           Deadline until = std::nullopt) {
        if (!native(element)) return fallback;
        return run<R>(
            [this, element, f = std::move(f), fallback] {
                auto* acc = native(element);
                return waitsOnCaller(acc) ? fallback : f(acc);
            },
            fallback, until);
    }

    // Whether asking `acc`'s application would wait on the thread that asked, our own tree's server.
    bool waitsOnCaller(AtspiAccessible* acc) { return callerServesOwn && processOf(acc) == ownPid; }

    void post(std::function<void()> f) {
        auto* heap = new std::function<void()>([alive = running, f = std::move(f)] {
            if (alive->load()) f();
        });
        g_main_context_invoke_full(
            context.get(), G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    // The element handed out to callers: its own reference, released on the AT-SPI thread.
    AccessibleElement element(AtspiAccessible* acc) {
        AccessibleElement e;
        auto* object = ATSPI_OBJECT(acc);
        e.bus = object->app && object->app->bus_name ? object->app->bus_name : "";
        e.path = object->path ? object->path : "";
        g_object_ref(acc);
        std::weak_ptr<Impl> weak = weak_from_this();
        e.handle = std::shared_ptr<void>(acc, [weak](void* p) {
            auto self = weak.lock();
            if (self && !self->onThread()) {
                self->post([p] { g_object_unref(p); });
                return;
            }
            g_object_unref(p);
            if (self) elementReleasedOnThread();
        });
        uncache(acc);
        return e;
    }

    // Reads of an application we talk to go to the application: kept names, roles and parents
    // go stale. The mask belongs to the application's root.
    void uncache(AtspiAccessible* acc) {
        if (!ATSPI_OBJECT(acc)->app) return;  // no application behind it: nothing is kept, nothing can be asked
        if (waitsOnCaller(acc)) return;
        AccessiblePtr root = applicationRoot(acc);
        // The application may have left the bus during the calls: then it has no root any more.
        AtspiApplication* app = root ? ATSPI_OBJECT(root.get())->app : nullptr;
        if (app && app->root == root.get() && app->cache != kCacheMask)
            atspi_accessible_set_cache_mask(root.get(), kCacheMask);
    }

    // The root of `acc`'s application, which answers for the application as a whole (its
    // toolkit, what libatspi may keep of its elements). libatspi knows it once it has met it (on
    // the desktop's list of applications, or as a parent); otherwise it is met on the way up from
    // `acc`, one parent at a time, each a question under the silence rule. Nothing when it is not
    // met below the search's depth.
    AccessiblePtr applicationRoot(AtspiAccessible* acc) {
        AccessiblePtr node = retained(acc);
        for (int depth = 0; depth < kSearchMaxDepth; ++depth) {
            // Read afresh after every call: libatspi drops an application that left the bus.
            AtspiApplication* app = ATSPI_OBJECT(acc)->app;
            if (!app) return nullptr;
            if (app->root) return retained(app->root);
            AccessiblePtr parent = askParent(node.get());
            if (!parent || parent.get() == node.get() || ATSPI_OBJECT(parent.get())->app != ATSPI_OBJECT(acc)->app)
                return nullptr;
            node = std::move(parent);
        }
        return nullptr;
    }

    // Follows the accessibility switch through its owner's change announcements, so that the
    // question "may we read other applications now" costs no call to the bus once it is answered.
    // Runs on the AT-SPI thread; the callbacks come to its main context.
    void watchAccessibilitySwitch() {
        GError* raw = nullptr;
        sessionBus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!sessionBus) return;
        switchCancel.reset(g_cancellable_new());
        switchWatched.store(true);
        // The owner is looked up first; a check made meanwhile waits for the read that follows.
        setSwitchAsking(true);
        statusSubscription = g_dbus_connection_signal_subscribe(
            sessionBus.get(), kStatusBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kStatusPath,
            kStatusInterface, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onStatusChanged, this, nullptr);
        statusOwnerWatch =
            g_bus_watch_name_on_connection(sessionBus.get(), kStatusBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &Impl::onStatusOwnerAppeared, &Impl::onStatusOwnerVanished, this, nullptr);
    }

    void stopWatchingAccessibilitySwitch() {
        switchOwned = false;
        if (switchRetry) g_source_destroy(switchRetry.get());
        switchRetry.reset();
        // The read's callback points at this, and GLib's default context outlives it: the read
        // ends here, not in whatever runs that context next.
        if (switchCancel) g_cancellable_cancel(switchCancel.get());
        while (switchReadInFlight) g_main_context_iteration(context.get(), TRUE);
        switchCancel.reset();
        if (statusOwnerWatch) g_bus_unwatch_name(statusOwnerWatch);
        if (statusSubscription) g_dbus_connection_signal_unsubscribe(sessionBus.get(), statusSubscription);
        statusOwnerWatch = statusSubscription = 0;
        sessionBus.reset();
        switchWatched.store(false);
        setSwitch(SwitchState::unknown);
        setSwitchAsking(false);
    }

    // Every change of what is known of the switch wakes the checks waiting for it (switchForCheck).
    void setSwitch(SwitchState state) {
        {
            std::lock_guard lock(switchMutex);
            switchState.store(state);
        }
        switchSettled.notify_all();
    }
    void setSwitchAsking(bool asking) {
        {
            std::lock_guard lock(switchMutex);
            switchAsking = asking;
        }
        switchSettled.notify_all();
    }
    // The end of a read: an answer counts only while nothing newer is known, since an
    // announcement, or the switch we turned on ourselves, may have come while it was under way.
    void readEnded(SwitchState answer) {
        {
            std::lock_guard lock(switchMutex);
            if (switchState.load() == SwitchState::unknown) switchState.store(answer);
            switchAsking = false;
        }
        switchSettled.notify_all();
    }

    // The switch for a check from another thread. While it is not known, a read under way is
    // waited for, at most one call limit: the first read follows the start at once, and a
    // responsive owner answers it in a moment. Between the reads of an owner that stays silent
    // the check answers "unknown" at once and asks nobody: the retries ask every kSwitchRetry
    // anyway, and a call per check would hold the main thread a whole call limit at each look a
    // dictation takes.
    SwitchState switchForCheck() {
        if (switchState.load() != SwitchState::unknown || onThread()) return switchState.load();
        std::unique_lock lock(switchMutex);
        switchSettled.wait_for(lock, kCallTimeout,
                               [this] { return switchState.load() != SwitchState::unknown || !switchAsking; });
        return switchState.load();
    }

    // Asks the switch's owner for its value, unless it is known, has no owner or is being asked.
    void askSwitch() {
        if (!switchOwned || switchReadInFlight || switchState.load() != SwitchState::unknown) return;
        switchReadInFlight = true;
        setSwitchAsking(true);
        g_dbus_connection_call(sessionBus.get(), kStatusBusName, kStatusPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kStatusInterface, "IsEnabled"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), switchCancel.get(),
                               &Impl::onSwitchRead, this);
    }

    static void onSwitchRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GError* raw = nullptr;
        UniqueCPtr<GVariant, g_variant_unref> reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        self->switchReadInFlight = false;
        const SwitchState answer = switchStateOf(reply.get());
        self->readEnded(answer);
        // No answer is no "off": the owner is asked again in a moment, as long as it is there.
        if (answer == SwitchState::unknown && self->switchOwned) self->askSwitchLater();
    }

    void askSwitchLater() {
        if (switchRetry) return;
        switchRetry.reset(g_timeout_source_new(static_cast<guint>(kSwitchRetry.count())));
        g_source_set_callback(
            switchRetry.get(),
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                self->switchRetry.reset();
                self->askSwitch();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(switchRetry.get(), context.get());
    }

    static void onStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        UniqueCPtr<GVariant, g_variant_unref> changed(g_variant_get_child_value(parameters, 1));
        gboolean value = FALSE;
        if (g_variant_lookup(changed.get(), "IsEnabled", "b", &value))
            static_cast<Impl*>(data)->setSwitch(value ? SwitchState::on : SwitchState::off);
    }
    // A new owner of the switch: its value is read until it answers, then followed through its
    // announcements.
    static void onStatusOwnerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->switchOwned = true;
        self->setSwitchAsking(true);
        self->setSwitch(SwitchState::unknown);
        self->askSwitch();
    }
    // Without an owner nobody can switch accessibility on: that is off, not unknown.
    static void onStatusOwnerVanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->switchOwned = false;
        self->setSwitch(SwitchState::off);
        self->setSwitchAsking(false);
    }

    std::optional<std::int32_t> processOf(AtspiAccessible* acc) {
        auto* app = ATSPI_OBJECT(acc)->app;
        const std::string bus = app && app->bus_name ? app->bus_name : "";
        if (bus.empty() || bus[0] != ':') return pidOf(acc);
        if (const auto it = pidByBus.find(bus); it != pidByBus.end()) return it->second;
        const auto pid = pidOf(acc);
        if (pid) pidByBus.emplace(bus, *pid);
        return pid;
    }

    // The toolkit's name ("Qt", "GTK", "Gecko", ...), empty when the application does not say.
    std::string toolkitOf(AtspiAccessible* acc) {
        AtspiApplication* known = ATSPI_OBJECT(acc)->app;
        const std::string bus = known && known->bus_name ? known->bus_name : "";
        if (const auto it = toolkitByBus.find(bus); it != toolkitByBus.end()) return it->second;
        // The toolkit is a property of the application object, not of its elements.
        AccessiblePtr root = applicationRoot(acc);
        if (!root) return {};
        const auto name = ask(
            [&]() -> std::optional<std::string> {
                GError* raw = nullptr;
                GCharPtr toolkit(atspi_accessible_get_toolkit_name(root.get(), &raw));
                GErrorPtr error(raw);
                // Without a name the application did not answer, error or not.
                if (error || !toolkit) return std::nullopt;
                return std::string(toolkit.get());
            },
            [](const std::optional<std::string>& name) { return !name || name->empty(); });
        if (name) toolkitByBus[bus] = *name;
        return name.value_or("");
    }

    bool isQt(AtspiAccessible* acc) { return toolkitOf(acc) == "Qt"; }

    // A toolkit offset of `text` as UTF-16 units.
    std::optional<std::int64_t> utf16Offset(AtspiAccessible* acc, AtspiText* text, gint offset) {
        if (isQt(acc)) return offset;
        const auto before = askTextBetween(text, 0, offset);
        if (!before) return std::nullopt;
        return static_cast<std::int64_t>(text::utf16Length(*before));
    }

    // A range of UTF-16 units in the toolkit's own offsets; nothing when it is not in the text.
    std::optional<std::pair<gint, gint>> nativeRange(AtspiAccessible* acc, AtspiText* text, TextRange range) {
        if (range.location < 0 || range.length < 0) return std::nullopt;
        if (isQt(acc))
            return std::pair{static_cast<gint>(range.location), static_cast<gint>(range.location + range.length)};
        const auto whole = askWholeText(text, false);
        if (!whole) return std::nullopt;
        const auto location = static_cast<std::size_t>(range.location);
        const auto before = text::substringUtf16(*whole, 0, location);
        const auto inside = text::substringUtf16(*whole, location, static_cast<std::size_t>(range.length));
        if (!before || !inside) return std::nullopt;
        const auto start = static_cast<gint>(g_utf8_strlen(before->c_str(), -1));
        return std::pair{start, start + static_cast<gint>(g_utf8_strlen(inside->c_str(), -1))};
    }

    // Runs inside libatspi's handling of the application's message: nothing here may ask the
    // application anything (its process comes from the bus, or from what is kept).
    static void onFocusEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (event->source) self->pendingFocus.push_back({retained(event->source), event->detail1 != 0});
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        if (!self->busy) self->foldFocusEvents();
    }

    // Applies the focus events that wait, in their order, and those that come meanwhile.
    void foldFocusEvents() {
        busy = true;
        while (!pendingFocus.empty()) {
            const auto events = std::exchange(pendingFocus, {});
            for (const auto& event : events) {
                if (event.gained) {
                    rememberFocus(event.element.get());
                } else if (focused.get() == event.element.get()) {
                    // A focus that is lost is not forgotten: a menu gives it back when it closes.
                    focused.reset();
                    focusedPid = 0;
                }
            }
        }
        busy = false;
    }

    void rememberFocus(AtspiAccessible* acc) {
        const std::int32_t pid = processOf(acc).value_or(0);
        focused = retained(acc);
        focusedPid = pid;
        std::erase_if(recentFocus, [acc](const RecentFocus& recent) { return recent.element.get() == acc; });
        recentFocus.push_front({retained(acc), pid, ++focusEvents, std::nullopt});
        if (recentFocus.size() > kRecentFocusKept) recentFocus.pop_back();
        // What a search found before this event may be what the application has just left.
        if (searchedPid == pid) searched.reset();
    }

    // Whether the read may make its next call into the application, which it then counts as
    // made. Once the application is silent nothing is asked: one look at a stopped application
    // costs one time limit, not one per question. A read asks nothing after its first call once
    // its caller's deadline has passed either, and has no answer, as if the application had
    // fallen silent.
    bool mayAsk() {
        if (!silent && calls > 0 && hasPassed(deadline)) silent = true;
        if (silent) return false;
        ++calls;
        return true;
    }

    // One call of a read into the application, `call` giving nothing when it had no answer.
    // `isStandIn` tells the answer libatspi gives for a call that ran out of its time limit; when
    // the call took that long and gave it, the application is silent for the rest of the read and
    // the answer is dropped.
    template <typename Call, typename StandIn>
    auto ask(Call&& call, StandIn&& isStandIn) -> decltype(call()) {
        if (!mayAsk()) return {};
        const auto asked = std::chrono::steady_clock::now();
        auto answer = call();
        if (std::chrono::steady_clock::now() - asked < kRanOut || !isStandIn(answer)) return answer;
        silent = true;
        return {};
    }
    template <typename Call>
    auto ask(Call&& call) -> decltype(call()) {
        return ask(std::forward<Call>(call), [](const auto& answer) { return !answer; });
    }

    // libatspi answers a state read that went unanswered with a set that says "defunct", as for
    // an element that is gone: either way there are no states to act on.
    StateSetPtr askStates(AtspiAccessible* acc) {
        return ask([acc] {
            StateSetPtr states(freshStates(acc));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) states.reset();
            return states;
        });
    }

    bool askState(AtspiAccessible* acc, AtspiStateType state) {
        StateSetPtr states(askStates(acc));
        return states && atspi_state_set_contains(states.get(), state);
    }

    // libatspi answers a role question that ran out with the role it had for the element before.
    std::optional<AtspiRole> askRole(AtspiAccessible* acc) {
        const AtspiRole before = acc->role;
        return ask([acc] { return roleOf(acc); },
                   [before](const std::optional<AtspiRole>& role) { return !role || *role == before; });
    }

    std::optional<gint> askChildCount(AtspiAccessible* acc) {
        return ask([acc] {
            GError* raw = nullptr;
            const gint count = atspi_accessible_get_child_count(acc, &raw);
            return answerOf(count, raw);
        });
    }

    AccessiblePtr askChild(AtspiAccessible* acc, gint index) {
        return ask([acc, index] {
            GError* raw = nullptr;
            AccessiblePtr child(atspi_accessible_get_child_at_index(acc, index, &raw));
            GErrorPtr error(raw);
            return child;
        });
    }

    AccessiblePtr askParent(AtspiAccessible* acc) {
        return ask([acc] {
            GError* raw = nullptr;
            AccessiblePtr parent(atspi_accessible_get_parent(acc, &raw));
            GErrorPtr error(raw);
            return parent;
        });
    }

    // The element's text interface; nothing when it has none. libatspi keeps an element's list of
    // interfaces once told, and asks the application for it before that.
    TextPtr askText(AtspiAccessible* acc) {
        return ask([acc] { return TextPtr(atspi_accessible_get_text_iface(acc)); });
    }

    EditablePtr askEditable(AtspiAccessible* acc) {
        return ask([acc] { return EditablePtr(atspi_accessible_get_editable_text_iface(acc)); });
    }

    // Text that may be edited: what a dictation can be delivered into and watched in.
    bool isEditableText(AtspiAccessible* acc, AtspiStateSet* states) {
        return atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) && askText(acc);
    }

    // A field on screen that may be edited; `states` are `acc`'s, nothing when they could not be read.
    bool isShownEditableText(AtspiAccessible* acc, AtspiStateSet* states) {
        return states && isShown(states) && isEditableText(acc, states);
    }

    std::optional<std::string> askTextBetween(AtspiText* text, gint start, gint end) {
        return ask([=] { return textBetween(text, start, end); });
    }

    // The whole text. -1 stands for its end: one call where counting first takes two. Unless the
    // toolkit is known to read -1 so (`endKnown`), an empty answer is counted.
    std::optional<std::string> askWholeText(AtspiText* text, bool endKnown) {
        auto whole = askTextBetween(text, 0, -1);
        if (!whole || endKnown || !whole->empty()) return whole;
        const auto count = ask([text] {
            GError* raw = nullptr;
            const gint n = atspi_text_get_character_count(text, &raw);
            return answerOf(n, raw);
        });
        if (!count) return std::nullopt;
        if (*count == 0) return std::string();
        return askTextBetween(text, 0, *count);
    }

    // The selection (or the caret) in the toolkit's own offsets; nothing when a call failed (then
    // `failed`, if given, is set) or the text shows no caret.
    std::optional<std::pair<gint, gint>> askSelection(AtspiText* text, bool* failed = nullptr) {
        bool ignored = false;
        bool& callFailed = failed ? *failed : ignored;
        callFailed = true;
        const auto n = ask([text] {
            GError* raw = nullptr;
            const gint count = atspi_text_get_n_selections(text, &raw);
            return answerOf(count, raw);
        });
        if (!n) return std::nullopt;
        if (*n > 0) {
            RangePtr range = ask([text] {
                GError* raw = nullptr;
                RangePtr first(atspi_text_get_selection(text, 0, &raw));
                GErrorPtr error(raw);
                if (error) first.reset();
                return first;
            });
            if (!range) return std::nullopt;
            callFailed = false;
            const auto [a, b] = std::minmax(range->start_offset, range->end_offset);
            return std::pair{a, b};
        }
        const auto caret = ask([text] {
            GError* raw = nullptr;
            const gint offset = atspi_text_get_caret_offset(text, &raw);
            return answerOf(offset, raw);
        });
        if (!caret) return std::nullopt;
        callFailed = false;
        if (*caret < 0) return std::nullopt;
        return std::pair{*caret, *caret};
    }

    // The entry of `acc` in the focus record; nothing when it is no longer kept.
    RecentFocus* recentEntryOf(AtspiAccessible* acc) {
        const auto it = std::find_if(recentFocus.begin(), recentFocus.end(),
                                     [acc](const RecentFocus& recent) { return recent.element.get() == acc; });
        return it == recentFocus.end() ? nullptr : &*it;
    }

    // An element's role does not turn it into a menu or out of one: kept in the focus record once
    // its application has answered it. Not a menu while unanswered. The entry is found again
    // after the calls, by the element: nothing of the record is held across them.
    bool isKnownMenu(AtspiAccessible* acc) {
        if (const RecentFocus* recent = recentEntryOf(acc); recent && recent->menu) return *recent->menu;
        AccessiblePtr element = retained(acc);
        uncache(element.get());
        const auto role = askRole(element.get());
        if (!role) return false;
        if (RecentFocus* recent = recentEntryOf(element.get())) recent->menu = isMenu(*role);
        return isMenu(*role);
    }

    // Whether the menu `menu` still holds the focus by its own word: it is on screen and its item
    // is the active one, which Qt and Firefox mark as focused and GTK as selected. A menu bar that
    // the second Alt closed may announce no focus after it (KDE's editor under load), so its
    // states tell, event or not. A menu that is gone holds nothing; nothing when the application
    // did not answer.
    std::optional<bool> menuHoldsFocus(AtspiAccessible* menu) {
        StateSetPtr states(askStates(menu));
        if (!states) return silent ? std::nullopt : std::optional(false);
        return isShown(states.get()) && (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) ||
                                         atspi_state_set_contains(states.get(), ATSPI_STATE_SELECTED));
    }

    // Whether the element of a focus event is a shown field that still has the focus: then it is
    // the one that takes typed text, with no search. A focus that no event has taken back counts
    // as well: Firefox does not always mark an editable element of a page as focused. Asked
    // afresh at every read: the answer is the application's word that the field is there now,
    // and a "no" of a moment (a read under load, a caret hidden behind a menu) is not kept.
    bool takesText(AtspiAccessible* acc) {
        StateSetPtr states(askStates(acc));
        if (!states) return false;
        const bool stillFocused = focused.get() == acc || atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
        return stillFocused && isShownEditableText(acc, states.get());
    }

    // The elements the application `pid` focused last, newest first, each with its own reference:
    // what a read walks while it asks the application, which may change the record meanwhile.
    std::vector<AccessiblePtr> recentFocusOf(std::int32_t pid) const {
        std::vector<AccessiblePtr> elements;
        for (const auto& recent : recentFocus)
            if (recent.pid == pid) elements.push_back(retained(recent.element.get()));
        return elements;
    }

    // The latest focus the application `pid` announced; nothing when none is kept.
    AccessiblePtr latestFocusOf(std::int32_t pid) const {
        for (const auto& recent : recentFocus)
            if (recent.pid == pid) return retained(recent.element.get());
        return nullptr;
    }

    // The latest focus of the application `pid` that is no menu: while a menu holds the focus,
    // the element the menu took it from. Nothing once the application fell silent.
    AccessiblePtr latestBesideMenusOf(std::int32_t pid) {
        for (auto& element : recentFocusOf(pid))
            if (!isKnownMenu(element.get())) return silent ? nullptr : std::move(element);
        return nullptr;
    }

    // While a menu took the focus of the application `pid` last, the element it focused before the
    // menu; nothing when its latest focus is no menu. A lone Alt, the tap of a dictation
    // shortcut among them, opens the menu bar of Firefox and of Qt applications (F10 that of GTK
    // ones) and focuses a menu; the user's field stays where the text goes once the menu closes.
    AccessiblePtr focusBeforeMenu(std::int32_t pid) {
        AccessiblePtr latest = latestFocusOf(pid);
        if (!latest || !isKnownMenu(latest.get())) return nullptr;
        return latestBesideMenusOf(pid);
    }

    // The field a menu of the application `pid` took the focus from, when the element focused
    // before the menu is editable text. Firefox hides it while its menu bar is open: it need
    // not be shown or focused now.
    AccessiblePtr fieldBehindMenu(std::int32_t pid) {
        AccessiblePtr field = pid ? latestBesideMenusOf(pid) : nullptr;
        if (!field) return nullptr;
        StateSetPtr states(askStates(field.get()));
        return states && isEditableText(field.get(), states.get()) ? std::move(field) : nullptr;
    }

    // A menu of the application `pid` (0: not known) holds the focus: no field has it until the
    // menu closes.
    ElementRead menuFocus(std::int32_t pid) {
        const auto owner = pid ? std::optional(pid) : std::nullopt;
        AccessiblePtr field = fieldBehindMenu(pid);
        if (!field) return {AccessibilityStatus::menuHasFocus, std::nullopt, owner};
        return {AccessibilityStatus::menuHasFocus, element(field.get()), owner};
    }

    // The element that takes typed text: the focused one or, while a menu has the focus, the
    // one of the same application focused before the menu.
    AccessiblePtr fieldFocus(std::int32_t pid) {
        if (!focused) return nullptr;
        AccessiblePtr f = retained(focused.get());
        if (waitsOnCaller(f.get())) return f;
        if (AccessiblePtr beforeMenu = focusBeforeMenu(pid)) return beforeMenu;
        return f;
    }

    // The focused field as FocusedField describes it; on the AT-SPI thread.
    std::optional<FocusedField> focusedField() {
        const std::int32_t pid = focusedPid;
        AccessiblePtr field = fieldFocus(pid);
        if (!field || waitsOnCaller(field.get())) return std::nullopt;
        // The role is asked afresh: a field that shows or hides its password may change it.
        uncache(field.get());
        const auto role = askRole(field.get());
        if (!role) return FocusedField{pid, std::nullopt};
        return FocusedField{pid, *role == ATSPI_ROLE_PASSWORD_TEXT};
    }

    // What is left of one search for a focused element.
    struct SearchBudget {
        int nodes = kSearchMaxNodes;
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSearchTime;
        bool spent() const { return nodes <= 0 || std::chrono::steady_clock::now() >= deadline; }
    };

    // An element that says it has the focus, with what the choice among several needs.
    struct Claim {
        AccessiblePtr element;
        FocusCandidate facts;
    };

    // The number of the latest focus event that named `acc`; 0 when none of those kept did.
    std::uint64_t orderAnnounced(AtspiAccessible* acc) const {
        for (const auto& recent : recentFocus)
            if (recent.element.get() == acc) return recent.order;
        return 0;
    }

    // What the choice needs to know of `acc`, whose states are `states`.
    FocusCandidate factsOf(AtspiAccessible* acc, AtspiStateSet* states, int depth, bool windowActive) {
        return {.showing = isShown(states),
                .windowActive = windowActive,
                .editableText = isEditableText(acc, states),
                .depth = depth,
                .announced = orderAnnounced(acc)};
    }

    // Every element below `node` (not `node` itself) that says it has the focus, walking only
    // subtrees on screen: several may say so, and the field among them may be the deepest.
    void walkForFocused(AtspiAccessible* node, int depth, bool windowActive, SearchBudget& budget,
                        std::vector<Claim>& claims) {
        if (depth >= kSearchMaxDepth) return;
        const gint count = askChildCount(node).value_or(0);
        for (gint i = 0; i < count && !silent && !budget.spent(); ++i) {
            --budget.nodes;
            AccessiblePtr child(askChild(node, i));
            if (!child) continue;
            StateSetPtr states(askStates(child.get()));
            // Only what is on screen can hold the focus.
            if (!states || !isShown(states.get())) continue;
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                claims.push_back({retained(child.get()), factsOf(child.get(), states.get(), depth, windowActive)});
            walkForFocused(child.get(), depth + 1, windowActive, budget, claims);
        }
    }

    // The elements of `window` that say they have the focus, in one request, where the toolkit
    // answers collection matches (GTK 3 does; others report an error at once and are walked instead).
    std::optional<std::vector<AccessiblePtr>> matchFocused(AtspiAccessible* window) {
        auto collection = ask([window] {
            return UniqueCPtr<AtspiCollection, g_object_unref>(atspi_accessible_get_collection_iface(window));
        });
        if (!collection) return std::nullopt;
        StateSetPtr focused(atspi_state_set_new(nullptr));
        atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
        UniqueCPtr<AtspiMatchRule, g_object_unref> rule(
            atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                 nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
        auto found = ask([&] {
            GError* raw = nullptr;
            // A count of 0 asks for every match.
            UniqueCPtr<GArray, g_array_unref> matches(atspi_collection_get_matches(
                collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &raw));
            GErrorPtr error(raw);
            if (error) matches.reset();
            return matches;
        });
        if (!found) return std::nullopt;
        // The array owns one reference of each element it holds; they are taken over.
        std::vector<AccessiblePtr> elements;
        for (guint i = 0; i < found->len; ++i) elements.emplace_back(g_array_index(found.get(), AtspiAccessible*, i));
        return elements;
    }

    // The elements of `window`, itself included, that say they have the focus.
    void collectFocused(AtspiAccessible* window, bool active, SearchBudget& budget, std::vector<Claim>& claims) {
        if (StateSetPtr states(askStates(window));
            states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            claims.push_back({retained(window), factsOf(window, states.get(), 0, active)});
        // One match is the answer; several need their depths, which only the walk knows.
        if (auto matched = matchFocused(window); matched && matched->size() <= 1) {
            for (auto& element : *matched) {
                StateSetPtr states(askStates(element.get()));
                if (!states) continue;
                const FocusCandidate facts = factsOf(element.get(), states.get(), 1, active);
                claims.push_back({std::move(element), facts});
            }
            return;
        }
        walkForFocused(window, 1, active, budget, claims);
    }

    struct Window {
        AccessiblePtr element;
        bool active = false;
    };

    // The application's windows and which of them are active.
    std::vector<Window> windowsOf(AtspiAccessible* app, SearchBudget& budget) {
        std::vector<Window> windows;
        const gint count = askChildCount(app).value_or(0);
        for (gint i = 0; i < count && !silent && !budget.spent(); ++i) {
            --budget.nodes;
            AccessiblePtr window(askChild(app, i));
            if (!window) continue;
            const bool active = askState(window.get(), ATSPI_STATE_ACTIVE);
            windows.push_back({std::move(window), active});
        }
        return windows;
    }

    // The element of the application that has the focus, chosen among all that say so. Only the
    // active window is searched when the application has one: the keys go there.
    AccessiblePtr searchFocused(AtspiAccessible* app) {
        SearchBudget budget;
        auto windows = windowsOf(app, budget);
        const bool anyActive = std::any_of(windows.begin(), windows.end(), [](const Window& w) { return w.active; });
        std::vector<Claim> claims;
        for (auto& window : windows) {
            if (silent || budget.spent()) break;
            if (anyActive && !window.active) continue;
            collectFocused(window.element.get(), window.active, budget, claims);
        }
        if (silent) return nullptr;
        std::vector<FocusCandidate> facts;
        for (const auto& claim : claims) facts.push_back(claim.facts);
        const auto chosen = chooseFocused(facts);
        return chosen ? std::move(claims[*chosen].element) : nullptr;
    }

    // What the search of the application `app` of `pid` tells: the element it finds, or while
    // that is a menu, that a menu holds the focus. A tree too big or slow to search still has
    // the element its application named.
    ElementRead searchedFocusOf(AtspiAccessible* app, std::int32_t pid) {
        if (AccessiblePtr found = searchFocused(app)) {
            if (const auto role = askRole(found.get()); role && isMenu(*role)) return menuFocus(pid);
            if (silent) return {AccessibilityStatus::cannotComplete, std::nullopt};
            ElementRead read{AccessibilityStatus::success, element(found.get())};
            searchedPid = pid;
            searched = std::move(found);
            return read;
        }
        if (silent) return {AccessibilityStatus::cannotComplete, std::nullopt};
        if (AccessiblePtr latest = latestFocusOf(pid)) return {AccessibilityStatus::success, element(latest.get())};
        return {AccessibilityStatus::noValue, std::nullopt};
    }

    // What the focus events of the application `pid` tell, once it has answered for them now:
    // its latest focus when that is a shown, focused field, or that one of its menus holds the
    // focus. A menu that no longer holds it gave it back to the element it took it from, whether
    // or not an event said so. Nothing when they do not tell enough.
    std::optional<ElementRead> announcedFocusOf(std::int32_t pid) {
        AccessiblePtr acc = latestFocusOf(pid);
        if (!acc) return std::nullopt;
        if (waitsOnCaller(acc.get())) return ElementRead{AccessibilityStatus::success, element(acc.get())};
        if (isKnownMenu(acc.get())) {
            if (menuHoldsFocus(acc.get()).value_or(true)) return menuFocus(pid);
            acc = latestBesideMenusOf(pid);
            if (!acc) return std::nullopt;
        }
        if (takesText(acc.get())) return ElementRead{AccessibilityStatus::success, element(acc.get())};
        return std::nullopt;
    }

    // The focused element of the application `pid`: no answer at all once a call into it ran out
    // its time limit.
    ElementRead focusOfApplication(std::int32_t pid) {
        const ElementRead read = readFocusOfApplication(pid);
        return silent ? ElementRead{AccessibilityStatus::cannotComplete, std::nullopt} : read;
    }

    ElementRead readFocusOfApplication(std::int32_t pid) {
        if (auto announced = announcedFocusOf(pid)) return *announced;
        // What the last search found stands while it still says it has the focus.
        AccessiblePtr found = searched && searchedPid == pid ? retained(searched.get()) : nullptr;
        if (found && askState(found.get(), ATSPI_STATE_FOCUSED))
            return {AccessibilityStatus::success, element(found.get())};
        if (!mayAsk()) return {AccessibilityStatus::cannotComplete, std::nullopt};
        AccessiblePtr desktop(atspi_get_desktop(0));
        if (!desktop) return {AccessibilityStatus::cannotComplete, std::nullopt};
        GError* raw = nullptr;
        const gint apps = atspi_accessible_get_child_count(desktop.get(), &raw);
        GErrorPtr error(raw);
        if (error) return {AccessibilityStatus::cannotComplete, std::nullopt};
        bool unanswered = false;
        for (gint i = 0; i < apps; ++i) {
            if (!mayAsk()) return {AccessibilityStatus::cannotComplete, std::nullopt};
            AccessiblePtr app(atspi_accessible_get_child_at_index(desktop.get(), i, &raw));
            error.reset(raw);
            if (!app) continue;
            const auto appPid = processOf(app.get());
            unanswered = unanswered || !appPid;
            if (appPid != pid) continue;
            if (waitsOnCaller(app.get())) return {AccessibilityStatus::cannotComplete, std::nullopt};
            return searchedFocusOf(app.get(), pid);
        }
        // An application too busy to name its process may be the one asked for.
        return {unanswered ? AccessibilityStatus::cannotComplete : AccessibilityStatus::invalidElement, std::nullopt};
    }

    // The whole text of `acc`; nothing when it has none or does not answer.
    std::optional<std::string> valueOf(AtspiAccessible* acc) {
        TextPtr text = askText(acc);
        if (!text) return std::nullopt;
        return askWholeText(text.get(), isQt(acc));
    }

    // The desktop's focused element as the last focus event told, once its application answers
    // for it now; while that is a menu, that a menu holds the focus.
    ElementRead focusSystemWide() {
        if (!focused) return {AccessibilityStatus::noValue, std::nullopt};
        AccessiblePtr f = retained(focused.get());
        const std::int32_t pid = focusedPid;
        const bool latest = !recentFocus.empty() && recentFocus.front().element.get() == f.get();
        if (waitsOnCaller(f.get())) return {AccessibilityStatus::success, element(f.get())};
        const ElementRead unanswered{AccessibilityStatus::cannotComplete, std::nullopt};
        if (latest && isKnownMenu(f.get())) {
            const auto holds = menuHoldsFocus(f.get());
            if (silent) return unanswered;
            if (*holds) {
                const ElementRead read = menuFocus(pid);
                return silent ? unanswered : read;
            }
            // Closed with no focus event after it: the element it took the focus from has it back.
            f = latestBesideMenusOf(pid);
            if (silent) return unanswered;
            if (!f) return {AccessibilityStatus::noValue, std::nullopt};
        }
        // The application's word that the element is there now.
        askStates(f.get());
        if (silent) return unanswered;
        return {AccessibilityStatus::success, element(f.get())};
    }
};

std::shared_ptr<AtspiAccessibility> AtspiAccessibility::start() {
    auto impl = std::shared_ptr<Impl>(new Impl, &Impl::release);
    // GLib's default context, not one of our own: libatspi hands the connection of every
    // application it talks to to the default context, whatever context it was given. Whoever
    // runs that context runs libatspi's handlers, so this thread must be the only one that does
    // (the Qt event loop keeps off GLib).
    impl->context.reset(g_main_context_ref(g_main_context_default()));
    impl->loop.reset(g_main_loop_new(impl->context.get(), FALSE));
    std::promise<bool> started;
    auto ready = started.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &started] {
        const std::lock_guard runner(defaultContextRunner());
        raw->threadId.store(std::this_thread::get_id());
        if (!g_main_context_acquire(raw->context.get())) {
            std::fprintf(stderr, "quillon: another thread runs GLib's default main context\n");
            started.set_value(false);
            return;
        }
        if (atspi_init() > 1) {
            started.set_value(false);
            g_main_context_release(raw->context.get());
            return;
        }
        atspi_set_main_context(raw->context.get());
        // Applications that started a moment ago get no longer limit: a target that is busy
        // (fetching the clipboard from us, say) must not hold our main thread for long.
        atspi_set_timeout(static_cast<gint>(kCallTimeout.count()), static_cast<gint>(kCallTimeout.count()));
        raw->listener.reset(atspi_event_listener_new(&Impl::onFocusEvent, raw, nullptr));
        GError* rawError = nullptr;
        const bool listening =
            atspi_event_listener_register(raw->listener.get(), "object:state-changed:focused", &rawError);
        GErrorPtr error(rawError);
        if (listening) raw->watchAccessibilitySwitch();
        started.set_value(listening);
        if (listening) g_main_loop_run(raw->loop.get());
        raw->stopWatchingAccessibilitySwitch();
        if (listening) atspi_event_listener_deregister(raw->listener.get(), "object:state-changed:focused", nullptr);
        // What libatspi handed out is given back on the thread that uses libatspi.
        raw->listener.reset();
        raw->pendingFocus.clear();
        raw->focused.reset();
        raw->recentFocus.clear();
        raw->searched.reset();
        raw->running->store(false);
        g_main_context_release(raw->context.get());
        if (raw->endsItself) {
            raw->thread.detach();
            delete raw;
        }
    });
    if (!ready.get()) {
        impl->thread.join();
        impl->loop.reset();
        std::fprintf(stderr,
                     "quillon: the accessibility bus cannot be reached; other applications' fields stay unread\n");
    }
    return std::shared_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::onElementReleasedOnThread(std::function<void()> hook) {
    std::lock_guard lock(elementReleaseHookMutex);
    elementReleaseHook = std::move(hook);
}

void AtspiAccessibility::requestTrust() {
    GError* raw = nullptr;
    UniqueCPtr<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return;
    UniqueCPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), kStatusBusName, kStatusPath, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", kStatusInterface, "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), nullptr, &raw));
    error.reset(raw);
    // The announcement of the change may come a moment later; the switch is on from now.
    if (reply && impl_->switchWatched.load()) impl_->setSwitch(SwitchState::on);
}

bool AtspiAccessibility::isTrusted() {
    // Without a running AT-SPI connection nothing can be read, whatever the switch says.
    if (!impl_->loop) return false;
    return impl_->switchForCheck() == SwitchState::on;
}

std::uint64_t AtspiAccessibility::callerWaits() const {
    return impl_->callerWaits.load();
}

std::optional<AtspiAccessibility::FocusedField> AtspiAccessibility::focusedField() {
    return impl_->run<std::optional<FocusedField>>([impl = impl_.get()] { return impl->focusedField(); }, std::nullopt);
}

ElementRead AtspiAccessibility::focusedElementOfApplication(std::int32_t pid, Deadline deadline) {
    return impl_->run<ElementRead>([impl = impl_.get(), pid] { return impl->focusOfApplication(pid); },
                                   {AccessibilityStatus::cannotComplete, std::nullopt}, deadline);
}

ElementRead AtspiAccessibility::focusedElementSystemWide(Deadline deadline) {
    return impl_->run<ElementRead>([impl = impl_.get()] { return impl->focusSystemWide(); },
                                   {AccessibilityStatus::cannotComplete, std::nullopt}, deadline);
}

std::optional<std::int32_t> AtspiAccessibility::processId(const AccessibleElement& element) {
    if (!native(element)) return std::nullopt;
    return impl_->run<std::optional<std::int32_t>>(
        [impl = impl_.get(), element] { return impl->processOf(native(element)); }, std::nullopt);
}

std::optional<std::string> AtspiAccessibility::role(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<std::string> {
            const auto r = impl->askRole(acc);
            if (!r) return std::nullopt;
            switch (*r) {
                case ATSPI_ROLE_TEXT:
                case ATSPI_ROLE_ENTRY:
                    return impl->askState(acc, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
                case ATSPI_ROLE_PASSWORD_TEXT: return "AXTextField";
                case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
                case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
                case ATSPI_ROLE_PANEL:
                case ATSPI_ROLE_FILLER:
                case ATSPI_ROLE_SECTION: return "AXGroup";
                case ATSPI_ROLE_TERMINAL: return std::string(kTerminalRole);
                default: {
                    GCharPtr name(atspi_role_get_name(*r));
                    return name ? std::optional<std::string>(name.get()) : std::nullopt;
                }
            }
        },
        std::nullopt);
}

std::optional<std::string> AtspiAccessibility::subrole(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<std::string> {
            if (impl->askRole(acc) == ATSPI_ROLE_PASSWORD_TEXT) return "AXSecureTextField";
            return std::nullopt;
        },
        std::nullopt);
}

std::optional<std::string> AtspiAccessibility::value(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element, [impl = impl_.get()](AtspiAccessible* acc) { return impl->valueOf(acc); }, std::nullopt);
}

void AtspiAccessibility::lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                                            std::function<void(FieldLook)> done) {
    const auto answer = [](std::function<void(FieldLook)> done, FieldLook look) {
        MainQueue::postIfInstalled([done = std::move(done), look = std::move(look)] { done(look); });
    };
    if (!impl_->loop || !native(field))
        return answer(std::move(done), {{AccessibilityStatus::cannotComplete, std::nullopt}, std::nullopt});
    // A task of the AT-SPI thread that nobody waits for: an application that does not answer holds
    // that thread for a call's time limit, never the caller's. Two reads, as two calls of the port
    // would be: the text is asked for only once the focus read found the field.
    impl_->post([impl = impl_.get(), pid, field, done = std::move(done), answer]() mutable {
        FieldLook look;
        look.focus = impl->asTask<ElementRead>([impl, pid] { return impl->focusOfApplication(pid); }, std::nullopt);
        if (look.focus.status == AccessibilityStatus::success && look.focus.element == field)
            look.value = impl->asTask<std::optional<std::string>>(
                [impl, &field] { return impl->valueOf(native(field)); }, std::nullopt);
        answer(std::move(done), std::move(look));
    });
}

std::optional<std::string> AtspiAccessibility::selectedText(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<std::string> {
            TextPtr text = impl->askText(acc);
            if (!text) return std::nullopt;
            const auto selection = impl->askSelection(text.get());
            if (!selection) return std::nullopt;
            if (selection->first == selection->second) return std::string();
            return impl->askTextBetween(text.get(), selection->first, selection->second);
        },
        std::nullopt);
}

RangeRead AtspiAccessibility::readSelectedRange(const AccessibleElement& element, Deadline deadline) {
    if (!native(element)) return {AccessibilityStatus::invalidElement, std::nullopt};
    // A call the application answered with an error is counted as unanswered: libatspi reports
    // a call that ran out of its time limit as an error like any other.
    const RangeRead unanswered{AccessibilityStatus::cannotComplete, std::nullopt};
    return impl_->read<RangeRead>(
        element,
        [impl = impl_.get(), unanswered](AtspiAccessible* acc) -> RangeRead {
            TextPtr text = impl->askText(acc);
            if (!text) return impl->silent ? unanswered : RangeRead{AccessibilityStatus::noValue, std::nullopt};
            bool failed = false;
            const auto selection = impl->askSelection(text.get(), &failed);
            if (!selection) return failed ? unanswered : RangeRead{AccessibilityStatus::noValue, std::nullopt};
            const auto start = impl->utf16Offset(acc, text.get(), selection->first);
            if (!start) return unanswered;
            const auto end = impl->utf16Offset(acc, text.get(), selection->second);
            if (!end) return unanswered;
            return {AccessibilityStatus::success, TextRange{*start, *end - *start}};
        },
        unanswered, deadline);
}

std::optional<AccessibleElement> AtspiAccessibility::parent(const AccessibleElement& element) {
    return impl_->read<std::optional<AccessibleElement>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<AccessibleElement> {
            AccessiblePtr p = impl->askParent(acc);
            if (!p) return std::nullopt;
            return impl->element(p.get());
        },
        std::nullopt);
}

std::optional<bool> AtspiAccessibility::isSelectedTextSettable(const AccessibleElement& element) {
    return impl_->read<std::optional<bool>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<bool> {
            EditablePtr editable = impl->askEditable(acc);
            TextPtr text = impl->askText(acc);
            StateSetPtr states = impl->askStates(acc);
            if (!states) return std::nullopt;
            // Firefox answers an insertion into a page's field with yes and often leaves the page
            // as it was, and a paste right after such an insertion was seen to go missing: its
            // fields take the watched paste, as Chromium's, which offer no insertion, do.
            if (impl->toolkitOf(acc) == "Gecko") return false;
            if (impl->silent) return std::nullopt;
            return editable && text && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
        },
        std::nullopt);
}

bool AtspiAccessibility::replaceText(const AccessibleElement& element, TextRange range,
                                     const std::string& replacement) {
    return impl_->read<bool>(
        element,
        [impl = impl_.get(), range, replacement](AtspiAccessible* acc) {
            EditablePtr editable = impl->askEditable(acc);
            TextPtr text = impl->askText(acc);
            if (!editable || !text) return false;
            const auto native = impl->nativeRange(acc, text.get(), range);
            if (!native) return false;
            if (native->second > native->first) {
                const bool deleted = impl->ask([&] {
                    GError* raw = nullptr;
                    const gboolean done =
                        atspi_editable_text_delete_text(editable.get(), native->first, native->second, &raw);
                    return answerOf(done, raw).value_or(FALSE) == TRUE;
                });
                if (!deleted) return false;
            }
            if (replacement.empty()) return true;
            // Qt takes the length in UTF-16 units, GTK in bytes.
            const auto length = impl->isQt(acc) ? text::utf16Length(replacement) : replacement.size();
            return impl->ask([&] {
                GError* raw = nullptr;
                const gboolean done = atspi_editable_text_insert_text(
                    editable.get(), native->first, replacement.c_str(), static_cast<gint>(length), &raw);
                return answerOf(done, raw).value_or(FALSE) == TRUE;
            });
        },
        false);
}

}  // namespace quillon::platform::linux_impl
