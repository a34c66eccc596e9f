/*
 * Turns the simulator's command line into either a filled set of options, a request for help or
 * one error message, and holds the help text that goes with it. Nothing is printed and the process
 * is not ended here: the outcome in the returned value tells the caller what to do. Parsing goes
 * in stages: syntax first, then help, stray and repeated arguments, then each option's value, and
 * last the combinations that exclude each other. The first problem found ends the work, so one
 * message is reported even when several options are wrong. Options left out keep the defaults that
 * SimOptions starts with.
 */
#include "SimOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace corvane::sim {

namespace {

// Zero doubles as the failure value, which works because zero is itself refused: "250" gives 250,
// while "0", "-4", "+4", "12x" and a number past 64 bits all give 0. Callers therefore need one
// comparison with 0 to catch them all, and cannot tell which of these it was, so their messages
// quote the text as typed.
std::int64_t parsePositive(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok && value > 0 && !text.startsWith(u'+') ? value : 0;
}

} // namespace

// Written by hand, since the options are declared further down with empty descriptions and the
// parser could not produce this text. A new option, a changed limit or another default has to be
// entered here as well; nothing ties the numbers in this text to the checks in parseCommandLine.
QString helpText()
{
    // Adjacent literals join into a single string before the program runs, so each piece must
    // carry its own \n. Leaving one out runs two lines of the help together without any warning.
    return QStringLiteral(
        "Usage: corvane-detector-sim --link PATH [options]\n"
        "\n"
        "Plays a Corvane detector on a pseudo-terminal. The pty's slave side is\n"
        "published as a symbolic link at PATH; its terminal settings are left at\n"
        "the kernel defaults, so the program that opens it must set raw mode\n"
        "itself. When ready, one line is printed to standard output:\n"
        "  corvane-detector-sim: ready on /dev/pts/N at PATH\n"
        "\n"
        "Options:\n"
        "  --link PATH                  where to publish the pty (required); an\n"
        "                               existing symbolic link there is replaced,\n"
        "                               and the link is removed on exit\n"
        "  --journal FILE               append one JSON object per line for every\n"
        "                               info request, unknown frame, transfer and\n"
        "                               plug event\n"
        "  --state DIR                  keep written images (database.bin,\n"
        "                               firmware.bin, sound-NN.bin) and the versions\n"
        "                               read from them (state.json) in DIR\n"
        "  --model N                    model code, 0..65535 (default 3)\n"
        "  --serial HEX24               serial number, 24 hex digits\n"
        "                               (default 0123456789abcdef01234567)\n"
        "  --db D.M.YY                  database version, each number 0..255, the\n"
        "                               year after 2000 (default 15.12.15)\n"
        "  --fw XX.XX                   firmware version, four printable ASCII\n"
        "                               characters around a point (default 01.05)\n"
        "  --plate A.B                  board version, each number 0..255\n"
        "                               (default 1.2)\n"
        "  --no-answer                  never answer an info request\n"
        "  --short-answer               answer info requests with 23 bytes, not 24\n"
        "  --junk-answer                answer info requests with 64 bytes of line\n"
        "                               noise: control characters, zero bytes, 0xFF\n"
        "  --unplug-after-packets N     unplug after the N-th data packet received\n"
        "                               since start (once)\n"
        "  --stall-after-packets N      stop reading the port after the N-th data\n"
        "                               packet received since start, until unplugged\n"
        "                               (the program's writes then find the port full)\n"
        "  --rate BYTES_PER_SECOND      read the port no faster than this (a real\n"
        "                               detector on full-speed USB takes about\n"
        "                               1000000); unlimited by default\n"
        "  --restart-after-firmware SECONDS\n"
        "                               after a firmware (P) transfer closed with\n"
        "                               its numbering and length right: unplug, stay\n"
        "                               away for SECONDS (a decimal number, e.g.\n"
        "                               1.5), then plug back in reporting the\n"
        "                               version written (a device that restarts\n"
        "                               with its new firmware)\n"
        "  --keep-version               take images (stored and journalled) but\n"
        "                               keep reporting the versions it had, as a\n"
        "                               device that did not apply them\n"
        "  --answer-after SECONDS       stay silent to info requests until SECONDS\n"
        "                               after each plug-in (a detector starting up)\n"
        "  --packet-answer              send each info answer in a whole 64-byte USB\n"
        "                               packet: the 24 bytes, then 40 zero bytes\n"
        "  --status-byte                send a status byte (0x06) after each info\n"
        "                               answer\n"
        "  --busy-after-image SECONDS   stay silent to info requests for SECONDS\n"
        "                               after each closing packet (a detector\n"
        "                               committing what it took)\n"
        "  --flash-silently SECONDS     after a firmware (P) transfer closed right:\n"
        "                               stay plugged in but silent for SECONDS\n"
        "                               (flashing), then restart: unplug and come\n"
        "                               back after --restart-after-firmware SECONDS\n"
        "                               (1 when not given) with the version written\n"
        "  --late-first-answer          hold the answer to the first info request\n"
        "                               after each plug-in until the next request\n"
        "                               comes, then send both answers at once (an\n"
        "                               answer late enough to overlap the re-ask)\n"
        "  --board KIND                 play another board on the detector's USB ID\n"
        "                               instead of the detector; every frame it\n"
        "                               receives is journalled (\"frame\": info, data,\n"
        "                               closing or unknown). KIND is one of:\n"
        "                                 echo    echoes every byte back\n"
        "                                 chatty  sends text lines unasked, four a\n"
        "                                         second (NMEA sentences and a 3D\n"
        "                                         printer's \"echo:\" lines), also\n"
        "                                         while asked; answers nothing\n"
        "                                 junk24  answers every frame with 24 bytes\n"
        "                                         that are no detector's answer\n"
        "                                 zero24  answers every info request with 24\n"
        "                                         zero bytes\n"
        "  --replay TRACE               play the detector's side of TRACE (written by\n"
        "                               corvane-cli --trace or the window's trace)\n"
        "                               instead: the same answers after the same\n"
        "                               delays, the port gone and back where the\n"
        "                               trace shows it; the first frame the program\n"
        "                               sends that differs from the trace (or one\n"
        "                               that does not come within 10 s of its time)\n"
        "                               is reported on standard output and in the\n"
        "                               journal ({\"replay\":\"diverged\",...}), and\n"
        "                               the replay then falls silent; at the end:\n"
        "                               \"replay complete\". Takes only --link,\n"
        "                               --journal and --replay-port.\n"
        "  --replay-port PATH           the port of the trace to play (default: the\n"
        "                               first one it opens)\n"
        "  -h, --help                   show this help\n"
        "\n"
        "Version tags: after a database (G) or firmware (P) transfer that was\n"
        "closed with its numbering and length right, the next info answer reports\n"
        "the version written at the very start of the image:\n"
        "  CORVANE-DB D.M.YY<newline>   sets the database version, e.g.\n"
        "                               \"CORVANE-DB 16.3.26\\n\" gives 16, 3, 26\n"
        "  CORVANE-FW XX.XX<newline>    sets the firmware version, e.g.\n"
        "                               \"CORVANE-FW 01.07\\n\" gives '0','1','0','7'\n"
        "An image without its tag (any image with --keep-version) leaves the\n"
        "version as it was. With --state, the versions so written are kept in\n"
        "DIR/state.json and, at the next start, take the place of --db and --fw\n"
        "(the device remembers its flash).\n"
        "\n"
        "Transfers: each one is journalled when its closing packet comes, or as\n"
        "cut off (\"closed\":false, length null) when the device goes away or\n"
        "another transfer begins first, with its kind, byte 1 (for a sound, also\n"
        "as \"sound\": its slot 1..64), data packets, length, sha256 of the\n"
        "content and whether numbering, length and padding were right. A closed\n"
        "sound is kept in its slot (sound-NN.bin with --state); a cut-off one is\n"
        "not, and standard output says so.\n"
        "\n"
        "Signals: SIGUSR1 unplugs (the link is removed and the pty closed, so the\n"
        "program's writes fail with EIO), SIGUSR2 plugs back in (a new pty, the\n"
        "same link), SIGINT and SIGTERM exit cleanly.\n"
        "\n"
        "Exit status: 0 after SIGINT or SIGTERM, 1 when the pty, link, journal or\n"
        "state folder cannot be set up (or the trace cannot be read), 2 on bad\n"
        "usage; with --replay, 3 when the program went another way than the trace\n"
        "or the trace was not played to its end.\n");
}

