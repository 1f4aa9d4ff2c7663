#include "platform/linux/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "platform/FocusChoice.h"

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

// Bounds of the search for a focused element when no focus event was seen (a window that has
// just appeared announces its first focus before it joins the bus). The caller waits for it on
// the main thread, so a huge or slow tree is given up rather than searched to the end.
constexpr int kSearchMaxNodes = 2000;
constexpr int kSearchMaxDepth = 64;
constexpr Millis kSearchTime{250};
// A call that gave no answer after this long ran out its time limit: libatspi reports that as an
// error like any other, while an error the application sends comes at once.
constexpr Millis kRanOut = AtspiAccessibility::kCallTimeout * 9 / 10;
// How many of the last focused elements are kept: enough to look past a menu that the keyboard
// opened over a field (menu bar, menu, item) while another application announces a focus too.
constexpr std::size_t kRecentFocusKept = 8;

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

bool hasState(AtspiAccessible* acc, AtspiStateType state) {
    StateSetPtr set(freshStates(acc));
    return set && atspi_state_set_contains(set.get(), state);
}

// On screen. GTK 4 says "visible" where others say "showing" too, so either will do.
bool isShown(AtspiStateSet* states) {
    return atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ||
           atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
}

// Text that may be edited: what a dictation can be delivered into and watched in. The
// interfaces are kept by libatspi, so only the states ask the application.
bool isEditableText(AtspiAccessible* acc, AtspiStateSet* states) {
    TextPtr text(atspi_accessible_get_text_iface(acc));
    return text && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
}

// A field on screen that may be edited; `states` are `acc`'s, nothing when they could not be read.
bool isShownEditableText(AtspiAccessible* acc, AtspiStateSet* states) {
    return states && isShown(states) && isEditableText(acc, states);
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

std::optional<std::string> textBetween(AtspiText* text, gint start, gint end) {
    GError* raw = nullptr;
    GCharPtr s(atspi_text_get_text(text, start, end, &raw));
    GErrorPtr error(raw);
    if (error || !s) return std::nullopt;
    return std::string(s.get());
}

// The whole text. -1 stands for its end: one call where counting first takes two. Unless the
// toolkit is known to read -1 so (`endKnown`), an empty answer is counted.
std::optional<std::string> wholeText(AtspiText* text, bool endKnown) {
    auto whole = textBetween(text, 0, -1);
    if (endKnown || (whole && !whole->empty())) return whole;
    GError* raw = nullptr;
    const gint count = atspi_text_get_character_count(text, &raw);
    GErrorPtr error(raw);
    if (error) return std::nullopt;
    if (count == 0) return std::string();
    return textBetween(text, 0, count);
}

// The selection (or the caret) in the toolkit's own offsets; nothing when a call failed (then
// `failed`, if given, is set) or the text shows no caret.
std::optional<std::pair<gint, gint>> nativeSelection(AtspiText* text, bool* failed = nullptr) {
    bool ignored = false;
    bool& callFailed = failed ? *failed : ignored;
    callFailed = true;
    GError* raw = nullptr;
    const gint n = atspi_text_get_n_selections(text, &raw);
    GErrorPtr error(raw);
    if (error) return std::nullopt;
    if (n > 0) {
        RangePtr range(atspi_text_get_selection(text, 0, &raw));
        error.reset(raw);
        if (error || !range) return std::nullopt;
        callFailed = false;
        const auto [a, b] = std::minmax(range->start_offset, range->end_offset);
        return std::pair{a, b};
    }
    const gint caret = atspi_text_get_caret_offset(text, &raw);
    error.reset(raw);
    if (error) return std::nullopt;
    callFailed = false;
    if (caret < 0) return std::nullopt;
    return std::pair{caret, caret};
}

}  // namespace

