#include "cli/TerminalFrontend.h"
#include "common/AppTexts.h"
#include "ProgramVersionConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

enum ExitCode { Success = 0, Failed = 1, BadUsage = 2 };

struct Command
{
    const char *name;
    const char *usage;
    const char *summary;
};

// Commands arrive here as the operations behind them are built.
const Command kCommands[] = {
    {"help", "help", "show this help"},
};

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text += u"\nCommands:\n"_s;
    for (const Command &command : kCommands)
        text += u"  %1  %2\n"_s.arg(QString::fromLatin1(command.usage), -24).arg(QString::fromLatin1(command.summary));
    text += u"\nExit status: 0 on success, 1 when the operation failed, 2 on bad usage.\n"_s;
    return text;
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char **argv)
{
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
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(yesOption);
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
    const QString command = args.first();
    if (command == u"help"_s) {
        print(stdout, helpText(parser));
        return Success;
    }

    print(stderr, u"corvane-cli: unknown command '%1'\nTry 'corvane-cli --help'.\n"_s.arg(command));
    return BadUsage;
}
