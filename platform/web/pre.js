// The page's side of the browser backend (platform/browser.cpp): the
// documents directory kept in IndexedDB, the hidden input that raises the
// on-screen keyboard, the browser's Back as the game's back key, and the
// events the game takes at each frame.

// ------------------------------------------------------------ documents
// Loaded before the game starts; written back once a file written there is
// closed (or removed, or renamed), one write-back at a time.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/documents');
  FS.mount(IDBFS, {}, '/documents');
  addRunDependency('documents');
  FS.syncfs(true, function (err) {
    if (err) console.warn('the saved games could not be read: ' + err);
    removeRunDependency('documents');
  });
  var inDocuments = function (path) { return typeof path === 'string' && path.indexOf('/documents/') === 0; };
  var close = FS.close;
  FS.close = function (stream) {
    var wrote = inDocuments(stream.path) && (stream.flags & 3) !== 0;  // O_WRONLY or O_RDWR
    close(stream);
    if (wrote) Module.qmSaveDocuments();
  };
  ['unlink', 'rename', 'rmdir'].forEach(function (name) {
    var original = FS[name];
    FS[name] = function (path) {
      var result = original.apply(FS, arguments);
      if (inDocuments(FS.absolutePath ? FS.absolutePath(path) : path)) Module.qmSaveDocuments();
      return result;
    };
  });
});

Module.qmSaving = false;
Module.qmSaveAgain = false;
Module.qmSaveDocuments = function () {
  if (Module.qmSaving) {
    Module.qmSaveAgain = true;
    return;
  }
  Module.qmSaving = true;
  FS.syncfs(false, function (err) {
    if (err) console.warn('the saved games could not be written: ' + err);
    Module.qmSaving = false;
    if (Module.qmSaveAgain) {
      Module.qmSaveAgain = false;
      Module.qmSaveDocuments();
    }
  });
};
// For tests and the figures: true while anything written is not yet in IndexedDB.
Module.qmSavePending = function () { return Module.qmSaving || Module.qmSaveAgain; };

// ------------------------------------------------------------ events
Module.qmEvents = [];
Module.qmTakeEvents = function () {
  var taken = Module.qmEvents;
  Module.qmEvents = [];
  return taken;
};

// A tap on the system's notification of a notice opens the screen it names:
// in the page open already (the service worker's message), or in the page
// it opens (its address's #screen, taken off before the history is kept).
(function () {
  var open = function (screen) {
    if (!/^[A-Za-z0-9]+$/.test(screen || '')) return;
    Module.qmEvents.push({type: 'open', screen: screen});
    if (Module.qmWake) Module.qmWake();
  };
  if (location.hash.length > 1) {
    open(location.hash.slice(1));
    history.replaceState(history.state, '', location.pathname + location.search);
  }
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.addEventListener('message', function (e) {
      if (e.data && typeof e.data.open === 'string') open(e.data.open);
    });
    navigator.serviceWorker.startMessages();
  }
})();

(function () {
  var input = document.getElementById('keyboard');
  // One character stays in the input, so that Backspace on a phone's
  // keyboard, which sends no key of its own, still changes something.
  var KEEP = ' ';
  var reset = function () { input.value = KEEP; input.setSelectionRange(1, 1); };
  reset();
  input.addEventListener('input', function () {
    var v = input.value;
    if (v.length < KEEP.length) Module.qmEvents.push({type: 'backspace'});
    else if (v.length > KEEP.length) Module.qmEvents.push({type: 'text', text: v.indexOf(KEEP) === 0 ? v.slice(1) : v});
    reset();
  });
  input.addEventListener('keydown', function (e) {
    if (e.key === 'Enter') Module.qmEvents.push({type: 'submit'});
    else if (e.key === 'Tab') Module.qmEvents.push({type: 'tab', shift: e.shiftKey});
    else if (e.key === 'Escape') Module.qmEvents.push({type: 'back'});
    else return;
    e.preventDefault();
    e.stopPropagation();
  });
  window.addEventListener('keydown', function (e) {
    if (e.target !== input && e.key === 'Escape') Module.qmEvents.push({type: 'back'});
  });
  Module.qmKeyboard = function (on) {
    if (on) {
      reset();
      input.focus({preventScroll: true});
    } else {
      input.blur();
    }
  };
  // A touch on the canvas must not take the keyboard away from a field.
  Module.canvas.addEventListener('mousedown', function (e) { if (document.activeElement === input) e.preventDefault(); });

  // The browser's Back is the game's back key: an entry of the game's own
  // stays on top of the history, and going back from it only puts it back.
  // It is pushed again at each touch too, since browsers skip entries that a
  // page pushed without one.
  var guard = function () {
    if (!history.state || !history.state.quipmoor) history.pushState({quipmoor: true}, '');
  };
  guard();
  window.addEventListener('popstate', function () {
    Module.qmEvents.push({type: 'back'});
    guard();
  });
  ['touchstart', 'mousedown', 'keydown'].forEach(function (name) {
    window.addEventListener(name, guard, {capture: true, passive: true});
  });

  document.addEventListener('visibilitychange', function () {
    Module.qmEvents.push({type: document.hidden ? 'suspend' : 'resume'});
    if (document.hidden && Module.qmSaveDocuments) Module.qmSaveDocuments();
  });
})();

