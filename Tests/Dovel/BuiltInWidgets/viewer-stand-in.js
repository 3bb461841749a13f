// A viewer's side of the widget bridge, for a test run in a browser.
// The test sets window.__dovelHarness = {orientation, insets, cornerRadius,
// payloads, taps} first.
// After load the stand-in delivers each payload in turn and records what the
// widget shows, checks that text stays on the glass and off the notch bands,
// then, for each selector in `taps`, clicks every element it selects and
// checks again.
// Everything it sees is written as JSON into #dovel-harness-report, which the
// test reads from the dumped DOM.
(function () {
  var config = window.__dovelHarness;
  var report = { errors: [], pulses: [], triggers: [], ready: 0, snapshots: [], misplaced: [], tapped: 0, done: false };

  function save() {
    var element = document.getElementById('dovel-harness-report');
    if (!element) {
      element = document.createElement('script');
      element.type = 'application/json';
      element.id = 'dovel-harness-report';
      document.head.appendChild(element);
    }
    element.textContent = JSON.stringify(report).replace(/</g, '\\u003c');
  }

  window.addEventListener('error', function (event) {
    report.errors.push(String(event.message) + ' (line ' + event.lineno + ')');
    save();
  });
  window.addEventListener('unhandledrejection', function (event) {
    report.errors.push('unhandled rejection: ' + String(event.reason));
    save();
  });

  var landscape = config.orientation === 'landscape';
  var insets = config.insets;
  var root = document.documentElement;
  var orientationClass = landscape ? 'dovel-landscape' : 'dovel-portrait';
  root.classList.add(orientationClass);
  Object.keys(insets).forEach(function (side) { root.style.setProperty('--dovel-safe-' + side, insets[side] + 'px'); });
  root.style.setProperty('--dovel-screen-radius', config.cornerRadius + 'px');
  var bodyWatch = new MutationObserver(function () {
    if (!document.body) return;
    document.body.classList.add(orientationClass);
    bodyWatch.disconnect();
  });
  bodyWatch.observe(root, { childList: true });

  var deliver = null;
  function record(kind) {
    return function (value) {
      report[kind].push(value === undefined ? null : value);
      save();
    };
  }
  window.DOVEL = {
    onData: function (callback) { deliver = callback; },
    pulse: record('pulses'),
    trigger: function (actionId, args) { record('triggers')({ actionId: actionId, args: args === undefined ? null : args }); },
    ready: function () { report.ready += 1; save(); },
    db: ['put', 'get', 'update', 'delete', 'clear'].reduce(function (db, name) {
      db[name] = function () { return Promise.resolve(null); };
      return db;
    }, {})
  };

  function shown(element) {
    for (var node = element; node && node.nodeType === 1; node = node.parentElement) {
      var style = getComputedStyle(node);
      if (style.display === 'none' || style.visibility === 'hidden' || parseFloat(style.opacity) === 0) return false;
    }
    return true;
  }

  function ownText(element) {
    return Array.prototype.some.call(element.childNodes, function (node) {
      return node.nodeType === 3 && node.textContent.trim() !== '';
    });
  }

  function describe(element) {
    return element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') + ' "' + element.textContent.trim().slice(0, 30) + '"';
  }

  function outside(box, left, top, right, bottom) {
    var slack = 1;
    return box.left < left - slack || box.top < top - slack || box.right > right + slack || box.bottom > bottom + slack;
  }

  // Text and controls must sit inside the screen, clear of the top notch band
  // and of the side bands (the bottom edge may be used), and inside the
  // element that holds them.
  function checkPlacement(when) {
    Array.prototype.forEach.call(document.body.querySelectorAll('*'), function (element) {
      if (!(ownText(element) || element.tagName === 'BUTTON') || !shown(element)) return;
      var box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) return;
      var at = ' at ' + [box.left, box.top, box.right, box.bottom].map(Math.round).join(',');
      if (outside(box, insets.left, insets.top, innerWidth - insets.right, innerHeight)) {
        report.misplaced.push(when + ': ' + describe(element) + at);
      }
      var holder = element.parentElement.getBoundingClientRect();
      if (holder.width > 0 && holder.height > 0 && outside(box, holder.left, holder.top, holder.right, holder.bottom)) {
        report.misplaced.push(when + ': ' + describe(element) + at + ' sticks out of ' + describe(element.parentElement));
      }
    });
  }

  function snapshot() {
    var texts = {};
    Array.prototype.forEach.call(document.body.querySelectorAll('[id]'), function (element) {
      if (element.children.length === 0) texts[element.id] = element.textContent.trim();
    });
    report.snapshots.push({ texts: texts, glow: getComputedStyle(document.body).getPropertyValue('--dovel-glow-color').trim() });
  }

  function after(ms, step) { setTimeout(step, ms); }

  function run(steps) {
    if (steps.length === 0) { report.done = true; save(); return; }
    steps[0](function () { run(steps.slice(1)); });
  }

  window.addEventListener('load', function () {
    var steps = [];
    (config.payloads || []).forEach(function (payload) {
      steps.push(function (next) {
        if (deliver) deliver(payload);
        after(150, function () { snapshot(); save(); next(); });
      });
    });
    steps.push(function (next) { checkPlacement('at rest'); save(); next(); });
    (config.taps || []).forEach(function (selector, index) {
      steps.push(function (next) {
        Array.prototype.forEach.call(document.querySelectorAll(selector), function (target) {
          target.click();
          report.tapped += 1;
        });
        after(250, function () { checkPlacement('after tap ' + (index + 1)); snapshot(); save(); next(); });
      });
    });
    after(100, function () { run(steps); });
  });
  save();
})();
