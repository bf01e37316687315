<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>CharMenu</name>
    <message>
        <source>Личная карточка</source>
        <translation>Character</translation>
    </message>
    <message>
        <source>Номер игрока</source>
        <translation>Player number</translation>
    </message>
    <message>
        <source>Войти</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Игрок</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>Раса</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Не выбран</source>
        <translation>Not chosen</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Физческие HP</source>
        <translation>Physical HP</translation>
    </message>
    <message>
        <source>Ментальные HP</source>
        <translation>Mental HP</translation>
    </message>
    <message>
        <source>Введите номер игрока или отксанируйте QR код</source>
        <translation>Enter a player number or scan a QR code</translation>
    </message>
    <message>
        <source>Неправильный нормер игрока </source>
        <translation>Wrong player number </translation>
    </message>
    <message>
        <source>Введите pin</source>
        <translation>Enter the PIN</translation>
    </message>
    <message>
        <source>Добавить контакт</source>
        <translation>Add contact</translation>
    </message>
    <message>
        <source>Изучить</source>
        <translation>Examine</translation>
    </message>
    <message>
        <source>Сделать электронным</source>
        <translation>Make digital</translation>
    </message>
    <message>
        <source>Не могу найти данные по артифакту %1 </source>
        <translation>No data found for artifact %1 </translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Взломать</source>
        <translation>Hack</translation>
    </message>
    <message>
        <source>Невозможно выполнить операцию. Не хватает:
</source>
        <translation>Cannot do this. Missing:
</translation>
    </message>
    <message>
        <source>Сбросить вход и закрыть приложение?</source>
        <translation>Reset the login and close the app?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Контакт уже есть</source>
        <translation>Contact already added</translation>
    </message>
    <message>
        <source>Контакт добавлен</source>
        <translation>Contact added</translation>
    </message>
    <message>
        <source>Замок открыт</source>
        <translation>Lock opened</translation>
    </message>
    <message>
        <source>Замок закрыт</source>
        <translation>Lock closed</translation>
    </message>
    <message>
        <source>Предмет стал электронным</source>
        <translation>Item is now digital</translation>
    </message>
    <message>
        <source>это ваш собственный код</source>
        <translation>this is your own code</translation>
    </message>
</context>
<context>
    <name>DataStorage</name>
    <message>
        <source>Загрузка персонажа</source>
        <translation>Loading character</translation>
    </message>
    <message>
        <source>Вход</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Загрузка игрока</source>
        <translation>Loading player</translation>
    </message>
    <message>
        <source>Копирование данных взлома</source>
        <translation>Copying hacked data</translation>
    </message>
    <message>
        <source>Взлом</source>
        <translation>Hack</translation>
    </message>
    <message>
        <source>Запрос к серверу</source>
        <translation>Server request</translation>
    </message>
    <message>
        <source>Загрузка типов свойств</source>
        <translation>Loading feature types</translation>
    </message>
    <message>
        <source>Действие «%1»</source>
        <translation>Action “%1”</translation>
    </message>
    <message>
        <source>Условия «%1»</source>
        <translation>Conditions “%1”</translation>
    </message>
    <message>
        <source>Загрузка действий</source>
        <translation>Loading actions</translation>
    </message>
    <message>
        <source>Загрузка сделок</source>
        <translation>Loading deals</translation>
    </message>
    <message>
        <source>Изменение сделки</source>
        <translation>Changing deal</translation>
    </message>
    <message>
        <source>Сохранение</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>Смерть персонажа</source>
        <translation>Character death</translation>
    </message>
    <message>
        <source>Повторите через %1 с.</source>
        <translation>Try again in %1 s.</translation>
    </message>
    <message>
        <source>Ошибка оброботки запроса %1 %2</source>
        <translation>Request failed: %1 %2</translation>
    </message>
    <message>
        <source>Ошибка HTTP %1</source>
        <translation>HTTP error %1</translation>
    </message>
    <message>
        <source>Вход истёк, войдите снова</source>
        <translation>Login expired, log in again</translation>
    </message>
    <message>
        <source>Игрок загружен</source>
        <translation>Player loaded</translation>
    </message>
    <message>
        <source>Персонаж %1 загружен</source>
        <translation>Character %1 loaded</translation>
    </message>
    <message>
        <source>Неизвестно</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Загрузка...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>Вход…</source>
        <translation>Logging in…</translation>
    </message>
    <message>
        <source>Вход не выполнен</source>
        <translation>Login failed</translation>
    </message>
    <message>
        <source>Вход выполнен</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>сервер не принимает соединение</source>
        <translation>the server refuses the connection</translation>
    </message>
    <message>
        <source>сервер не найден</source>
        <translation>the server was not found</translation>
    </message>
    <message>
        <source>сервер не ответил вовремя</source>
        <translation>the server did not answer in time</translation>
    </message>
    <message>
        <source>не удалось установить защищённое соединение с сервером</source>
        <translation>a secure connection to the server could not be made</translation>
    </message>
    <message>
        <source>соединение оборвалось, ответ не получен</source>
        <translation>the connection broke before the answer came</translation>
    </message>
    <message>
        <source>сервер перенаправил запрос туда, куда его не отправить</source>
        <translation>the server redirected the request where it cannot go</translation>
    </message>
    <message>
        <source>неверный адрес сервера</source>
        <translation>the server address is not valid</translation>
    </message>
    <message>
        <source>сбой сети</source>
        <translation>network failure</translation>
    </message>