// The list must begin with the program's name, as QCoreApplication::arguments() gives it, because
// the parser skips the first element. A list without it would lose its first real option.
ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes a single dash before a word mean the same as two: -link is read as --link. In the
    // parser's default mode it would be taken as the separate short options l, i, n and k, which
    // do not exist here.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared as an ordinary option instead of through the parser's own help option, so that
    // asking for help becomes an outcome for the caller and the text comes from helpText. It is
    // the one option with two names, which matters for the checks that compare names further down.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    // The third argument decides how an option is read: with a value name such as PATH the option
    // takes a value, either after = or as the next argument; without one, as for --no-answer, it
    // is a plain switch. The empty second argument is the description.
    const QCommandLineOption link(QStringLiteral("link"), {}, QStringLiteral("PATH"));
    const QCommandLineOption journal(QStringLiteral("journal"), {}, QStringLiteral("FILE"));
    const QCommandLineOption state(QStringLiteral("state"), {}, QStringLiteral("DIR"));
    const QCommandLineOption model(QStringLiteral("model"), {}, QStringLiteral("N"));
    const QCommandLineOption serial(QStringLiteral("serial"), {}, QStringLiteral("HEX24"));
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("D.M.YY"));
    const QCommandLineOption fw(QStringLiteral("fw"), {}, QStringLiteral("XX.XX"));
    const QCommandLineOption plate(QStringLiteral("plate"), {}, QStringLiteral("A.B"));
    const QCommandLineOption noAnswer(QStringLiteral("no-answer"), {});
    const QCommandLineOption shortAnswer(QStringLiteral("short-answer"), {});
    const QCommandLineOption junkAnswer(QStringLiteral("junk-answer"), {});
    const QCommandLineOption unplugAfter(QStringLiteral("unplug-after-packets"), {}, QStringLiteral("N"));
    const QCommandLineOption stallAfter(QStringLiteral("stall-after-packets"), {}, QStringLiteral("N"));
    const QCommandLineOption rate(QStringLiteral("rate"), {}, QStringLiteral("BYTES_PER_SECOND"));
    // An option has to be added before the parse, or the parser reports it as unknown. Declaring
    // the variable alone is not enough, so each group of declarations below ends with its own
    // addOptions.
    parser.addOptions({help, link, journal, state, model, serial, db, fw, plate, noAnswer, shortAnswer, junkAnswer,
                       unplugAfter, stallAfter, rate});
    // After an image.
    const QCommandLineOption restartAfterFirmware(QStringLiteral("restart-after-firmware"), {},
                                                  QStringLiteral("SECONDS"));
    const QCommandLineOption keepVersion(QStringLiteral("keep-version"), {});
    parser.addOptions({restartAfterFirmware, keepVersion});
    // Another board, and a detector slow to start.
    const QCommandLineOption board(QStringLiteral("board"), {}, QStringLiteral("KIND"));
    const QCommandLineOption answerAfter(QStringLiteral("answer-after"), {}, QStringLiteral("SECONDS"));
    parser.addOptions({board, answerAfter});
    // A real device's manners.
    const QCommandLineOption packetAnswer(QStringLiteral("packet-answer"), {});
    const QCommandLineOption statusByte(QStringLiteral("status-byte"), {});
    const QCommandLineOption busyAfterImage(QStringLiteral("busy-after-image"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption flashSilently(QStringLiteral("flash-silently"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption lateFirstAnswer(QStringLiteral("late-first-answer"), {});
    parser.addOptions({packetAnswer, statusByte, busyAfterImage, flashSilently, lateFirstAnswer});
    // A trace played instead of a detector of our own.
    const QCommandLineOption replay(QStringLiteral("replay"), {}, QStringLiteral("TRACE"));
    const QCommandLineOption replayPort(QStringLiteral("replay-port"), {}, QStringLiteral("PATH"));
    parser.addOptions({replay, replayPort});

    ParsedCommandLine result;
    // Holds result by reference but returns a copy of it, so "return fail(...)" can end the
    // function from any depth. The copy also carries whatever options were filled in before the
    // error; they are a partial set and mean nothing unless the outcome is Run.
    auto fail = [&result](const QString &message) {
        result.outcome = ParsedCommandLine::Outcome::Error;
        result.error = message;
        return result;
    };

    // parse() is used and not process(), which would print the error and exit by itself. It
    // catches unknown options and a missing value at the end of the line; whether a value makes
    // sense is decided below.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Comes before the check for --link so that --help works alone. It comes after the parse,
    // though, so --help together with an unknown option is still an error.
    if (parser.isSet(help)) {
        result.outcome = ParsedCommandLine::Outcome::Help;
        return result;
    }
    // No argument stands on its own here, so a leftover word is mostly a slip: in "--no-answer
    // yes" the switch takes no value and "yes" ends up in this list. Only the first such word is
    // named.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().constFirst()));
    // A repeated option would silently take one of its values; say so instead.
    for (const QString &name : parser.optionNames()) {
        // optionNames() lists the names in the order typed, repeats included, so a count above 1
        // means a repetition. It compares names, not options: this is exact because each option
        // still possible at this point has a single name. If one gets a second name, using both
        // spellings would pass this check.
        if (parser.optionNames().count(name) > 1)
            return fail(QStringLiteral("option given twice: --%1").arg(name));
    }

    // A reference into result, so every assignment below lands directly in what is returned, and
    // there is no final copying step to keep up to date.
    SimOptions &o = result.options;
    o.link = parser.value(link);
    // value() gives an empty string for an option that was not given, so this one test covers both
    // a missing --link and an empty one.
    if (o.link.isEmpty())
        return fail(QStringLiteral("--link PATH is required"));
    o.journal = parser.value(journal);
    o.stateDir = parser.value(state);
    // Unlike --link, these two may be left out, and an empty string then stands for "not wanted".
    // isSet() is what separates that from an empty value, as when a script passes --journal
    // "$FILE" with FILE unset; without the test the run would go on with no journal and no word
    // about it.
    if (parser.isSet(journal) && o.journal.isEmpty())
        return fail(QStringLiteral("--journal needs a file name"));
    if (parser.isSet(state) && o.stateDir.isEmpty())
        return fail(QStringLiteral("--state needs a folder name"));

    if (parser.isSet(model)) {
        // The result is tested for being there and then dereferenced, not compared with 0 as with
        // parsePositive, because 0 is a valid model code. The same pattern serves the serial
        // number and the three versions that follow.
        const auto value = parseModel(parser.value(model));
        if (!value)
            return fail(QStringLiteral("--model wants a number from 0 to 65535, not \"%1\"").arg(parser.value(model)));
        o.identity.model = *value;
    }
    if (parser.isSet(serial)) {
        const auto value = parseSerial(parser.value(serial));
        if (!value)
            return fail(QStringLiteral("--serial wants 24 hex digits, not \"%1\"").arg(parser.value(serial)));
        o.identity.serial = *value;
    }
    if (parser.isSet(db)) {
        const auto value = parseDbVersion(parser.value(db));
        if (!value)
            return fail(QStringLiteral("--db wants D.M.YY with numbers 0..255, not \"%1\"").arg(parser.value(db)));
        o.identity.database = *value;
    }
    if (parser.isSet(fw)) {
        const auto value = parseFwVersion(parser.value(fw));
        if (!value)
            return fail(QStringLiteral("--fw wants XX.XX (printable ASCII), not \"%1\"").arg(parser.value(fw)));
        o.identity.firmware = *value;
    }
    if (parser.isSet(plate)) {
        const auto value = parsePlateVersion(parser.value(plate));
        if (!value)
            return fail(QStringLiteral("--plate wants A.B with numbers 0..255, not \"%1\"").arg(parser.value(plate)));
        o.identity.plate = *value;
    }

    // Adds up the switches as 0 or 1 each: none or one gives at most 1 and passes, two give 2 and
    // are refused. This is why the order of the tests below does not matter; with no switch given,
    // the default answer mode stays.
    if (int(parser.isSet(noAnswer)) + int(parser.isSet(shortAnswer)) + int(parser.isSet(junkAnswer)) > 1)
        return fail(QStringLiteral("--no-answer, --short-answer and --junk-answer exclude each other"));
    if (parser.isSet(noAnswer))
        o.answer = AnswerMode::None;
    else if (parser.isSet(shortAnswer))
        o.answer = AnswerMode::Short;
    else if (parser.isSet(junkAnswer))
        o.answer = AnswerMode::Junk;

    if (parser.isSet(unplugAfter)) {
        // Assigned first and checked afterwards, so on bad input the field holds 0 for a moment,
        // but the function then returns an error and the value is never run with.
        o.unplugAfterPackets = parsePositive(parser.value(unplugAfter));
        if (o.unplugAfterPackets == 0)
            return fail(QStringLiteral("--unplug-after-packets wants a positive number, not \"%1\"")
                            .arg(parser.value(unplugAfter)));
    }
    if (parser.isSet(stallAfter)) {
        o.stallAfterPackets = parsePositive(parser.value(stallAfter));
        if (o.stallAfterPackets == 0)
            return fail(QStringLiteral("--stall-after-packets wants a positive number, not \"%1\"")
                            .arg(parser.value(stallAfter)));
    }
    if (parser.isSet(rate)) {
        // --rate 0 is refused and does not mean "no limit"; an unlimited rate is had by leaving
        // the option out.
        o.rate = parsePositive(parser.value(rate));
        if (o.rate == 0)
            return fail(QStringLiteral("--rate wants a positive number of bytes per second, not \"%1\"")
                            .arg(parser.value(rate)));
    }

    // After an image.
    if (parser.isSet(restartAfterFirmware)) {
        const QString text = parser.value(restartAfterFirmware);
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        // Up to a day: past that it is a typing error, not a restart.
        if (!ok || !(seconds > 0 && seconds <= 86400) || text.startsWith(u'+'))
            return fail(QStringLiteral("--restart-after-firmware wants a positive number of seconds, not \"%1\"")
                            .arg(text));
        // The conversion cuts off the fraction: 1.5 gives 1500, but 0.0004 would give 0, which
        // further down means that no restart was asked for. The minimum of 1 ms keeps a tiny but
        // valid value apart from an option not given.
        o.restartAfterFirmwareMs = std::max<std::int64_t>(1, std::int64_t(seconds * 1000.0));
    }
    o.keepVersion = parser.isSet(keepVersion);
    // Another board, and a detector slow to start.
    if (parser.isSet(answerAfter)) {
        bool ok = false;
        const double seconds = parser.value(answerAfter).toDouble(&ok);
        // !(seconds > 0) is not the same as seconds <= 0: it also refuses NaN, for which both
        // comparisons are false.
        if (!ok || !(seconds > 0) || seconds > 3600)
            return fail(QStringLiteral("--answer-after wants a number of seconds above 0, at most 3600, not \"%1\"")
                            .arg(parser.value(answerAfter)));
        o.answerAfterMs = std::int64_t(seconds * 1000);
    }
    // Seconds above 0, at most an hour.
    const auto seconds = [&parser](const QCommandLineOption &option, std::int64_t *ms) {
        // Reports success only and leaves the message to the caller, which knows the option's
        // name. *ms is written on success alone, so a refused value leaves the field as it was;
        // 0.0002 becomes 1 ms, not 0.
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        if (!ok || !(value > 0) || value > 3600 || parser.value(option).startsWith(u'+'))
            return false;
        *ms = std::max<std::int64_t>(1, std::int64_t(value * 1000));
        return true;
    };
    o.packetAnswer = parser.isSet(packetAnswer);
    o.statusByte = parser.isSet(statusByte);
    o.lateFirstAnswer = parser.isSet(lateFirstAnswer);
    // isSet() has to come first: for an option not given, value() is empty, the conversion fails,
    // and every run without the option would be refused.
    if (parser.isSet(busyAfterImage) && !seconds(busyAfterImage, &o.busyAfterImageMs))
        return fail(QStringLiteral("--busy-after-image wants a number of seconds above 0, at most 3600, not \"%1\"")
                        .arg(parser.value(busyAfterImage)));
    if (parser.isSet(flashSilently) && !seconds(flashSilently, &o.flashSilentlyMs))
        return fail(QStringLiteral("--flash-silently wants a number of seconds above 0, at most 3600, not \"%1\"")
                        .arg(parser.value(flashSilently)));
    // Needs both values already read. --flash-silently 5 alone gives 5000 ms of silence and a
    // restart of 1000 ms; with --restart-after-firmware 3 added, the 3000 ms stay. The figure is
    // also stated in the help text.
    if (o.flashSilentlyMs > 0 && o.restartAfterFirmwareMs == 0)
        o.restartAfterFirmwareMs = 1000;

    // Stays below the answer options, since the exclusion at its end reads the packetAnswer,
    // statusByte and lateFirstAnswer fields set above. The kinds are matched exactly, case
    // included, so "Echo" is refused.
    if (parser.isSet(board)) {
        const QString kind = parser.value(board);
        if (kind == QStringLiteral("echo"))
            o.board = BoardMode::Echo;
        else if (kind == QStringLiteral("chatty"))
            o.board = BoardMode::Chatty;
        else if (kind == QStringLiteral("junk24"))
            o.board = BoardMode::Junk24;
        else if (kind == QStringLiteral("zero24"))
            o.board = BoardMode::Zero24;
        else
            return fail(QStringLiteral("--board wants echo, chatty, junk24 or zero24, not \"%1\"").arg(kind));
        // The detector's answers are not another board's.
        if (parser.isSet(noAnswer) || parser.isSet(shortAnswer) || parser.isSet(junkAnswer) || parser.isSet(answerAfter)
            || o.packetAnswer || o.statusByte || o.lateFirstAnswer)
            return fail(QStringLiteral("--board excludes the detector's answer options (--no-answer, --short-answer, "
                                       "--junk-answer, --answer-after, --packet-answer, --status-byte, "
                                       "--late-first-answer)"));
    }

    // A trace played instead of a detector of our own: the answers are the
    // trace's, none of the detector's options means anything then.
    o.replay = parser.value(replay);
    // An empty port is let through, unlike an empty trace name: parseReplayScript takes it as a
    // wish for the first port the trace opens, the same as leaving the option out.
    o.replayPort = parser.value(replayPort);
    if (parser.isSet(replay) && o.replay.isEmpty())
        return fail(QStringLiteral("--replay needs a trace file"));
    if (parser.isSet(replayPort) && !parser.isSet(replay))
        return fail(QStringLiteral("--replay-port goes with --replay"));
    if (parser.isSet(replay)) {
        // A list of what is allowed, not of what is forbidden, so an option added later is refused
        // with --replay until it is named here. The values were checked earlier, so --replay T
        // --rate x complains about the rate's value, while --replay T --rate 5 gets as far as this
        // message.
        for (const QString &name : parser.optionNames()) {
            if (name != QStringLiteral("link") && name != QStringLiteral("journal") && name != QStringLiteral("replay")
                && name != QStringLiteral("replay-port"))
                return fail(QStringLiteral("--replay takes only --link, --journal and --replay-port, not --%1").arg(name));
        }
    }

    // The only place that sets Run, reached after every check has passed; an early return added
    // above must set its own outcome.
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}

} // namespace corvane::sim
