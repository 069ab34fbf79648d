// The served page's service worker: after one visit the page loads and
// works with its server gone, from the files kept here.
//
// Every request of the page goes to the server first, and what it gives is
// kept; where the server cannot be reached, the kept file serves. An update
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

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith(fetch(request, { cache: 'no-cache' }).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(Kept).then(cache => cache.put(request, copy)));
    }
    return response;
  }, () => caches.open(Kept).then(async (cache) => {
    const kept = await cache.match(request, { ignoreSearch: true })
      || (request.mode === 'navigate' ? await cache.match('./') : undefined);
    return kept || Response.error();
  })));
});