</context>
<context>
    <name>Editor</name>
    <message>
        <source>Документ</source>
        <translation>Document</translation>
    </message>
    <message>
        <source>Подделать</source>
        <translation>Forge</translation>
    </message>
    <message>
        <source>Проверить подпись</source>
        <translation>Check signature</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Автор документа:</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>Нет контактов, чьё имя можно поставить</source>
        <translation>No contacts whose name you can sign</translation>
    </message>
    <message>
        <source>Автор неизвестен</source>
        <translation>Author unknown</translation>
    </message>
    <message>
        <source>Документ не подписан</source>
        <translation>Not signed</translation>
    </message>
    <message>
        <source>Докумен поддельный. Настоящий автор %1</source>
        <translation>Forged. The real author is %1</translation>
    </message>
    <message>
        <source>Автор %1</source>
        <translation>Author: %1</translation>
    </message>
    <message>
        <source>Черновик документа сохранён</source>
        <translation>Draft saved</translation>
    </message>
    <message>
        <source>Сохранение...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>Черновик документа удалён</source>
        <translation>Draft deleted</translation>
    </message>
    <message>
        <source>Документ сохранён</source>
        <translation>Document saved</translation>
    </message>
</context>
<context>
    <name>FeatureType</name>
    <message>
        <source>Персонаж создан</source>
        <translation>Character created</translation>
    </message>
    <message>
        <source>Раса</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Класс</source>
        <translation>Class</translation>
    </message>
    <message>
        <source>Непрофильный класс</source>
        <translation>Cross class</translation>
    </message>
    <message>
        <source>Навык</source>
        <translation>Skill</translation>
    </message>
    <message>
        <source>Опыт</source>
        <translation>Experience</translation>
    </message>
    <message>
        <source>Опыт цикла</source>
        <translation>Cycle experience</translation>
    </message>
    <message>
        <source>Физические HP</source>
        <translation>Physical HP</translation>
    </message>
    <message>
        <source>Ментальные HP</source>
        <translation>Mental HP</translation>
    </message>
    <message>
        <source>Кредиты</source>
        <translation>Credits</translation>
    </message>
    <message>
        <source>Уровень взлома</source>
        <translation>Hacking level</translation>
    </message>
    <message>
        <source>Защита от взлома</source>
        <translation>Hack defence</translation>
    </message>
    <message>
        <source>Контакт</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Отчёт</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Ключ</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>Задание</source>
        <translation>Quest</translation>
    </message>
    <message>
        <source>Выполненное задание</source>
        <translation>Quest done</translation>
    </message>
