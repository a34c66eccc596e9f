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
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <wayland-client.h>

/* xdg-activation-v1 */
static const struct wl_interface xdg_activation_token_v1_interface;
static const struct wl_interface *activation_types[] = {&xdg_activation_token_v1_interface, NULL, NULL};
static const struct wl_message xdg_activation_v1_requests[] = {
    {"destroy", "", NULL},
    {"get_activation_token", "n", activation_types},
    {"activate", "so", activation_types + 1},
};
static const struct wl_interface xdg_activation_v1_interface = {
    "xdg_activation_v1", 1, 3, xdg_activation_v1_requests, 0, NULL,
};
static const struct wl_interface *token_types[] = {NULL, NULL};
static const struct wl_message xdg_activation_token_v1_requests[] = {
    {"set_serial", "uo", token_types}, {"set_app_id", "s", token_types}, {"set_surface", "o", token_types},
    {"commit", "", NULL},              {"destroy", "", NULL},
};
static const struct wl_message xdg_activation_token_v1_events[] = {
    {"done", "s", token_types},
};
static const struct wl_interface xdg_activation_token_v1_interface = {
    "xdg_activation_token_v1", 1, 5, xdg_activation_token_v1_requests, 1, xdg_activation_token_v1_events,
};
enum { ACTIVATION_GET_TOKEN = 1, TOKEN_COMMIT = 3, TOKEN_DESTROY = 4 };

/* wlr-virtual-pointer-unstable-v1, version 1: the pointer is only created. */
static const struct wl_interface zwlr_virtual_pointer_v1_interface = {
    "zwlr_virtual_pointer_v1", 1, 0, NULL, 0, NULL,
};
static const struct wl_interface *pointer_types[] = {&wl_seat_interface, &zwlr_virtual_pointer_v1_interface};
static const struct wl_message zwlr_virtual_pointer_manager_v1_requests[] = {
    {"create_virtual_pointer", "?on", pointer_types},
    {"destroy", "", NULL},
};
static const struct wl_interface zwlr_virtual_pointer_manager_v1_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, zwlr_virtual_pointer_manager_v1_requests, 0, NULL,
};
enum { MANAGER_CREATE_VIRTUAL_POINTER = 0 };

struct globals {
    struct wl_proxy *activation;
    struct wl_proxy *pointer_manager;
    struct wl_seat *seat;
};

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    struct globals *found = data;
    (void)version;
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        found->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        found->pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !found->seat)
        found->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static void token_done(void *data, struct wl_proxy *token, const char *text)
{
    (void)token;
    snprintf(data, 512, "%s", text);
}

static const struct {
    void (*done)(void *, struct wl_proxy *, const char *);
} token_listener = {token_done};

static int token(struct wl_display *display, struct globals *found)
{
    if (!found->activation) {
        fprintf(stderr, "wayland-session-tool: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    char text[512] = "";
    struct wl_proxy *token =
        wl_proxy_marshal_constructor(found->activation, ACTIVATION_GET_TOKEN, &xdg_activation_token_v1_interface, NULL);
    wl_proxy_add_listener(token, (void (**)(void))&token_listener, text);
    wl_proxy_marshal(token, TOKEN_COMMIT);
    while (text[0] == '\0')
        if (wl_display_dispatch(display) < 0)
            return 1;
    wl_proxy_marshal(token, TOKEN_DESTROY);
    wl_proxy_destroy(token);
    wl_display_roundtrip(display);
    printf("%s\n", text);
    return 0;
}

static int pointer(struct wl_display *display, struct globals *found)
{
    if (!found->pointer_manager || !found->seat) {
        fprintf(stderr, "wayland-session-tool: the compositor offers no virtual pointer\n");
        return 1;
    }
    wl_proxy_marshal_constructor(found->pointer_manager, MANAGER_CREATE_VIRTUAL_POINTER,
                                 &zwlr_virtual_pointer_v1_interface, found->seat, NULL);
    if (wl_display_roundtrip(display) < 0)
        return 1;
    printf("ready\n");
    fflush(stdout);
    /* Held while the test runs: it closes our standard input, or ends us. */
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2 || (strcmp(argv[1], "token") != 0 && strcmp(argv[1], "pointer") != 0)) {
        fprintf(stderr, "usage: wayland-session-tool token|pointer\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wayland-session-tool: no Wayland display\n");
        return 1;
    }
    struct globals found = {NULL, NULL, NULL};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &found);
    wl_display_roundtrip(display);
    const int status = strcmp(argv[1], "token") == 0 ? token(display, &found) : pointer(display, &found);
    wl_display_disconnect(display);
    return status;
}
