#include "web/server/ScreenAssets.h"

namespace corvane::webserver {

// Full-screen pages for a television: large type in units of the screen's size, high contrast.
const char *const kScreenStyleSheet = R"CSS(
html, body { margin: 0; height: 100%; }
body.screen { background: #0d1b2a; color: #fff; overflow: hidden;
  font-family: "Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei", sans-serif; }
.calls { display: flex; flex-direction: column; justify-content: center; align-items: center;
  height: 100vh; gap: 4vh; }
.calls .call { text-align: center; }
.called { font-size: 8vw; font-weight: 700; margin: 0; color: #ffd84d; }
.next { font-size: 4vw; margin: 2vh 0 0; color: #cfe3ff; }
.next span { margin: 0 1.5vw; }
.calls.many { display: grid; grid-template-columns: repeat(auto-fit, minmax(40vw, 1fr));
  align-content: center; gap: 3vh 3vw; padding: 2vw; box-sizing: border-box; }
.calls.many .call { background: #13263b; border-radius: 1vw; padding: 3vh 2vw; }
.calls.many .called { font-size: 4.5vw; }
.calls.many .next { font-size: 2.6vw; }
.waiting { font-size: 5vw; color: #cfe3ff; }
.timer { display: flex; flex-direction: column; justify-content: center; align-items: center;
  height: 100vh; }
.timer .room { font-size: 4vw; margin: 0; color: #cfe3ff; }
.clock { font-size: 30vw; line-height: 1; font-weight: 700; margin: 0;
  font-variant-numeric: tabular-nums; font-family: "DejaVu Sans Mono", monospace; }
.clock.last-minute { color: #ff3b30; }
.clock.ended { font-size: 16vw; color: #ff3b30;
  font-family: "Noto Sans CJK SC", "Source Han Sans SC", sans-serif; }
.clock.idle, .clock.stopped { color: #9fb3c8; }
.clock-note { font-size: 3vw; color: #cfe3ff; margin: 2vh 0 0; min-height: 4vw; }
.offline { position: fixed; bottom: 1vh; right: 1vw; font-size: 1.6vw; color: #ffb3ab; }
[hidden] { display: none !important; }
)CSS";

// Asks for the screen's state every second and shows it without reloading; a timer counts down
// on the page's own clock between answers. Text goes in as text, never as markup.
const char *const kScreenScript = R"JS(
(function () {
  'use strict';
  var body = document.body;
  var kind = body.getAttribute('data-screen');
  var query = '?key=' + encodeURIComponent(body.getAttribute('data-key') || '');
  if (body.hasAttribute('data-room')) {
    query += '&room=' + encodeURIComponent(body.getAttribute('data-room'));
  }
  var offline = document.getElementById('offline');

  function element(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) { e.className = cls; }
    if (text !== undefined) { e.textContent = text; }
    return e;
  }

  function showCalls(state) {
    var main = document.getElementById('calls');
    var calls = state.calls || [];
    main.className = 'calls' + (calls.length > 1 ? ' many' : '');
    var parts = [];
    if (calls.length === 0) {
      parts.push(element('p', 'waiting', '请候考人员耐心等候叫号'));
    }
    calls.forEach(function (c) {
      var s = element('section', 'call');
      s.appendChild(element('p', 'called', c.text));
      if (c.next && c.next.length) {
        var n = element('p', 'next', '请准备：');
        c.next.forEach(function (k) { n.appendChild(element('span', '', k + ' 号')); });
        s.appendChild(n);
      }
      parts.push(s);
    });
    main.replaceChildren.apply(main, parts);
  }

  var timer = { state: 'idle', remaining: 0, at: 0 };
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function drawTimer() {
    var clock = document.getElementById('clock');
    var note = document.getElementById('clock-note');
    var left = timer.remaining;
    if (timer.state === 'running') {
      left = Math.max(0, timer.remaining - (performance.now() - timer.at));
    }
    var seconds = Math.ceil(left / 1000);
    var ended = timer.state === 'ended' || (timer.state === 'running' && seconds <= 0);
    var cls = 'clock';
    if (ended) {
      clock.textContent = '计时结束';
      cls += ' ended';
      note.textContent = '';
    } else if (timer.state === 'idle') {
      clock.textContent = '--:--';
      cls += ' idle';
      note.textContent = '等待开始';
    } else {
      clock.textContent = two(Math.floor(seconds / 60)) + ':' + two(seconds % 60);
      if (seconds <= 60) { cls += ' last-minute'; }
      if (timer.state === 'stopped') { cls += ' stopped'; }
      note.textContent = timer.state === 'stopped' ? '计时暂停' : '';
    }
    clock.className = cls;
  }

  function poll() {
    fetch('/' + kind + '/state' + query, { cache: 'no-store' })
      .then(function (r) {
        if (!r.ok) { throw new Error(String(r.status)); }
        return r.json();
      })
      .then(function (state) {
        offline.hidden = true;
        if (kind === 'call') {
          showCalls(state);
        } else {
          timer = { state: state.state, remaining: state.remaining_ms, at: performance.now() };
          drawTimer();
        }
      })
      .catch(function () { offline.hidden = false; })
      .then(function () { window.setTimeout(poll, 1000); });
  }
  if (kind === 'timer') { window.setInterval(drawTimer, 200); }
  poll();
})();
)JS";

}  // namespace corvane::webserver
