// The checksums of the firmware and of the RAW file made, beside the
// results.
'use strict';

const ChecksumNames = [['crc32', 'CRC32'], ['md5', 'MD5'], ['sha1', 'SHA-1'], ['sha256', 'SHA-256']];

// The checksums of the firmware and of the RAW file, each with a button that
// copies them as lines of "name: value".
function showChecksums() {
  const box = $('checksums');
  box.textContent = '';
  const jobs = [page.checksums.firmware, page.checksums.raw].filter(Boolean);
  box.hidden = !jobs.length;
  for (const job of jobs)
    box.append(checksumBlock(job));
}

// The checksums of one file ({ name, sums, error }: sums null until they
// come), with a button that copies them.
function checksumBlock(job) {
  const block = document.createElement('div');
  block.className = 'checksum';
  const head = document.createElement('h3');
  head.textContent = t('checksumsOf', job.name);
  block.append(head);
  if (!job.sums) {
    const note = document.createElement('p');
    note.textContent = job.error ? t('checksumsFailed', job.error) : t('checksumsBusy');
    block.append(note);
    return block;
  }
  const list = document.createElement('dl');
  for (const [key, label] of ChecksumNames) {
    const term = document.createElement('dt');
    term.textContent = label;
    const value = document.createElement('dd');
    value.textContent = job.sums[key];
    value.dataset.sum = key;
    list.append(term, value);
  }
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.textContent = t('copyChecksums');
  copy.setAttribute('aria-label', t('checksumsOf', job.name) + ': ' + t('copyChecksums'));
  copy.addEventListener('click', () => copyText(checksumText(job), 'checksumsCopied', [job.name]));
  block.append(list, copy);
  return block;
}

const checksumText = (job) => [job.name, ...ChecksumNames.map(([key, label]) => `${label}: ${job.sums[key]}`)].join('\n') + '\n';
