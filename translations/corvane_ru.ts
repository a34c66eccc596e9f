<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CommonTexts</name>
    <message>
        <source>Программа управления радаром Corvane</source>
        <translation type="unfinished"></translation>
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
</context>
<context>
    <name>WindowCommandLine</name>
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
the window on; 2 when --trace has no file.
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
дисплея, чтобы показать окно; 2, когда у --trace не указан файл.
</translation>
    </message>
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
