// Apply and undo from the results of a check: the patches picked (each
// with why it cannot be where it cannot), the mode, the image's name and
// the button. redraw() shows the results again after a change of them.
'use strict';

// The patches checked for apply or undo, by index, for the check run.
const picks = { run: null, mode: 'apply', checked: new Set() };

// Why a patch cannot take part in a change (a key of texts.js), or null.
function cannotTakePart(patch) {
  if (patch.status === 'faulty' || patch.status === 'unreadable')
    return 'pickFaulty';
  if (patch.status === 'not-found')
    return 'pickNotFound';
  if (patch.outside)
    return 'pickOutside';
  if (isEmptyPatch(patch))
    return 'pickNoChange';
  return null;
}

// Apply takes every patch not set at first; undo none (on a firmware as it
// came a patch may read as set by chance: the user chooses).
function preselect(run, mode) {
  picks.run = run;
  picks.mode = mode;
  picks.checked = new Set(mode === 'undo' ? [] : run.objects
    .filter(o => o.type === 'patch' && o.status === 'not-set' && !cannotTakePart(o)).map(o => o.index));
  picks.pairs = new Map();
  const add = (a, b) => picks.pairs.set(a.index, [...(picks.pairs.get(a.index) || []), b]);
  // Of a conflicting pair only the first stays checked.
  for (const conflict of run.objects.filter(o => o.type === 'conflict')) {
    add(conflict.first, conflict.second);
    add(conflict.second, conflict.first);
    if (picks.checked.has(conflict.first.index))
      picks.checked.delete(conflict.second.index);
  }
}

// The partners of a patch that are checked now.
const checkedPartners = (patch) => (picks.pairs.get(patch.index) || [])
  .filter(p => picks.checked.has(p.index)).map(p => p.name);

function pickCell(patch, redraw) {
  const cell = element('td', 'pick');
  const box = element('input');
  box.type = 'checkbox';
  box.dataset.index = String(patch.index);
  box.id = 'pick-' + patch.index;
  box.setAttribute('aria-label', t('pickLabel', patch.name));
  const reason = cannotTakePart(patch);
  const blocking = checkedPartners(patch);
  box.checked = !reason && picks.checked.has(patch.index);
  box.disabled = !!reason || (!box.checked && blocking.length > 0);
  const why = reason ? t(reason) : box.disabled ? t('pickPartner', blocking) : '';
  if (why) {
    const note = element('span', 'pick-why', why);
    note.id = 'pick-why-' + patch.index;
    box.setAttribute('aria-describedby', note.id);
    cell.append(box, note);
  } else
    cell.append(box);
  box.addEventListener('change', () => {
    if (box.checked)
      picks.checked.add(patch.index);
    else
      picks.checked.delete(patch.index);
    redraw();
    const again = document.querySelector(`#results input[data-index="${patch.index}"]`);
    if (again)
      again.focus();
  });
  return cell;
}

// The box above the table: apply or undo, the image's name, the button.
function changeBox(run, redraw) {
  const box = element('fieldset', 'change');
  box.append(element('legend', '', t('changeTitle')));
  for (const mode of ['apply', 'undo']) {
    const label = element('label', 'mode');
    const radio = element('input');
    radio.type = 'radio';
    radio.name = 'change-mode';
    radio.value = mode;
    radio.id = 'mode-' + mode;
    radio.checked = picks.mode === mode;
    radio.addEventListener('change', () => {
      preselect(run, mode);
      redraw();
      $('mode-' + mode).focus();
    });
    label.append(radio, ' ' + t(mode === 'apply' ? 'modeApply' : 'modeUndo'));
    box.append(label);
  }
  const name = element('label', 'image-name', t('imageName') + ' ');
  const input = element('input');
  input.type = 'text';
  input.id = 'image-name';
  input.spellcheck = false;
  input.value = picks.imageName || defaultImageName(run, picks.mode);
  input.addEventListener('input', () => { picks.imageName = input.value; });
  name.append(input);
  const button = element('button', 'primary', t(picks.mode === 'apply' ? 'applyButton' : 'undoButton', picks.checked.size));
  button.type = 'button';
  button.id = 'change';
  button.disabled = !picks.checked.size || page.running;
  button.addEventListener('click', () => startChange(run));
  box.append(name, button);
  return box;
}

const defaultImageName = (run, mode) => run.firmwareName.replace(/\.[^.]*$/, '') + (mode === 'apply' ? '-patched.raw' : '-undone.raw');

// Runs apply or undo over the checked patches of the check run.
function startChange(run) {
  const names = run.objects.filter(o => o.type === 'patch' && picks.checked.has(o.index)).map(o => o.name);
  const imageName = safeFileName($('image-name').value) || defaultImageName(run, picks.mode);
  // The firmware and base address of the check, which the results are of.
  startRun(picks.mode, { base: run.options.base, full: run.options.full, imageName, only: names, checkRun: run });
}
