<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Cli</name>
    <message>
        <source>%1: в радаре %2</source>
        <translation>%1: detector %2</translation>
    </message>
    <message>
        <source>, на сервере %1</source>
        <translation>, server %1</translation>
    </message>
    <message>
        <source> — доступна новая версия</source>
        <translation> — a newer version is available</translation>
    </message>
    <message>
        <source> — на сервере более старая версия</source>
        <translation> — the server has an older version</translation>
    </message>
    <message>
        <source> — не удаётся сравнить с версией в радаре</source>
        <translation> — cannot be compared with the version in the detector</translation>
    </message>
    <message>
        <source> — актуальна</source>
        <translation> — up to date</translation>
    </message>
    <message>
        <source> — не удалось проверить</source>
        <translation> — could not be checked</translation>
    </message>
    <message>
        <source>database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>База данных</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLS failure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the connection failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей сейчас недоступно: проверка обновлений не выполнена
</source>
        <translation>The password store is not available now: updates were not checked
</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the window could not be opened: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot reach the server %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не удалось проверить</source>
        <translation>could not be checked</translation>
    </message>
    <message>
        <source>пропущена: на сервере более старая версия</source>
        <translation>skipped: the server has an older version</translation>
    </message>
    <message>
        <source>актуальна (%1)</source>
        <translation>up to date (%1)</translation>
    </message>
    <message>
        <source>не обновлена: устройство заменено другим</source>
        <translation>not updated: the device was replaced by another</translation>
    </message>
    <message>
        <source>не обновлена</source>
        <translation>not updated</translation>
    </message>
    <message>
        <source>written, but the detector did not confirm it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the detector on %1 did not answer after the transfer; the write is not confirmed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>after the transfer the detector (%1, serial number %2) reports firmware %3, database %4; the write is not confirmed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>обновлена до %1</source>
        <translation>updated to %1</translation>
    </message>
    <message>
        <source>актуальна</source>
        <translation>up to date</translation>
    </message>
    <message>
        <source>не обновлена: устройство заменено другим или не отвечает</source>
        <translation>not updated: the device was replaced by another or does not answer</translation>
    </message>
    <message>
        <source>записана, но прибор не подтвердил её</source>
        <translation>written, but the detector did not confirm it</translation>
    </message>
    <message>
        <source>пропущена: версию в радаре не удаётся сравнить с версией на сервере</source>
        <translation>skipped: the version in the detector cannot be compared with the server&apos;s</translation>
    </message>
    <message>
        <source>the detector&apos;s own version cannot be read, so the server&apos;s can be called neither newer nor older; --allow-older writes it all the same</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server holds an older version than the detector; --allow-older writes it all the same</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>configured port %1 (%2)
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>absent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>present: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no USB serial ports
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no detector among them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модель: %1
Серийный номер: %2
Версия платы: %3
Версия прошивки: %4
Версия базы данных: %5
Версия программы: %6
</source>
        <translation>Model: %1
Serial number: %2
Board version: %3
Firmware version: %4
Database version: %5
Program version: %6
</translation>
    </message>
    <message>
        <source>--serial wants the detector&apos;s 24 hex digits, as `info` shows them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the history cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 line(s) of %2 could not be read (cut short by a crash, or not ours)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записей нет.
</source>
        <translation>No entries.
</translation>
    </message>
    <message>
        <source>Записей для прибора %1 нет.
</source>
        <translation>No entries for the detector %1.