</context>
<context>
    <name>Hacking</name>
    <message>
        <source>Взлом</source>
        <translation>Hacking</translation>
    </message>
    <message>
        <source>Сдаться</source>
        <translation>Give up</translation>
    </message>
    <message>
        <source>Данные цели</source>
        <translation>Target data</translation>
    </message>
    <message>
        <source>Скопировать себе</source>
        <translation>Copy to me</translation>
    </message>
    <message>
        <source>Взломать</source>
        <translation>Hack</translation>
    </message>
    <message>
        <source>Выберите цель</source>
        <translation>Choose a target</translation>
    </message>
    <message>
        <source>Копирование данных не удалось</source>
        <translation>Copying the data failed</translation>
    </message>
    <message>
        <source>У вас недостаточно навыка для взлома данного объекта</source>
        <translation>Your skill is too low to hack this target</translation>
    </message>
    <message>
        <source>Вернуться</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>!!!ПРОВАЛ!!!</source>
        <translation>!!!FAILED!!!</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>!!!Успешно!!!</source>
        <translation>!!!Success!!!</translation>
    </message>
    <message>
        <source>Скопировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Данные скопированы</source>
        <translation>Data copied</translation>
    </message>
    <message>
        <source>Замок взломан</source>
        <translation>Lock hacked</translation>
    </message>
    <message>
        <source>Выберте цель для взлома. Взламывать можно только тех, чей контакт у вас есть</source>
        <translation>Choose a target. You can only hack those whose contact you have</translation>
    </message>
    <message>
        <source>ещё %1 ▼</source>
        <translation>%1 more ▼</translation>
    </message>
</context>
<context>
    <name>Healing</name>
    <message>
        <source>Лечение</source>
        <translation>Healing</translation>
    </message>
    <message>
        <source>Лёгкий, 1 мин</source>
        <translation>Light, 1 min</translation>
    </message>
    <message>
        <source>Средний, 3 мин</source>
        <translation>Medium, 3 min</translation>
    </message>
    <message>
        <source>Тяжёлый, 7 мин</source>
        <translation>Severe, 7 min</translation>
    </message>
    <message>
        <source>Лечить</source>
        <translation>Heal</translation>
    </message>
    <message>
        <source>Ещё раз</source>
        <translation>Again</translation>
    </message>
    <message>
        <source>Вы справились. Пациенту стало лучше</source>
        <translation>Well done. The patient is better</translation>
    </message>
    <message>
        <source>Вы не успели. Пациенту стало хуже</source>
        <translation>Too slow. The patient is worse</translation>
    </message>
    <message>
        <source>Осталось времени %1c. Ошибок совершено %2</source>
        <translation>Time left %1 s. Mistakes: %2</translation>
    </message>
    <message>
        <source>Вы совершили слишком много ошибок и не смогли помочь пациенту.</source>
        <translation>Too many mistakes: you could not help the patient.</translation>
    </message>
