// The page's own words. The tools' report texts are never translated: the
// page shows them exactly as the programs print them, and may put an
// explanation in the page's language beside them.
'use strict';

const Texts = {
  en: {
    // Apply and undo.
    pickColumn: 'Take',
    pickLabel: (name) => `Take ${name}`,
    pickFaulty: 'faulty: cannot take part',
    pickNotFound: 'data not found: cannot take part',
    pickOutside: 'outside the address space: cannot take part',
    pickNoChange: 'changes nothing: cannot take part',
    pickPartner: (names) => `conflicts with ${names.join(', ')}, which is checked`,
    changeTitle: 'Write the image with the checked patches',
    modeApply: 'Apply (the patches written in)',
    modeUndo: 'Undo (the patches taken out)',
    imageName: 'Image name',
    applyButton: (n) => `Apply ${n} ${n === 1 ? 'patch' : 'patches'}`,
    undoButton: (n) => `Undo ${n} ${n === 1 ? 'patch' : 'patches'}`,
    changing: (kind) => kind === 'apply' ? 'Applying…' : 'Undoing…',
    changeRefused: (kind, reasons) => (kind === 'apply' ? 'Not applied, nothing written: ' : 'Not undone, nothing written: ')
      + reasons.join(' '),
    changeDone: (kind, image) => (kind === 'apply' ? `Applied ${image.written.length}` : `Undone ${image.written.length}`)
      + ` (${image.in_place.length} ${kind === 'apply' ? 'already set' : 'already not set'}); the image was checked again. SHA-256 ${image.sha256}.`,
    // The page's own elements (data-t, data-t-label, data-t-placeholder).
    title: 'tervik and durnel: firmware patch checker',
    and: 'and',
    languageLabel: 'Language',
    intro: 'Checks VKP patches against a phone firmware before you flash, and converts the firmware to a RAW image. Everything runs in this page: your files never leave this computer.',
    inputsLabel: 'Files and actions',
    firmwareTitle: '1. Firmware',
    firmwareHint: 'An SSW (BABE) file, or a RAW image with its base address. Choose it or drop it here.',
    chooseFirmware: 'Choose the firmware file',
    baseLabel: 'Base address (hex, for a RAW file)',
    basePlaceholder: 'e.g. 44140000',
    patchesTitle: '2. Patches',
    patchesHint: 'VKP files, a whole folder of them or a .zip of them. Choose them or drop them here: that replaces the patches chosen; Add files adds to them.',
    choosePatches: 'Choose patch files',
    chooseFolder: 'Choose a folder',
    addPatches: 'Add files',
    clear: 'Clear',
    patchListLabel: 'Chosen patches',
    runTitle: '3. Run',
    fullReport: 'Full report (-f): every block, record and message',
    check: 'Check patches',
    convert: 'Convert to RAW',
    durnel: 'Convert with durnel',
    imageSize: 'image size',
    size32: '32 MiB',
    size512: '512 MiB (header type 512)',
    stop: 'Stop',
    resultLabel: 'Report',
    summaryLabel: 'Summary',
    rawName: 'Save as',
    copy: 'Copy report',
    save: 'Save report',
    reportLabel: 'Console report',
    // What the page says.
    begin: 'Choose a firmware file to begin.',
    checking: 'Checking…',
    converting: 'Converting…',
    convertingWritten: (size) => `Converting… ${formatSize(size)} written`,
    sizeUnits: ['bytes', 'KiB', 'MiB'],
    badBase: 'The base address must be 1 to 8 hex digits (0-9, A-F).',
    tooLarge: (name, size) => `${name}, ${formatSize(size)}: too large, this page reads firmware files below 2 GiB.`,
    sswFile: (name, size) => `${name}, ${formatSize(size)}, SSW (BABE) file`,
    rawFile: (name, size) => `${name}, ${formatSize(size)}, RAW image: give its base address`,
    patchFileRefused: (name) => `${name} is a patch file, not a firmware: drop it on the patches.`,
    folderRefused: (name) => `${name} is a folder, not a firmware: drop a folder of patches on the patches.`,
    unreadable: (name, reason) => `${name} cannot be read (${reason}): choose it again.`,
    noPatches: 'No patches chosen.',
    patchFolderName: (name) => `${name}: `,
    readingPatches: (name, n) => `Reading ${name}… ${n} ${n === 1 ? 'file' : 'files'} so far.`,
    chosenFiles: (n) => `${n} files`,
    alreadyInSet: (path) => `${path} is not added: a file of that name is in the set already (Clear, or choose the set anew).`,
    patchesUnreadable: (name, reason) => `${name} cannot be read (${reason}): choose it again.`,
    zipNotZip: (name) => `${name} is no .zip archive (or a damaged one): nothing was taken from it.`,
    zipDamaged: (name) => `${name} is damaged (its list of files does not read): nothing was taken from it.`,
    zipLarge: (name) => `${name} is a ZIP64 archive, which this page does not read: unpack it and choose the folder.`,
    zipIgnored: (zip, name, reason) => `${zip}: ${name} ` + ({
      absolute: 'is left out: its name is an absolute path.',
      dotdot: 'is left out: its name leads out of the archive (..).',
      encrypted: 'is refused: it is encrypted; unpack the archive with its password and choose the folder.',
      method: 'is refused: it is packed in a way this page does not read (only stored and deflated).',
      size: `is refused: it is larger than ${formatSize(ZipLimits.MaxEntrySize)}, too large for a patch.`,
      damaged: 'is refused: it is damaged (it does not unpack to its size and checksum).',
      tooMany: `is left out: the page reads at most ${ZipLimits.MaxEntries} files of an archive.`,
      tooLarge: `is left out: the page unpacks at most ${formatSize(ZipLimits.MaxTotalSize)} of an archive.`,
    })[reason],
    firmwareKept: (name) => `The firmware chosen is still ${name}.`,
    toCheck: (n) => `${n} ${n === 1 ? 'patch' : 'patches'} to check`,
    skipped: (n) => `, ${n} other ${n === 1 ? 'file' : 'files'} skipped`,
    skippedTitle: 'Not checked: folder mode takes *.vkp files of the folder itself, not hidden ones',
    subFolders: 'Sub-folders that hold patches: choose one to check it.',
    subFolder: (dir, n) => `${dir} (${n})`,
    checkDone: (s, counts) => `Check finished in ${decimal(s, 2)} s: ${t('counts', counts)}.`,
    // The verdict of a run with something to look at: that first, in words.
    checkLook: (s, counts, verdict) => `${verdictWords(verdict)}: ${verdictLooks(verdict) ? 'look at them' : 'look at it'} before you flash. `
      + t('checkDone', s, counts),
    convertLook: (s, verdict) => `${verdictWords(verdict)}: ${verdictLooks(verdict) ? 'look at them' : 'look at it'} before you use the RAW file. `
      + t('convertDone', s),
    verdictItem: {
      faulty: (n) => `${n} faulty ${n === 1 ? 'patch' : 'patches'}`,
      notFound: (n) => `${n} ${n === 1 ? 'patch' : 'patches'} for another firmware (data not found)`,
      outside: (n) => `${n} ${n === 1 ? 'patch' : 'patches'} out of the address space`,
      empty: (n) => `${n} empty ${n === 1 ? 'patch' : 'patches'} (nothing to apply)`,
      conflicts: (n) => `${n} conflicting ${n === 1 ? 'pair' : 'pairs'}`,
      unlisted: (n) => `${n} ${n === 1 ? 'folder' : 'folders'} that could not be read`,
      dropped: (n) => `${n} ${n === 1 ? 'block' : 'blocks'} of the firmware left out of the image`,
      warnings: (n) => `${n} ${n === 1 ? 'warning' : 'warnings'}`,
    },
    warningsTitle: 'What the program warned of',
    toConflicts: 'Go to the conflicting pairs',
    droppedWhy: (read, placed, size) => `durnel read ${read} blocks of the firmware and placed ${placed} of them in the ${formatSize(size)} image: the others lie outside it. Try the 512 MiB image size, or Convert to RAW.`,
    emptyPatch: 'empty: nothing to apply',
    conflictsWith: 'conflicts with',
    counts: (c) => [`${c.set} set`, `${c.not_set} not set`, `${c.not_found} data not found`, `${c.faulty} faulty`,
      ...(c.unreadable ? [`${c.unreadable} unreadable`] : []),
      `${c.outside} out of the address space`, `${c.conflicts} conflicting ${c.conflicts === 1 ? 'pair' : 'pairs'}`].join(', '),
    status: { set: 'set', 'not-set': 'not set', 'not-found': 'data not found', faulty: 'faulty', unreadable: 'unreadable',
      outside: 'out of the address space' },
    pairs: (n) => n === 1 ? 'conflicting pair' : 'conflicting pairs',
    noSummary: 'the check ended without its summary',
    // The results view.
    resultsTitle: 'Results',
    allPatches: (n) => `all ${n}`,
    filterLabel: 'Show the patches of a status',
    columns: ['Status', 'Patch', 'Description', 'Records'],
    lineOf: (n) => `line ${n}`,
    joinedLines: (n) => ` (${n} ${n === 1 ? 'line' : 'lines'} joined onto it)`,
    noneShown: 'No patch of this status.',
    conflictsTitle: 'Conflicting pairs',
    noConflicts: 'No two patches change the same bytes.',
    conflictPair: (a, b) => `${a} and ${b} change the same bytes`,
    conflictExplain: 'At each address below, each patch expects the bytes before the arrow (the firmware as it is) and writes the bytes after it. Flashed together, the patch applied last decides what the phone gets; where both write the same bytes, they agree.',
    sameBytes: 'both write the same bytes',
    conflictAddress: 'Address',
    codePage: 'Descriptions that are not UTF-8, read as',
    legendTitle: 'What the marks mean',
    legend: [
      ['[ +]', 'set: the firmware already holds the patch\'s new bytes.'],
      ['[ -]', 'not set: the firmware holds the old bytes; the patch can be applied.'],
      ['[ ?]', 'data not found: the firmware holds neither; the patch is for another firmware.'],
      ['[ X]', 'faulty: the patch file has errors (see its messages) or cannot be read.'],
      ['[< ]', 'out of the address space: part of the patch lies outside every block of the firmware; its status cannot be trusted.'],
    ],
    aboutConvert: 'Convert to RAW makes the RAW image as tervik -c does: the blocks from the lowest to the highest address. Convert with durnel makes the image as durnel does, an image of fixed size from the firmware\'s base: 32 MiB, or 512 MiB for the firmwares whose header type is 512 (choose that size for them).',
    convertDone: (s) => `Conversion finished in ${decimal(s, 2)} s.`,
    zeroPatches: 'The check found no patch to check: no *.vkp file in the chosen folder itself.',
    zeroPatchesNone: 'The check found no patch to check: no patches were chosen.',
    zeroPatchesSub: 'The check found no patch to check: the patches lie in sub-folders; choose one beside the patch list.',
    failed: (message) => `Failed: ${message}`,
    tool: (message) => message,
    exitStatus: (status, text) => `the program ended with exit status ${status}${text ? ': ' + text : ''}`,
    stopped: (message) => `the run stopped: ${message}`,
    stoppedByYou: 'Stopped: the run was stopped before its end, and left no RAW file.',
    checkStopped: 'Stopped: the check was stopped before its end; its report is cut short.',
    workerFailed: 'the worker failed',
    noRaw: 'the conversion made no RAW file',
    // A run not started, as files it would read changed since they were chosen.
    notRun: (problems) => 'Not run: ' + problems.map(p => p.what === 'firmware'
      ? `the firmware ${p.name} changed, was moved or cannot be read since it was chosen: choose it again.`
      : `the patch ${p.name} changed, was moved or cannot be read since it was chosen: choose the patches again.`).join(' ')
      + ' (A file chosen with a button is read as it was then; dropped files are read anew before each run.)',
    programsMissing: (reason) => `The programs cannot be loaded in this browser: ${reason}.`,
    cleared: 'The inputs changed: press a button to run.',
    earlier: 'These results are of the inputs before your change: run again for the current ones.',
    copied: 'The report is on the clipboard.',
    copyRefused: (reason) => `Copying was refused (${reason}): the report is selected, press Ctrl+C.`,
    downloadGone: (reason) => `The RAW file can no longer be read (${reason}): run the conversion again.`,
    download: (name, size) => `Download ${name} (${formatSize(size)})`,
    checksumsOf: (name) => `Checksums of ${name}`,
    checksumsBusy: 'computing…',
    checksumsFailed: (reason) => `not computed: ${reason}`,
    copyChecksums: 'Copy',
    checksumsCopied: (name) => `The checksums of ${name} are on the clipboard.`,
    // Explanations beside the tools' own messages.
    why: {
      'Cannot open firmware file!': 'The firmware file could not be read: was it moved or changed after it was chosen?',
      'Firmware address is not defined!': 'This is no SSW (BABE) firmware, so it was read as a RAW image, which needs its base address: give it, or choose an SSW file.',
      'Error while creating RAW file!': 'The RAW file could not be made: a RAW image is converted to a file of its own name, which the tools never write over.',
      'Unknown SSW type': 'durnel does not know this file: it is no SSW firmware of a known type.',
      'File not found': 'The firmware file could not be read.',
    },
    whyUnsupported: 'This SSW version is not one the checker supports.',
    durnelNoSsw: 'durnel converts SSW (BABE) files only, and this firmware is none: use Convert to RAW.',
    // Explanations beside a warning of the programs, by its code ('' for
    // none: the program's words are plain English).
    whyWarning: {},
    whyWarningOther: '',
    // Beside the checker's messages of a faulty patch (none: the English
    // page shows the message as it is).
    parserWhy: {},
  },

  ru: {
    // Применение и откат.
    pickColumn: 'Взять',
    pickLabel: (name) => `Взять ${name}`,
    pickFaulty: 'ошибочный: не участвует',
    pickNotFound: 'данные не найдены: не участвует',
    pickOutside: 'вне адресного пространства: не участвует',
    pickNoChange: 'ничего не меняет: не участвует',
    pickPartner: (names) => `конфликтует с ${names.join(', ')}: он отмечен`,
    changeTitle: 'Записать образ с отмеченными патчами',
    modeApply: 'Применить (записать патчи в образ)',
    modeUndo: 'Откатить (убрать патчи из образа)',
    imageName: 'Имя образа',
    applyButton: (n) => `Применить патчей: ${n}`,
    undoButton: (n) => `Откатить патчей: ${n}`,
    changing: (kind) => kind === 'apply' ? 'Применение…' : 'Откат…',
    changeRefused: (kind, reasons) => (kind === 'apply' ? 'Не применено, ничего не записано: ' : 'Не откачено, ничего не записано: ')
      + reasons.join(' '),
    changeDone: (kind, image) => (kind === 'apply' ? `Применено: ${image.written.length}` : `Откачено: ${image.written.length}`)
      + ` (${kind === 'apply' ? 'уже установлены' : 'уже не установлены'}: ${image.in_place.length}); образ проверен повторно. SHA-256 ${image.sha256}.`,
    title: 'tervik и durnel: проверка патчей прошивки',
    and: 'и',
    languageLabel: 'Язык',
    intro: 'Проверяет патчи VKP на прошивке телефона перед прошивкой и конвертирует прошивку в образ RAW. Всё работает в этой странице: ваши файлы не покидают компьютер.',
    inputsLabel: 'Файлы и действия',
    firmwareTitle: '1. Прошивка',
    firmwareHint: 'Файл SSW (BABE) или образ RAW с его базовым адресом. Выберите его или перетащите сюда.',
    chooseFirmware: 'Выбрать файл прошивки',
    baseLabel: 'Базовый адрес (hex, для файла RAW)',
    basePlaceholder: 'напр. 44140000',
    patchesTitle: '2. Патчи',
    patchesHint: 'Файлы VKP, целая папка с ними или .zip с ними. Выберите их или перетащите сюда: выбранные патчи будут заменены; «Добавить файлы» добавляет к ним.',
    choosePatches: 'Выбрать файлы патчей',
    chooseFolder: 'Выбрать папку',
    addPatches: 'Добавить файлы',
    clear: 'Очистить',
    patchListLabel: 'Выбранные патчи',
    runTitle: '3. Запуск',
    fullReport: 'Полный отчёт (-f): все блоки, записи и сообщения',
    check: 'Проверить патчи',
    convert: 'Конвертировать в RAW',
    durnel: 'Конвертировать через durnel',
    imageSize: 'размер образа',
    size32: '32 МиБ',
    size512: '512 МиБ (тип заголовка 512)',
    stop: 'Остановить',
    resultLabel: 'Отчёт',
    summaryLabel: 'Итог',
    rawName: 'Сохранить как',
    copy: 'Копировать отчёт',
    save: 'Сохранить отчёт',
    reportLabel: 'Отчёт консоли',
    begin: 'Выберите файл прошивки, чтобы начать.',
    checking: 'Проверка…',
    converting: 'Конвертация…',
    convertingWritten: (size) => `Конвертация… записано ${formatSize(size)}`,
    sizeUnits: ['байт', 'КиБ', 'МиБ'],
    badBase: 'Базовый адрес: от 1 до 8 шестнадцатеричных цифр (0-9, A-F).',
    tooLarge: (name, size) => `${name}, ${formatSize(size)}: слишком большой, страница читает прошивки меньше 2 ГиБ.`,
    sswFile: (name, size) => `${name}, ${formatSize(size)}, файл SSW (BABE)`,
    rawFile: (name, size) => `${name}, ${formatSize(size)}, образ RAW: укажите базовый адрес`,
    patchFileRefused: (name) => `${name} — файл патча, а не прошивка: перетащите его к патчам.`,
    folderRefused: (name) => `${name} — папка, а не прошивка: папку с патчами перетащите к патчам.`,
    unreadable: (name, reason) => `${name} не читается (${reason}): выберите его снова.`,
    noPatches: 'Патчи не выбраны.',
    patchFolderName: (name) => `${name}: `,
    readingPatches: (name, n) => `Чтение ${name}… прочитано файлов: ${n}.`,
    chosenFiles: (n) => `${n} ${ruPlural(n, 'файл', 'файла', 'файлов')}`,
    alreadyInSet: (path) => `${path} не добавлен: файл с таким именем уже есть среди выбранных («Очистить» или выберите набор заново).`,
    patchesUnreadable: (name, reason) => `${name} не читается (${reason}): выберите его снова.`,
    zipNotZip: (name) => `${name} — не архив .zip (или повреждённый): из него ничего не взято.`,
    zipDamaged: (name) => `${name} повреждён (не читается список его файлов): из него ничего не взято.`,
    zipLarge: (name) => `${name} — архив ZIP64, такие страница не читает: распакуйте его и выберите папку.`,
    zipIgnored: (zip, name, reason) => `${zip}: ${name} ` + ({
      absolute: 'пропущен: его имя — абсолютный путь.',
      dotdot: 'пропущен: его имя ведёт за пределы архива (..).',
      encrypted: 'не принят: он зашифрован; распакуйте архив с паролем и выберите папку.',
      method: 'не принят: он сжат способом, который страница не читает (только без сжатия и deflate).',
      size: `не принят: он больше ${formatSize(ZipLimits.MaxEntrySize)}, слишком велик для патча.`,
      damaged: 'не принят: он повреждён (не распаковывается в свой размер и контрольную сумму).',
      tooMany: `пропущен: страница читает не больше ${ZipLimits.MaxEntries} файлов архива.`,
      tooLarge: `пропущен: страница распаковывает не больше ${formatSize(ZipLimits.MaxTotalSize)} архива.`,
    })[reason],
    firmwareKept: (name) => `Выбранная прошивка — по-прежнему ${name}.`,
    toCheck: (n) => `К проверке: ${n} ${ruPlural(n, 'патч', 'патча', 'патчей')}`,
    skipped: (n) => `, пропущено других файлов: ${n}`,
    skippedTitle: 'Не проверяется: в режиме папки берутся файлы *.vkp самой папки, кроме скрытых',
    subFolders: 'Подпапки с патчами: выберите одну, чтобы проверить её.',
    checkDone: (s, counts) => `Проверка завершена за ${decimal(s, 2)} с: ${t('counts', counts)}.`,
    checkLook: (s, counts, verdict) => `${verdictWords(verdict)}: ${verdictLooks(verdict) ? 'посмотрите на них' : 'посмотрите на это'} перед прошивкой. `
      + t('checkDone', s, counts),
    convertLook: (s, verdict) => `${verdictWords(verdict)}: ${verdictLooks(verdict) ? 'посмотрите на них' : 'посмотрите на это'}, прежде чем брать файл RAW. `
      + t('convertDone', s),
    verdictItem: {
      faulty: (n) => `${n} ${ruPlural(n, 'патч', 'патча', 'патчей')} с ошибками`,
      notFound: (n) => `${n} ${ruPlural(n, 'патч', 'патча', 'патчей')} для другой прошивки (данные не найдены)`,
      outside: (n) => `${n} ${ruPlural(n, 'патч', 'патча', 'патчей')} вне адресного пространства`,
      empty: (n) => `${n} ${ruPlural(n, 'пустой патч', 'пустых патча', 'пустых патчей')} (нечего применять)`,
      conflicts: (n) => `${n} ${ruPlural(n, 'конфликтующая пара', 'конфликтующие пары', 'конфликтующих пар')}`,
      unlisted: (n) => `${n} ${ruPlural(n, 'папка не читается', 'папки не читаются', 'папок не читаются')}`,
      dropped: (n) => `${n} ${ruPlural(n, 'блок прошивки не вошёл', 'блока прошивки не вошли', 'блоков прошивки не вошли')} в образ`,
      warnings: (n) => `${n} ${ruPlural(n, 'предупреждение', 'предупреждения', 'предупреждений')}`,
    },
    warningsTitle: 'О чём предупредила программа',
    toConflicts: 'К конфликтующим парам',
    droppedWhy: (read, placed, size) => `durnel прочитал блоков прошивки: ${read}, и поместил в образ ${formatSize(size)} из них ${placed}: остальные лежат вне его. Попробуйте размер образа 512 МиБ или «Конвертировать в RAW».`,
    emptyPatch: 'пустой: нечего применять',
    conflictsWith: 'конфликтует с',
    counts: (c) => [`установлено ${c.set}`, `не установлено ${c.not_set}`, `данные не найдены ${c.not_found}`,
      `с ошибками ${c.faulty}`, ...(c.unreadable ? [`не читаются ${c.unreadable}`] : []),
      `вне адресного пространства ${c.outside}`, `пар конфликтов ${c.conflicts}`].join(', '),
    status: { set: 'установлено', 'not-set': 'не установлено', 'not-found': 'данные не найдены', faulty: 'с ошибками',
      unreadable: 'не читаются', outside: 'вне адресного пространства' },
    noSummary: 'проверка закончилась без итога',
    resultsTitle: 'Результаты',
    allPatches: (n) => `все ${n}`,
    filterLabel: 'Показать патчи со статусом',
    columns: ['Статус', 'Патч', 'Описание', 'Записей'],
    lineOf: (n) => `строка ${n}`,
    joinedLines: (n) => ` (к ней присоединено строк: ${n})`,
    noneShown: 'Нет патчей с этим статусом.',
    conflictsTitle: 'Конфликтующие пары',
    noConflicts: 'Никакие два патча не меняют одни и те же байты.',
    conflictPair: (a, b) => `${a} и ${b} меняют одни и те же байты`,
    conflictExplain: 'По каждому адресу ниже каждый патч ожидает байты до стрелки (прошивку как есть) и записывает байты после неё. Если прошить оба, телефон получит байты патча, применённого последним; где оба пишут одно и то же, они согласны.',
    sameBytes: 'оба пишут одни и те же байты',
    conflictAddress: 'Адрес',
    codePage: 'Описания не в UTF-8 читать как',
    legendTitle: 'Что значат отметки',
    legend: [
      ['[ +]', 'установлен: в прошивке уже новые байты патча.'],
      ['[ -]', 'не установлен: в прошивке старые байты; патч можно применить.'],
      ['[ ?]', 'данные не найдены: в прошивке ни те, ни другие; патч для другой прошивки.'],
      ['[ X]', 'с ошибками: в файле патча ошибки (см. сообщения) или он не читается.'],
      ['[< ]', 'вне адресного пространства: часть патча лежит вне блоков прошивки; его статусу нельзя доверять.'],
    ],
    aboutConvert: '«Конвертировать в RAW» делает образ RAW, как tervik -c: блоки от меньшего адреса до большего. «Конвертировать через durnel» делает образ, как durnel: образ постоянного размера от базы прошивки, 32 МиБ, или 512 МиБ для прошивок с типом заголовка 512 (для них выберите этот размер).',
    pairs: (n) => ruPlural(n, 'пара конфликтов', 'пары конфликтов', 'пар конфликтов'),
    convertDone: (s) => `Конвертация завершена за ${decimal(s, 2)} с.`,
    zeroPatches: 'Проверка не нашла ни одного патча: в самой выбранной папке нет файлов *.vkp.',
    zeroPatchesNone: 'Проверка не нашла ни одного патча: патчи не выбраны.',
    zeroPatchesSub: 'Проверка не нашла ни одного патча: патчи лежат в подпапках; выберите одну рядом со списком патчей.',
    failed: (message) => `Ошибка: ${message}`,
    exitStatus: (status, text) => `программа завершилась с кодом ${status}${text ? ': ' + text : ''}`,
    stopped: (message) => `запуск прерван: ${message}`,
    stoppedByYou: 'Остановлено: запуск остановлен до конца, файла RAW нет.',
    checkStopped: 'Остановлено: проверка остановлена до конца, её отчёт неполон.',
    workerFailed: 'сбой обработчика',
    noRaw: 'конвертация не создала файл RAW',
    notRun: (problems) => 'Не запущено: ' + problems.map(p => p.what === 'firmware'
      ? `прошивка ${p.name} изменена, перемещена или не читается с тех пор, как её выбрали: выберите её снова.`
      : `патч ${p.name} изменён, перемещён или не читается с тех пор, как его выбрали: выберите патчи снова.`).join(' ')
      + ' (Файл, выбранный кнопкой, читается таким, каким был тогда; перетащенные файлы перечитываются перед каждым запуском.)',
    programsMissing: (reason) => `Программы не загружаются в этом браузере: ${reason}.`,
    cleared: 'Входные данные изменились: нажмите кнопку, чтобы запустить.',
    earlier: 'Эти результаты относятся к данным до вашего изменения: запустите снова для текущих.',
    copied: 'Отчёт скопирован в буфер обмена.',
    copyRefused: (reason) => `Копирование запрещено (${reason}): отчёт выделен, нажмите Ctrl+C.`,
    downloadGone: (reason) => `Файл RAW больше не читается (${reason}): запустите конвертацию снова.`,
    download: (name, size) => `Скачать ${name} (${formatSize(size)})`,
    checksumsOf: (name) => `Контрольные суммы ${name}`,
    checksumsBusy: 'вычисляются…',
    checksumsFailed: (reason) => `не вычислены: ${reason}`,
    copyChecksums: 'Копировать',
    checksumsCopied: (name) => `Контрольные суммы ${name} скопированы в буфер обмена.`,
    why: {
      'Cannot open firmware file!': 'Файл прошивки не читается: не перемещён ли он или изменён после выбора?',
      'Firmware address is not defined!': 'Это не прошивка SSW (BABE), поэтому файл прочитан как образ RAW, которому нужен базовый адрес: укажите его или выберите файл SSW.',
      'Error while creating RAW file!': 'Файл RAW не создан: образ RAW конвертируется в файл с его же именем, а программы никогда не пишут поверх читаемого файла.',
      'Unknown SSW type': 'durnel не знает этот файл: это не прошивка SSW известного типа.',
      'File not found': 'Файл прошивки не читается.',
    },
    whyUnsupported: 'Эта версия SSW не поддерживается.',
    durnelNoSsw: 'durnel конвертирует только файлы SSW (BABE), а эта прошивка не такая: используйте «Конвертировать в RAW».',
    whyWarning: {
      'firmware-cut': 'Файл прошивки обрезан: он кончается внутри блока. Не прошивайте образ, сделанный из него.',
      'outside-address-space': 'Запись патча лежит вне блоков прошивки: его статус нельзя определить точно.',
      'no-patch-data': 'В патче нет ни одной записи: применять нечего.',
      'odd-hex-digits': 'Нечётное число шестнадцатеричных цифр: последняя отбрасывается, запись короче, чем написано.',
      'utf16-text': 'Файл патча в UTF-16, а программа читает 8-битный текст: сохраните его в ANSI или UTF-8.',
      'no-patches': 'В папке нет ни одного файла *.vkp.',
      'block-outside-image': 'Этот блок лежит вне образа и не попал в файл RAW; тип заголовка 512 даёт образ 512 МиБ, в который он войдёт.',
    },
    parserWhy: {
      'Error while reading patch!': 'Файл патча не читается: он удалён, перемещён или недоступен.',
      'Firmware address is invalid!': 'Базовый адрес строки «+адрес» — не шестнадцатеричное число.',
      'Error in patch!': 'Строка не разбирается: ожидается «адрес: старые байты новые байты».',
      'Patch address is invalid!': 'Адрес в начале строки — не шестнадцатеричное число.',
      'Size of source data and result data is not equal!': 'Старых и новых байтов в строке разное число: патч заменяет байты один к одному.',
      'Error in patch data!': 'Байты в строке — не пары шестнадцатеричных цифр.',
    },
    whyWarningOther: 'Предупреждения программы, её словами по-английски: результат получен, но что-то в файлах не так, как ожидалось; прочтите их, прежде чем прошивать.',
  },
};

