// The served page's service worker: after one visit the page loads and
// works with its server gone, from the files kept here.
//
// Every request of the page goes to the server first, and what it gives is
// kept; where the server cannot be reached, or does not answer the page's
// own request within a few seconds, the kept files serve. An update
// on the server so shows on the next load of the page, and never during a
// run: a page that is loaded asks for nothing more (the programs are
// compiled when it loads, and the files the user chooses never leave it).
// The build writes the list of the page's files and their version below.
'use strict';

// A hash of the page's files: a new one makes the browser install this
// worker afresh, which keeps every file anew.
const Version = '@VERSION@';
const Files = @FILES@;
const Kept = 'vkptools-page';

// The page's files are all kept when the worker is installed, the version
// of the server at that time.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(Kept)
    .then(cache => cache.addAll(Files.map(name => new Request(name, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

// A navigation the server has not answered within NavigationWaitMs is
// served from the kept files, and so is everything that page and its
// workers ask for after it: the whole load of one version, never a mix
// (the clients so served are kept here by their ids).
const NavigationWaitMs = 3000;
const KeptClients = new Set();

const fromKept = (request) => caches.open(Kept).then(async (cache) => {
  const kept = await cache.match(request, { ignoreSearch: true })
    || (request.mode === 'navigate' ? await cache.match('./') : undefined);
  return kept || Response.error();
});

function fromServer(event) {
  const request = event.request;
  return fetch(request, { cache: 'no-cache' }).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(Kept).then(cache => cache.put(request, copy)));
    }
    return response;
  });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
    return;
  if (KeptClients.has(event.clientId)) {
    // A worker of a page served from the kept files is served so too.
    if (event.resultingClientId)
      KeptClients.add(event.resultingClientId);
    event.respondWith(fromKept(request));
    return;
  }
  if (request.mode !== 'navigate') {
    event.respondWith(fromServer(event).catch(() => fromKept(request)));
    return;
  }
  event.respondWith(new Promise((resolve) => {
    let settled = false;
    const keep = () => {
      if (settled)
        return;
      settled = true;
      if (event.resultingClientId)
        KeptClients.add(event.resultingClientId);
      resolve(fromKept(request));
    };
    const timer = setTimeout(keep, NavigationWaitMs);
    fromServer(event).then((response) => {
      clearTimeout(timer);
      if (!settled) {
        settled = true;
        resolve(response);
      }
    }, () => {
      clearTimeout(timer);
      keep();
    });
  }));
});
