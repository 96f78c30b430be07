/*
 * Holds the stylesheet and script of the judges' pages as raw string literals, sent as they stand.
 * The script keeps typed scores in localStorage under 'parlowen-form:' plus the form's data-kept
 * name, with the form's key, for up to a day. It restores them into the form and drops them when a
 * page with receipt-ok names them. The live total adds share × score / 100 for each item, times 10
 * when every score is at most 10: shares 40 and 60 with scores 8 and 9 give 3.2 + 5.4 = 8.6, shown
 * as 86.00. The countdown keeps its state in sessionStorage, so a reload resumes it.
 */
#include "web/server/Assets.h"

namespace corvane::webserver {

// Inputs and buttons are at least 44px tall and main is at most 720px wide. A body with class
// display gets dark sections and 22px table text. An input with class bad, or an :invalid input
// with text in it, gets the red border; the script toggles bad on values it refuses. [hidden] is
// forced with !important so that the zero warning, the timer error and the timer stay hidden
// whatever other display rule applies to them.
const char *const kStyleSheet = R"CSS(
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; font: 16px/1.5 "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", sans-serif;
       color: #1d2633; background: #f2f4f7; }
header { background: #1f4e79; color: #fff; padding: 10px 14px; }
header h1 { font-size: 18px; margin: 0; }
header .who { font-size: 14px; opacity: .9; }
nav { display: flex; flex-wrap: wrap; gap: 6px; align-items: center; margin-top: 6px; }
nav a, nav button { color: #fff; background: rgba(255,255,255,.15); border: 0; border-radius: 4px;
       padding: 6px 10px; font-size: 14px; text-decoration: none; cursor: pointer; }
nav form { margin: 0; }
nav button { min-height: 0; }
main { max-width: 720px; margin: 0 auto; padding: 12px; }
section { background: #fff; border-radius: 6px; padding: 12px 14px; margin-bottom: 12px;
          box-shadow: 0 1px 2px rgba(0,0,0,.08); }
h2 { font-size: 17px; margin: 0 0 10px; }
label { display: block; margin: 8px 0 4px; font-weight: 600; }
label small { font-weight: normal; color: #556; }
input, select, button { font: inherit; }
input[type=text], input[type=password], select { width: 100%; padding: 10px; border: 1px solid #9aa7b4;
       border-radius: 4px; background: #fff; min-height: 44px; }
input:invalid:not(:placeholder-shown), input.bad { border-color: #c0392b; background: #fff4f2; }
button, .button { display: inline-block; min-height: 44px; padding: 10px 18px; border-radius: 4px;
       border: 1px solid #1f4e79; background: #1f4e79; color: #fff; cursor: pointer; text-decoration: none; }
button.secondary, .button.secondary { background: #fff; color: #1f4e79; }
.actions { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 12px; }
.error { color: #a5281b; background: #fdecea; border-left: 4px solid #c0392b; padding: 8px 10px; }
.warn { color: #6b4500; background: #fff5dc; border-left: 4px solid #d99a00; padding: 8px 10px; }
.ok { color: #1e6b34; background: #e8f5ec; border-left: 4px solid #2e8b57; padding: 8px 10px; }
.note { color: #556; font-size: 14px; }
.total { font-size: 22px; font-weight: 700; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: 6px 4px; border-bottom: 1px solid #e3e7ec; overflow-wrap: anywhere; }
#submissions { table-layout: fixed; }
#submissions td, #submissions th { font-size: 14px; }
.score-part { display: inline-block; white-space: nowrap; margin-right: 6px; overflow-wrap: normal; }
.timer-display { font-size: 40px; font-weight: 700; color: #c0392b; text-align: center; margin: 8px 0; }
.timer-row { display: flex; gap: 8px; align-items: center; }
.timer-row input { width: 6em; }
.display body, body.display { background: #0d1b2a; color: #fff; }
body.display section { background: #13263b; color: #fff; }
body.display td, body.display th { border-color: #2b4763; font-size: 22px; }
[hidden] { display: none !important; }
)CSS";

// Plain script: choices submit themselves, the form shows the running total and checks each
// value, and the countdown runs on the page's clock.
const char *const kScript = R"JS(
(function () {
  'use strict';
  var plain = /^[0-9]+(\.[0-9]+)?$/;
  // Full-width digits and point from an input method count as the digits they show.
  var half = function (t) {
    return t.replace(/[\uFF10-\uFF19\uFF0E]/g, function (c) {
      return c === '\uFF0E' ? '.' : String.fromCharCode(c.charCodeAt(0) - 0xFEE0);
    });
  };
  var num = function (f) { return parseFloat(half(f.value.trim())); };

  document.querySelectorAll('[data-autosubmit]').forEach(function (el) {
    el.addEventListener('change', function () {
      if (el.name === 'subject') {
        var c = el.form.querySelector('[name=candidate]');
        if (c) { c.value = ''; }
      }
      el.form.submit();
    });
  });

  // The typed scores stay in this browser, with the key their form was served with, until their
  // receipt: after a sign-in again, a reload or a lost connection the form comes back filled, and
  // sending it again stores it once. Kept per interview, judge and candidate, for a day at most.
  var keptPrefix = 'parlowen-form:';
  var keptDay = 24 * 3600 * 1000;
  var keptRead = function (name) {
    try {
      var v = JSON.parse(localStorage.getItem(keptPrefix + name) || 'null');
      if (v && Date.now() - v.at < keptDay) { return v; }
      localStorage.removeItem(keptPrefix + name);
    } catch (e) {}
    return null;
  };
  var keptWrite = function (name, v) { try { localStorage.setItem(keptPrefix + name, JSON.stringify(v)); } catch (e) {} };
  var keptDrop = function (name) { try { localStorage.removeItem(keptPrefix + name); } catch (e) {} };
  var receipt = document.getElementById('receipt-ok');
  if (receipt) { keptDrop(receipt.getAttribute('data-kept')); }
  var pick = document.getElementById('pick-form');
  if (pick && !document.getElementById('score-form')) {
    // Forms kept for this judge: offered again on the page a sign-in leads to.
    var prefix = keptPrefix + pick.getAttribute('data-kept-prefix');
    var names = [];
    try {
      for (var i = 0; i < localStorage.length; i++) {
        var n = localStorage.key(i);
        if (n && n.indexOf(prefix) === 0) { names.push(n.substring(keptPrefix.length)); }
      }
    } catch (e) {}
    names.forEach(function (name) {
      var k = keptRead(name);
      if (!k) { return; }
      var p = document.createElement('p');
      p.className = 'warn kept-banner';
      p.appendChild(document.createTextNode('有尚未确认保存的评分：'));
      var a = document.createElement('a');
      a.href = '/score?subject=' + encodeURIComponent(k.subject || '') + '&candidate=' + encodeURIComponent(k.candidate);
      a.textContent = (k.label || k.candidate) + '，继续提交';
      p.appendChild(a);
      pick.parentNode.insertBefore(p, pick);
    });
  }
  var form = document.getElementById('score-form');
  if (form) {
    var fields = Array.prototype.slice.call(form.querySelectorAll('input[data-max]'));
    var keptName = form.getAttribute('data-kept');
    var keyField = form.querySelector('[name=key]');
    var kept = keptRead(keptName);
    if (kept && kept.values && keyField) {
      fields.forEach(function (f) { if (typeof kept.values[f.name] === 'string') { f.value = kept.values[f.name]; } });
      keyField.value = kept.key;
      var note = document.createElement('p');
      note.className = 'warn';
      note.id = 'kept-note';
      note.textContent = '已恢复尚未确认保存的评分，请核对后提交（同一份评分只会保存一次）。';
      form.parentNode.insertBefore(note, form);
    }
    var keep = function () {
      var values = {}, any = false;
      fields.forEach(function (f) { values[f.name] = f.value; any = any || f.value.trim() !== ''; });
      if (!any || !keyField) { keptDrop(keptName); return; }
      var title = document.getElementById('candidate-title');
      var subject = document.getElementById('subject');
      keptWrite(keptName, { key: keyField.value, values: values, at: Date.now(),
        candidate: form.querySelector('[name=candidate]').value,
        label: title ? title.textContent : '', subject: subject ? subject.value : '' });
    };
    fields.forEach(function (f) { f.addEventListener('input', keep); });
    var items = fields.filter(function (f) { return f.hasAttribute('data-share'); });
    var out = document.getElementById('live-total');
    var scale = document.getElementById('live-scale');
    var check = function (f) {
      var t = half(f.value.trim());
      var ok = plain.test(t) && t.length <= 12 && parseFloat(t) <= parseFloat(f.getAttribute('data-max'));
      f.classList.toggle('bad', t !== '' && !ok);
      f.setCustomValidity(ok || t === '' ? '' : '请填写 0 到 ' + f.getAttribute('data-max') + ' 之间的数字');
      return ok;
    };
    var update = function () {
      fields.forEach(check);
      if (!out || items.length === 0) { return; }
      var all = items.every(check);
      if (!all) { out.textContent = '—'; if (scale) { scale.textContent = ''; } return; }
      var scores = items.map(num);
      var ten = scores.every(function (s) { return s <= 10; });
      var w = 0;
      items.forEach(function (f, k) { w += parseFloat(f.getAttribute('data-share')) * scores[k] / 100; });
      out.textContent = ((ten ? 10 : 1) * w).toFixed(2);
      if (scale) { scale.textContent = ten ? '（按十分制计算）' : '（按百分制计算）'; }
    };
    var zero = document.getElementById('zero-warning');
    var zeroSeen = false;
    var totalIsZero = function () {
      if (!fields.every(check)) { return false; }
      if (items.length === 0) { return num(fields[0]) === 0; }
      var w = 0;
      items.forEach(function (f) { w += parseFloat(f.getAttribute('data-share')) * num(f); });
      return w === 0;
    };
    fields.forEach(function (f) {
      f.addEventListener('input', function () {
        update();
        if (zero) { var z = totalIsZero(); zero.hidden = !z; if (!z) { zeroSeen = false; } }
      });
    });
    form.addEventListener('submit', function (e) {
      if (!fields.every(check)) { e.preventDefault(); form.reportValidity(); return; }
      // A total of 0 counts as not scored: say so once before it is sent.
      if (zero && totalIsZero() && !zeroSeen) {
        e.preventDefault(); zero.hidden = false; zeroSeen = true; zero.scrollIntoView();
      }
    });
    update();
  }

  var timer = document.getElementById('timer');
  if (timer) {
    timer.hidden = false;
    var minutes = document.getElementById('timer-minutes');
    var show = document.getElementById('timer-display');
    var key = 'parlowen-timer';
    var state = { running: false, endAt: 0, leftMs: 0, lengthMs: 0 };
    var tick = null;
    var timerError = document.getElementById('timer-error');
    // The typed minutes, or 0 with the message shown when they are not 1 to 1000.
    var lengthMs = function () {
      var t = minutes.value.trim();
      var m = /^[0-9]{1,4}$/.test(t) ? parseInt(t, 10) : 0;
      var ok = m >= 1 && m <= 1000;
      minutes.classList.toggle('bad', !ok);
      if (timerError) { timerError.hidden = ok; }
      return ok ? m * 60000 : 0;
    };
    var save = function () { try { sessionStorage.setItem(key, JSON.stringify(state)); } catch (e) {} };
    var leftNow = function () { return state.running ? Math.max(0, state.endAt - Date.now()) : state.leftMs; };
    var render = function () {
      var ms = leftNow();
      if (state.lengthMs > 0 && ms <= 0) {
        show.textContent = '计时结束';
        if (state.running) { state.running = false; state.leftMs = 0; save(); stopTick(); }
        return;
      }
      var s = Math.ceil(ms / 1000);
      show.textContent = Math.floor(s / 60) + '分' + (s % 60) + '秒';
    };
    var stopTick = function () { if (tick) { clearInterval(tick); tick = null; } };
    var startTick = function () { stopTick(); tick = setInterval(render, 200); };
    document.getElementById('timer-start').addEventListener('click', function () {
      if (state.running) { return; }
      if (state.leftMs <= 0) {
        var length = lengthMs();
        if (!length) { return; }
        state.lengthMs = length; state.leftMs = length;
      }
      state.endAt = Date.now() + state.leftMs;
      state.running = true; save(); render(); startTick();
    });
    document.getElementById('timer-pause').addEventListener('click', function () {
      if (!state.running) { return; }
      state.leftMs = leftNow(); state.running = false; save(); stopTick(); render();
    });
    document.getElementById('timer-reset').addEventListener('click', function () {
      var length = lengthMs();
      if (!length) { return; }
      stopTick(); state.lengthMs = length; state.leftMs = length; state.running = false;
      save(); render();
    });
    minutes.addEventListener('change', function () {
      var length = lengthMs();
      if (length && !state.running && state.leftMs === state.lengthMs) {
        state.lengthMs = length; state.leftMs = length; save(); render();
      }
    });
    try { var saved = JSON.parse(sessionStorage.getItem(key) || 'null'); if (saved) { state = saved; } } catch (e) {}
    if (state.lengthMs > 0) { minutes.value = String(Math.round(state.lengthMs / 60000)); }
    else { state.leftMs = lengthMs() || 600000; state.lengthMs = state.leftMs; }
    render();
    if (state.running) { startTick(); }
  }
})();
)JS";

}  // namespace corvane::webserver