// ------------------------------------------------------------ loading
Module.qmStatusLine = function (text) {
  document.querySelector('#status .line').textContent = text;
};
Module.qmProgress = function (done, total) {
  if (total > 0) document.querySelector('#status .bar div').style.width = Math.min(100, 100 * done / total) + '%';
  Module.qmStatusLine(Math.round(done / 1e5) / 10 + ' of ' + Math.round(total / 1e5) / 10 + ' MB');
};
// ------------------------------------------------------------ end loading

// ------------------------------------------------------------ offline
// The service worker (sw.js) keeps this build for starts with no network.
// It is registered once the game shows, so that it never competes with the
// first load; the browser then looks for a new build at each start, and
// here too each time the page comes back into view, since an installed
// page may stay open for days.
Module.qmKeepOffline = function () {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('sw.js').then(function (registration) {
    document.addEventListener('visibilitychange', function () {
      if (!document.hidden) registration.update().catch(function () {});
    });
  }, function (err) { console.warn('the page cannot be kept for offline play: ' + err); });
};
// ------------------------------------------------------------ end offline

// ------------------------------------------------------------ phone
// The phone's conveniences the engine asks for (platform/services.cpp),
// each where the browser has it and nothing where it has not.
(function () {
  // The screen kept on while the game wants it; the browser lets the lock go
  // whenever the page is hidden, so it is taken again when it shows.
  var wanted = false, lock = null, taking = false;
  var take = function () {
    if (!wanted || lock || taking || document.hidden || !navigator.wakeLock) return;
    taking = true;
    navigator.wakeLock.request('screen').then(function (l) {
      taking = false;
      lock = l;
      l.addEventListener('release', function () { if (lock === l) lock = null; });
      if (!wanted) Module.qmKeepScreenOn(false);
    }, function () { taking = false; });
  };
  Module.qmKeepScreenOn = function (on) {
    wanted = on;
    if (on) take();
    else if (lock) { var l = lock; lock = null; l.release().catch(function () {}); }
  };
  document.addEventListener('visibilitychange', take);

  Module.qmCopy = function (text) {
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(text).catch(function (err) { console.warn('not copied: ' + err); });
  };
  // True when the system's share sheet takes the text. A sheet that cannot
  // open after all (not a cancel by the player) leaves it on the clipboard.
  Module.qmShare = function (text) {
    if (!navigator.share) return false;
    navigator.share({ text: text }).catch(function (err) {
      if (err && err.name !== 'AbortError') Module.qmCopy(text);
    });
    return true;
  };
  Module.qmVibrate = function (ms) {
    if (navigator.vibrate) navigator.vibrate(ms);
  };
})();
// ------------------------------------------------------------ end phone

// ------------------------------------------------------------ page
// A look at the game, as the headless driver's commands of these names give it.
Module.qmLook = function (what) {
  return JSON.parse(UTF8ToString(Module._quipmoor_look(['tree', 'scene', 'globals'].indexOf(what))));
};