</context>
<context>
    <name>Inventory</name>
    <message>
        <source>Инвентарь</source>
        <translation>Inventory</translation>
    </message>
    <message>
        <source>Кредиты:</source>
        <translation>Credits:</translation>
    </message>
    <message>
        <source>Кредиты</source>
        <translation>Credits</translation>
    </message>
    <message>
        <source>Новый документ</source>
        <translation>New document</translation>
    </message>
    <message>
        <source>Файл 
 %1 </source>
        <translation>File 
 %1 </translation>
    </message>
    <message>
        <source>Прошлое персонажа</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Панацелин</source>
        <translation>Panacelin</translation>
    </message>
    <message>
        <source>Применить панацелин к:</source>
        <translation>Use panacelin on:</translation>
    </message>
    <message>
        <source>Ceбе</source>
        <translation>Myself</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ключ</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>Контакт с [Неизвестен]</source>
        <translation>Contact: [Unknown]</translation>
    </message>
    <message>
        <source>Контакт с %1</source>
        <translation>Contact: %1</translation>
    </message>
    <message>
        <source>Панацелин применён</source>
        <translation>Panacelin used</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Главное меню</source>
        <translation>Main menu</translation>
    </message>
    <message>
        <source>Личная карточка</source>
        <translation>Character</translation>
    </message>
    <message>
        <source>Сделки</source>
        <translation>Deals</translation>
    </message>
    <message>
        <source>Взлом</source>
        <translation>Hacking</translation>
    </message>
    <message>
        <source>Инвентарь</source>
        <translation>Inventory</translation>
    </message>
    <message>
        <source>Навыки</source>
        <translation>Skills</translation>
    </message>
    <message>
        <source>Сканировать QR</source>
        <translation>Scan QR</translation>
    </message>
    <message>
        <source>Управление щитом</source>
        <translation>Shield control</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Задания</source>
        <translation>Quests</translation>
    </message>
    <message>
        <source>Лечение</source>
        <translation>Healing</translation>
    </message>
</context>
<context>
    <name>MenuProgress</name>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Закрыть ошибку</source>
        <translation>Close the error</translation>
    </message>
    <message>
        <source>Показать ошибку целиком</source>
        <translation>Show the whole error</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Не удалось: %1</source>
        <translation>Failed: %1</translation>
    </message>
    <message>
        <source>только что</source>
        <translation>just now</translation>
    </message>
    <message>
        <source>%1 с назад</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 мин назад</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1 ч назад</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>На связи, %1</source>
        <translation>Online, %1</translation>
    </message>
    <message>
        <source>Отказ: %1, %2</source>
        <translation>Refused: %1, %2</translation>
    </message>
    <message>
        <source>Нет связи: %1, %2</source>
        <translation>Offline: %1, %2</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>Quests</name>
    <message>
        <source>Задания</source>
        <translation>Quests</translation>
    </message>
    <message>
        <source>НИЧИГО ЧТО СТРАННО</source>
        <translation>NOTHING HERE, ODD</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Выполнено</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Забрать предмет</source>
        <translation>Take item</translation>
    </message>
    <message>
        <source>
  Идентификатор: %1</source>
        <translation>
  ID: %1</translation>
    </message>
    <message>
        <source>
 Имя: %1</source>
        <translation>
 Name: %1</translation>
    </message>
    <message>
        <source>
 Описание: 
%1</source>
        <translation>
 Description: 
%1</translation>
    </message>
    <message>
        <source>ВЫПОЛНЕНО</source>
        <translation>DONE</translation>
    </message>
    <message>
        <source>НЕ ВЫПОЛНЕНО</source>
        <translation>NOT DONE</translation>
    </message>
    <message>
        <source>Задание выполнено</source>
        <translation>Quest done</translation>
    </message>
    <message>
        <source>Предмет задания получен</source>
        <translation>Quest item received</translation>
    </message>
