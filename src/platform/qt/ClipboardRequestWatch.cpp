/*
 * Notes which X clients asked for the CLIPBOARD selection and which of them fetched its text.
 * SelectionRequest events on Qt's own xcb connection pass through the filter, which reduces the
 * requesting window to a client base and, where XRes gives one, a pid, files both, and leaves the
 * event for Qt to answer. The lookups are blocking round trips on that same connection. A null
 * connection_ marks the watch as inactive. The recorded clients pile up until forgetRequests, so
 * it has to run whenever the content changes.
 */
#include "platform/qt/ClipboardRequestWatch.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <string>

#include "base/UniqueHandle.h"

namespace quillon::platform::qt_impl {

namespace {

// xcb hands out replies as malloc'ed memory that the caller must free; a failed request gives
// null.
template <typename Reply>
using ReplyPtr = UniqueCPtr<Reply, std::free>;

xcb_connection_t* qtConnection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// XRes 1.2 names the process of a resource's client.
bool hasClientIds(xcb_connection_t* c) {
    // This data belongs to xcb's cache and must not be freed. The check comes before the version
    // query because xcb shuts a connection down when a request uses an absent extension, and this
    // connection is Qt's.
    const auto* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present) return false;
    const ReplyPtr<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    // Versions 1.2 and 2.0 pass, 1.1 does not.
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

ClipboardRequestWatch::ClipboardRequestWatch() {
    xcb_connection_t* c = qtConnection();
    if (!c) return;
    clipboardAtom_ = internAtom(c, "CLIPBOARD");
    if (clipboardAtom_ == XCB_ATOM_NONE) return;
    resourceIdMask_ = xcb_get_setup(c)->resource_id_mask;
    hasClientIds_ = hasClientIds(c);
    // Set last: after an early return it stays null, so available() is false and the destructor
    // has no filter to remove.
    connection_ = c;
    qGuiApp->installNativeEventFilter(this);
}

ClipboardRequestWatch::~ClipboardRequestWatch() {
    if (connection_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

ClipboardRequestWatch::Client ClipboardRequestWatch::clientOf(std::uint32_t window) {
    if (!connection_) return {};
    // The mask covers the bits a client picks itself; the rest is the server's share. With mask
    // 0x1fffff, window 0x3a00007 gives base 0x3a00000, as does every other window of that client.
    return Client{window & ~resourceIdMask_, processOfWindow(window)};
}

void ClipboardRequestWatch::forgetRequests() {
    askedClients_.clear();
    fetchedClients_.clear();
    askedPids_.clear();
    fetchedPids_.clear();
}

bool ClipboardRequestWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (!connection_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent through SendEvent: 0x9e and 0x1e both count as a
    // SelectionRequest.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != clipboardAtom_) return false;
    const Client client = clientOf(request->requestor);
    const bool text = isTextTarget(request->target);
    askedClients_.insert(client.base);
    if (text) fetchedClients_.insert(client.base);
    if (client.pid > 0) {
        askedPids_.insert(client.pid);
        if (text) fetchedPids_.insert(client.pid);
    }
    // The sets are filled by now, so the callback can already ask askedBy and textFetchedBy about
    // this request.
    if (onRequest_) onRequest_();
    // Qt answers it as always.
    return false;
}

void ClipboardRequestWatch::syncAnswers() {
    if (!connection_) return;
    // The focus is of no interest. The server works through one connection's requests in order, so
    // this reply proves that those sent before it are done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::int32_t ClipboardRequestWatch::processOfWindow(std::uint32_t window) {
    if (!hasClientIds_) return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const ReplyPtr<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4) continue;
        return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// The text itself, in any of its X or MIME names; TARGETS, TIMESTAMP, the concealed marker and
// the like only ask about it.
bool ClipboardRequestWatch::isTextTarget(std::uint32_t atom) {
    // Each atom's name is fetched once, as it stays the same while the server runs. A failed
    // lookup is not kept, so the next request tries again.
    if (const auto known = textTargets_.find(atom); known != textTargets_.end()) return known->second;
    const ReplyPtr<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return false;
    // The name in the reply has no terminating null, hence the explicit length.
    const std::string name(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    const bool text = name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
                      name.starts_with("text/");
    textTargets_.emplace(atom, text);
    return text;
}

}  // namespace quillon::platform::qt_impl
