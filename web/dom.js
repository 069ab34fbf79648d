// What every part of the view builds with: the page's elements, new ones,
// and the names the page offers for saving.
'use strict';

const $ = (id) => document.getElementById(id);

const element = (tag, className, text) => {
  const el = document.createElement(tag);
  if (className)
    el.className = className;
  if (text !== undefined)
    el.textContent = text;
  return el;
};

// A name that no browser changes on saving (and so the one shown): no
// folder separators or other letters Windows refuses, no dots or blanks at
// either end, no name Windows keeps for a device.
function safeFileName(name) {
  let safe = name.replace(/[\\/:*?"<>|\x00-\x1F\x7F]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '');
  // A name that was an extension alone (".raw", which durnel gives a
  // firmware whose name starts with a dot) keeps it as one.
  const extension = /^[.\s]*\.([A-Za-z0-9]{1,4})\s*$/.exec(name);
  if (extension)
    safe = 'firmware.' + extension[1];
  if (/^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\.|$)/i.test(safe))
    safe = '_' + safe;
  return safe;
}

// Saves the file at url under name.
function saveAs(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}
