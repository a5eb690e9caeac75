// The page's service worker: every file of one build kept in a cache named
// after that build, and answered from it first, so that the game opens with
// no network. The build's name is a hash of those files
// (serviceworker.cmake writes it in): a rebuilt page is a new worker to the
// browser, which it fetches at the next start (the server sends this file
// with no-cache) and installs beside the page that runs. The new worker
// takes over at once and drops the old build's cache; the page already
// running has all it needs in memory, and the next start is the new build.
'use strict';
const BUILD = '@QM_BUILD@';
const FILES = [@QM_FILES@];
const CACHE = 'quipmoor-' + BUILD;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Each file asked again of the server, which answers "not modified" for
    // what the browser has just loaded: a new build costs only its changes.
    await cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('quipmoor-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope).pathname;
  // The page itself, as "/" or with a query, is index.html.
  const page = request.mode === 'navigate' && (url.pathname === scope || url.pathname === scope + 'index.html');
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = page ? await cache.match('index.html') : await cache.match(request, { ignoreSearch: true });
    return kept || fetch(request);
  })());
});

// A notice of the game server, by Web Push: the server sends one this way
// only while no page of the player's has the game open (an open page has
// it at once over its connection). The system's notification shows it with
// the game's icon; one notice of a kind stands for the ones before it.
self.addEventListener('push', (event) => {
  let notice = {};
  try {
    notice = event.data ? event.data.json() : {};
  } catch (e) {
    notice = { text: event.data.text() };
  }
  event.waitUntil(self.registration.showNotification(notice.text || 'Quipmoor', {
    icon: 'app/icon-192.png',
    tag: notice.kind || 'notice',
    data: { screen: notice.screen || '' },
  }));
});

// A tap on it opens the game at the screen it names: the page open already
// is told and brought to the front, or a new one opens at that screen (its
// address's #screen, which the page reads at start).
self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const screen = (event.notification.data || {}).screen || '';
  event.waitUntil((async () => {
    const pages = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
    if (pages.length) {
      pages[0].postMessage({ open: screen });
      return pages[0].focus().catch(() => {});
    }
    return self.clients.openWindow(self.registration.scope + (screen ? '#' + screen : ''));
  })());
});
