<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Cli</name>
    <message>
        <source>%1: в радаре %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, на сервере %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — доступна новая версия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — на сервере более старая версия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — не удаётся сравнить с версией в радаре</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — актуальна</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — не удалось проверить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database</source>
        <translation>база данных</translation>
    </message>
    <message>
        <source>firmware</source>
        <translation>прошивка</translation>
    </message>
    <message>
        <source>База данных</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>в соединении отказано</translation>
    </message>
    <message>
        <source>TLS failure</source>
        <translation>ошибка TLS</translation>
    </message>
    <message>
        <source>name not found</source>
        <translation>имя не найдено</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>время ожидания истекло</translation>
    </message>
    <message>
        <source>the connection failed</source>
        <translation>не удалось установить соединение</translation>
    </message>
    <message>
        <source>Хранилище паролей сейчас недоступно: проверка обновлений не выполнена
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <source>the window could not be opened: %1</source>
        <translation>не удалось открыть окно: %1</translation>
    </message>
    <message>
        <source>cannot reach the server %1: %2</source>
        <translation>не удаётся связаться с сервером %1: %2</translation>
    </message>
    <message>
        <source>не удалось проверить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>пропущена: на сервере более старая версия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>актуальна (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не обновлена: устройство заменено другим</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не обновлена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>written, but the detector did not confirm it</source>
        <translation>записано, но прибор не подтвердил запись</translation>
    </message>
    <message>
        <source>the detector on %1 did not answer after the transfer; the write is not confirmed</source>
        <translation>прибор на %1 не ответил после передачи; запись не подтверждена</translation>
    </message>
    <message>
        <source>after the transfer the detector (%1, serial number %2) reports firmware %3, database %4; the write is not confirmed</source>
        <translation>после передачи прибор (%1, серийный номер %2) сообщает: прошивка %3, база данных %4; запись не подтверждена</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>обновлена до %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>актуальна</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не обновлена: устройство заменено другим или не отвечает</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>записана, но прибор не подтвердил её</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>пропущена: версию в радаре не удаётся сравнить с версией на сервере</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the detector&apos;s own version cannot be read, so the server&apos;s can be called neither newer nor older; --allow-older writes it all the same</source>
        <translation>собственную версию прибора прочитать не удаётся, поэтому нельзя сказать, новее версия сервера или старше; --allow-older всё равно записывает её</translation>
    </message>
    <message>
        <source>the server holds an older version than the detector; --allow-older writes it all the same</source>
        <translation>на сервере более старая версия, чем в приборе; --allow-older всё равно записывает её</translation>
    </message>
    <message>
        <source>configured port %1 (%2)
</source>
        <translation>заданный порт %1 (%2)
</translation>
    </message>
    <message>
        <source>absent</source>
        <translation>отсутствует</translation>
    </message>
    <message>
        <source>present: %1</source>
        <translation>присутствует: %1</translation>
    </message>
    <message>
        <source>no USB serial ports
</source>
        <translation>нет последовательных USB-портов
</translation>
    </message>
    <message>
        <source>no detector among them</source>
        <translation>прибора среди них нет</translation>
    </message>
    <message>
        <source>Модель: %1
Серийный номер: %2
Версия платы: %3
Версия прошивки: %4
Версия базы данных: %5
Версия программы: %6
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--serial wants the detector&apos;s 24 hex digits, as `info` shows them</source>
        <translation>--serial ожидает 24 шестнадцатеричные цифры прибора, как их показывает `info`</translation>
    </message>
    <message>
        <source>the history cannot be read: %1</source>
        <translation>не удаётся прочитать журнал записей: %1</translation>
    </message>
    <message>
        <source>%1 line(s) of %2 could not be read (cut short by a crash, or not ours)</source>
        <translation>не удалось прочитать строк: %1 из %2 (оборваны из-за сбоя или записаны не этой программой)</translation>
    </message>
    <message>
        <source>Записей нет.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записей для прибора %1 нет.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the report to %1: %2</source>
        <translation>не удаётся записать отчёт в %1: %2</translation>
    </message>
    <message>
        <source>report written to %1</source>
        <translation>отчёт записан в %1</translation>
    </message>
    <message>
        <source>Show the help (after a command: that command&apos;s help).</source>
        <translation>Показать справку (после команды — справку по этой команде).</translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation>Показать версию программы.</translation>
    </message>
    <message>
        <source>Use the detector on this serial port (no USB search).</source>
        <translation>Использовать прибор на этом последовательном порту (без поиска по USB).</translation>
    </message>
    <message>
        <source>The update server&apos;s base address (http or https).</source>
        <translation>Базовый адрес сервера обновлений (http или https).</translation>
    </message>
    <message>
        <source>The sound catalogue (default: Sounds.ini beside the program).</source>
        <translation>Каталог звуков (по умолчанию: Sounds.ini рядом с программой).</translation>
    </message>
    <message>
        <source>The folder of the WAV files (default: Sounds in the working folder, else beside the catalogue).</source>
        <translation>Папка с WAV-файлами (по умолчанию: Sounds в рабочей папке, иначе рядом с каталогом).</translation>
    </message>
    <message>
        <source>Write every exchange with the detector and the server into FILE (JSON lines; no password).</source>
        <translation>Записывать весь обмен с прибором и сервером в FILE (строки JSON; без пароля).</translation>
    </message>
    <message>
        <source>Print the result as one JSON object on standard output (history: an array).</source>
        <translation>Вывести результат одним объектом JSON на стандартный вывод (для history — массивом).</translation>
    </message>
    <message>
        <source>Every sound of the catalogue.</source>
        <translation>Все звуки каталога.</translation>
    </message>
    <message>
        <source>Answer Yes to the confirmation question.</source>
        <translation>Ответить «да» на запрос подтверждения.</translation>
    </message>
    <message>
        <source>Quiet; a desktop notification when an update is there.</source>
        <translation>Без вывода; уведомление на рабочем столе, когда есть обновление.</translation>
    </message>
    <message>
        <source>Write the server&apos;s version also when it is older than the detector&apos;s (a maker may roll a bad image back), or when the detector&apos;s own version cannot be read to compare it.</source>
        <translation>Записывать версию сервера, даже если она старше версии прибора (производитель может откатить неудачный образ) или если собственную версию прибора не удаётся прочитать для сравнения.</translation>
    </message>
    <message>
        <source>Only the entries of the detector with this serial number (24 hex digits).</source>
        <translation>Только записи прибора с этим серийным номером (24 шестнадцатеричные цифры).</translation>
    </message>
    <message>
        <source>Your name.</source>
        <translation>Ваше имя.</translation>
    </message>
    <message>
        <source>A phone number to answer on (digits).</source>
        <translation>Номер телефона для ответа (только цифры).</translation>
    </message>
    <message>
        <source>An e-mail address to answer to.</source>
        <translation>Адрес электронной почты для ответа.</translation>
    </message>
    <message>
        <source>The message.</source>
        <translation>Текст сообщения.</translation>
    </message>
    <message>
        <source>Read the message from FILE (UTF-8).</source>
        <translation>Прочитать сообщение из FILE (UTF-8).</translation>
    </message>
    <message>
        <source>list the USB serial ports and what each candidate answered</source>
        <translation>показать последовательные USB-порты и ответ каждого кандидата</translation>
    </message>
    <message>
        <source>Lists the USB serial ports with their USB ID and what each candidate answered to the identification request; * marks the detector&apos;s. Exit status 1 when none answered as the detector.</source>
        <translation>Показывает последовательные USB-порты с их USB ID и ответ каждого кандидата на запрос опознания; * отмечает порт прибора. Код возврата 1, если ни один не ответил как прибор.</translation>
    </message>
    <message>
        <source>identify the detector and show its information</source>
        <translation>опознать прибор и показать сведения о нём</translation>
    </message>
    <message>
        <source>Finds and identifies the detector and prints its model, serial number, board, firmware and database versions, and the program&apos;s version.</source>
        <translation>Находит и опознаёт прибор и выводит его модель, серийный номер, плату, версии прошивки и базы данных, а также версию программы.</translation>
    </message>
    <message>
        <source>write a database file into the detector</source>
        <translation>записать файл базы данных в прибор</translation>
    </message>
    <message>
        <source>Writes a database file into the detector. The file is checked before the detector is touched: one that is missing or cannot be read is refused (exit status 1).</source>
        <translation>Записывает файл базы данных в прибор. Файл проверяется до обращения к прибору: отсутствующий или нечитаемый файл отклоняется (код возврата 1).</translation>
    </message>
    <message>
        <source>write a firmware file into the detector</source>
        <translation>записать файл прошивки в прибор</translation>
    </message>
    <message>
        <source>Writes a firmware file into the detector and waits for it to restart, up to 60 seconds. A missing or unreadable file is refused before the detector is touched (exit status 1).</source>
        <translation>Записывает файл прошивки в прибор и ждёт его перезапуска до 60 секунд. Отсутствующий или нечитаемый файл отклоняется до обращения к прибору (код возврата 1).</translation>
    </message>
    <message>
        <source>list the sound catalogue and whether each WAV file is ready</source>
        <translation>показать каталог звуков и готовность каждого WAV-файла</translation>
    </message>
    <message>
        <source>Lists the sound catalogue (--catalogue) and whether each prompt&apos;s WAV file (in --sounds-dir) is there and would be taken.</source>
        <translation>Показывает каталог звуков (--catalogue) и для каждого звука — есть ли его WAV-файл (в --sounds-dir) и будет ли он взят.</translation>
    </message>
    <message>
        <source>write the catalogue&apos;s sounds N ... (or all) into the detector</source>
        <translation>записать в прибор звуки каталога N ... (или все)</translation>
    </message>
    <message>
        <source>Writes the catalogue&apos;s prompts numbered N ... (or all of them) into the detector. Every number is checked against the catalogue before the detector is touched: a number that is not in it is bad usage (exit status 2).</source>
        <translation>Записывает в прибор звуки каталога с номерами N ... (или все). Каждый номер сверяется с каталогом до обращения к прибору: номер, которого в нём нет, — неверный вызов (код возврата 2).</translation>
    </message>
    <message>
        <source>get a new login and password from the update server</source>
        <translation>получить новый логин и пароль с сервера обновлений</translation>
    </message>
    <message>
        <source>Asks the update server for a new login and password. It asks first on the terminal; --yes answers for you. Without a terminal and without --yes it declines (exit status 1).</source>
        <translation>Запрашивает у сервера обновлений новый логин и пароль. Сначала спрашивает подтверждение в терминале; --yes отвечает за вас. Без терминала и без --yes отказывается (код возврата 1).</translation>
    </message>
    <message>
        <source>ask the server for a newer database and firmware; nothing is written</source>
        <translation>запросить у сервера более новую базу данных и прошивку; ничего не записывается</translation>
    </message>
    <message>
        <source>Asks the update server whether it holds a newer database or firmware for the detector. Exit status 10: the server holds a newer one; 0: both are current (or the server&apos;s is older); 1: it cannot tell and nothing newer was found.</source>
        <translation>Спрашивает у сервера обновлений, есть ли у него более новая база данных или прошивка для прибора. Код возврата 10: на сервере есть более новая; 0: обе актуальны (или на сервере более старая); 1: определить не удалось, и ничего более нового не найдено.</translation>
    </message>
    <message>
        <source>update-db, then update-fw, each only when the server&apos;s is newer</source>
        <translation>update-db, затем update-fw, каждая — только если версия на сервере новее</translation>
    </message>
    <message>
        <source>Brings the database, then the firmware up to date from the server, each only when the server&apos;s version is newer, and ends with one line for each.</source>
        <translation>Обновляет с сервера базу данных, затем прошивку, каждую — только если версия на сервере новее, и в конце выводит по одной строке для каждой.</translation>
    </message>
    <message>
        <source>bring the detector&apos;s database up to date from the server</source>
        <translation>обновить базу данных прибора с сервера</translation>
    </message>
    <message>
        <source>Downloads the server&apos;s database when it is newer and writes it into the detector, which must then report that version. An older version is passed over unless --allow-older.</source>
        <translation>Загружает базу данных с сервера, если она новее, и записывает её в прибор, который затем должен сообщить эту версию. Более старая версия пропускается, если не указан --allow-older.</translation>
    </message>
    <message>
        <source>bring the detector&apos;s firmware up to date from the server</source>
        <translation>обновить прошивку прибора с сервера</translation>
    </message>
    <message>
        <source>Downloads the server&apos;s firmware when it is newer and writes it into the detector, which may restart and must then report that version. An older version is passed over unless --allow-older.</source>
        <translation>Загружает прошивку с сервера, если она новее, и записывает её в прибор, который может перезапуститься и затем должен сообщить эту версию. Более старая версия пропускается, если не указан --allow-older.</translation>
    </message>
    <message>
        <source>send a message to the maker</source>
        <translation>отправить сообщение производителю</translation>
    </message>
    <message>
        <source>Sends a message to the maker: --name NAME [--phone P] [--email E] (--message TEXT | --message-file FILE). A phone number or an e-mail address of at least 6 characters is needed to answer to; the message is 10 to 3000 characters long. An entry the window would refuse is bad usage (exit status 2); a message file that cannot be read fails (exit status 1). The detector must be plugged in: the server&apos;s address comes from it.</source>
        <translation>Отправляет сообщение производителю: --name NAME [--phone P] [--email E] (--message TEXT | --message-file FILE). Для ответа нужен номер телефона или адрес электронной почты не короче 6 символов; длина сообщения — от 10 до 3000 символов. Данные, которые окно бы не приняло, — неверный вызов (код возврата 2); если файл сообщения не читается, команда завершается с ошибкой (код возврата 1). Прибор должен быть подключён: адрес сервера берётся из него.</translation>
    </message>
    <message>
        <source>list what was written into detectors, newest first</source>
        <translation>показать, что записывалось в приборы, сначала новые записи</translation>
    </message>
    <message>
        <source>Lists what was written into detectors, newest first; --serial S shows one detector&apos;s entries (its 24-digit serial number).</source>
        <translation>Показывает, что записывалось в приборы, сначала новые записи; --serial S показывает записи одного прибора (по его 24-значному серийному номеру).</translation>
    </message>
    <message>
        <source>write a report for the maker&apos;s support to FILE or the output</source>
        <translation>записать отчёт для службы поддержки производителя в FILE или в стандартный вывод</translation>
    </message>
    <message>
        <source>Writes a plain-text report for the maker&apos;s support (versions, system, ports, history, the end of the last trace) to FILE, or to standard output. It holds no password.</source>
        <translation>Записывает текстовый отчёт для службы поддержки производителя (версии, система, порты, журнал записей, конец последней трассировки) в FILE или в стандартный вывод. Паролей в нём нет.</translation>
    </message>
    <message>
        <source>show the help, or one command&apos;s help</source>
        <translation>показать справку или справку по одной команде</translation>
    </message>
    <message>
        <source>Shows the help, or the help of one command (as COMMAND --help does).</source>
        <translation>Показывает справку или справку по одной команде (как COMMAND --help).</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>неизвестный параметр «%1»</translation>
    </message>
    <message>
        <source>the option &apos;--completion&apos; needs a shell (bash)</source>
        <translation>для параметра «--completion» нужно указать оболочку (bash)</translation>
    </message>
    <message>
        <source>unknown option &apos;--%1&apos;</source>
        <translation>неизвестный параметр «--%1»</translation>
    </message>
    <message>
        <source>; did you mean &apos;--%1&apos;?</source>
        <translation>; возможно, имелось в виду «--%1»?</translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; needs a value (%2)</source>
        <translation>для параметра «--%1» нужно значение (%2)</translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; takes no value</source>
        <translation>параметр «--%1» не принимает значения</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>команда не указана</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>неизвестная команда «%1»</translation>
    </message>
    <message>
        <source>; did you mean &apos;%1&apos;?</source>
        <translation>; возможно, имелось в виду «%1»?</translation>
    </message>
    <message>
        <source>no such command: &apos;%1&apos;</source>
        <translation>нет такой команды: «%1»</translation>
    </message>
    <message>
        <source>the option &apos;--%1&apos; does not go with %2</source>
        <translation>параметр «--%1» несовместим с %2</translation>
    </message>
    <message>
        <source>usage: %1</source>
        <translation>использование: %1</translation>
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
        <translation>Коды возврата:
  0    успех (check: обе версии актуальны или на сервере версия старее)
  1    операция не удалась: нет прибора, порт не открывается, нет ответа, другое
       устройство, файл отсутствует или не читается, запись не подтверждена, сервер
       недоступен или дал непригодный ответ
  2    неверный вызов: неизвестная команда или параметр, параметр, несовместимый с
       командой, отсутствующий или неверный аргумент (звук не из каталога), неверный
       адрес сервера, данные для feedback, которые окно бы не приняло
  10   check: на сервере есть более новая база данных или прошивка
  129, 130, 143  завершено по сигналу SIGHUP, SIGINT, SIGTERM (начатая запись сначала была доведена до конца)
</translation>
    </message>
    <message>
        <source>Usage: corvane-cli [options] COMMAND [arguments]
       corvane-cli COMMAND --help | corvane-cli help [COMMAND]
Corvane detector updater, terminal front end: the same operations as the window.
Results go to standard output; errors, warnings and progress to standard error.
</source>
        <translation>Использование: corvane-cli [параметры] COMMAND [аргументы]
       corvane-cli COMMAND --help | corvane-cli help [COMMAND]
Программа обновления прибора Corvane, терминальный интерфейс: те же операции, что и в окне.
Результаты выводятся в стандартный вывод; ошибки, предупреждения и ход выполнения — в стандартный поток ошибок.
</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Команды:</translation>
    </message>
    <message>
        <source>Options (the global ones go with every command):</source>
        <translation>Параметры (общие действуют для всех команд):</translation>
    </message>
    <message>
        <source>every command but %1: </source>
        <translation>все команды, кроме %1: </translation>
    </message>
    <message>
        <source>The port and the server may also be set with CORVANE_PORT and CORVANE_SERVER, or in
~/.config/MirevaCorvane/Updater.ini (device/port, server/base).
Sounds: the catalogue is Sounds.ini beside the program, the WAV files are in Sounds
under the working folder, or else beside the catalogue (--catalogue and --sounds-dir
choose others).
update, update-db, update-fw pass over an older version on the server unless --allow-older.
</source>
        <translation>Порт и сервер можно также задать через CORVANE_PORT и CORVANE_SERVER или в
~/.config/MirevaCorvane/Updater.ini (device/port, server/base).
Звуки: каталог — Sounds.ini рядом с программой, WAV-файлы — в папке Sounds
в рабочей папке, а иначе — рядом с каталогом (--catalogue и --sounds-dir
задают другие места).
update, update-db, update-fw пропускают более старую версию на сервере, если не указан --allow-older.
</translation>
    </message>
    <message>
        <source>JSON output and its error codes: see the README, /usr/share/doc/corvane-updater/README.md.gz.
</source>
        <translation>Вывод JSON и его коды ошибок: см. README, /usr/share/doc/corvane-updater/README.md.gz.
</translation>
    </message>
    <message>
        <source>Usage: %1</source>
        <translation>Использование: %1</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Параметры:</translation>
    </message>
    <message>
        <source>the e-mail address &apos;%1&apos; is too short: the maker&apos;s form takes one of at least 6 characters; give a longer one, or a phone number with --phone</source>
        <translation>адрес электронной почты «%1» слишком короткий: форма производителя принимает адрес не короче 6 символов; укажите более длинный или номер телефона через --phone</translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>missing: %1</source>
        <translation>отсутствует: %1</translation>
    </message>
    <message>
        <source>unreadable: %1</source>
        <translation>не читается: %1</translation>
    </message>
    <message>
        <source>too large: more than %1 bytes</source>
        <translation>слишком большой: более %1 байт</translation>
    </message>
    <message>
        <source>ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл со звуковыми настройками не обнаружен!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no catalogue at %1</source>
        <translation>каталог %1 не найден</translation>
    </message>
    <message>
        <source>catalogue %1, sounds in %2
</source>
        <translation>каталог %1, звуки в %2
</translation>
    </message>
    <message>
        <source>no sounds
</source>
        <translation>нет звуков
</translation>
    </message>
    <message>
        <source>usage: corvane-cli [options] load-sounds (--all | N ...)</source>
        <translation>использование: corvane-cli [параметры] load-sounds (--all | N ...)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a sound number (1 to 64)</source>
        <translation>«%1» — не номер звука (от 1 до 64)</translation>
    </message>
    <message>
        <source>sound %1 is not in the catalogue %2; nothing was written</source>
        <translation>звука %1 нет в каталоге %2; ничего не записано</translation>
    </message>
    <message>
        <source>sounds</source>
        <translation>звуки</translation>
    </message>
    <message>
        <source>sound %1 is not in the catalogue %2</source>
        <translation>звука %1 нет в каталоге %2</translation>
    </message>
    <message>
        <source>the history of writes could not keep this write: %1</source>
        <translation>не удалось внести эту запись в журнал записей: %1</translation>
    </message>
    <message>
        <source>to get access, unplug the detector and plug it back in: the package&apos;s udev rule /lib/udev/rules.d/60-corvane-detector.rules gives its port to the user at the seat (if that file is missing, reinstall the corvane-updater package); or add yourself to the dialout group (sudo usermod -aG dialout $USER, then log in again)</source>
        <translation>чтобы получить доступ, отключите прибор и подключите его снова: правило udev из пакета, /lib/udev/rules.d/60-corvane-detector.rules, даёт доступ к его порту пользователю, работающему за компьютером (если этого файла нет, переустановите пакет corvane-updater); или добавьте себя в группу dialout (sudo usermod -aG dialout $USER, затем войдите в систему заново)</translation>
    </message>
    <message>
        <source>Устройство подключено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is another device: its answer is not a detector&apos;s (it was sent the identification request and nothing else)</source>
        <translation>%1 — другое устройство: его ответ не похож на ответ прибора (ему был отправлен только запрос опознания)</translation>
    </message>
    <message>
        <source>%1 are each another device: their answers are not a detector&apos;s (each was sent the identification request and nothing else)</source>
        <translation>%1 — другие устройства: их ответы не похожи на ответ прибора (каждому был отправлен только запрос опознания)</translation>
    </message>
    <message>
        <source>the detector on %1 did not answer</source>
        <translation>прибор на %1 не ответил</translation>
    </message>
    <message>
        <source>none of the ports %1 answered as the detector</source>
        <translation>ни один из портов %1 не ответил как прибор</translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port %1 (%2) does not exist</source>
        <translation>порт %1 (%2) не существует</translation>
    </message>
    <message>
        <source>no detector (USB ID 0483:5740) found; see `corvane-cli ports`</source>
        <translation>прибор (USB ID 0483:5740) не найден; см. `corvane-cli ports`</translation>
    </message>
    <message>
        <source>the detector on %1 did not answer after the transfer; what it holds now is not known</source>
        <translation>прибор на %1 не ответил после передачи; что в нём теперь записано, неизвестно</translation>
    </message>
    <message>
        <source>Версия прошивки: %1
Версия базы данных: %2
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the message file %1: %2</source>
        <translation>не удаётся прочитать файл сообщения %1: %2</translation>
    </message>
    <message>
        <source>feedback needs --name</source>
        <translation>команде feedback нужен параметр --name</translation>
    </message>
    <message>
        <source>feedback needs either --message or --message-file</source>
        <translation>команде feedback нужен параметр --message или --message-file</translation>
    </message>
    <message>
        <source>the name is longer than %1 characters</source>
        <translation>имя слишком длинное (максимум символов: %1)</translation>
    </message>
    <message>
        <source>the phone number is longer than %1 digits</source>
        <translation>номер телефона слишком длинный (максимум цифр: %1)</translation>
    </message>
    <message>
        <source>the phone number may hold digits only</source>
        <translation>номер телефона может содержать только цифры</translation>
    </message>
    <message>
        <source>the e-mail address is longer than %1 characters</source>
        <translation>адрес электронной почты слишком длинный (максимум символов: %1)</translation>
    </message>
    <message>
        <source>the message is longer than %1 characters</source>
        <translation>сообщение слишком длинное (максимум символов: %1)</translation>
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
        <translation type="unfinished"></translation>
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
        <translation>n (нет терминала, чтобы спросить; используйте --yes)</translation>
    </message>
    <message>
        <source>  %1/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  %1 s left</source>
        <translation>  %1 с осталось</translation>
    </message>
    <message>
        <source>data</source>
        <translation>данные</translation>
    </message>
    <message>
        <source>downloading %1</source>
        <translation>загрузка (%1)</translation>
    </message>
    <message>
        <source>writing %1</source>
        <translation>запись (%1)</translation>
    </message>
    <message>
        <source>progress %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-cli: interrupted; the transfer goes on to its end, so that the detector is not left with half an image (interrupt again to cut it off at once)</source>
        <translation>corvane-cli: прервано; передача продолжается до конца, чтобы в приборе не остался половинный образ (прервите ещё раз, чтобы оборвать её сразу)</translation>
    </message>
    <message>
        <source>corvane-cli: hang-up; the transfer goes on to its end, so that the detector is not left with half an image</source>
        <translation>corvane-cli: обрыв сеанса; передача продолжается до конца, чтобы в приборе не остался половинный образ</translation>
    </message>
    <message>
        <source>corvane-cli: terminated; the transfer goes on to its end, so that the detector is not left with half an image</source>
        <translation>corvane-cli: завершено по сигналу; передача продолжается до конца, чтобы в приборе не остался половинный образ</translation>
    </message>
    <message>
        <source>written and confirmed by the detector</source>
        <translation>записано и подтверждено прибором</translation>
    </message>
    <message>
        <source>written to its end, but not confirmed by the detector</source>
        <translation>записано до конца, но не подтверждено прибором</translation>
    </message>
    <message>
        <source>corvane-cli: %1; then the command was interrupted (%2)</source>
        <translation>corvane-cli: %1; затем команда была прервана (%2)</translation>
    </message>
    <message>
        <source>Try &apos;corvane-cli %1 --help&apos;.</source>
        <translation>Попробуйте &apos;corvane-cli %1 --help&apos;.</translation>
    </message>
    <message>
        <source>Try &apos;corvane-cli --help&apos;.</source>
        <translation>Попробуйте &apos;corvane-cli --help&apos;.</translation>
    </message>
    <message>
        <source>the setting server/base</source>
        <translation>настройка server/base</translation>
    </message>
    <message>
        <source>it has no scheme (http:// or https://)</source>
        <translation>в нём нет схемы (http:// или https://)</translation>
    </message>
    <message>
        <source>its scheme is %1, not http or https</source>
        <translation>его схема — %1, а не http или https</translation>
    </message>
    <message>
        <source>it names no host</source>
        <translation>в нём не указан узел</translation>
    </message>
    <message>
        <source>its port is out of range (1 to 65535)</source>
        <translation>его порт вне допустимого диапазона (от 1 до 65535)</translation>
    </message>
    <message>
        <source>it is not a valid address</source>
        <translation>это недопустимый адрес</translation>
    </message>
    <message>
        <source>completion for bash only</source>
        <translation>дополнение только для bash</translation>
    </message>
    <message>
        <source>--notify goes without --json</source>
        <translation>--notify не сочетается с --json</translation>
    </message>
    <message>
        <source>the server address &apos;%1&apos; (%2) is malformed: %3</source>
        <translation>адрес сервера &apos;%1&apos; (%2) задан неверно: %3</translation>
    </message>
    <message>
        <source>corvane-cli: %1; its settings are ignored
</source>
        <translation>corvane-cli: %1; его настройки не учитываются
</translation>
    </message>
    <message>
        <source>corvane-cli: cannot write the trace: %1
</source>
        <translation>corvane-cli: не удаётся записать трассировку: %1
</translation>
    </message>
    <message>
        <source>cannot write the trace: %1</source>
        <translation>не удаётся записать трассировку: %1</translation>
    </message>
    <message>
        <source>corvane-cli: the trace stops here: %1
</source>
        <translation>corvane-cli: трассировка обрывается здесь: %1
</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[параметры]</translation>
    </message>
    <message>
        <source>cannot read the catalogue %1</source>
        <translation>не удаётся прочитать каталог %1</translation>
    </message>
    <message>
        <source>the catalogue %1 is not a file</source>
        <translation>каталог %1 не является файлом</translation>
    </message>
</context>
<context>
    <name>CommonTexts</name>
    <message>
        <source>Программа управления радаром Corvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a symbolic link; not writing through it</source>
        <translation>%1 — символическая ссылка; запись через неё не выполняется</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 не является обычным файлом</translation>
    </message>
    <message>
        <source>%1 belongs to another user</source>
        <translation>%1 принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>the settings file %1 cannot be read</source>
        <translation>не удаётся прочитать файл настроек %1</translation>
    </message>
    <message>
        <source>the settings file %1 is malformed</source>
        <translation>файл настроек %1 имеет неверный формат</translation>
    </message>
    <message>
        <source>повторное прерывание: передача оборвана</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentTexts</name>
    <message>
        <source>Загрузка файла с базой данных в прибор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неправильный размер файла с базой</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при загрузке файла с базой в прибор. Проверьте подключение.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл с базой данных успешно загружен</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка при загрузке файла с базой данных</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись базы данных.
Проверьте подключение, сверьте версию базы в «О программе → Информация о приборе» и повторите загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись базы данных</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка файла с прошивкой в прибор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неправильный размер файла с прошивкой</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при загрузке файла с прошивкой в прибор. Проверьте подключение.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл прошивки успешно загружен</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при загрузке файла прошивки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись прошивки.
Проверьте подключение, сверьте версию прошивки в «О программе → Информация о приборе» и повторите загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись прошивки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при подключении к устройству</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. Это не обычный файл.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка чтения файла &quot;%1&quot;. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звуковой файл слишком велик!
Размер звукового файла не должен превышать %1 байт.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поврежден заголовок звукового файла!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружаемый файл не является RIFF-файлом!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружаемый файл не является WAV-файлом!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружаемый файл должен быть одноканальным (моно)!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружаемый файл должен быть 8-и битным!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружаемый файл закодирован с неверной частотой!
Частота должна быть 8кГц.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при загрузке звукового файла в прибор. Проверьте подключение.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка звуковых файлов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл со звуковыми настройками не обнаружен!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звуковые файлы не были обнаружены</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы не выбрали ни одного звукового файла!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не было выбрано ни одного звукового файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В папке со звуками отсутствует выбранный файл %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись звуков.
Проверьте подключение и повторите загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор не подтвердил запись звуков</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звуки загружены успешно</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружены не все звуки</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceTexts</name>
    <message>
        <source>Не определена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство заменено другим или не отвечает.
Данные в устройство не записаны.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство заменено другим или не отвечает</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Невозможно подключиться к COM порту.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой в подключении к устройству</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство подключено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ожидание ответа прибора…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ожидание перезапуска прибора…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a usable port name</source>
        <translation>недопустимое имя порта</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>не удаётся открыть</translation>
    </message>
    <message>
        <source>not a serial port (not a terminal device)</source>
        <translation>не последовательный порт (не терминальное устройство)</translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation>занят другой программой</translation>
    </message>
</context>
<context>
    <name>EngineTexts</name>
    <message>
        <source>Ожидание хранилища паролей…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Операция отменена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись в радар Corvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the report will not find this trace: %2</source>
        <translation>%1: эта трассировка не попадёт в отчёт: %2</translation>
    </message>
    <message>
        <source>%1: the last identity is not kept: %2</source>
        <translation>%1: последний опознанный прибор не сохранён: %2</translation>
    </message>
</context>
<context>
    <name>HistoryTexts</name>
    <message>
        <source>база данных</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>прошивка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>звук «%1» (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>подтверждена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не подтверждена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не удалась</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>отменена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>база %1 → %2, прошивка %3 → %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>из %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(версия %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 байт, SHA-256 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>версии: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сообщение: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>состояние: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модель: %1 (code %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Серийный номер: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия платы: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия прошивки: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия базы данных: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записей нет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записей: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>журнал не читается: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>не прочитано строк: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось сохранить отчёт в %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отчёт сохранён в %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Инфо</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: replaced again and again while being written</source>
        <translation>%1: файл снова и снова заменялся во время записи</translation>
    </message>
    <message>
        <source>a symbolic link</source>
        <translation>символическая ссылка</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1: не является обычным файлом</translation>
    </message>
    <message>
        <source>detector: %1, serial number %2</source>
        <translation>прибор: %1, серийный номер %2</translation>
    </message>
    <message>
        <source>did not answer; asked again in %1 s (it may be starting up)</source>
        <translation>не ответил; повторный запрос через %1 с (возможно, прибор ещё запускается)</translation>
    </message>
    <message>
        <source>did not answer</source>
        <translation>не ответил</translation>
    </message>
    <message>
        <source>another device (its answer is not a detector&apos;s)</source>
        <translation>другое устройство (его ответ не похож на ответ прибора)</translation>
    </message>
    <message>
        <source>not asked: the detector was found before it</source>
        <translation>не опрошен: прибор был найден раньше</translation>
    </message>
    <message>
        <source>not asked: held by another program</source>
        <translation>не опрошен: занят другой программой</translation>
    </message>
    <message>
        <source>not asked: cannot be opened (%1)</source>
        <translation>не опрошен: не удаётся открыть (%1)</translation>
    </message>
    <message>
        <source>not asked: stopped</source>
        <translation>не опрошен: остановлено</translation>
    </message>
    <message>
        <source>another device</source>
        <translation>другое устройство</translation>
    </message>
    <message>
        <source>history: %1</source>
        <translation>журнал записей: %1</translation>
    </message>
</context>
<context>
    <name>TFormAbout</name>
    <message>
        <source>О компании...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сайт: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Телефоны: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Электронная почта: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFormHistory</name>
    <message>
        <source>Журнал загрузок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записи в прибор, последние сверху</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Время</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прибор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Что</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Итог</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версии</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Источник</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить отчёт…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFormInfo</name>
    <message>
        <source>Данные о приборе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модель:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Серийный номер:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия платы:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия базы данных:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия программы:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFormSelectSound</name>
    <message>
        <source>Выбор звукового файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Начать загрузку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звуки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выделить все</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFormSend</name>
    <message>
        <source>Обратная связь</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Написать сообщение: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ваше имя:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Телефон для связи:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Электронная почта:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отправить</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Mireva Corvane программа обновления</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузить звук</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузить базу с сайта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузить прошивку с сайта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузить базу из файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузить прошивку из файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ход операции</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Меню</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Действия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О программе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбросить логин и пароль</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Информация о приборе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Журнал загрузок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обратная связь</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О компании</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateTexts</name>
    <message>
        <source>Ошибка при получении данных с сервера.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка при получении данных с сервера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы уверены, что хотите получить новые логин и пароль?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Логин и пароль изменены</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Значение «%1» в %2 не текст.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл учётной записи %1 не читается.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл учётной записи %1 повреждён.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ключ не подходит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось расшифровать сохранённый пароль (%1). Учётная запись: %2
Новые логин и пароль выдаст «Действия → Сбросить логин и пароль».</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось создать папку %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В папку %1 нельзя записать.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл учётной записи %1 не записывается.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось зашифровать пароль.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось записать учётную запись в %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер прислал ответ в неизвестном сжатии «%1».</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось распаковать ответ сервера.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ответ сервера больше допустимых %1 байт.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сжатый ответ сервера повреждён.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сжатый ответ сервера оборван.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер %1 не найден.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прокси-сервер не найден (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение не установлено: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение с сервером прервано до конца ответа (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер не отвечает.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка обмена с сервером: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сертификат выдан на другое имя или не принят</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>срок действия сертификата ещё не начался</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>срок действия сертификата истёк</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сертификат самоподписанный, ему никто не доверяет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сертификат выдан неизвестным удостоверяющим центром</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сертификат отозван</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>сертификат не прошёл проверку (код %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Операция отменена.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось начать обмен с сервером.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сертификат сервера не принят: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прокси-сервер отказал в соединении: HTTP %1 (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер не отвечает (нет данных %1 с).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер передаёт данные слишком медленно (меньше %1 байт за %2 с).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ответ сервера оборван: получено %1 байт из %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заголовки ответа сервера слишком велики (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось загрузить libcurl: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>нет функции %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось подготовить libcurl: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось подключиться.
Возможно отсутствует связь с сервером.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось подключиться. Возможно отсутствует связь с сервером</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обмен с сервером невозможен: не загружается libcurl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В ответе сервера нет элемента %1 (элементов: %2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы не ввели ни номера телефона, ни адреса электронной почты
Пожалуйста, заполните одно из этих полей.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы не написали ничего в сообщении.
Пожалуйста, напишите что-нибудь.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обмен с сервером уже идёт.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Адрес сервера неизвестен: устройство ещё не опознано.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный адрес сервера: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Слишком много перенаправлений (больше %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер перенаправил на неверный адрес: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер перенаправил с защищённого адреса на незащищённый: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер перенаправил запрос на другой сервер (%1); данные не отправлены.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось заблокировать %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось дождаться %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Другой запуск программы не отпускает %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось заблокировать %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей сейчас недоступно без запроса пароля.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей не ответило.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ключ в хранилище паролей повреждён.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть ключ %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ключ %1 повреждён.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ключ %1 доступен не только вам; он не используется.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ключ %1 уже создан другим запуском.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось записать ключ %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Библиотека шифрования не запустилась.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей не сохранило ключ.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В хранилище паролей нет ключа сохранённого пароля.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Хранилище паролей, где лежит ключ сохранённого пароля, недоступно.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка файла с базой данных с сервера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В устройстве загружена актуальная версия базы данных.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружена актуальная версия базы данных</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На сервере более старая версия базы данных (%1), чем в устройстве (%2).
Загрузить её в устройство?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На сервере более старая версия базы данных, она не загружена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версию базы данных в устройстве (%2) не удаётся сравнить с версией на сервере (%1).
Загрузить версию с сервера в устройство?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версию базы данных в устройстве не удаётся сравнить с версией на сервере, она не загружена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка файла с прошивкой</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В устройстве загружена актуальная версия прошивки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружена актуальная версия прошивки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На сервере более старая версия прошивки (%1), чем в устройстве (%2).
Загрузить её в устройство?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На сервере более старая версия прошивки, она не загружена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версию прошивки в устройстве (%2) не удаётся сравнить с версией на сервере (%1).
Загрузить версию с сервера в устройство?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версию прошивки в устройстве не удаётся сравнить с версией на сервере, она не загружена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Получены ошибочные данные с сервера.
Проверьте информацию о приборе.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Получены ошибочные данные с сервера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>новая база данных %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>новая прошивка %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступны %1 и %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступна %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбой при подключении к устройству</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ваше сообщение успешно отправлено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Инфо</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сообщение успешно отправлено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Адрес электронной почты слишком короткий: нужно не менее %1 символов.
Пожалуйста, укажите адрес полностью или номер телефона.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowCommandLine</name>
    <message>
        <source>corvane-updater: --trace needs a file to write the trace into
</source>
        <translation>corvane-updater: для --trace нужен файл, куда записывать трассировку
</translation>
    </message>
    <message>
        <source>corvane-updater: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
window cannot be shown. corvane-cli does the same job from a terminal (corvane-cli --help).
</source>
        <translation>corvane-updater: дисплей не найден (не задана ни DISPLAY, ни WAYLAND_DISPLAY), поэтому
окно не может быть показано. То же самое делает из терминала corvane-cli (corvane-cli --help).
</translation>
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
        <translation>Использование: corvane-updater [--help | --version | --trace ФАЙЛ]
Программа обновления радара Corvane: находит GPS-радар-детектор Corvane на его
последовательном порту USB, опознаёт его и записывает в него голосовые подсказки,
базу камер и прошивку из файлов или с сервера обновлений производителя. Других
аргументов окно не принимает; те же операции выполняет из терминала corvane-cli.

Параметры:
  -h, --help     Показать эту справку.
  -V, --version  Показать версию программы.
  --trace ФАЙЛ   Записывать весь обмен с прибором и сервером в ФАЙЛ (строки JSON,
                 без пароля) для службы поддержки производителя; то же задаёт
                 настройка trace/file.

Переменные окружения:
  CORVANE_PORT    Использовать этот последовательный порт вместо поиска среди
                  устройств USB.
  CORVANE_SERVER  Базовый адрес сервера обновлений.

Файлы:
  ~/.config/MirevaCorvane/Updater.ini  настройки (device/port, server/base, trace/file)
  ~/.config/MirevaCorvane/User.ini     учётная запись, выданная сервером обновлений
                                       (пароль зашифрован ключом из хранилища
                                       паролей рабочего стола или из
                                       ~/.local/share/MirevaCorvane/seal.key)
  ~/.local/state/MirevaCorvane/        журнал записей (history.jsonl), он показан в
                                       О программе → Журнал загрузок
  Sounds.ini                           каталог голосовых подсказок, рядом с программой
  Sounds/                              голосовые подсказки, в папке, где запущена
                                       программа (пункт меню запускает её в её
                                       собственной папке, /opt/corvane-updater)

У каждого пользователя работает только одно окно. Код завершения: 0; 1, когда нет
дисплея, чтобы показать окно; 2 при неизвестном параметре или аргументе или когда
у --trace не указан файл.
</translation>
    </message>
    <message>
        <source>corvane-updater: unknown option &apos;%1&apos;
</source>
        <translation>corvane-updater: неизвестный параметр &apos;%1&apos;
</translation>
    </message>
    <message>
        <source>corvane-updater: unexpected argument &apos;%1&apos;
</source>
        <translation>corvane-updater: лишний аргумент &apos;%1&apos;
</translation>
    </message>
    <message>
        <source>Usage: corvane-updater [--help | --version | --trace FILE]
Try &apos;corvane-updater --help&apos;; corvane-cli does the same job from a terminal.
</source>
        <translation>Использование: corvane-updater [--help | --version | --trace FILE]
Попробуйте &apos;corvane-updater --help&apos;; corvane-cli выполняет ту же работу из терминала.
</translation>
    </message>
</context>
<context>
    <name>WindowTexts</name>
    <message>
        <source>причина неизвестна</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось создать файл блокировки %1 (%2).
Запуск невозможен.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Приложение для управления радаром Corvane уже запущено!
Повторный запуск невозможен.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Внимание!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Трассировка не ведётся: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство не подключено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>последняя запись не сохранена в журнале: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>трассировка остановлена: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись в радар Corvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>осталось %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Текст (*.txt);;Все файлы (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>corvane-updater: the trace stops here: %1</source>
        <translation>corvane-updater: трассировка прервана: %1</translation>
    </message>
</context>
</TS>