// A number with digits after the decimal separator of the page's language
// (a comma in Russian).
function decimal(x, digits) {
  const text = Number(x).toFixed(digits);
  return language === 'ru' ? text.replace('.', ',') : text;
}

// The verdict's items in words: "a, b and c".
function verdictWords(verdict) {
  const words = verdict.items.map(({ kind, count }) => t('verdictItem')[kind](count));
  return words.length > 1 ? words.slice(0, -1).join(', ') + ' ' + t('and') + ' ' + words[words.length - 1] : words[0];
}

// Whether the verdict speaks of more than one thing.
const verdictLooks = (verdict) => verdict.items.length > 1 || verdict.items[0].count > 1;

// The Russian plural of n: one (1, 21, ...), few (2-4, 22-24, ...), many.
function ruPlural(n, one, few, many) {
  const tens = n % 100, ones = n % 10;
  if (tens >= 11 && tens <= 14)
    return many;
  return ones === 1 ? one : ones >= 2 && ones <= 4 ? few : many;
}

// The page's languages; the first of the browser's that the page has.
const Languages = ['en', 'ru'];

function browserLanguage(preferred) {
  for (const tag of preferred || []) {
    const primary = String(tag).toLowerCase().split('-')[0];
    if (Languages.includes(primary))
      return primary;
  }
  return 'en';
}

let language = browserLanguage(navigator.languages);

// The text of key in the page's language (English where it has none),
// filled with args.
function t(key, ...args) {
  const text = (Texts[language] && Texts[language][key]) || Texts.en[key];
  return typeof text === 'function' ? text(...args) : text;
}

// The explanation of a tool's message, or '' for none.
function why(message) {
  const table = (Texts[language] && Texts[language].why) || Texts.en.why;
  if (table[message])
    return table[message];
  return /^Unsupported SSW \(BABE\) version/.test(message) ? t('whyUnsupported') : '';
}
