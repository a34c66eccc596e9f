/*
 * Settles what can be settled from the arguments and environment before the application object
 * exists: help and version text, arguments to refuse, the trace file, and whether a display can be
 * expected. Nothing here ends the program; the functions print and hand back a status, and an
 * empty optional from the first two means carry on. answerInformationRequest() has to come before
 * refuseUnknownArguments(), which does not know --help or --version and would reject them. A
 * --trace without its file passes the refusal and is reported only by traceArgument(), so both are
 * needed.
 */
#include "app/WindowCommandLine.h"

#include "common/Language.h"
#include "ProgramVersionConfig.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvane {

namespace {

// Written before the application object is made: the texts are read from the
// catalogue by translated() (common/Language.h), in this context.
constexpr const char kContext[] = "WindowCommandLine";

// The macro yields the plain literal and only marks it for extraction, so the context is spelled
// out here and must stay equal to kContext, or the lookup misses the translation.
constexpr const char kHelp[] = QT_TRANSLATE_NOOP("WindowCommandLine",
    "Usage: corvane-updater [--help | --version | --trace FILE]\n"
    "Corvane detector updater: finds the Corvane GPS radar detector on its USB serial port,\n"
    "identifies it, and writes voice prompts, the camera database and firmware into it, from\n"
    "files or from the maker's update server. The window takes no other arguments; the same\n"
    "operations run from a terminal with corvane-cli.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help.\n"
    "  -V, --version  Show the program's version.\n"
    "  --trace FILE   Write every exchange with the detector and the server into FILE\n"
    "                 (JSON lines, no password), for the maker's support; also the\n"
    "                 setting trace/file.\n"
    "\n"
    "Environment:\n"
    "  CORVANE_PORT    Use this serial port instead of searching the USB devices.\n"
    "  CORVANE_SERVER  The update server's base address.\n"
    "\n"
    "Files:\n"
    "  ~/.config/MirevaCorvane/Updater.ini  settings (device/port, server/base, trace/file)\n"
    "  ~/.config/MirevaCorvane/User.ini     the account the update server issued (the\n"
    "                                       password sealed with a key kept in the\n"
    "                                       desktop's secret store, or else in\n"
    "                                       ~/.local/share/MirevaCorvane/seal.key)\n"
    "  ~/.local/state/MirevaCorvane/        the history of writes (history.jsonl), shown in\n"
    "                                       О программе → Журнал загрузок\n"
    "  Sounds.ini                           the voice-prompt catalogue, beside the program\n"
    "  Sounds/                              the voice prompts, in the folder the program\n"
    "                                       starts in (the menu entry starts it in its own\n"
    "                                       folder, /opt/corvane-updater)\n"
    "\n"
    "Only one window runs per user. Exit status: 0; 1 when there is no display to show\n"
    "the window on; 2 on an unknown option or argument, or when --trace has no file.\n");

void write(const char *source, FILE *stream)
{
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid throughout fputs().
    std::fputs(translated(kContext, source).toLocal8Bit().constData(), stream);
}

} // namespace

// Answers only when the request is the sole argument; the returned 0 is the exit status, and
// nullopt means nothing was printed.
std::optional<int> answerInformationRequest(int argc, char **argv)
{
    if (argc != 2)
        return std::nullopt;
    const char *argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        write(kHelp, stdout);
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
        // Joined at compile time, so the version macro must be a string literal. This line is not
        // translated.
        std::fputs("corvane-updater " CORVANE_VERSION_STRING "\n", stdout);
        return 0;
    }
    return std::nullopt;
}

namespace {

// Qt's own start options, which the application object takes out of the
// arguments itself (a session manager restarts a window with -session ID,
// say): with one dash or two; the first group takes a value.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
    "qwindowicon", "display", "geometry", "title", "name", "session", "style", "stylesheet", "visual",
    "ncols", "im", "inputstyle", "fn", "font", "bg", "background", "fg", "foreground", "btn", "button",
};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

// The array length is deduced, so the tables can grow without a count to maintain. Names must
// match exactly, including case.
template<std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N])
{
    for (const std::string_view known : names)
        if (name == known)
            return true;
    return false;
}

} // namespace

