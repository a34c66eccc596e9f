#pragma once

// The fault matrix's rows: every fault the simulators, the server and the
// desktop can play, the operation it is played against, and what a person
// sees then.

#include "device/DeviceLink.h"

#include <QString>
#include <QStringList>

#include <ostream>

namespace corvane::test {

using namespace Qt::StringLiterals;

enum class Op { Identify, LoadDatabase, UpdateDatabase, Feedback, Reset, LoadFirmware, UpdateFirmware };
enum class File { Good, Empty, TooLarge, Folder, Unreadable };
// What is wrong on the desktop rather than at a peer.
enum class Desktop { Fine, PortHeld, PortDenied, CorruptSettings, CorruptAccount, LostKey };
// What happens while the operation runs, or just before it.
enum class Event {
    None,
    UnpluggedBefore,     // the detector taken away after it was identified
    SwappedDuringDownload, // once the server has answered the check: another device in on the same port
    SwappedAfterWrite,   // once the image is in and the operation over: another device in on the same port
    SwappedWhileConfirming, // once the image is in, while the detector is busy committing it
    SwappedWhileRestarting, // once the detector has gone to restart with its new firmware
    FileChanges,         // another program rewrites the chosen file while it is sent
};

struct Fault
{
    const char *name;
    Op op;
    QStringList simArgs;
    QStringList serverFaults;
    bool serverDown = false;
    File file = File::Good;
    bool written = false; // a whole image reaches the detector
    QString seen;         // part of what the person sees
    Desktop desktop = Desktop::Fine;
    QString terminalSeen = {}; // where the terminal says more: part of what it prints
    Event event = Event::None;
    QStringList newcomer = {}; // the simulator's arguments for the device swapped in
    bool succeeds = false;     // the operation goes through although nothing is written
    bool fails = false;        // the operation fails although the image went in whole
};

// A row names itself in the test's output.
inline void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

inline const QString kDatabaseFailure = u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s;
inline const QString kDatabaseDone = u"Файл с базой данных успешно загружен"_s;
inline const QString kFirmwareDone = u"Файл прошивки успешно загружен"_s;
inline const QString kDatabaseNotConfirmed = u"Прибор не подтвердил запись базы данных."_s;
inline const QString kFirmwareNotConfirmed = u"Прибор не подтвердил запись прошивки."_s;
inline const QString kWaitingForRestart = u"Ожидание перезапуска прибора…"_s;
inline const QString kProbe = u"Не удалось подключиться."_s;
inline const QString kBadImage = u"Получены ошибочные данные с сервера."_s;
inline const QString kServerData = u"Ошибка при получении данных с сервера."_s;
inline const QString kSizeRefused = u"Неправильный размер файла с базой"_s;
inline const QString kSent = u"Ваше сообщение успешно отправлено"_s;
inline const QString kNewPair = u"Логин и пароль изменены"_s;
inline const QString kNotConnected = u"Устройство не подключено"_s;
inline const QString kPortRefused = u"Невозможно подключиться к COM порту."_s;
inline const QString kSwapped = DeviceWrite::detectorChangedText();
inline const QString kSlowServer = u"Сервер передаёт данные слишком медленно"_s;
inline const QStringList kAnotherModel{u"--model"_s, u"7"_s};
inline const QString kAnotherDevice = u"другое устройство: его ответ не похож на ответ прибора"_s;
inline const QString kAwaitingAnswer = u"Ожидание ответа прибора…"_s;
// A detector whose serial number holds a zero byte, and another of the same
// model whose serial number differs from it only after that byte: as texts
// the two read the same.
inline const QStringList kZeroInSerial{u"--serial"_s, u"12ab00000000000000000001"_s};
inline const QStringList kSameUpToTheZero{u"--serial"_s, u"12ab00000000000000000002"_s};

inline const Fault kFaults[] = {
    // The detector.
    {"unplugged mid-transfer", Op::LoadDatabase, {u"--unplug-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"stops reading mid-transfer", Op::LoadDatabase, {u"--stall-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"unplugged mid-update", Op::UpdateDatabase, {u"--unplug-after-packets"_s, u"50"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    // Stops reading within the last packets: they fit in the port's
    // buffers, so every write goes, and the detector never answers again.
    {"stops reading in the last packets", Op::LoadDatabase, {u"--stall-after-packets"_s, u"4990"_s}, {}, false,
     File::Good, false, kDatabaseNotConfirmed},
    {"stops reading in the last packets of an update", Op::UpdateDatabase, {u"--stall-after-packets"_s, u"4990"_s},
     {}, false, File::Good, false, kDatabaseNotConfirmed},
    // Takes the image but does not apply it: the update is not confirmed.
    {"keeps its old version", Op::UpdateDatabase, {u"--keep-version"_s}, {}, false, File::Good, true,
     kDatabaseNotConfirmed, Desktop::Fine, {}, Event::None, {}, false, true},
    {"restarts with its old firmware", Op::UpdateFirmware, {u"--restart-after-firmware"_s, u"1"_s, u"--keep-version"_s},
     {}, false, File::Good, true, kFirmwareNotConfirmed, Desktop::Fine, {}, Event::None, {}, false, true},
    // Restarts with the new firmware: waited for, then confirmed.
    {"restarts after a firmware update", Op::UpdateFirmware, {u"--restart-after-firmware"_s, u"1"_s}, {}, false,
     File::Good, true, kFirmwareDone, Desktop::Fine, kWaitingForRestart},
    {"restarts after a firmware file", Op::LoadFirmware, {u"--restart-after-firmware"_s, u"1"_s}, {}, false,
     File::Good, true, kFirmwareDone, Desktop::Fine, kWaitingForRestart},
    {"unplugged before the transfer", Op::LoadDatabase, {}, {}, false, File::Good, false, kPortRefused,
     Desktop::Fine, u"не существует"_s, Event::UnpluggedBefore},
    {"swapped during the download", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false, File::Good, false,
     kSwapped, Desktop::Fine, {}, Event::SwappedDuringDownload, kAnotherModel},
    {"swapped for a silent device during the download", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false,
     File::Good, false, kSwapped, Desktop::Fine, {}, Event::SwappedDuringDownload, {u"--no-answer"_s}},
    {"swapped after the transfer", Op::UpdateDatabase, {}, {}, false, File::Good, true, kDatabaseDone,
     Desktop::Fine, {}, Event::SwappedAfterWrite, kAnotherModel},
    // A real device's manners: whole USB packets, a status byte after the
    // answer, busy while it commits, silent while it flashes, a first answer
    // late enough to overlap the next request. None of it is a fault.
    {"answers in whole USB packets", Op::LoadDatabase, {u"--packet-answer"_s}, {}, false, File::Good, true,
     kDatabaseDone},
    {"a status byte after each answer", Op::UpdateDatabase, {u"--status-byte"_s}, {}, false, File::Good, true,
     kDatabaseDone},
    {"busy for a while after the image", Op::LoadDatabase, {u"--busy-after-image"_s, u"3"_s}, {}, false, File::Good,
     true, kDatabaseDone, Desktop::Fine, kAwaitingAnswer},
    {"busy for a while after the server's image", Op::UpdateDatabase, {u"--busy-after-image"_s, u"3"_s}, {}, false,
     File::Good, true, kDatabaseDone, Desktop::Fine, kAwaitingAnswer},
    {"flashes silently, then restarts", Op::UpdateFirmware, {u"--flash-silently"_s, u"4"_s}, {}, false, File::Good,
     true, kFirmwareDone, Desktop::Fine, kWaitingForRestart},
    {"a late first answer", Op::Identify, {u"--late-first-answer"_s}, {}, false, File::Good, false,
     u"Устройство подключено"_s, Desktop::Fine, {}, Event::None, {}, true},
    // Strangers: never the detector, never written.
    {"a board answering 24 zero bytes on the port", Op::Identify, {u"--board"_s, u"zero24"_s}, {}, false,
     File::Good, false, kNotConnected, Desktop::Fine, kAnotherDevice},
    {"swapped during the download for one whose serial differs after a zero byte", Op::UpdateDatabase,
     kZeroInSerial, {u"slow=1500@v1"_s}, false, File::Good, false, kSwapped, Desktop::Fine, {},
     Event::SwappedDuringDownload, kSameUpToTheZero},
    // The newcomer even reports the version the image carried: only its
    // serial number tells it from the detector written.
    {"another detector answers while it commits", Op::UpdateDatabase,
     kZeroInSerial + QStringList{u"--busy-after-image"_s, u"3"_s}, {}, false, File::Good, true, kDatabaseNotConfirmed,
     Desktop::Fine, {}, Event::SwappedWhileConfirming, kSameUpToTheZero + QStringList{u"--db"_s, u"16.1.26"_s}, false,
     true},
    {"restarts as another detector", Op::UpdateFirmware,
     kZeroInSerial + QStringList{u"--restart-after-firmware"_s, u"60"_s}, {}, false, File::Good, true,
     kFirmwareNotConfirmed, Desktop::Fine, {}, Event::SwappedWhileRestarting,
     kSameUpToTheZero + QStringList{u"--fw"_s, u"01.07"_s}, false, true},
    {"a server's firmware larger than a firmware file", Op::UpdateFirmware, {}, {u"oversize=2500000@v2"_s}, false,
     File::Good, false, kBadImage},
    // The chosen file.
    {"empty file", Op::LoadDatabase, {}, {}, false, File::Empty, false, kSizeRefused},
    {"file too large", Op::LoadDatabase, {}, {}, false, File::TooLarge, false, kSizeRefused},
    {"a folder chosen", Op::LoadDatabase, {}, {}, false, File::Folder, false, u"Это не обычный файл."_s},
    {"unreadable file", Op::LoadDatabase, {}, {}, false, File::Unreadable, false, u"Не удалось открыть файл"_s},
    // Sent as it was when the transfer began, or as it is after the change:
    // never a mixture (checked below).
    {"file changing during the transfer", Op::LoadDatabase, {u"--rate"_s, u"100000"_s}, {}, false, File::Good, true,
     kDatabaseDone, Desktop::Fine, {}, Event::FileChanges},
    // The server.
    {"server down", Op::UpdateDatabase, {}, {}, true, File::Good, false, kProbe},
    {"server down (feedback)", Op::Feedback, {}, {}, true, File::Good, false, kProbe},
    {"server down (reset)", Op::Reset, {}, {}, true, File::Good, false, kProbe},
    {"error status on the check", Op::UpdateDatabase, {}, {u"status=500@v0"_s}, false, File::Good, false,
     u"HTTP/1.1 500"_s},
    {"error answer on the check", Op::UpdateDatabase, {}, {u"error@v0"_s}, false, File::Good, false, kServerData},
    {"error answer to the feedback", Op::Feedback, {}, {u"error@v4"_s}, false, File::Good, false, kServerData},
    {"error answer to the reset", Op::Reset, {}, {u"error@v6"_s}, false, File::Good, false, kServerData},
    {"short image", Op::UpdateDatabase, {}, {u"short@v1"_s}, false, File::Good, false, kBadImage},
    {"connection dropped mid-image", Op::UpdateDatabase, {}, {u"drop@v1"_s}, false, File::Good, false,
     u"оборван"_s},
    {"chunked answer dropped", Op::UpdateDatabase, {}, {u"drop-chunked@v1"_s}, false, File::Good, false,
     u"прервано"_s},
    {"gzip image cut", Op::UpdateDatabase, {}, {u"gzip-cut@v1"_s}, false, File::Good, false,
     u"Сжатый ответ сервера оборван."_s},
    {"gzip image with junk after it", Op::UpdateDatabase, {}, {u"gzip-junk@v1"_s}, false, File::Good, false,
     u"Сжатый ответ сервера повреждён."_s},
    {"unknown coding", Op::UpdateDatabase, {}, {u"other-coding@v1"_s}, false, File::Good, false, u"br"_s},
    {"a header of 200 kB", Op::UpdateDatabase, {}, {u"huge-header=200000@v0"_s}, false, File::Good, false,
     u"Заголовки ответа сервера слишком велики"_s},
    {"trickling server", Op::UpdateDatabase, {}, {u"trickle=100@v1"_s}, false, File::Good, false, kSlowServer},
    // To another origin: the login and password must not follow.
    {"redirect to another host", Op::UpdateDatabase, {}, {u"elsewhere=OTHER@v0"_s}, false, File::Good, false,
     u"Сервер перенаправил запрос на другой сервер"_s},
    // Another host on the very same port: the host counts, not the port alone.
    {"redirect to another host on the same port", Op::UpdateDatabase, {}, {u"elsewhere-host=127.0.0.2@v0"_s}, false,
     File::Good, false, u"Сервер перенаправил запрос на другой сервер (127.0.0.2:"_s},
    {"too many redirects", Op::UpdateDatabase, {}, {u"redirect=11@v1"_s}, false, File::Good, false,
     u"перенаправлений"_s},
    // Faults the program rides out: the image goes in whole.
    {"slow answer", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false, File::Good, true, kDatabaseDone},
    {"gzip image of two members", Op::UpdateDatabase, {}, {u"gzip-members@v1"_s}, false, File::Good, true,
     kDatabaseDone},
    {"deflate image", Op::UpdateDatabase, {}, {u"deflate@v1"_s}, false, File::Good, true, kDatabaseDone},
    {"redirect chain", Op::UpdateDatabase, {}, {u"redirect=3@v1"_s}, false, File::Good, true, kDatabaseDone},
    // The detector does not answer, or answers short; the port is held.
    {"silent detector", Op::Identify, {u"--no-answer"_s}, {}, false, File::Good, false, kNotConnected,
     Desktop::Fine, u"не ответил"_s},
    {"short identification answer", Op::Identify, {u"--short-answer"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, u"не ответил"_s},
    // Line noise, and other boards on the detector's USB ID named as its
    // port: not the detector, and asked nothing but who they are.
    {"junk identification answer", Op::Identify, {u"--junk-answer"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"an echoing board on the port", Op::Identify, {u"--board"_s, u"echo"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"a chatty board on the port", Op::Identify, {u"--board"_s, u"chatty"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"a board answering 24 junk bytes on the port", Op::Identify, {u"--board"_s, u"junk24"_s}, {}, false,
     File::Good, false, kNotConnected, Desktop::Fine, kAnotherDevice},
    {"port held by another program", Op::Identify, {}, {}, false, File::Good, false, kPortRefused,
     Desktop::PortHeld, u"занят другой программой"_s},
    {"port without permission", Op::Identify, {}, {}, false, File::Good, false, kPortRefused, Desktop::PortDenied,
     u"dialout"_s},
    // The user's own files.
    {"corrupt settings file", Op::LoadDatabase, {}, {}, false, File::Good, true, kDatabaseDone,
     Desktop::CorruptSettings},
    // A spoilt account is sent as it reads; the server refuses it, and the
    // reset gives a new one.
    {"corrupt account file", Op::UpdateDatabase, {}, {}, false, File::Good, false, kServerData,
     Desktop::CorruptAccount},
    {"corrupt account file (reset)", Op::Reset, {}, {}, false, File::Good, false, kNewPair, Desktop::CorruptAccount},
    {"lost sealing key (update)", Op::UpdateDatabase, {}, {}, false, File::Good, false,
     u"Сбросить логин и пароль"_s, Desktop::LostKey},
    {"lost sealing key (reset)", Op::Reset, {}, {}, false, File::Good, false, kNewPair, Desktop::LostKey},
};

} // namespace corvane::test
