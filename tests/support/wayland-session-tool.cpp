/* What the Wayland desktop-session tests need of the compositor that no
 * program in Debian gives them:
 *
 *   wayland-session-tool token     prints an activation token (xdg-activation-v1),
 *                                  as a launcher gets one for a program it starts;
 *   wayland-session-tool pointer   adds a pointer to the seat (a virtual pointer,
 *                                  wlr-virtual-pointer-unstable-v1) and holds it
 *                                  until its standard input closes, so that a
 *                                  headless compositor, which has no input
 *                                  devices, gives its clients a pointer; the
 *                                  clicks then come from the compositor's own
 *                                  seat commands (swaymsg seat - cursor press).
 *
 * The two protocols' client side is written out here (two requests and one
 * event), so that the tool needs nothing but libwayland-client. */
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <wayland-client.h>

// xdg-activation-v1
extern const wl_interface xdg_activation_token_v1_interface;
const wl_interface *activation_types[] = {&xdg_activation_token_v1_interface, nullptr, nullptr};
const wl_message xdg_activation_v1_requests[] = {
    {"destroy", "", nullptr},
    {"get_activation_token", "n", activation_types},
    {"activate", "so", activation_types + 1},
};
const wl_interface xdg_activation_v1_interface = {
    "xdg_activation_v1", 1, 3, xdg_activation_v1_requests, 0, nullptr,
};
const wl_interface *token_types[] = {nullptr, nullptr};
const wl_message xdg_activation_token_v1_requests[] = {
    {"set_serial", "uo", token_types}, {"set_app_id", "s", token_types}, {"set_surface", "o", token_types},
    {"commit", "", nullptr},           {"destroy", "", nullptr},
};
const wl_message xdg_activation_token_v1_events[] = {
    {"done", "s", token_types},
};
extern const wl_interface xdg_activation_token_v1_interface = {
    "xdg_activation_token_v1", 1, 5, xdg_activation_token_v1_requests, 1, xdg_activation_token_v1_events,
};
enum { ACTIVATION_GET_TOKEN = 1, TOKEN_COMMIT = 3, TOKEN_DESTROY = 4 };

// wlr-virtual-pointer-unstable-v1, version 1: the pointer is only created.
const wl_interface zwlr_virtual_pointer_v1_interface = {
    "zwlr_virtual_pointer_v1", 1, 0, nullptr, 0, nullptr,
};
const wl_interface *pointer_types[] = {&wl_seat_interface, &zwlr_virtual_pointer_v1_interface};
const wl_message zwlr_virtual_pointer_manager_v1_requests[] = {
    {"create_virtual_pointer", "?on", pointer_types},
    {"destroy", "", nullptr},
};
const wl_interface zwlr_virtual_pointer_manager_v1_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, zwlr_virtual_pointer_manager_v1_requests, 0, nullptr,
};
enum { MANAGER_CREATE_VIRTUAL_POINTER = 0 };

namespace {

struct Globals
{
    wl_proxy *activation = nullptr;
    wl_proxy *pointerManager = nullptr;
    wl_seat *seat = nullptr;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *found = static_cast<Globals *>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        found->activation = static_cast<wl_proxy *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        found->pointerManager =
            static_cast<wl_proxy *>(wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !found->seat)
        found->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void globalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

void tokenDone(void *data, wl_proxy *, const char *text)
{
    std::snprintf(static_cast<char *>(data), 512, "%s", text);
}

// The event handlers of xdg_activation_token_v1, in the order of its events.
void (*tokenListener[])(void) = {reinterpret_cast<void (*)(void)>(&tokenDone)};

int token(wl_display *display, Globals *found)
{
    if (!found->activation) {
        std::fprintf(stderr, "wayland-session-tool: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    char text[512] = "";
    wl_proxy *token = wl_proxy_marshal_constructor(found->activation, ACTIVATION_GET_TOKEN,
                                                   &xdg_activation_token_v1_interface, nullptr);
    wl_proxy_add_listener(token, tokenListener, text);
    wl_proxy_marshal(token, TOKEN_COMMIT);
    while (text[0] == '\0')
        if (wl_display_dispatch(display) < 0)
            return 1;
    wl_proxy_marshal(token, TOKEN_DESTROY);
    wl_proxy_destroy(token);
    wl_display_roundtrip(display);
    std::printf("%s\n", text);
    return 0;
}

int pointer(wl_display *display, Globals *found)
{
    if (!found->pointerManager || !found->seat) {
        std::fprintf(stderr, "wayland-session-tool: the compositor offers no virtual pointer\n");
        return 1;
    }
    wl_proxy *pointer = wl_proxy_marshal_constructor(found->pointerManager, MANAGER_CREATE_VIRTUAL_POINTER,
                                                     &zwlr_virtual_pointer_v1_interface, found->seat, nullptr);
    const auto release = [pointer] { wl_proxy_destroy(pointer); };
    if (wl_display_roundtrip(display) < 0) {
        release();
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Held while the test runs: it closes our standard input, or ends us.
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    release();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "token") != 0 && std::strcmp(argv[1], "pointer") != 0)) {
        std::fprintf(stderr, "usage: wayland-session-tool token|pointer\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland-session-tool: no Wayland display\n");
        return 1;
    }
    Globals found;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &found);
    wl_display_roundtrip(display);
    const int status = std::strcmp(argv[1], "token") == 0 ? token(display, &found) : pointer(display, &found);
    // Every proxy goes before the connection: the sanitizer build counts
    // what is left as leaked.
    if (found.activation)
        wl_proxy_destroy(found.activation);
    if (found.pointerManager)
        wl_proxy_destroy(found.pointerManager);
    if (found.seat)
        wl_seat_destroy(found.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
