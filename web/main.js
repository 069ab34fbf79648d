// The page's start: its language, and each control wired to what it does.
'use strict';

// Writes the page's own words in the language chosen: the elements' texts
// and labels, and what the page has said so far.
function applyLanguage() {
  document.documentElement.lang = language;
  document.title = t('title');
  $('language').value = language;
  for (const el of document.querySelectorAll('[data-t]'))
    el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll('[data-t-label]'))
    el.setAttribute('aria-label', t(el.dataset.tLabel));
  for (const el of document.querySelectorAll('[data-t-placeholder]'))
    el.placeholder = t(el.dataset.tPlaceholder);
  sayAgain();
  renderInputs();
  showResults(page.run);
  renderDownload();
  showChecksums();
}

const LanguageKey = 'vkptools-language';

function chooseLanguage(chosen) {
  setLanguage(chosen);
  try {
    localStorage.setItem(LanguageKey, language);
  } catch (e) {
    // Kept for this visit only.
  }
  applyLanguage();
}

// The language kept from an earlier visit, else the browser's.
function keptLanguage() {
  try {
    setLanguage(localStorage.getItem(LanguageKey));
  } catch (e) {
    // The browser's language, then.
  }
}

function wireInputs() {
  $('language').addEventListener('change', (e) => chooseLanguage(e.target.value));
  $('firmware').addEventListener('change', (e) => setFirmware(e.target.files[0] || null));
  $('patches').addEventListener('change', (e) => patchesFromInput(e.target, false));
  $('add-patches').addEventListener('change', (e) => patchesFromInput(e.target, true));
  $('patch-folder').addEventListener('change', (e) => patchesFromFolder(e.target));
  $('clear-patches').addEventListener('click', clearPatchSet);
  usePickers();
  makeDropZone($('firmware-drop'), dropFirmware);
  makeDropZone($('patches-drop'), (data) => dropPatches(data));
  for (const id of ['base', 'full-report', 'header-type'])
    $(id).addEventListener(id === 'base' ? 'input' : 'change', () => { inputsChanged(); inputChanged(); });
  // Back from elsewhere (an editor, say): the files may have changed.
  window.addEventListener('blur', leftPage);
  window.addEventListener('focus', () => testPatchesAhead());
  document.addEventListener('visibilitychange', () => document.hidden ? leftPage() : testPatchesAhead());
  // A file dropped beside the two zones is not opened in place of the page.
  for (const type of ['dragover', 'drop'])
    window.addEventListener(type, (e) => {
      e.preventDefault();
      if (e.dataTransfer && !e.target.closest('.drop'))
        e.dataTransfer.dropEffect = 'none';
    });
}

function wireRuns() {
  $('stop').addEventListener('click', stopRun);
  $('raw-name').addEventListener('input', renderDownload);
  $('check').addEventListener('click', () => start('check'));
  $('lint').addEventListener('click', () => {
    if (!page.running && !page.reading)
      startRun('lint', { full: $('full-report').checked });
  });
  $('convert').addEventListener('click', () => start('convert'));
  $('durnel').addEventListener('click', () => start('durnel'));
  $('download').addEventListener('click', downloadRaw);
  $('copy').addEventListener('click', copyReport);
  $('save').addEventListener('click', saveReport);
}

function init() {
  keptLanguage();
  applyLanguage();
  watchPage({ ...runView, firmwareChangedOnDisk: firmwareReadAgain });
  startPage();
  wireInputs();
  wireRuns();
  setState('begin', [], 'idle');
  // Served, the page keeps its files for use offline (sw.js); from disk it
  // is one file and needs none.
  if (typeof SingleFile === 'undefined' && 'serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
}

init();