struct AtspiAccessibility::Impl : std::enable_shared_from_this<Impl> {
    UniqueCPtr<GMainContext, g_main_context_unref> context;
    UniqueCPtr<GMainLoop, g_main_loop_unref> loop;
    std::thread thread;
    std::atomic<std::thread::id> threadId;
    // Touched only on the AT-SPI thread. The focused element of the whole desktop and its
    // process, as the last focus event told; nothing is asked of the application when it is read.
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
    // The desktop's accessibility switch as its owner last announced it: -1 while not yet
    // known (or not watched), else 0 or 1. Written on the AT-SPI thread, read anywhere.
    std::atomic<int> enabled{-1};
    UniqueCPtr<GDBusConnection, g_object_unref> sessionBus;
    const std::int32_t ownPid = static_cast<std::int32_t>(::getpid());
    // Touched only on the AT-SPI thread: whether the task running now was asked for by the
    // thread that serves our own tree.
    bool callerServesOwn = false;
    // Touched only on the AT-SPI thread: set during one focus read once a call into the
    // application ran out its time limit. That read asks it nothing more and has no answer: a
    // silent application is not taken at the word of its earlier focus events.
    bool silent = false;
    guint statusSubscription = 0;
    guint statusOwnerWatch = 0;

    ~Impl() {
        if (loop) g_main_loop_quit(loop.get());
        if (thread.joinable()) thread.join();
    }

    bool onThread() const { return std::this_thread::get_id() == threadId.load(); }

    // Runs `f` on the AT-SPI thread and waits for its result; `fallback` when it takes too long.
    // Tasks point back at this rather than own it: the thread runs only while this lives, and
    // the last owner let go on that thread would have it join itself.
    template <typename R>
    R run(std::function<R()> f, R fallback) {
        if (!loop) return fallback;
        if (onThread()) return f();
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto result = task->get_future();
        post([this, task, serving = callerServesOwnTree()] {
            callerServesOwn = serving;
            (*task)();
            callerServesOwn = false;
        });
        if (result.wait_for(kWaitForThread) != std::future_status::ready) return fallback;
        return result.get();
    }

    // Reads of `element` on the AT-SPI thread; `fallback` at once when they would wait on the caller.
    template <typename R>
    R read(const AccessibleElement& element, std::function<R(AtspiAccessible*)> f, R fallback) {
        if (!native(element)) return fallback;
        return run<R>(
            [this, element, f = std::move(f), fallback] {
                auto* acc = native(element);
                return waitsOnCaller(acc) ? fallback : f(acc);
            },
            fallback);
    }

    // Whether asking `acc`'s application would wait on the thread that asked, our own tree's server.
    bool waitsOnCaller(AtspiAccessible* acc) { return callerServesOwn && processOf(acc) == ownPid; }