</translation>
    </message>
    <message>
        <source>cannot write the report to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>report written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the help (after a command: that command&apos;s help).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use the detector on this serial port (no USB search).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server&apos;s base address (http or https).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sound catalogue (default: Sounds.ini beside the program).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder of the WAV files (default: Sounds in the working folder, else beside the catalogue).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write every exchange with the detector and the server into FILE (JSON lines; no password).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print the result as one JSON object on standard output (history: an array).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every sound of the catalogue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer Yes to the confirmation question.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quiet; a desktop notification when an update is there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write the server&apos;s version also when it is older than the detector&apos;s (a maker may roll a bad image back), or when the detector&apos;s own version cannot be read to compare it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the entries of the detector with this serial number (24 hex digits).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A phone number to answer on (digits).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An e-mail address to answer to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The message.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read the message from FILE (UTF-8).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list the USB serial ports and what each candidate answered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists the USB serial ports with their USB ID and what each candidate answered to the identification request; * marks the detector&apos;s. Exit status 1 when none answered as the detector.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>identify the detector and show its information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finds and identifies the detector and prints its model, serial number, board, firmware and database versions, and the program&apos;s version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write a database file into the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writes a database file into the detector. The file is checked before the detector is touched: one that is missing or cannot be read is refused (exit status 1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write a firmware file into the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writes a firmware file into the detector and waits for it to restart, up to 60 seconds. A missing or unreadable file is refused before the detector is touched (exit status 1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list the sound catalogue and whether each WAV file is ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists the sound catalogue (--catalogue) and whether each prompt&apos;s WAV file (in --sounds-dir) is there and would be taken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write the catalogue&apos;s sounds N ... (or all) into the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writes the catalogue&apos;s prompts numbered N ... (or all of them) into the detector. Every number is checked against the catalogue before the detector is touched: a number that is not in it is bad usage (exit status 2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>get a new login and password from the update server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asks the update server for a new login and password. It asks first on the terminal; --yes answers for you. Without a terminal and without --yes it declines (exit status 1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ask the server for a newer database and firmware; nothing is written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asks the update server whether it holds a newer database or firmware for the detector. Exit status 10: the server holds a newer one; 0: both are current (or the server&apos;s is older); 1: it cannot tell and nothing newer was found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update-db, then update-fw, each only when the server&apos;s is newer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brings the database, then the firmware up to date from the server, each only when the server&apos;s version is newer, and ends with one line for each.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bring the detector&apos;s database up to date from the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads the server&apos;s database when it is newer and writes it into the detector, which must then report that version. An older version is passed over unless --allow-older.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bring the detector&apos;s firmware up to date from the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads the server&apos;s firmware when it is newer and writes it into the detector, which may restart and must then report that version. An older version is passed over unless --allow-older.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send a message to the maker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sends a message to the maker: --name NAME [--phone P] [--email E] (--message TEXT | --message-file FILE). A phone number or an e-mail address of at least 6 characters is needed to answer to; the message is 10 to 3000 characters long. An entry the window would refuse is bad usage (exit status 2); a message file that cannot be read fails (exit status 1). The detector must be plugged in: the server&apos;s address comes from it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list what was written into detectors, newest first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists what was written into detectors, newest first; --serial S shows one detector&apos;s entries (its 24-digit serial number).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write a report for the maker&apos;s support to FILE or the output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writes a plain-text report for the maker&apos;s support (versions, system, ports, history, the end of the last trace) to FILE, or to standard output. It holds no password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>show the help, or one command&apos;s help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the help, or the help of one command (as COMMAND --help does).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the option &apos;--completion&apos; needs a shell (bash)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option &apos;--%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; did you mean &apos;--%1&apos;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; needs a value (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; takes no value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; did you mean &apos;%1&apos;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no such command: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; does not go with %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>usage: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit status:
  0    success (check: both are current, or the server&apos;s is older)
  1    the operation failed: no detector, a port that cannot be opened, no answer, another
       device, a file that is missing or cannot be read, a write not confirmed, a server
       that cannot be reached or gave an answer that cannot be used
  2    bad usage: an unknown command or option, an option that does not go with the
       command, a missing or wrong argument (a sound not in the catalogue), a malformed
       server address, a feedback entry the window would refuse
  10   check: the server holds a newer database or firmware
  129, 130, 143  ended by SIGHUP, SIGINT, SIGTERM (a write under way was finished first)
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: corvane-cli [options] COMMAND [arguments]
       corvane-cli COMMAND --help | corvane-cli help [COMMAND]
Corvane detector updater, terminal front end: the same operations as the window.
Results go to standard output; errors, warnings and progress to standard error.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options (the global ones go with every command):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>every command but %1: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The port and the server may also be set with CORVANE_PORT and CORVANE_SERVER, or in
~/.config/MirevaCorvane/Updater.ini (device/port, server/base).
Sounds: the catalogue is Sounds.ini beside the program, the WAV files are in Sounds
under the working folder, or else beside the catalogue (--catalogue and --sounds-dir
choose others).
update, update-db, update-fw pass over an older version on the server unless --allow-older.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON output and its error codes: see the README, /usr/share/doc/corvane-updater/README.md.gz.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the e-mail address &apos;%1&apos; is too short: the maker&apos;s form takes one of at least 6 characters; give a longer one, or a phone number with --phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>missing: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too large: more than %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл со звуковыми настройками не обнаружен!</source>
        <translation>The sound settings file was not found!</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>no catalogue at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>catalogue %1, sounds in %2
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sounds
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>usage: corvane-cli [options] load-sounds (--all | N ...)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a sound number (1 to 64)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sound %1 is not in the catalogue %2; nothing was written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sounds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sound %1 is not in the catalogue %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the history of writes could not keep this write: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to get access, unplug the detector and plug it back in: the package&apos;s udev rule /lib/udev/rules.d/60-corvane-detector.rules gives its port to the user at the seat (if that file is missing, reinstall the corvane-updater package); or add yourself to the dialout group (sudo usermod -aG dialout $USER, then log in again)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство подключено</source>
        <translation>Device connected</translation>
    </message>
    <message>
        <source>%1 is another device: its answer is not a detector&apos;s (it was sent the identification request and nothing else)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 are each another device: their answers are not a detector&apos;s (each was sent the identification request and nothing else)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the detector on %1 did not answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none of the ports %1 answered as the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation>Device not connected</translation>
    </message>
    <message>
        <source>the port %1 (%2) does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no detector (USB ID 0483:5740) found; see `corvane-cli ports`</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the detector on %1 did not answer after the transfer; what it holds now is not known</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия прошивки: %1
Версия базы данных: %2
</source>
        <translation>Firmware version: %1
Database version: %2
</translation>
    </message>
    <message>
        <source>cannot read the message file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>feedback needs --name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>feedback needs either --message or --message-file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the name is longer than %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the phone number is longer than %1 digits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the phone number may hold digits only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the e-mail address is longer than %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the message is longer than %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись в радар Corvane</source>
        <translation>Writing to the Corvane detector</translation>
    </message>
    <message>
        <source> [y/N] y (--yes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> [y/N] </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>n (no terminal to ask; use --yes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  %1/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  %1 s left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>downloading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>progress %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: interrupted; the transfer goes on to its end, so that the detector is not left with half an image (interrupt again to cut it off at once)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: hang-up; the transfer goes on to its end, so that the detector is not left with half an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: terminated; the transfer goes on to its end, so that the detector is not left with half an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>written and confirmed by the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>written to its end, but not confirmed by the detector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: %1; then the command was interrupted (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &apos;corvane-cli %1 --help&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &apos;corvane-cli --help&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the setting server/base</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has no scheme (http:// or https://)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its scheme is %1, not http or https</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it names no host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its port is out of range (1 to 65535)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a valid address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>completion for bash only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--notify goes without --json</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server address &apos;%1&apos; (%2) is malformed: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: %1; its settings are ignored
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: cannot write the trace: %1
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the trace: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: the trace stops here: %1
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[options]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the catalogue %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the catalogue %1 is not a file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommonTexts</name>
    <message>
        <source>Программа управления радаром Corvane</source>
        <translation>Corvane detector updater</translation>
    </message>
    <message>
        <source>%1 is a symbolic link; not writing through it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 belongs to another user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the settings file %1 cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the settings file %1 is malformed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>повторное прерывание: передача оборвана</source>
        <translation>second interrupt: the transfer is cut off</translation>
    </message>
</context>
<context>
    <name>ContentTexts</name>
    <message>
        <source>Загрузка файла с базой данных в прибор</source>
        <translation>Writing the database file into the detector</translation>
    </message>
    <message>
        <source>Неправильный размер файла с базой</source>
        <translation>The database file has the wrong size</translation>
    </message>
    <message>
        <source>Сбой при загрузке файла с базой в прибор. Проверьте подключение.</source>
        <translation>Writing the database file into the detector failed. Check the connection.</translation>
    </message>
    <message>
        <source>Файл с базой данных успешно загружен</source>
        <translation>Database file written successfully</translation>
    </message>
    <message>
        <source>Ошибка при загрузке файла с базой данных</source>
        <translation>Error writing the database file</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись базы данных.
Проверьте подключение, сверьте версию базы в «О программе → Информация о приборе» и повторите загрузку.</source>
        <translation>The detector did not confirm the database write.
Check the connection, compare the database version in “About → Detector information” and write it again.</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись базы данных</source>
        <translation>The detector did not confirm the database write</translation>
    </message>
    <message>
        <source>Загрузка файла с прошивкой в прибор</source>
        <translation>Writing the firmware file into the detector</translation>
    </message>
    <message>
        <source>Неправильный размер файла с прошивкой</source>
        <translation>The firmware file has the wrong size</translation>
    </message>
    <message>
        <source>Сбой при загрузке файла с прошивкой в прибор. Проверьте подключение.</source>
        <translation>Writing the firmware file into the detector failed. Check the connection.</translation>
    </message>
    <message>
        <source>Файл прошивки успешно загружен</source>
        <translation>Firmware file written successfully</translation>
    </message>
    <message>
        <source>Сбой при загрузке файла прошивки</source>
        <translation>Writing the firmware file failed</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись прошивки.
Проверьте подключение, сверьте версию прошивки в «О программе → Информация о приборе» и повторите загрузку.</source>
        <translation>The detector did not confirm the firmware write.
Check the connection, compare the firmware version in “About → Detector information” and write it again.</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись прошивки</source>
        <translation>The detector did not confirm the firmware write</translation>
    </message>
    <message>
        <source>Сбой при подключении к устройству</source>
        <translation>Could not connect to the device</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. %2</source>
        <translation>Could not open the file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. Это не обычный файл.</source>
        <translation>Could not open the file &quot;%1&quot;. It is not a regular file.</translation>
    </message>
    <message>
        <source>Ошибка чтения файла &quot;%1&quot;. %2</source>
        <translation>Error reading the file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Звуковой файл слишком велик!
Размер звукового файла не должен превышать %1 байт.</source>
        <translation>The sound file is too large!
A sound file must not be larger than %1 bytes.</translation>
    </message>
    <message>
        <source>Поврежден заголовок звукового файла!</source>
        <translation>The sound file&apos;s header is damaged!</translation>
    </message>
    <message>
        <source>Загружаемый файл не является RIFF-файлом!</source>
        <translation>The file is not a RIFF file!</translation>
    </message>
    <message>
        <source>Загружаемый файл не является WAV-файлом!</source>
        <translation>The file is not a WAV file!</translation>
    </message>
    <message>
        <source>Загружаемый файл должен быть одноканальным (моно)!</source>
        <translation>The file must have one channel (mono)!</translation>
    </message>
    <message>
        <source>Загружаемый файл должен быть 8-и битным!</source>
        <translation>The file must be 8-bit!</translation>
    </message>
    <message>
        <source>Загружаемый файл закодирован с неверной частотой!
Частота должна быть 8кГц.</source>
        <translation>The file has the wrong sample rate!
The sample rate must be 8 kHz.</translation>
    </message>
    <message>
        <source>Сбой при загрузке звукового файла в прибор. Проверьте подключение.</source>
        <translation>Writing the sound file into the detector failed. Check the connection.</translation>
    </message>
    <message>
        <source>Загрузка звуковых файлов</source>
        <translation>Writing the sound files</translation>
    </message>
    <message>
        <source>Файл со звуковыми настройками не обнаружен!</source>
        <translation>The sound settings file was not found!</translation>
    </message>
    <message>
        <source>Звуковые файлы не были обнаружены</source>
        <translation>No sound files were found</translation>
    </message>
    <message>
        <source>Вы не выбрали ни одного звукового файла!</source>
        <translation>You have not selected any sound file!</translation>
    </message>
    <message>
        <source>Не было выбрано ни одного звукового файла</source>
        <translation>No sound file was selected</translation>
    </message>
    <message>
        <source>В папке со звуками отсутствует выбранный файл %1.</source>
        <translation>The selected file %1 is missing from the sounds folder.</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись звуков.
Проверьте подключение и повторите загрузку.</source>
        <translation>The detector did not confirm the sound write.
Check the connection and write them again.</translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись звуков</source>
        <translation>The detector did not confirm the sound write</translation>
    </message>
    <message>
        <source>Звуки загружены успешно</source>
        <translation>Sounds written successfully</translation>
    </message>
    <message>
        <source>Загружены не все звуки</source>
        <translation>Not all sounds were written</translation>
    </message>
</context>
<context>
    <name>DeviceTexts</name>
    <message>
        <source>Не определена</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Устройство заменено другим или не отвечает.
Данные в устройство не записаны.</source>
        <translation>The device was replaced by another one or does not answer.
Nothing was written into the device.</translation>
    </message>
    <message>
        <source>Устройство заменено другим или не отвечает</source>
        <translation>The device was replaced by another one or does not answer</translation>
    </message>
    <message>
        <source>Невозможно подключиться к COM порту.</source>
        <translation>Cannot connect to the serial port.</translation>
    </message>
    <message>
        <source>Сбой в подключении к устройству</source>
        <translation>Connection to the device failed</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation>Device not connected</translation>
    </message>
    <message>
        <source>Устройство подключено</source>
        <translation>Device connected</translation>
    </message>
    <message>
        <source>Ожидание ответа прибора…</source>
        <translation>Waiting for the detector to answer…</translation>
    </message>
    <message>
        <source>Ожидание перезапуска прибора…</source>
        <translation>Waiting for the detector to restart…</translation>
    </message>
    <message>
        <source>not a usable port name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a serial port (not a terminal device)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EngineTexts</name>
    <message>
        <source>Ожидание хранилища паролей…</source>
        <translation>Waiting for the password store…</translation>
    </message>
    <message>
        <source>Операция отменена</source>
        <translation>Operation cancelled</translation>
    </message>
    <message>
        <source>Запись в радар Corvane</source>
        <translation>Writing into the Corvane detector</translation>
    </message>
    <message>
        <source>%1: the report will not find this trace: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the last identity is not kept: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryTexts</name>
    <message>
        <source>база данных</source>
        <translation>database</translation>
    </message>
    <message>
        <source>прошивка</source>
        <translation>firmware</translation>
    </message>
    <message>
        <source>звук «%1» (%2)</source>
        <translation>sound “%1” (%2)</translation>
    </message>
    <message>
        <source>подтверждена</source>
        <translation>confirmed</translation>
    </message>
    <message>
        <source>не подтверждена</source>
        <translation>not confirmed</translation>
    </message>
    <message>
        <source>не удалась</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>отменена</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>база %1 → %2, прошивка %3 → %4</source>
        <translation>database %1 → %2, firmware %3 → %4</translation>
    </message>
    <message>
        <source>из %1</source>
        <translation>from %1</translation>
    </message>
    <message>
        <source>(версия %1)</source>
        <translation>(version %1)</translation>
    </message>
    <message>
        <source>%1 байт, SHA-256 %2</source>
        <translation>%1 bytes, SHA-256 %2</translation>
    </message>
    <message>
        <source>версии: %1</source>
        <translation>versions: %1</translation>
    </message>
    <message>
        <source>сообщение: %1</source>
        <translation>message: %1</translation>
    </message>
    <message>
        <source>состояние: %1</source>
        <translation>status: %1</translation>
    </message>
    <message>
        <source>Модель: %1 (code %2)</source>
        <translation>Model: %1 (code %2)</translation>
    </message>
    <message>
        <source>Серийный номер: %1</source>
        <translation>Serial number: %1</translation>
    </message>
    <message>
        <source>Версия платы: %1</source>
        <translation>Board version: %1</translation>
    </message>
    <message>
        <source>Версия прошивки: %1</source>
        <translation>Firmware version: %1</translation>
    </message>
    <message>
        <source>Версия базы данных: %1</source>
        <translation>Database version: %1</translation>
    </message>
    <message>
        <source>Записей нет</source>
        <translation>No entries</translation>
    </message>
    <message>
        <source>Записей: %1</source>
        <translation>Entries: %1</translation>
    </message>
    <message>
        <source>журнал не читается: %1</source>
        <translation>the history cannot be read: %1</translation>
    </message>
    <message>
        <source>не прочитано строк: %1</source>
        <translation>unreadable lines: %1</translation>
    </message>
    <message>
        <source>Не удалось сохранить отчёт в %1: %2</source>
        <translation>Could not save the report to %1: %2</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Отчёт сохранён в %1</source>
        <translation>Report saved to %1</translation>
    </message>
    <message>
        <source>Инфо</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>%1: replaced again and again while being written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a symbolic link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>detector: %1, serial number %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>did not answer; asked again in %1 s (it may be starting up)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>did not answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another device (its answer is not a detector&apos;s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not asked: the detector was found before it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not asked: held by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not asked: cannot be opened (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not asked: stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>history: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFormAbout</name>
    <message>
        <source>О компании...</source>
        <translation>About the company...</translation>
    </message>
    <message>
        <source>Сайт: </source>
        <translation>Site: </translation>
    </message>
    <message>
        <source>Телефоны: </source>
        <translation>Phone: </translation>
    </message>
    <message>
        <source>Электронная почта: </source>
        <translation>Email: </translation>
    </message>
</context>
<context>
    <name>TFormHistory</name>
    <message>
        <source>Журнал загрузок</source>
        <translation>Write history</translation>
    </message>
    <message>
        <source>Записи в прибор, последние сверху</source>
        <translation>Writes into the detector, newest first</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Прибор</source>
        <translation>Detector</translation>
    </message>
    <message>
        <source>Что</source>
        <translation>What</translation>
    </message>
    <message>
        <source>Итог</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Версии</source>
        <translation>Versions</translation>
    </message>
    <message>
        <source>Источник</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Сохранить отчёт…</source>
        <translation>Save report…</translation>
    </message>
</context>
<context>
    <name>TFormInfo</name>
    <message>
        <source>Данные о приборе</source>
        <translation>Detector details</translation>
    </message>
    <message>
        <source>Модель:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Серийный номер:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>Версия платы:</source>
        <translation>Board version:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>Версия базы данных:</source>
        <translation>Database version:</translation>
    </message>
    <message>
        <source>Версия программы:</source>
        <translation>Program version:</translation>
    </message>
</context>
<context>
    <name>TFormSelectSound</name>
    <message>
        <source>Выбор звукового файла</source>
        <translation>Choose sound files</translation>
    </message>
    <message>
        <source>Начать загрузку</source>
        <translation>Start loading</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Звуки</source>
        <translation>Sounds</translation>
    </message>
    <message>
        <source>Выделить все</source>
        <translation>Select all</translation>
    </message>
</context>
<context>
    <name>TFormSend</name>
    <message>
        <source>Обратная связь</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Написать сообщение: </source>
        <translation>Your message: </translation>
    </message>
    <message>
        <source>Ваше имя:</source>
        <translation>Your name:</translation>
    </message>
    <message>
        <source>Телефон для связи:</source>
        <translation>Contact phone:</translation>
    </message>
    <message>
        <source>Электронная почта:</source>
        <translation>Email:</translation>
    </message>
    <message>
        <source>Отправить</source>
        <translation>Send</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Mireva Corvane программа обновления</source>
        <translation>Mireva Corvane updater</translation>
    </message>
    <message>
        <source>Загрузить звук</source>
        <translation>Load sounds</translation>
    </message>
    <message>
        <source>Загрузить базу с сайта</source>
        <translation>Database from website</translation>
    </message>
    <message>
        <source>Загрузить прошивку с сайта</source>
        <translation>Firmware from website</translation>
    </message>
    <message>
        <source>Загрузить базу из файла</source>
        <translation>Database from file</translation>
    </message>
    <message>
        <source>Загрузить прошивку из файла</source>
        <translation>Firmware from file</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Ход операции</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Действия</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Сбросить логин и пароль</source>
        <translation>Reset login and password</translation>
    </message>
    <message>
        <source>Информация о приборе</source>
        <translation>Detector information</translation>
    </message>
    <message>
        <source>Журнал загрузок</source>
        <translation>Write history</translation>
    </message>
    <message>
        <source>Обратная связь</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>О компании</source>
        <translation>About the company</translation>
    </message>
</context>
<context>
    <name>UpdateTexts</name>
    <message>
        <source>Ошибка при получении данных с сервера.</source>
        <translation>Error receiving data from the server.</translation>
    </message>
    <message>
        <source>Ошибка при получении данных с сервера</source>
        <translation>Error receiving data from the server</translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Вы уверены, что хотите получить новые логин и пароль?</source>
        <translation>Are you sure you want to get a new login and password?</translation>
    </message>
    <message>
        <source>Логин и пароль изменены</source>
        <translation>Login and password changed</translation>
    </message>
    <message>
        <source>Значение «%1» в %2 не текст.</source>
        <translation>The value “%1” in %2 is not text.</translation>
    </message>
    <message>
        <source>Файл учётной записи %1 не читается.</source>
        <translation>The account file %1 cannot be read.</translation>
    </message>
    <message>
        <source>Файл учётной записи %1 повреждён.</source>
        <translation>The account file %1 is damaged.</translation>
    </message>
    <message>
        <source>ключ не подходит</source>
        <translation>the key does not fit</translation>
    </message>
    <message>
        <source>Не удалось расшифровать сохранённый пароль (%1). Учётная запись: %2
Новые логин и пароль выдаст «Действия → Сбросить логин и пароль».</source>
        <translation>Could not decrypt the saved password (%1). Account: %2
“Actions → Reset login and password” gets a new login and password.</translation>
    </message>
    <message>
        <source>Не удалось создать папку %1.</source>
        <translation>Could not create the folder %1.</translation>
    </message>
    <message>
        <source>В папку %1 нельзя записать.</source>
        <translation>The folder %1 is not writable.</translation>
    </message>
    <message>
        <source>Файл учётной записи %1 не записывается.</source>
        <translation>The account file %1 cannot be written.</translation>
    </message>
    <message>
        <source>Не удалось зашифровать пароль.</source>
        <translation>Could not encrypt the password.</translation>
    </message>
    <message>
        <source>Не удалось записать учётную запись в %1.</source>
        <translation>Could not write the account to %1.</translation>
    </message>
    <message>
        <source>Сервер прислал ответ в неизвестном сжатии «%1».</source>
        <translation>The server sent its answer in an unknown compression “%1”.</translation>
    </message>
    <message>
        <source>Не удалось распаковать ответ сервера.</source>
        <translation>Could not unpack the server&apos;s answer.</translation>
    </message>
    <message>
        <source>Ответ сервера больше допустимых %1 байт.</source>
        <translation>The server&apos;s answer is larger than the allowed %1 bytes.</translation>
    </message>
    <message>
        <source>Сжатый ответ сервера повреждён.</source>
        <translation>The server&apos;s compressed answer is damaged.</translation>
    </message>
    <message>
        <source>Сжатый ответ сервера оборван.</source>
        <translation>The server&apos;s compressed answer is cut short.</translation>
    </message>
    <message>
        <source>Сервер %1 не найден.</source>
        <translation>Server %1 not found.</translation>
    </message>
    <message>
        <source>Прокси-сервер не найден (%1).</source>
        <translation>Proxy server not found (%1).</translation>
    </message>
    <message>
        <source>Соединение не установлено: %1</source>
        <translation>No connection: %1</translation>
    </message>
    <message>
        <source>Соединение с сервером прервано до конца ответа (%1).</source>
        <translation>The connection to the server broke before the end of the answer (%1).</translation>
    </message>
    <message>
        <source>Сервер не отвечает.</source>
        <translation>The server does not answer.</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение (%1).</source>
        <translation>Could not establish a secure connection (%1).</translation>
    </message>
    <message>
        <source>Ошибка обмена с сервером: %1</source>
        <translation>Error communicating with the server: %1</translation>
    </message>
    <message>
        <source>сертификат выдан на другое имя или не принят</source>
        <translation>the certificate was issued for another name or is not accepted</translation>
    </message>
    <message>
        <source>срок действия сертификата ещё не начался</source>
        <translation>the certificate is not valid yet</translation>
    </message>
    <message>
        <source>срок действия сертификата истёк</source>
        <translation>the certificate has expired</translation>
    </message>
    <message>
        <source>сертификат самоподписанный, ему никто не доверяет</source>
        <translation>the certificate is self-signed and nobody trusts it</translation>
    </message>
    <message>
        <source>сертификат выдан неизвестным удостоверяющим центром</source>
        <translation>the certificate was issued by an unknown certificate authority</translation>
    </message>
    <message>
        <source>сертификат отозван</source>
        <translation>the certificate has been revoked</translation>
    </message>
    <message>
        <source>сертификат не прошёл проверку (код %1)</source>
        <translation>the certificate failed verification (code %1)</translation>
    </message>
    <message>
        <source>Операция отменена.</source>
        <translation>Operation cancelled.</translation>
    </message>
    <message>
        <source>Не удалось начать обмен с сервером.</source>
        <translation>Could not start communicating with the server.</translation>
    </message>
    <message>
        <source>Сертификат сервера не принят: %1</source>
        <translation>The server&apos;s certificate is not accepted: %1</translation>
    </message>
    <message>
        <source>Прокси-сервер отказал в соединении: HTTP %1 (%2).</source>
        <translation>The proxy server refused the connection: HTTP %1 (%2).</translation>
    </message>
    <message>
        <source>Сервер не отвечает (нет данных %1 с).</source>
        <translation>The server does not answer (no data for %1 s).</translation>
    </message>
    <message>
        <source>Сервер передаёт данные слишком медленно (меньше %1 байт за %2 с).</source>
        <translation>The server sends data too slowly (less than %1 bytes in %2 s).</translation>
    </message>
    <message>
        <source>Ответ сервера оборван: получено %1 байт из %2.</source>
        <translation>The server&apos;s answer is cut short: %1 of %2 bytes received.</translation>
    </message>
    <message>
        <source>Заголовки ответа сервера слишком велики (%1).</source>
        <translation>The headers of the server&apos;s answer are too large (%1).</translation>
    </message>
    <message>
        <source>Не удалось загрузить libcurl: %1</source>
        <translation>Could not load libcurl: %1</translation>
    </message>
    <message>
        <source>нет функции %1</source>
        <translation>no function %1</translation>
    </message>
    <message>
        <source>Не удалось подготовить libcurl: %1</source>
        <translation>Could not set up libcurl: %1</translation>
    </message>
    <message>
        <source>Не удалось подключиться.
Возможно отсутствует связь с сервером.</source>
        <translation>Could not connect.
There may be no connection to the server.</translation>
    </message>
    <message>
        <source>Не удалось подключиться. Возможно отсутствует связь с сервером</source>
        <translation>Could not connect. There may be no connection to the server</translation>
    </message>
    <message>
        <source>Обмен с сервером невозможен: не загружается libcurl</source>
        <translation>Cannot communicate with the server: libcurl cannot be loaded</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>В ответе сервера нет элемента %1 (элементов: %2).</source>
        <translation>The server&apos;s answer has no item %1 (items: %2).</translation>
    </message>
    <message>
        <source>Вы не ввели ни номера телефона, ни адреса электронной почты
Пожалуйста, заполните одно из этих полей.</source>
        <translation>You have entered neither a phone number nor an email address
Please fill in one of these fields.</translation>
    </message>
    <message>
        <source>Вы не написали ничего в сообщении.
Пожалуйста, напишите что-нибудь.</source>
        <translation>You have not written anything in the message.
Please write something.</translation>
    </message>
    <message>
        <source>Обмен с сервером уже идёт.</source>
        <translation>An exchange with the server is already under way.</translation>
    </message>
    <message>
        <source>Адрес сервера неизвестен: устройство ещё не опознано.</source>
        <translation>The server&apos;s address is unknown: the device has not been identified yet.</translation>
    </message>
    <message>
        <source>Неверный адрес сервера: %1</source>
        <translation>Invalid server address: %1</translation>
    </message>
    <message>
        <source>Слишком много перенаправлений (больше %1).</source>
        <translation>Too many redirects (more than %1).</translation>
    </message>
    <message>
        <source>Сервер перенаправил на неверный адрес: %1</source>
        <translation>The server redirected to an invalid address: %1</translation>
    </message>
    <message>
        <source>Сервер перенаправил с защищённого адреса на незащищённый: %1</source>
        <translation>The server redirected from a secure address to an insecure one: %1</translation>
    </message>
    <message>
        <source>Сервер перенаправил запрос на другой сервер (%1); данные не отправлены.</source>
        <translation>The server redirected the request to another server (%1); no data was sent.</translation>
    </message>
    <message>
        <source>Не удалось открыть %1: %2</source>
        <translation>Could not open %1: %2</translation>
    </message>
    <message>
        <source>Не удалось заблокировать %1: %2</source>
        <translation>Could not lock %1: %2</translation>
    </message>
    <message>
        <source>Не удалось дождаться %1: %2</source>
        <translation>Could not wait for %1: %2</translation>
    </message>
    <message>
        <source>Другой запуск программы не отпускает %1.</source>
        <translation>Another instance of the program is holding %1.</translation>
    </message>
    <message>
        <source>Не удалось заблокировать %1.</source>
        <translation>Could not lock %1.</translation>
    </message>
    <message>
        <source>Хранилище паролей сейчас недоступно без запроса пароля.</source>
        <translation>The password store cannot be used now without asking for its password.</translation>
    </message>
    <message>
        <source>Хранилище паролей не ответило.</source>
        <translation>The password store did not answer.</translation>
    </message>
    <message>
        <source>Ключ в хранилище паролей повреждён.</source>
        <translation>The key in the password store is damaged.</translation>
    </message>
    <message>
        <source>Хранилище паролей: %1</source>
        <translation>Password store: %1</translation>
    </message>
    <message>
        <source>Не удалось открыть ключ %1: %2</source>
        <translation>Could not open the key %1: %2</translation>
    </message>
    <message>
        <source>Ключ %1 повреждён.</source>
        <translation>The key %1 is damaged.</translation>
    </message>
    <message>
        <source>Ключ %1 доступен не только вам; он не используется.</source>
        <translation>The key %1 can be read by other users; it is not used.</translation>
    </message>
    <message>
        <source>Ключ %1 уже создан другим запуском.</source>
        <translation>The key %1 has already been created by another instance.</translation>
    </message>
    <message>
        <source>Не удалось записать ключ %1: %2</source>
        <translation>Could not write the key %1: %2</translation>
    </message>
    <message>
        <source>Библиотека шифрования не запустилась.</source>
        <translation>The encryption library did not start.</translation>
    </message>
    <message>
        <source>Хранилище паролей не сохранило ключ.</source>
        <translation>The password store did not keep the key.</translation>
    </message>
    <message>
        <source>В хранилище паролей нет ключа сохранённого пароля.</source>
        <translation>The password store holds no key for the saved password.</translation>
    </message>
    <message>
        <source>Хранилище паролей, где лежит ключ сохранённого пароля, недоступно.</source>
        <translation>The password store that holds the saved password&apos;s key is not available.</translation>
    </message>
    <message>
        <source>Загрузка файла с базой данных с сервера</source>
        <translation>Downloading the database from the server</translation>
    </message>
    <message>
        <source>В устройстве загружена актуальная версия базы данных.</source>
        <translation>The device already has the latest database.</translation>
    </message>
    <message>
        <source>Загружена актуальная версия базы данных</source>
        <translation>The database is up to date</translation>
    </message>
    <message>
        <source>На сервере более старая версия базы данных (%1), чем в устройстве (%2).
Загрузить её в устройство?</source>
        <translation>The server has an older database (%1) than the device (%2).
Write it into the device?</translation>
    </message>
    <message>
        <source>На сервере более старая версия базы данных, она не загружена</source>
        <translation>The server has an older database; it was not written</translation>
    </message>
    <message>
        <source>Версию базы данных в устройстве (%2) не удаётся сравнить с версией на сервере (%1).
Загрузить версию с сервера в устройство?</source>
        <translation>The database version in the device (%2) cannot be compared with the one on the server (%1).
Write the server&apos;s version into the device?</translation>
    </message>
    <message>
        <source>Версию базы данных в устройстве не удаётся сравнить с версией на сервере, она не загружена</source>
        <translation>The database version in the device cannot be compared with the server&apos;s; it was not written</translation>
    </message>
    <message>
        <source>Загрузка файла с прошивкой</source>
        <translation>Downloading the firmware</translation>
    </message>
    <message>
        <source>В устройстве загружена актуальная версия прошивки.</source>
        <translation>The device already has the latest firmware.</translation>
    </message>
    <message>
        <source>Загружена актуальная версия прошивки</source>
        <translation>The firmware is up to date</translation>
    </message>
    <message>
        <source>На сервере более старая версия прошивки (%1), чем в устройстве (%2).
Загрузить её в устройство?</source>
        <translation>The server has older firmware (%1) than the device (%2).
Write it into the device?</translation>
    </message>
    <message>
        <source>На сервере более старая версия прошивки, она не загружена</source>
        <translation>The server has older firmware; it was not written</translation>
    </message>
    <message>
        <source>Версию прошивки в устройстве (%2) не удаётся сравнить с версией на сервере (%1).
Загрузить версию с сервера в устройство?</source>
        <translation>The firmware version in the device (%2) cannot be compared with the one on the server (%1).
Write the server&apos;s version into the device?</translation>
    </message>
    <message>
        <source>Версию прошивки в устройстве не удаётся сравнить с версией на сервере, она не загружена</source>
        <translation>The firmware version in the device cannot be compared with the server&apos;s; it was not written</translation>
    </message>
    <message>
        <source>Получены ошибочные данные с сервера.
Проверьте информацию о приборе.</source>
        <translation>Wrong data received from the server.
Check the detector information.</translation>
    </message>
    <message>
        <source>Получены ошибочные данные с сервера</source>
        <translation>Wrong data received from the server</translation>
    </message>
    <message>
        <source>новая база данных %1</source>
        <translation>new database %1</translation>
    </message>
    <message>
        <source>новая прошивка %1</source>
        <translation>new firmware %1</translation>
    </message>
    <message>
        <source>Доступны %1 и %2</source>
        <translation>Available: %1 and %2</translation>
    </message>
    <message>
        <source>Доступна %1</source>
        <translation>Available: %1</translation>
    </message>
    <message>
        <source>Сбой при подключении к устройству</source>
        <translation>Could not connect to the device</translation>
    </message>
    <message>
        <source>Ваше сообщение успешно отправлено</source>
        <translation>Your message has been sent</translation>
    </message>
    <message>
        <source>Инфо</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Сообщение успешно отправлено</source>
        <translation>Message sent</translation>
    </message>
    <message>
        <source>Адрес электронной почты слишком короткий: нужно не менее %1 символов.
Пожалуйста, укажите адрес полностью или номер телефона.</source>
        <translation>The e-mail address is too short: it needs at least %1 characters.
Please enter the whole address or a phone number.</translation>
    </message>
</context>
<context>
    <name>WindowCommandLine</name>
    <message>
        <source>corvane-updater: --trace needs a file to write the trace into
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-updater: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
window cannot be shown. corvane-cli does the same job from a terminal (corvane-cli --help).
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: corvane-updater [--help | --version | --trace FILE]
Corvane detector updater: finds the Corvane GPS radar detector on its USB serial port,
identifies it, and writes voice prompts, the camera database and firmware into it, from
files or from the maker&apos;s update server. The window takes no other arguments; the same
operations run from a terminal with corvane-cli.

Options:
  -h, --help     Show this help.
  -V, --version  Show the program&apos;s version.
  --trace FILE   Write every exchange with the detector and the server into FILE
                 (JSON lines, no password), for the maker&apos;s support; also the
                 setting trace/file.

Environment:
  CORVANE_PORT    Use this serial port instead of searching the USB devices.
  CORVANE_SERVER  The update server&apos;s base address.

Files:
  ~/.config/MirevaCorvane/Updater.ini  settings (device/port, server/base, trace/file)
  ~/.config/MirevaCorvane/User.ini     the account the update server issued (the
                                       password sealed with a key kept in the
                                       desktop&apos;s secret store, or else in
                                       ~/.local/share/MirevaCorvane/seal.key)
  ~/.local/state/MirevaCorvane/        the history of writes (history.jsonl), shown in
                                       О программе → Журнал загрузок
  Sounds.ini                           the voice-prompt catalogue, beside the program
  Sounds/                              the voice prompts, in the folder the program
                                       starts in (the menu entry starts it in its own
                                       folder, /opt/corvane-updater)

Only one window runs per user. Exit status: 0; 1 when there is no display to show
the window on; 2 on an unknown option or argument, or when --trace has no file.
</source>
        <translation>Usage: corvane-updater [--help | --version | --trace FILE]
Corvane detector updater: finds the Corvane GPS radar detector on its USB serial port,
identifies it, and writes voice prompts, the camera database and firmware into it, from
files or from the maker&apos;s update server. The window takes no other arguments; the same
operations run from a terminal with corvane-cli.

Options:
  -h, --help     Show this help.
  -V, --version  Show the program&apos;s version.
  --trace FILE   Write every exchange with the detector and the server into FILE
                 (JSON lines, no password), for the maker&apos;s support; also the
                 setting trace/file.

Environment:
  CORVANE_PORT    Use this serial port instead of searching the USB devices.
  CORVANE_SERVER  The update server&apos;s base address.

Files:
  ~/.config/MirevaCorvane/Updater.ini  settings (device/port, server/base, trace/file)
  ~/.config/MirevaCorvane/User.ini     the account the update server issued (the
                                       password sealed with a key kept in the
                                       desktop&apos;s secret store, or else in
                                       ~/.local/share/MirevaCorvane/seal.key)
  ~/.local/state/MirevaCorvane/        the history of writes (history.jsonl), shown in
                                       About → Write history
  Sounds.ini                           the voice-prompt catalogue, beside the program
  Sounds/                              the voice prompts, in the folder the program
                                       starts in (the menu entry starts it in its own
                                       folder, /opt/corvane-updater)

Only one window runs per user. Exit status: 0; 1 when there is no display to show
the window on; 2 on an unknown option or argument, or when --trace has no file.
</translation>
    </message>
    <message>
        <source>corvane-updater: unknown option &apos;%1&apos;
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-updater: unexpected argument &apos;%1&apos;
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: corvane-updater [--help | --version | --trace FILE]
Try &apos;corvane-updater --help&apos;; corvane-cli does the same job from a terminal.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowTexts</name>
    <message>
        <source>причина неизвестна</source>
        <translation>reason unknown</translation>
    </message>
    <message>
        <source>Не удалось создать файл блокировки %1 (%2).
Запуск невозможен.</source>
        <translation>Could not create the lock file %1 (%2).
The program cannot start.</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Приложение для управления радаром Corvane уже запущено!
Повторный запуск невозможен.</source>
        <translation>The Corvane detector updater is already running!
It cannot be started twice.</translation>
    </message>
    <message>
        <source>Внимание!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>Трассировка не ведётся: %1</source>
        <translation>No trace is being written: %1</translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation>Device not connected</translation>
    </message>
    <message>
        <source>последняя запись не сохранена в журнале: %1</source>
        <translation>the last write is not kept in the history: %1</translation>
    </message>
    <message>
        <source>трассировка остановлена: %1</source>
        <translation>the trace stopped: %1</translation>
    </message>
    <message>
        <source>Запись в радар Corvane</source>
        <translation>Writing into the Corvane detector</translation>
    </message>
    <message>
        <source>осталось %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Текст (*.txt);;Все файлы (*)</source>
        <translation>Text (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>corvane-updater: the trace stops here: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
