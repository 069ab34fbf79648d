// The page's own words: each language's table (texts-en.js, texts-ru.js)
// and the language chosen. The tools' report texts are never translated:
// the page shows them exactly as the programs print them, and may put an
// explanation in the page's language beside them.
'use strict';

// The tables by language, filled by the scripts of each.
const Texts = {};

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

// The language of the page from now on (one of Languages).
function setLanguage(chosen) {
  if (Languages.includes(chosen))
    language = chosen;
}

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

// A size in the page's language (its units are words of the page).
function formatSize(bytes) {
  const [byteUnit, kib, mib] = t('sizeUnits');
  if (bytes >= 1 << 20)
    return decimal(bytes / (1 << 20), 1) + ' ' + mib;
  if (bytes >= 1024)
    return decimal(bytes / 1024, 1) + ' ' + kib;
  return bytes + ' ' + byteUnit;
}