</context>
<context>
    <name>Scanner</name>
    <message>
        <source>Сканер QR</source>
        <translation>QR scanner</translation>
    </message>
    <message>
        <source>Сканировать</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Фонарик</source>
        <translation>Torch</translation>
    </message>
    <message>
        <source>Дальше</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Сканирование остановлено</source>
        <translation>Scanning stopped</translation>
    </message>
    <message>
        <source>Фонарик: вкл</source>
        <translation>Torch: on</translation>
    </message>
    <message>
        <source>Слишком темно для кода: включите фонарик</source>
        <translation>Too dark for the code: turn on the torch</translation>
    </message>
    <message>
        <source>Слишком темно для кода: нужен свет</source>
        <translation>Too dark for the code: more light needed</translation>
    </message>
    <message>
        <source>неправильный QR код</source>
        <translation>wrong QR code</translation>
    </message>
    <message>
        <source>Неправильный QR код(%1)</source>
        <translation>Wrong QR code (%1)</translation>
    </message>
    <message>
        <source>Не найден тип %1</source>
        <translation>Unknown type %1</translation>
    </message>
    <message>
        <source>Неверный тип QR кода %1 вместо %2</source>
        <translation>Wrong QR code type %1, expected %2</translation>
    </message>
    <message>
        <source>Камера</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>Снимки кодов вместо камеры</source>
        <translation>Code pictures, not the camera</translation>
    </message>
    <message>
        <source>Снимки кодов вместо камеры: %1 из %2</source>
        <translation>Code pictures, not the camera: %1 of %2</translation>
    </message>
    <message>
        <source>Прочитан код %1</source>
        <translation>Read code %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: здесь нечего сделать</source>
        <translation>%1: nothing to do here</translation>
    </message>
</context>
<context>
    <name>Screenshots</name>
    <message>
        <source>Применить панацелин?</source>
        <translation>Use panacelin?</translation>
    </message>
    <message>
        <source>Себе</source>
        <translation>Myself</translation>
    </message>
    <message>
        <source>Другому</source>
        <translation>Someone else</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Нельзя заключить сделку с самим собой</source>
        <translation>You cannot trade with yourself</translation>
    </message>
