// The code page of the patch texts that are not UTF-8 (descriptions,
// lines), which the report gives as bytes: the one the user chose for the
// set, else the one the bytes tell.
'use strict';

// chosen: the user's (null for none); guessed: the one told from the bytes
// of the last results shown (null where there are none).
const codePages = { chosen: null, guessed: null };

// The user's choice (null: told from the bytes again).
function chooseCodePage(chosen) {
  codePages.chosen = chosen;
}

// Text of the report that was not UTF-8 (its bytes in hex beside it) read
// in the code page chosen.
function legacyText(text, hex) {
  if (!hex)
    return text;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return new TextDecoder(codePage()).decode(bytes);
}

// The code page chosen, or the one the bytes tell, or the language's.
const codePage = () => codePages.chosen || codePages.guessed || (language === 'ru' ? 'windows-1251' : 'windows-1252');

// The code page of a check's text that is not UTF-8, told from its bytes:
// the patch texts of these phones are mostly Russian, and a Cyrillic word
// is all bytes above 127 where a Western one has an accented letter here and
// there. Mostly such bytes: Cyrillic, in Windows-1251 (letters at C0-FF) or
// CP866 (letters at 80-AF and E0-EF), whichever holds more of them; else
// Windows-1252. null where there is no such text.
function guessCodePage(hexes) {
  let high = 0, ascii = 0, win = 0, dos = 0;
  for (const hex of hexes)
    for (let i = 0; i < hex.length; i += 2) {
      const b = parseInt(hex.substr(i, 2), 16);
      if (b < 0x80) {
        if ((b | 0x20) >= 0x61 && (b | 0x20) <= 0x7A)
          ++ascii;
        continue;
      }
      ++high;
      if (b >= 0xC0)
        ++win;
      if (b <= 0xAF || (b >= 0xE0 && b <= 0xEF))
        ++dos;
    }
  if (!high)
    return null;
  if (high < ascii)
    return 'windows-1252';
  return dos > win ? 'ibm866' : 'windows-1251';
}