    void post(std::function<void()> f) {
        auto* heap = new std::function<void()>(std::move(f));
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
            if (auto self = weak.lock(); self && !self->onThread())
                self->post([p] { g_object_unref(p); });
            else
                g_object_unref(p);
        });
        uncache(acc);
        return e;
    }

    // Reads of an application we talk to go to the application: kept names, roles and parents
    // go stale. The mask belongs to the application's root, which libatspi already knows
    // without asking.
    void uncache(AtspiAccessible* acc) {
        AtspiApplication* known = ATSPI_OBJECT(acc)->app;
        if (!known) return;  // no application behind it: nothing is kept, nothing can be asked
        if (waitsOnCaller(acc)) return;
        if (known->root) {
            if (known->cache != kCacheMask) atspi_accessible_set_cache_mask(known->root, kCacheMask);
            return;
        }
        GError* raw = nullptr;
        AccessiblePtr app(atspi_accessible_get_application(acc, &raw));
        GErrorPtr error(raw);
        if (app && ATSPI_OBJECT(app.get())->app) atspi_accessible_set_cache_mask(app.get(), kCacheMask);
    }

    // Follows the accessibility switch through its owner's change announcements, so that the
    // question "may we read other applications now" costs no call to the bus. Runs on the
    // AT-SPI thread; the callbacks come to its main context.
    void watchAccessibilitySwitch() {
        GError* raw = nullptr;
        sessionBus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!sessionBus) return;
        statusSubscription = g_dbus_connection_signal_subscribe(
            sessionBus.get(), kStatusBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kStatusPath,
            kStatusInterface, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onStatusChanged, this, nullptr);
        statusOwnerWatch =
            g_bus_watch_name_on_connection(sessionBus.get(), kStatusBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &Impl::onStatusOwnerAppeared, &Impl::onStatusOwnerVanished, this, nullptr);
    }

    void stopWatchingAccessibilitySwitch() {
        if (statusOwnerWatch) g_bus_unwatch_name(statusOwnerWatch);
        if (statusSubscription) g_dbus_connection_signal_unsubscribe(sessionBus.get(), statusSubscription);
        statusOwnerWatch = statusSubscription = 0;
        sessionBus.reset();
        enabled.store(-1);
    }

    static void onStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        UniqueCPtr<GVariant, g_variant_unref> changed(g_variant_get_child_value(parameters, 1));
        gboolean value = FALSE;
        if (g_variant_lookup(changed.get(), "IsEnabled", "b", &value))
            static_cast<Impl*>(data)->enabled.store(value ? 1 : 0);
    }
    // A new owner of the switch: its value is read once, then followed through its announcements.
    static void onStatusOwnerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->enabled.store(readAccessibilityEnabled() ? 1 : 0);
    }
    static void onStatusOwnerVanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->enabled.store(0);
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
        const std::string bus = ATSPI_OBJECT(acc)->app ? ATSPI_OBJECT(acc)->app->bus_name : "";
        if (const auto it = toolkitByBus.find(bus); it != toolkitByBus.end()) return it->second;
        // The toolkit is a property of the application object, not of its elements.
        GError* raw = nullptr;
        AccessiblePtr app(atspi_accessible_get_application(acc, &raw));
        GErrorPtr error(raw);
        if (!app) return {};
        GCharPtr name(atspi_accessible_get_toolkit_name(app.get(), &raw));
        error.reset(raw);
        std::string toolkit = name ? name.get() : "";
        if (!error) toolkitByBus[bus] = toolkit;
        return toolkit;
    }

    bool isQt(AtspiAccessible* acc) { return toolkitOf(acc) == "Qt"; }

    // A toolkit offset of `text` as UTF-16 units.
    std::optional<std::int64_t> utf16Offset(AtspiAccessible* acc, AtspiText* text, gint offset) {
        if (isQt(acc)) return offset;
        const auto before = textBetween(text, 0, offset);
        if (!before) return std::nullopt;
        return static_cast<std::int64_t>(text::utf16Length(*before));
    }

    // A range of UTF-16 units in the toolkit's own offsets; nothing when it is not in the text.
    std::optional<std::pair<gint, gint>> nativeRange(AtspiAccessible* acc, AtspiText* text, TextRange range) {
        if (range.location < 0 || range.length < 0) return std::nullopt;
        if (isQt(acc))
            return std::pair{static_cast<gint>(range.location), static_cast<gint>(range.location + range.length)};
        const auto whole = wholeText(text, false);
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
        if (event->source) {
            if (event->detail1) {
                self->rememberFocus(event->source);
            } else if (self->focused.get() == event->source) {
                // A focus that is lost is not forgotten: a menu gives it back when it closes.
                self->focused.reset();
                self->focusedPid = 0;
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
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

    // The latest focus the application `pid` announced; nothing when none is kept.
    RecentFocus* latestFocusOf(std::int32_t pid) {
        const auto it = std::find_if(recentFocus.begin(), recentFocus.end(),
                                     [pid](const RecentFocus& recent) { return recent.pid == pid; });
        return it == recentFocus.end() ? nullptr : &*it;
    }

    // Notes a call asked at `asked` that gave no answer: one that ran out its time limit leaves
    // the application silent for the rest of the read.
    void noteUnanswered(std::chrono::steady_clock::time_point asked) {
        if (std::chrono::steady_clock::now() - asked >= kRanOut) silent = true;
    }

    // The calls of a focus read into the application. Once it is silent they ask nothing: one
    // look at a stopped application costs one time limit, not one per question.
    // libatspi answers a state read that went unanswered with a set that says "defunct", as for
    // an element that is gone: either way there are no states to act on.
    StateSetPtr askStates(AtspiAccessible* acc) {
        if (silent) return nullptr;
        const auto asked = std::chrono::steady_clock::now();
        StateSetPtr states(freshStates(acc));
        if (states && !atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) return states;
        noteUnanswered(asked);
        return nullptr;
    }

    bool askState(AtspiAccessible* acc, AtspiStateType state) {
        StateSetPtr states(askStates(acc));
        return states && atspi_state_set_contains(states.get(), state);
    }

    std::optional<AtspiRole> askRole(AtspiAccessible* acc) {
        if (silent) return std::nullopt;
        const auto asked = std::chrono::steady_clock::now();
        const auto role = roleOf(acc);
        if (!role) noteUnanswered(asked);
        return role;
    }

    std::optional<gint> askChildCount(AtspiAccessible* acc) {
        if (silent) return std::nullopt;
        const auto asked = std::chrono::steady_clock::now();
        GError* raw = nullptr;
        const gint count = atspi_accessible_get_child_count(acc, &raw);
        GErrorPtr error(raw);
        if (!error) return count;
        noteUnanswered(asked);
        return std::nullopt;
    }

    AccessiblePtr askChild(AtspiAccessible* acc, gint index) {
        if (silent) return nullptr;
        const auto asked = std::chrono::steady_clock::now();
        GError* raw = nullptr;
        AccessiblePtr child(atspi_accessible_get_child_at_index(acc, index, &raw));
        GErrorPtr error(raw);
        if (!child) noteUnanswered(asked);
        return child;
    }

    // An element's role does not turn it into a menu or out of one: kept once its application
    // has answered it. Not a menu while unanswered.
    bool isKnownMenu(RecentFocus& recent) {
        if (!recent.menu) {
            uncache(recent.element.get());
            if (const auto role = askRole(recent.element.get())) recent.menu = isMenu(*role);
        }
        return recent.menu.value_or(false);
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

    // The latest focus of the application `pid` that is no menu: while a menu holds the focus,
    // the element the menu took it from. Nothing once the application fell silent.
    RecentFocus* latestBesideMenusOf(std::int32_t pid) {
        for (auto& recent : recentFocus) {
            if (recent.pid != pid) continue;
            if (!isKnownMenu(recent)) return silent ? nullptr : &recent;
        }
        return nullptr;
    }

    // While a menu has the focus of the application `pid`, the element it focused before the
    // menu; nothing when its latest focus is no menu. A lone Alt, the tap of a dictation
    // shortcut among them, opens the menu bar of Firefox, of GTK and of Qt applications and
    // focuses a menu; the user's field stays where the text goes once the menu closes.
    AtspiAccessible* focusBeforeMenu(std::int32_t pid) {
        RecentFocus* latest = latestFocusOf(pid);
        if (!latest || !isKnownMenu(*latest)) return nullptr;
        RecentFocus* before = latestBesideMenusOf(pid);
        return before ? before->element.get() : nullptr;
    }

    // The field a menu of the application `pid` took the focus from, when the element focused
    // before the menu is editable text. Firefox hides it while its menu bar is open: it need
    // not be shown or focused now.
    AccessiblePtr fieldBehindMenu(std::int32_t pid) {
        RecentFocus* before = pid ? latestBesideMenusOf(pid) : nullptr;
        if (!before) return nullptr;
        AccessiblePtr field = retained(before->element.get());
        StateSetPtr states(askStates(field.get()));
        return states && isEditableText(field.get(), states.get()) ? std::move(field) : nullptr;
    }

    // A menu of the application `pid` holds the focus: no field has it until the menu closes.
    ElementRead menuFocus(std::int32_t pid) {
        AccessiblePtr field = fieldBehindMenu(pid);
        if (!field) return {AccessibilityStatus::menuHasFocus, std::nullopt};
        return {AccessibilityStatus::menuHasFocus, element(field.get())};
    }

    // The element that takes typed text: the focused one or, while a menu has the focus, the
    // one of the same application focused before the menu.
    AtspiAccessible* fieldFocus() {
        auto* f = focused.get();
        if (!f || waitsOnCaller(f)) return f;
        if (auto* beforeMenu = focusBeforeMenu(focusedPid)) return beforeMenu;
        return f;
    }

    // The focused field as FocusedField describes it; on the AT-SPI thread.
    std::optional<FocusedField> focusedField() {
        silent = false;
        auto* field = fieldFocus();
        if (!field || waitsOnCaller(field)) return std::nullopt;
        // The role is asked afresh: a field that shows or hides its password may change it.
        uncache(field);
        const auto role = roleOf(field);
        if (!role) return FocusedField{focusedPid, std::nullopt};
        return FocusedField{focusedPid, *role == ATSPI_ROLE_PASSWORD_TEXT};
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
        UniqueCPtr<AtspiCollection, g_object_unref> collection(atspi_accessible_get_collection_iface(window));
        if (!collection || silent) return std::nullopt;
        StateSetPtr focused(atspi_state_set_new(nullptr));
        atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
        UniqueCPtr<AtspiMatchRule, g_object_unref> rule(
            atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                 nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
        GError* raw = nullptr;
        const auto asked = std::chrono::steady_clock::now();
        // A count of 0 asks for every match.
        UniqueCPtr<GArray, g_array_unref> found(atspi_collection_get_matches(
            collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &raw));
        GErrorPtr error(raw);
        if (error || !found) {
            noteUnanswered(asked);
            return std::nullopt;
        }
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
            searchedPid = pid;
            searched = std::move(found);
            return {AccessibilityStatus::success, element(searched.get())};
        }
        if (silent) return {AccessibilityStatus::cannotComplete, std::nullopt};
        if (RecentFocus* latest = latestFocusOf(pid))
            return {AccessibilityStatus::success, element(latest->element.get())};
        return {AccessibilityStatus::noValue, std::nullopt};
    }

    // What the focus events of the application `pid` tell, once it has answered for them now:
    // its latest focus when that is a shown, focused field, or that one of its menus holds the
    // focus. Nothing when they do not tell enough.
    std::optional<ElementRead> announcedFocusOf(std::int32_t pid) {
        RecentFocus* latest = latestFocusOf(pid);
        if (!latest) return std::nullopt;
        AccessiblePtr acc = retained(latest->element.get());
        if (waitsOnCaller(acc.get())) return ElementRead{AccessibilityStatus::success, element(acc.get())};
        if (isKnownMenu(*latest)) return menuFocus(pid);
        if (takesText(acc.get())) return ElementRead{AccessibilityStatus::success, element(acc.get())};
        return std::nullopt;
    }

    // The focused element of the application `pid`: no answer at all once a call into it ran out
    // its time limit.
    ElementRead focusOfApplication(std::int32_t pid) {
        silent = false;
        const ElementRead read = readFocusOfApplication(pid);
        return silent ? ElementRead{AccessibilityStatus::cannotComplete, std::nullopt} : read;
    }

    ElementRead readFocusOfApplication(std::int32_t pid) {
        if (auto announced = announcedFocusOf(pid)) return *announced;
        // What the last search found stands while it still says it has the focus.
        if (searched && searchedPid == pid && askState(searched.get(), ATSPI_STATE_FOCUSED))
            return {AccessibilityStatus::success, element(searched.get())};
        if (silent) return {AccessibilityStatus::cannotComplete, std::nullopt};
        AccessiblePtr desktop(atspi_get_desktop(0));
        if (!desktop) return {AccessibilityStatus::cannotComplete, std::nullopt};
        GError* raw = nullptr;
        const gint apps = atspi_accessible_get_child_count(desktop.get(), &raw);
        GErrorPtr error(raw);
        if (error) return {AccessibilityStatus::cannotComplete, std::nullopt};
        bool unanswered = false;
        for (gint i = 0; i < apps; ++i) {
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

    // The desktop's focused element as the last focus event told, once its application answers
    // for it now; while that is a menu, that a menu holds the focus.
    ElementRead focusSystemWide() {
        silent = false;
        AtspiAccessible* f = focused.get();
        if (!f) return {AccessibilityStatus::noValue, std::nullopt};
        if (waitsOnCaller(f)) return {AccessibilityStatus::success, element(f)};
        const ElementRead unanswered{AccessibilityStatus::cannotComplete, std::nullopt};
        if (!recentFocus.empty() && recentFocus.front().element.get() == f && isKnownMenu(recentFocus.front())) {
            const ElementRead read = menuFocus(focusedPid);
            return silent ? unanswered : read;
        }
        // The application's word that the element is there now.
        askStates(f);
        if (silent) return unanswered;
        return {AccessibilityStatus::success, element(f)};
    }
};

std::shared_ptr<AtspiAccessibility> AtspiAccessibility::start() {
    auto impl = std::make_shared<Impl>();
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
        raw->focused.reset();
        raw->recentFocus.clear();
        raw->searched.reset();
        g_main_context_release(raw->context.get());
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

bool AtspiAccessibility::readAccessibilityEnabled() {
    GError* raw = nullptr;
    UniqueCPtr<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return false;
    UniqueCPtr<GVariant, g_variant_unref> reply(
        g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                    "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), nullptr, &raw));
    error.reset(raw);
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    UniqueCPtr<GVariant, g_variant_unref> value(boxed);
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

void AtspiAccessibility::requestTrust() {
    GError* raw = nullptr;
    UniqueCPtr<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return;
    UniqueCPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), nullptr, &raw));
    error.reset(raw);
    // The announcement of the change may come a moment later; the switch is on from now.
    if (reply && impl_->enabled.load() != -1) impl_->enabled.store(1);
}

bool AtspiAccessibility::isTrusted() {
    // Without a running AT-SPI connection nothing can be read, whatever the switch says.
    if (!impl_->loop) return false;
    const int watched = impl_->enabled.load();
    return watched == -1 ? readAccessibilityEnabled() : watched == 1;
}

std::optional<AtspiAccessibility::FocusedField> AtspiAccessibility::focusedField() {
    return impl_->run<std::optional<FocusedField>>([impl = impl_.get()] { return impl->focusedField(); }, std::nullopt);
}

ElementRead AtspiAccessibility::focusedElementOfApplication(std::int32_t pid) {
    return impl_->run<ElementRead>([impl = impl_.get(), pid] { return impl->focusOfApplication(pid); },
                                   {AccessibilityStatus::cannotComplete, std::nullopt});
}

ElementRead AtspiAccessibility::focusedElementSystemWide() {
    return impl_->run<ElementRead>([impl = impl_.get()] { return impl->focusSystemWide(); },
                                   {AccessibilityStatus::cannotComplete, std::nullopt});
}

std::optional<std::int32_t> AtspiAccessibility::processId(const AccessibleElement& element) {
    if (!native(element)) return std::nullopt;
    return impl_->run<std::optional<std::int32_t>>(
        [impl = impl_.get(), element] { return impl->processOf(native(element)); }, std::nullopt);
}

std::optional<std::string> AtspiAccessibility::role(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [](AtspiAccessible* acc) -> std::optional<std::string> {
            const auto r = roleOf(acc);
            if (!r) return std::nullopt;
            switch (*r) {
                case ATSPI_ROLE_TEXT:
                case ATSPI_ROLE_ENTRY: return hasState(acc, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
                case ATSPI_ROLE_PASSWORD_TEXT: return "AXTextField";
                case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
                case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
                case ATSPI_ROLE_PANEL:
                case ATSPI_ROLE_FILLER:
                case ATSPI_ROLE_SECTION: return "AXGroup";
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
        [](AtspiAccessible* acc) -> std::optional<std::string> {
            if (roleOf(acc) == ATSPI_ROLE_PASSWORD_TEXT) return "AXSecureTextField";
            return std::nullopt;
        },
        std::nullopt);
}

std::optional<std::string> AtspiAccessibility::value(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<std::string> {
            TextPtr text(atspi_accessible_get_text_iface(acc));
            if (!text) return std::nullopt;
            return wholeText(text.get(), impl->isQt(acc));
        },
        std::nullopt);
}

std::optional<std::string> AtspiAccessibility::selectedText(const AccessibleElement& element) {
    return impl_->read<std::optional<std::string>>(
        element,
        [](AtspiAccessible* acc) -> std::optional<std::string> {
            TextPtr text(atspi_accessible_get_text_iface(acc));
            if (!text) return std::nullopt;
            const auto selection = nativeSelection(text.get());
            if (!selection) return std::nullopt;
            if (selection->first == selection->second) return std::string();
            return textBetween(text.get(), selection->first, selection->second);
        },
        std::nullopt);
}

RangeRead AtspiAccessibility::readSelectedRange(const AccessibleElement& element) {
    if (!native(element)) return {AccessibilityStatus::invalidElement, std::nullopt};
    // A call the application answered with an error is counted as unanswered: libatspi reports
    // a call that ran out of its time limit as an error like any other.
    const RangeRead unanswered{AccessibilityStatus::cannotComplete, std::nullopt};
    return impl_->read<RangeRead>(
        element,
        [impl = impl_.get(), unanswered](AtspiAccessible* acc) -> RangeRead {
            TextPtr text(atspi_accessible_get_text_iface(acc));
            if (!text) return {AccessibilityStatus::noValue, std::nullopt};
            bool failed = false;
            const auto selection = nativeSelection(text.get(), &failed);
            if (!selection) return failed ? unanswered : RangeRead{AccessibilityStatus::noValue, std::nullopt};
            const auto start = impl->utf16Offset(acc, text.get(), selection->first);
            const auto end = impl->utf16Offset(acc, text.get(), selection->second);
            if (!start || !end) return unanswered;
            return {AccessibilityStatus::success, TextRange{*start, *end - *start}};
        },
        unanswered);
}

std::optional<AccessibleElement> AtspiAccessibility::parent(const AccessibleElement& element) {
    return impl_->read<std::optional<AccessibleElement>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<AccessibleElement> {
            GError* raw = nullptr;
            AccessiblePtr p(atspi_accessible_get_parent(acc, &raw));
            GErrorPtr error(raw);
            if (!p) return std::nullopt;
            return impl->element(p.get());
        },
        std::nullopt);
}

std::optional<bool> AtspiAccessibility::isSelectedTextSettable(const AccessibleElement& element) {
    return impl_->read<std::optional<bool>>(
        element,
        [impl = impl_.get()](AtspiAccessible* acc) -> std::optional<bool> {
            EditablePtr editable(atspi_accessible_get_editable_text_iface(acc));
            TextPtr text(atspi_accessible_get_text_iface(acc));
            StateSetPtr states(freshStates(acc));
            if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) return std::nullopt;
            // Firefox answers an insertion into a page's field with yes and often leaves the page
            // as it was, and a paste right after such an insertion was seen to go missing: its
            // fields take the watched paste, as Chromium's, which offer no insertion, do.
            if (impl->toolkitOf(acc) == "Gecko") return false;
            return editable && text && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
        },
        std::nullopt);
}

bool AtspiAccessibility::replaceText(const AccessibleElement& element, TextRange range,
                                     const std::string& replacement) {
    return impl_->read<bool>(
        element,
        [impl = impl_.get(), range, replacement](AtspiAccessible* acc) {
            EditablePtr editable(atspi_accessible_get_editable_text_iface(acc));
            TextPtr text(atspi_accessible_get_text_iface(acc));
            if (!editable || !text) return false;
            const auto native = impl->nativeRange(acc, text.get(), range);
            if (!native) return false;
            GError* raw = nullptr;
            if (native->second > native->first) {
                const bool deleted =
                    atspi_editable_text_delete_text(editable.get(), native->first, native->second, &raw);
                GErrorPtr error(raw);
                if (!deleted || error) return false;
            }
            if (replacement.empty()) return true;
            // Qt takes the length in UTF-16 units, GTK in bytes.
            const auto length = impl->isQt(acc) ? text::utf16Length(replacement) : replacement.size();
            const bool inserted = atspi_editable_text_insert_text(editable.get(), native->first, replacement.c_str(),
                                                                  static_cast<gint>(length), &raw);
            GErrorPtr error(raw);
            return inserted && !error;
        },
        false);
}

}  // namespace quillon::platform::linux_impl