</context>
<context>
    <name>Skills</name>
    <message>
        <source>Навыки</source>
        <translation>Skills</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>+ Добавить непрофильный класс(нажать после обучения)</source>
        <translation>+ Add a second class (tap after training)</translation>
    </message>
    <message>
        <source>Выбирте ваш класс</source>
        <translation>Choose your class</translation>
    </message>
    <message>
        <source>Выбирте дополнительный ваш класс</source>
        <translation>Choose your second class</translation>
    </message>
    <message>
        <source>Взят</source>
        <translation>Taken</translation>
    </message>
    <message>
        <source>Нет соответвующего класса</source>
        <translation>Not your class</translation>
    </message>
    <message>
        <source>Недостаточно опыта</source>
        <translation>Not enough XP</translation>
    </message>
    <message>
        <source>Нет требуемых навыков</source>
        <translation>Missing required skills</translation>
    </message>
    <message>
        <source>Недоступно для вашей расы</source>
        <translation>Not for your race</translation>
    </message>
    <message>
        <source>Неизвестная причина %1</source>
        <translation>Unknown reason %1</translation>
    </message>
    <message>
        <source>Имеющиеся навыки</source>
        <translation>Your skills</translation>
    </message>
    <message>
        <source>Условия не загрузились</source>
        <translation>Conditions did not load</translation>
    </message>
    <message>
        <source>Доступные навыки (свободного опыта %1
В этом цикле можно плучить ещё %2 опыта)</source>
        <translation>Available skills (free XP %1
This cycle you can gain %2 more XP)</translation>
    </message>
    <message>
        <source>Выберете уровень навыка (свободного опыта %1
В этом цикле можно плучить ещё %2 опыта </source>
        <translation>Choose a skill level (free XP %1
This cycle you can gain %2 more XP </translation>
    </message>
</context>
<context>
    <name>TechScanner</name>
    <message>
        <source>Управление щитом</source>
        <translation>Shield control</translation>
    </message>
    <message>
        <source>Сканировать</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Нажмите «Сканировать», чтобы найти щиты рядом</source>
        <translation>Tap “Scan” to find shields nearby</translation>
    </message>
    <message>
        <source>Максимум</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Сейчас</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>Хиты</source>
        <translation>HP</translation>
    </message>
    <message>
        <source>Техника</source>
        <translation>Tech</translation>
    </message>
    <message>
        <source>Щит</source>
        <translation>Shield</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Щит принимает значения от 0 до 255</source>
        <translation>Shield takes values from 0 to 255</translation>
    </message>
    <message>
        <source>Bluetooth LE: симуляция, щиты ненастоящие</source>
        <translation>Bluetooth LE: simulated, shields are not real</translation>
    </message>
    <message>
        <source>Поиск щитов рядом…</source>
        <translation>Looking for shields nearby…</translation>
    </message>
    <message>
        <source>Поиск остановлен: щитов рядом не найдено</source>
        <translation>Search stopped: no shields nearby</translation>
    </message>
    <message>
        <source>Поиск остановлен: выберите щит из списка</source>
        <translation>Search stopped: pick a shield from the list</translation>
    </message>
</context>
<context>
    <name>Trade</name>
    <message>
        <source>Открытые</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Совершённые</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Сорванные</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Новая сделка</source>
        <translation>New deal</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Выберите контрагента</source>
        <translation>Choose a partner</translation>
    </message>
    <message>
        <source>По QR</source>
        <translation>By QR</translation>
    </message>
    <message>
        <source>Я отдаю</source>
        <translation>I give</translation>
    </message>
    <message>
        <source>Я получаю</source>
        <translation>I get</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Не согласен</source>
        <translation>Not agreed</translation>
    </message>
    <message>
        <source>Согласиться</source>
        <translation>Agree</translation>
    </message>
    <message>
        <source>Создать</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Сколько отдать</source>
        <translation>How much to give</translation>
    </message>
    <message>
        <source>Создайте новую сделку или выберете из меню</source>
        <translation>Create a new deal or pick one from the menu</translation>
    </message>
    <message>
        <source>Не могу распознать цену</source>
        <translation>Cannot read the price</translation>
    </message>
    <message>
        <source>Сделка завершена</source>
        <translation>Deal closed</translation>
    </message>
    <message>
        <source>Не могу удалить элемент. Элемент не найден</source>
        <translation>Cannot remove the item: not found</translation>
    </message>
    <message>
        <source>Условия сделки изменились: проверьте их и согласитесь снова</source>
        <translation>The terms changed: check them and agree again</translation>
    </message>
    <message>
        <source>Цена сделки: %1c</source>
        <translation>Price: %1 cr</translation>
    </message>
    <message>
        <source>Признак %1: %2</source>
        <translation>Feature %1: %2</translation>
    </message>
    <message>
        <source>Выберите сделку</source>
        <translation>Choose a deal</translation>
    </message>
    <message>
        <source>Неизвестно</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Сделка  создана </source>
        <translation>Deal created </translation>
    </message>
    <message>
        <source>Сделка  провалена </source>
        <translation>Deal failed </translation>
    </message>
    <message>
        <source>Сделка  совершена </source>
        <translation>Deal done </translation>
    </message>
    <message>
        <source>Сделка Статус %1 неизвестен</source>
        <translation>Deal status %1 unknown</translation>
    </message>
    <message>
        <source>Согласен</source>
        <translation>Agreed</translation>
    </message>
    <message>
        <source>Кредиты (макс %1)</source>
        <translation>Credits (max %1)</translation>
    </message>
    <message>
        <source>Ваше изменение ещё в пути: согласитесь, когда сделка обновится</source>
        <translation>Your change is still on its way: accept once the deal updates</translation>
    </message>
    <message>
        <source>предмет №%1</source>
        <translation>item #%1</translation>
    </message>
    <message>
        <source>Копия:
%1</source>
        <translation>Copy:
%1</translation>
    </message>
    <message>
        <source>Передача:
%1</source>
        <translation>Transfer:
%1</translation>
    </message>
</context>
<context>
    <name>World</name>
    <message>
        <source>Держите телефон вертикально</source>
        <translation>Hold the phone upright</translation>
    </message>
</context>
</TS>
