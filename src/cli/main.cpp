#include "cli/AccountCommands.h"
#include "cli/FeedbackInput.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "cli/TransferSignals.h"
#include "common/Settings.h"
#include "content/FileFlows.h"
#include "content/RegularFile.h"
#include "content/SoundFlow.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/PortDiscovery.h"
#include "device/PosixSerialTransport.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/CurlHttpTransport.h"
#include "update/ServerUpdates.h"
#include "ProgramVersionConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

enum ExitCode { Success = 0, Failed = 1, BadUsage = 2 };

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Text from the detector on its way to a terminal: a control character (an
// escape sequence in the firmware field, say) must not steer the terminal.
QString printable(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return text;
}

// What every command gets: the parsed options and a terminal front end.
struct Context
{
    QString port;   // --port, else CORVANE_PORT, else the setting
    QString portFrom; // where the port was configured, for messages
    QString server; // --server, else CORVANE_SERVER, else the setting
    QStringList args;
    TerminalFrontend &frontend;
    SoundPlaces sounds; // --catalogue and --sounds-dir over the program's own places
    bool allSounds = false; // --all
    FeedbackOptions feedback;
    bool json = false; // --json: one JSON object on standard output

    std::unique_ptr<PortEnumerator> enumerator() const
    {
        if (!port.isEmpty())
            return std::make_unique<ConfiguredPortEnumerator>(port);
        return std::make_unique<SysfsPortEnumerator>();
    }

    std::unique_ptr<DeviceLink> link() const
    {
        return std::make_unique<DeviceLink>(frontend, enumerator(), std::make_unique<PosixSerialTransport>(), server,
                                            QCoreApplication::applicationFilePath());
    }
};

void printIdentity(const IdentityDisplay &d)
{
    print(stdout, u"Модель: %1\nСерийный номер: %2\nВерсия платы: %3\nВерсия прошивки: %4\n"
                  u"Версия базы данных: %5\nВерсия программы: %6\n"_s
                      .arg(printable(d.model), printable(d.serialNumber), printable(d.plateVersion),
                           printable(d.firmwareVersion), printable(d.databaseVersion), printable(d.programVersion)));
}

// Why the port could not be opened, after the box that says it could not.
void explainOpenFailure(const DeviceLink &link)
{
    print(stderr, u"corvane-cli: cannot open %1: %2\n"_s.arg(link.comPortName(), link.openError()));
    if (link.openDenied())
        print(stderr, u"corvane-cli: to get access, add yourself to the dialout group (sudo usermod -aG dialout "
                      u"$USER, then log in again) or install packaging/60-corvane-detector.rules into "
                      u"/lib/udev/rules.d/\n"_s);
}

// Finds the detector and identifies it, as the window's watch does before it
// enables the content buttons.
bool connectDetector(const Context &ctx, DeviceLink &link, Frontend &frontend)
{
    if (!link.FindDevicePort()) {
        frontend.setStatus(u"Устройство не подключено"_s);
        if (!ctx.port.isEmpty())
            print(stderr, u"corvane-cli: the port %1 (%2) does not exist\n"_s.arg(ctx.port, ctx.portFrom));
        return false;
    }
    if (!link.IdentifyDevice()) {
        if (!link.openError().isEmpty())
            explainOpenFailure(link);
        else
            print(stderr, u"corvane-cli: the detector on %1 did not answer\n"_s.arg(link.comPortName()));
        return false;
    }
    frontend.setStatus(u"Устройство подключено"_s);
    return true;
}

int commandPorts(Context &ctx)
{
    if (ctx.json) {
        const QList<PortRecord> records = ctx.enumerator()->enumerate();
        const std::optional<PortRecord> chosen = selectDetectorPort(records);
        const QByteArray json = portsJson(records, chosen, !ctx.port.isEmpty());
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return chosen ? Success : Failed;
    }
    if (!ctx.port.isEmpty()) {
        const QList<PortRecord> records = ctx.enumerator()->enumerate();
        print(stdout, u"configured port %1 (%2)\n"_s.arg(ctx.port, records.isEmpty() ? u"absent"_s : u"present"_s));
        return records.isEmpty() ? Failed : Success;
    }
    const QList<PortRecord> records = ctx.enumerator()->enumerate();
    const std::optional<PortRecord> chosen = selectDetectorPort(records);
    if (records.isEmpty())
        print(stdout, u"no USB serial ports\n"_s);
    for (const PortRecord &record : records) {
        const bool used = chosen && *chosen == record;
        print(stdout, u"%1 %2  %3\n"_s.arg(used ? u"*"_s : u" "_s, record.portPath, record.hardwareId));
    }
    if (!chosen) {
        print(stderr, u"corvane-cli: no detector among them\n"_s);
        return Failed;
    }
    return Success;
}

// The detector link of a command, with what its last identification showed
// (the window's device-information labels).
struct ConnectedLink
{
    std::unique_ptr<DeviceLink> link;
    IdentityDisplay shown;
    int identifications = 0;
};

std::unique_ptr<ConnectedLink> connectLink(Context &ctx)
{
    auto connected = std::make_unique<ConnectedLink>();
    connected->link = ctx.link();
    QObject::connect(connected->link.get(), &DeviceLink::identified,
                     [c = connected.get()](const DeviceIdentity &, const IdentityDisplay &display) {
                         c->shown = display;
                         ++c->identifications;
                     });
    if (!connectDetector(ctx, *connected->link, ctx.frontend))
        return nullptr;
    return connected;
}

// After a content command that went through: the versions the detector
// reports now, or that it did not answer the identification afterwards.
void reportWhatTheDetectorHolds(const ConnectedLink &connected, int identificationsBefore)
{
    if (connected.identifications == identificationsBefore) {
        print(stderr, u"corvane-cli: the detector on %1 did not answer after the transfer; what it holds now "
                      u"is not known\n"_s.arg(connected.link->comPortName()));
        return;
    }
    const IdentityDisplay &shown = connected.shown;
    print(stdout, u"Версия прошивки: %1\nВерсия базы данных: %2\n"_s.arg(printable(shown.firmwareVersion),
                                                                          printable(shown.databaseVersion)));
}

int commandInfo(Context &ctx)
{
    const auto connected = connectLink(ctx);
    if (ctx.json) {
        const QByteArray json = connected ? identityJson(connected->link->comPortName(),
                                                         connected->link->identity(), connected->shown)
                                          : failureJson(ctx.frontend.lastReport());
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    }
    if (!connected)
        return Failed;
    if (!ctx.json)
        printIdentity(connected->shown);
    return Success;
}

int commandLoad(Context &ctx, const ContentFileKind &kind)
{
    const auto connected = connectLink(ctx);
    if (!connected)
        return Failed;
    DeviceLink &link = *connected->link;
    const int identificationsBefore = connected->identifications;
    // A signal that comes now ends the program once the outcome is shown.
    const TransferSignals deferSignals;
    const OperationGuard operation(link);
    if (loadContentFile(link, kind, ctx.args.at(1)) != SendOutcome::Sent) {
        if (!link.openError().isEmpty())
            explainOpenFailure(link);
        return Failed;
    }
    reportWhatTheDetectorHolds(*connected, identificationsBefore);
    return Success;
}

// ---- Voice prompts ----------------------------------------------------------

// Whether a catalogue entry's WAV file is there and would be taken: "ok", or
// what is wrong with it.
QString soundFileState(const QString &soundsDir, const QString &name)
{
    const QString path = soundFilePath(soundsDir, name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return u"missing: %1"_s.arg(path.isEmpty() ? soundFileName(name) : path);
    QByteArray header;
    QString error;
    if (readRegularFile(path, kWavHeaderSize, header, error) != FileRead::Read)
        return u"unreadable: %1"_s.arg(error);
    if (const auto problem = wavHeaderProblem(header))
        return QString(*problem).replace(u'\n', u' ');
    if (QFileInfo(path).size() > kMaximumSoundFileSize)
        return u"too large: more than %1 bytes"_s.arg(kMaximumSoundFileSize);
    return u"ok"_s;
}

int commandSounds(Context &ctx)
{
    TSoundInfo info;
    if (!readSoundCatalogue(ctx.sounds.catalogue, info)) {
        ctx.frontend.messageBox(u"Файл со звуковыми настройками не обнаружен!"_s, u"Ошибка"_s, Frontend::Icon::Error);
        print(stderr, u"corvane-cli: no catalogue at %1\n"_s.arg(ctx.sounds.catalogue));
        return Failed;
    }
    print(stdout, u"catalogue %1, sounds in %2\n"_s.arg(ctx.sounds.catalogue, ctx.sounds.soundsDir));
    if (info.size() == 0)
        print(stdout, u"no sounds\n"_s);
    qsizetype width = 0;
    for (const QString &name : std::as_const(info.Names))
        width = qMax(width, name.size());
    bool allReady = true;
    for (qsizetype i = 0; i < info.size(); ++i) {
        const QString state = soundFileState(ctx.sounds.soundsDir, info.Names.at(i));
        allReady = allReady && state == u"ok"_s;
        print(stdout, u"%1  %2  %3\n"_s.arg(info.Numbers.at(i), 2)
                          .arg(printable(info.Names.at(i)), -int(width))
                          .arg(printable(state)));
    }
    return allReady ? Success : Failed;
}

// The terminal's selection: every sound with --all, else the numbers given.
class ArgumentSelection : public SoundSelection
{
public:
    ArgumentSelection(bool all, QList<int> numbers)
        : m_all(all)
        , m_numbers(std::move(numbers))
    {
    }
    bool LoadSoundList(const QString &path, TSoundInfo &info) override { return readSoundCatalogue(path, info); }
    void selectSounds(TSoundInfo &info) override
    {
        for (qsizetype i = 0; i < info.size(); ++i) {
            if (m_all || m_numbers.contains(info.Numbers.at(i)))
                info.Selected.setBit(i);
        }
        for (const int number : std::as_const(m_numbers)) {
            if (!info.Numbers.contains(number))
                m_unknown.append(number);
        }
    }
    const QList<int> &unknown() const { return m_unknown; }

private:
    bool m_all;
    QList<int> m_numbers;
    QList<int> m_unknown;
};

int commandLoadSounds(Context &ctx)
{
    const QStringList numbers = ctx.args.mid(1);
    if (ctx.allSounds == !numbers.isEmpty()) {
        print(stderr, u"corvane-cli: usage: corvane-cli [options] load-sounds (--all | N ...)\n"_s);
        return BadUsage;
    }
    QList<int> wanted;
    for (const QString &text : numbers) {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < kFirstSoundNumber || number > kLastSoundNumber || text.startsWith(u'+')) {
            print(stderr, u"corvane-cli: '%1' is not a sound number (1 to 64)\n"_s.arg(text));
            return BadUsage;
        }
        if (!wanted.contains(number))
            wanted.append(number);
    }

    const auto connected = connectLink(ctx);
    if (!connected)
        return Failed;
    DeviceLink &link = *connected->link;
    ArgumentSelection selection(ctx.allSounds, wanted);
    SoundRunOutcome outcome;
    {
        // A signal that comes during the run ends the program once the run is over.
        const TransferSignals deferSignals;
        const OperationGuard operation(link);
        outcome = loadSounds(link, selection, ctx.sounds);
    }
    if (!link.openError().isEmpty())
        explainOpenFailure(link);
    for (const int number : selection.unknown())
        print(stderr, u"corvane-cli: sound %1 is not in the catalogue %2\n"_s.arg(number).arg(ctx.sounds.catalogue));
    return outcome == SoundRunOutcome::AllLoaded && selection.unknown().isEmpty() ? Success : Failed;
}

// The server's side of a command: one exchange (its cookies last for the
// command) and the stored account.
struct ServerSide
{
    explicit ServerSide(Frontend &frontend)
        : exchange(frontend, std::make_unique<CurlHttpTransport>())
    {
    }
    Exchange exchange;
    AccountStore store;
};

int commandUpdate(Context &ctx, const ServerUpdateKind &kind)
{
    const auto connected = connectLink(ctx);
    if (!connected)
        return Failed;
    DeviceLink &link = *connected->link;
    const int identificationsBefore = connected->identifications;
    ServerSide server(ctx.frontend);
    // A signal that comes now ends the program once the outcome is shown.
    const TransferSignals deferSignals;
    const UpdateOutcome outcome = updateFromServer(link, server.exchange, server.store, kind);
    if (outcome == UpdateOutcome::Current)
        return Success; // nothing to do is not a failure
    if (outcome != UpdateOutcome::Updated) {
        if (!link.openError().isEmpty())
            explainOpenFailure(link);
        return Failed;
    }
    reportWhatTheDetectorHolds(*connected, identificationsBefore);
    return Success;
}

int commandFeedback(Context &ctx)
{
    const FeedbackInput input = prepareFeedback(ctx.feedback);
    if (!input.error.isEmpty()) {
        print(stderr, u"corvane-cli: %1\n"_s.arg(input.error));
        return BadUsage;
    }
    const feedback::EntryCheck check = feedback::checkEntries(input.phone, input.email, input.message);
    if (check != feedback::EntryCheck::Accepted) {
        ctx.frontend.messageBox(feedback::entryWarning(check), u"Внимание"_s, Frontend::Icon::Warning);
        return BadUsage;
    }
    // The server's address comes from the detector's identification, as in
    // the window: without a detector the send ends at the probe.
    auto link = ctx.link();
    connectDetector(ctx, *link, ctx.frontend);
    ServerSide server(ctx.frontend);
    const QByteArray body = feedback::feedbackBody(input.name, input.phone, input.email, input.message);
    return SendFeedback(*link, server.exchange, server.store, body) ? Success : Failed;
}

struct Command
{
    QString name;
    QString usage;
    QString summary;
    int arguments; // after the command's name; -1: any number, the command checks them
    std::function<int(Context &)> run;
};

const QList<Command> &commands()
{
    static const QList<Command> list = {
        {u"ports"_s, u"ports"_s, u"list the USB serial ports; * marks the detector's"_s, 0, commandPorts},
        {u"info"_s, u"info"_s, u"identify the detector and show its information"_s, 0, commandInfo},
        {u"load-db"_s, u"load-db FILE"_s, u"write a database file into the detector"_s, 1,
         [](Context &ctx) { return commandLoad(ctx, databaseFileKind()); }},
        {u"load-fw"_s, u"load-fw FILE"_s, u"write a firmware file into the detector"_s, 1,
         [](Context &ctx) { return commandLoad(ctx, firmwareFileKind()); }},
        {u"sounds"_s, u"sounds"_s, u"list the sound catalogue and whether each WAV file is ready"_s, 0, commandSounds},
        {u"load-sounds"_s, u"load-sounds (--all | N ...)"_s, u"write the catalogue's sounds N ... (or all) into the detector"_s,
         -1, commandLoadSounds},
        {u"reset-login"_s, u"reset-login"_s, u"get a new login and password from the update server (asks; --yes)"_s, 0,
         [](Context &ctx) { return runResetLogin(ctx.frontend, ctx.server); }},
        {u"update-db"_s, u"update-db"_s, u"bring the detector's database up to date from the server"_s, 0,
         [](Context &ctx) { return commandUpdate(ctx, databaseUpdateKind()); }},
        {u"update-fw"_s, u"update-fw"_s, u"bring the detector's firmware up to date from the server"_s, 0,
         [](Context &ctx) { return commandUpdate(ctx, firmwareUpdateKind()); }},
        {u"feedback"_s, u"feedback"_s,
         u"send a message to the maker: --name NAME [--phone P] [--email E] (--message TEXT | --message-file FILE)"_s,
         0, commandFeedback},
    };
    return list;
}

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text += u"\nCommands:\n"_s;
    for (const Command &command : commands())
        text += u"  %1  %2\n"_s.arg(command.usage, -28).arg(command.summary);
    text += u"\nThe port and the server may also be set with CORVANE_PORT and CORVANE_SERVER, or in\n"
            u"~/.config/MirevaCorvane/Updater.ini (device/port, server/base).\n"
            u"\nSounds: the catalogue is Sounds.ini beside the program, the WAV files are in Sounds\n"
            u"under the working folder (--catalogue and --sounds-dir choose others).\n"
            u"\nExit status: 0 on success, 1 when the operation failed, 2 on bad usage.\n"_s;
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // A closed output (corvane-cli … | head) must not end a transfer halfway:
    // a failed write to our own output is not fatal.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"corvane-cli"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Corvane detector updater, terminal front end: the same operations as the window."_s);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption versionOption({u"V"_s, u"version"_s}, u"Show the program's version."_s);
    const QCommandLineOption yesOption({u"y"_s, u"yes"_s}, u"Answer Yes to the confirmation question."_s);
    const QCommandLineOption portOption(u"port"_s, u"Use the detector on this serial port (no USB search)."_s,
                                        u"PATH"_s);
    const QCommandLineOption serverOption(u"server"_s, u"The update server's base address."_s, u"URL"_s);
    const QCommandLineOption catalogueOption(u"catalogue"_s, u"The sound catalogue (default: Sounds.ini beside the program)."_s,
                                             u"FILE"_s);
    const QCommandLineOption soundsDirOption(u"sounds-dir"_s,
                                             u"The folder of the WAV files (default: Sounds in the working folder)."_s,
                                             u"DIR"_s);
    const QCommandLineOption allOption(u"all"_s, u"load-sounds: every sound of the catalogue."_s);
    const QCommandLineOption nameOption(u"name"_s, u"feedback: your name."_s, u"NAME"_s);
    const QCommandLineOption phoneOption(u"phone"_s, u"feedback: a phone number to answer on (digits)."_s,
                                         u"PHONE"_s);
    const QCommandLineOption emailOption(u"email"_s, u"feedback: an e-mail address to answer to."_s, u"EMAIL"_s);
    const QCommandLineOption messageOption(u"message"_s, u"feedback: the message."_s, u"TEXT"_s);
    const QCommandLineOption messageFileOption(u"message-file"_s, u"feedback: read the message from FILE (UTF-8)."_s,
                                               u"FILE"_s);
    const QCommandLineOption jsonOption(u"json"_s, u"ports and info: print one JSON object instead of text."_s);
    parser.addOptions({helpOption, versionOption, yesOption, portOption, serverOption, catalogueOption,
                       soundsDirOption, allOption, nameOption, phoneOption, emailOption, messageOption,
                       messageFileOption, jsonOption});
    parser.addPositionalArgument(u"command"_s, u"What to do (see Commands)."_s, u"<command> [arguments]"_s);

    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, u"corvane-cli: "_s + parser.errorText() + u"\nTry 'corvane-cli --help'.\n"_s);
        return BadUsage;
    }
    if (parser.isSet(helpOption)) {
        print(stdout, helpText(parser));
        return Success;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, u"corvane-cli "_s + QStringLiteral(CORVANE_VERSION_STRING) + u'\n');
        return Success;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        print(stderr, u"corvane-cli: no command given\nTry 'corvane-cli --help'.\n"_s);
        return BadUsage;
    }
    if (args.first() == u"help"_s) {
        print(stdout, helpText(parser));
        return Success;
    }
    for (const Command &command : commands()) {
        if (command.name != args.first())
            continue;
        if (command.arguments >= 0 && args.size() != command.arguments + 1) {
            print(stderr, u"corvane-cli: usage: corvane-cli [options] %1\n"_s.arg(command.usage));
            return BadUsage;
        }
        const bool json = parser.isSet(jsonOption);
        if (json && command.name != u"info"_s && command.name != u"ports"_s) {
            print(stderr, u"corvane-cli: --json goes with info and ports only\n"_s);
            return BadUsage;
        }
        const QString settingsProblem = programSettingsProblem();
        if (!settingsProblem.isEmpty())
            print(stderr, u"corvane-cli: %1; its settings are ignored\n"_s.arg(settingsProblem));
        TerminalFrontend frontend(parser.isSet(yesOption));
        Context ctx{configuredPort(parser.value(portOption)), configuredPortSource(parser.value(portOption)),
                    serverBase(parser.value(serverOption)), args, frontend, defaultSoundPlaces(),
                    parser.isSet(allOption), {}};
        if (parser.isSet(catalogueOption))
            ctx.sounds.catalogue = parser.value(catalogueOption);
        if (parser.isSet(soundsDirOption))
            ctx.sounds.soundsDir = parser.value(soundsDirOption);
        if (parser.isSet(nameOption))
            ctx.feedback.name = parser.value(nameOption);
        ctx.feedback.phone = parser.value(phoneOption);
        ctx.feedback.email = parser.value(emailOption);
        if (parser.isSet(messageOption))
            ctx.feedback.message = parser.value(messageOption);
        if (parser.isSet(messageFileOption))
            ctx.feedback.messageFile = parser.value(messageFileOption);
        ctx.json = json;
        if (json)
            frontend.setStatusStream(stderr);
        const int code = command.run(ctx);
        // A signal held back during a transfer ends the program now, with
        // the port given back.
        TransferSignals::endAsDeferred();
        return code;
    }
    print(stderr, u"corvane-cli: unknown command '%1'\nTry 'corvane-cli --help'.\n"_s.arg(args.first()));
    return BadUsage;
}