// Returns 2 at the first argument that is not recognised, after printing it and a short usage to
// stderr; nullopt means all were accepted.
std::optional<int> refuseUnknownArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--trace" || argument == "--trace=") {
            ++i; // its file; a missing one is said by traceArgument()
            continue;
        }
        // A bare "--trace=" was taken above, so here a file name follows the equals sign.
        if (argument.substr(0, 8) == "--trace=")
            continue;
        // Strips one or two dashes. A plain word, "-" or "--" leaves the name empty, which skips
        // both tables and ends in the refusal.
        std::string_view name = argument;
        if (name.substr(0, 2) == "--")
            name.remove_prefix(2);
        else if (name.substr(0, 1) == "-")
            name.remove_prefix(1);
        else
            name = {};
        if (!name.empty() && among(name, kQtOptionsWithValue)) {
            // Steps over the value so that it is not judged as an argument: in "-title foo bar",
            // foo is skipped and bar is refused.
            ++i;
            continue;
        }
        if (!name.empty() && among(name, kQtFlags))
            continue;
        const QString what = argument.substr(0, 1) == "-"
                                 ? translated(kContext, QT_TRANSLATE_NOOP("WindowCommandLine",
                                                                          "corvane-updater: unknown option '%1'\n"))
                                 : translated(kContext, QT_TRANSLATE_NOOP("WindowCommandLine",
                                                                          "corvane-updater: unexpected argument '%1'\n"));
        // The argument is decoded from the locale's encoding and encoded back, so that it can be
        // inserted into the translated text.
        std::fputs(what.arg(QString::fromLocal8Bit(argv[i])).toLocal8Bit().constData(), stderr);
        write(QT_TRANSLATE_NOOP("WindowCommandLine",
                                "Usage: corvane-updater [--help | --version | --trace FILE]\n"
                                "Try 'corvane-updater --help'; corvane-cli does the same job from a terminal.\n"),
              stderr);
        return 2;
    }
    return std::nullopt;
}

// Three outcomes: a file name, an empty string when no trace was asked for, and nullopt after an
// error has been printed. Callers must tell the last two apart. The first --trace decides.
std::optional<QString> traceArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, 8) == "--trace=" && argument.size() > 8)
            return QString::fromLocal8Bit(argv[i] + 8);
        // Whatever follows is taken as the file, even if it starts with a dash, matching the
        // argument refuseUnknownArguments() skips. An empty one falls through to the error.
        if (argument == "--trace" && i + 1 < argc && argv[i + 1][0] != '\0')
            return QString::fromLocal8Bit(argv[i + 1]);
        if (argument == "--trace" || argument == "--trace=") {
            write(QT_TRANSLATE_NOOP(
                      "WindowCommandLine", "corvane-updater: --trace needs a file to write the trace into\n"),
                stderr);
            return std::nullopt;
        }
    }
    return QString();
}

namespace {

// A variable that is set but empty counts as not set.
bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether a platform of QT_QPA_PLATFORM ("name[:options]", several of them
// separated by ';') is one that needs a desktop session's display.
bool needsDisplay(std::string_view platform)
{
    // Without a colon, find() gives npos and the whole name is kept. An empty name counts as
    // needing a display.
    platform = platform.substr(0, platform.find(':'));
    return platform.empty() || platform == "xcb" || platform.substr(0, 7) == "wayland";
}

} // namespace

// Judges by environment variables alone; no connection to a display is tried.
bool displayAvailable()
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    const char *chosen = std::getenv("QT_QPA_PLATFORM");
    // A string_view must not be built from a null pointer, hence the empty string for an unset
    // variable.
    std::string_view platforms = chosen != nullptr ? chosen : "";
    if (platforms.empty())
        return false;
    // Qt tries the platforms in turn: one that needs no display is enough.
    for (;;) {
        // For "wayland;offscreen", end is 7: wayland needs a display, so 8 characters are dropped,
        // and offscreen then gives true. With no separator left, the last entry has been tried.
        const std::size_t end = platforms.find(';');
        if (!needsDisplay(platforms.substr(0, end)))
            return true;
        if (end == std::string_view::npos)
            return false;
        platforms.remove_prefix(end + 1);
    }
}

// Has to run before Qt's Wayland plugin reads the variable, and before other threads use the
// environment, since setenv() is not thread-safe.
void leaveDecorationsToSway()
{
    const char *desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // A substring match, because XDG_CURRENT_DESKTOP may hold several names separated by colons.
    const bool sway = isSet("SWAYSOCK") || (desktop != nullptr && std::strstr(desktop, "sway") != nullptr);
    // A value already present, even an empty one, is the user's choice and is kept.
    if (sway && std::getenv("QT_WAYLAND_DISABLE_WINDOWDECORATION") == nullptr)
        ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
}

// Meant for when displayAvailable() is false, which guarantees the message's claim that neither
// variable is set. It only prints and returns the exit status 1; the caller must do the leaving.
int reportNoDisplay()
{
    write(QT_TRANSLATE_NOOP("WindowCommandLine",
              "corvane-updater: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the\n"
              "window cannot be shown. corvane-cli does the same job from a terminal (corvane-cli --help).\n"),
        stderr);
    return 1;
}

} // namespace corvane