Module.qmFrameShown = function () {
  document.getElementById('status').style.display = 'none';
  if (window.performance && performance.mark) performance.mark('quipmoor-first-frame');
  Module.qmFirstFrameMs = performance.now();
  // The word files, which the first screen does not need (shell's needDictionary waits for them).
  var words = document.createElement('script');
  words.src = 'words.js';
  document.body.appendChild(words);
  Module.qmKeepOffline();
};
Module.qmEnded = function () {
  Module.qmStatusLine('Quipmoor has ended. Reload the page to play again.');
  document.getElementById('status').style.display = 'flex';
};

// ------------------------------------------------------------ waking the game
// The game's loop sleeps while its screen stands still (platform/browser.cpp,
// qm_wait); anything the player or the browser does wakes it at once.
(function () {
  var wake = function () { if (Module.qmWake) Module.qmWake(); };
  ['touchstart', 'touchmove', 'touchend', 'touchcancel', 'mousedown', 'mousemove', 'mouseup', 'wheel',
    'keydown', 'keyup', 'input', 'resize', 'orientationchange', 'popstate', 'focus', 'blur'].forEach(function (name) {
    window.addEventListener(name, wake, {capture: true, passive: true});
  });
  document.addEventListener('visibilitychange', wake);
})();

// ------------------------------------------------------------ the screen
// The canvas takes the visible viewport (without the browser's toolbars) and
// follows it, except where an on-screen keyboard takes its bottom: the game
// keeps its size beneath the keyboard. A phone's screen is upright (turned
// on its side, shell.html asks it to turn upright); a larger screen's takes
// the shape it starts in (platform/browser.cpp fits it letterboxed when turned).
(function () {
  var canvas = Module.canvas;
  var input = document.getElementById('keyboard');
  var size = {width: 0, height: 0};
  var visible = function () {
    var v = window.visualViewport;
    return {width: Math.round(v ? v.width : window.innerWidth), height: Math.round(v ? v.height : window.innerHeight)};
  };
  var fit = function () {
    var v = visible();
    var keyboardUp = document.activeElement === input && v.width === size.width && v.height < size.height;
    if (keyboardUp || (v.width === size.width && v.height === size.height)) return;
    size = v;
    canvas.style.width = v.width + 'px';
    canvas.style.height = v.height + 'px';
    // SDL takes the canvas's new size at the window's resize event.
    window.dispatchEvent(new Event('resize'));
  };
  fit();
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  window.addEventListener('resize', function (e) { if (e.isTrusted) fit(); });
  window.addEventListener('orientationchange', fit);
  input.addEventListener('blur', function () { setTimeout(fit, 0); });

  var ratio = function () { return window.devicePixelRatio || 1; };
  // The game's screen in pixels: a phone's upright, the shorter side across
  // (on its side shell.html asks it to turn upright, at the same 500 CSS
  // pixels), a larger screen's as it stands.
  Module.qmScreenPixels = function (which) {
    var w = Math.round(size.width * ratio()), h = Math.round(size.height * ratio());
    if (Math.min(size.width, size.height) > 500) return which === 0 ? w : h;
    return which === 0 ? Math.min(w, h) : Math.max(w, h);
  };
  // The safe area's insets (notches, gesture bars) in pixels: top, bottom.
  Module.qmSafeInset = function (which) {
    var style = getComputedStyle(document.getElementById('safe'));
    return Math.round(parseFloat(which === 0 ? style.paddingTop : style.paddingBottom) * ratio()) || 0;
  };

  // iOS opens the keyboard only for a focus inside the touch's own handler:
  // a touch ending on a text field focuses the hidden input there and then,
  // before the game's loop sees the touch.
  var focusOnField = function (x, y) {
    var box = canvas.getBoundingClientRect();
    if (!Module._quipmoor_field_at || box.width === 0) return;
    var px = (x - box.left) * canvas.width / box.width, py = (y - box.top) * canvas.height / box.height;
    if (Module._quipmoor_field_at(px, py)) Module.qmKeyboard(true);
    // The same for the player's leave to show notifications.
    if (Module._quipmoor_asks_push_at && Module._quipmoor_asks_push_at(px, py) && window.Notification)
      Notification.requestPermission();
  };
  canvas.addEventListener('touchend', function (e) {
    var t = e.changedTouches && e.changedTouches[0];
    if (t) focusOnField(t.clientX, t.clientY);
  });
  canvas.addEventListener('mouseup', function (e) { focusOnField(e.clientX, e.clientY); });
})();
