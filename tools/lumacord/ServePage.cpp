/*
 * Holds the browser page as one string of markup, styles and script, and hands it out through a
 * single function. A status poll drives the script: refresh asks /api/status and sets its next 500
 * ms timer only after that request has succeeded or failed, so polls do not overlap. From each
 * answer showStatus updates the shared flags live and away, reloads pictures or settings when
 * their counts differ from those shown, and wakes streamLoop, which waits on a promise while live
 * view is off. Frames then pass from readStream through showFrame into one image element. The card
 * view is driven by clicks and scrolling instead.
 */
#include "ServePage.h"

namespace lumacord::cli {
namespace {

// The page reads the stream with fetch rather than as an <img> source, so
// that it knows when a stream ends (live view switched off, the camera
// idle or gone, the server gone) and opens a new one while live view runs,
// and so that it can count the frames it shows.
//
// While the status says the camera is not connected, the page says so and
// its buttons wait; once the camera is back, the messages of before are
// cleared (the server starts live view again by itself).
//
// The settings' controls are made from the descriptions the server gives
// (/api/settings/NAME): a select of the allowed values, or a text field
// for a range; disabled while the camera has the setting read-only. The
// status carries a count of the changes the camera reported; when it
// moves, the page reads its settings again, so a dial turned on the camera
// shows within the status's poll. A setting the camera does not have keeps
// the status's text.
//
// The card view lists the camera's files a page at a time, newest first
// (/api/card), and loads a thumbnail only when its tile comes into sight,
// two at a time (they queue for the camera), trying again on 503. A
// listing of another `version` than the pages shown starts the view over.
// Deleting asks first, in the tile; a protected file's Delete is disabled.
const char* const kPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>lumacord</title>
<style>
:root { color-scheme: dark; --bg: #141619; --panel: #1e2125; --line: #2c3036; --text: #e6e6e6;
        --dim: #9aa0a6; --accent: #3d8bfd; --bad: #ff7b72; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font: 15px/1.45 system-ui, sans-serif; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: .4em 1em; padding: .6em 1em;
         background: var(--panel); border-bottom: 1px solid var(--line); }
header h1 { margin: 0; font-size: 1.15em; }
#camera-id, #rate { color: var(--dim); }
#message { margin-left: auto; }
.bad { color: var(--bad); }
#away { margin: 0; padding: .5em 1em; background: #4a2a12; color: #ffd8a8; border-bottom: 1px solid var(--line); }
#away[hidden] { display: none; }
main { display: grid; grid-template-columns: minmax(0, 1fr) 17em; gap: 1em; padding: 1em; }
@media (max-width: 760px) { main { grid-template-columns: 1fr; } }
#view { position: relative; display: flex; align-items: center; justify-content: center;
        aspect-ratio: 4 / 3; background: #000; border: 1px solid var(--line); }
#live { width: 100%; height: 100%; object-fit: contain; }
#live:not([src]) { visibility: hidden; }
#off { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center;
       background: rgba(0, 0, 0, .55); color: var(--dim); font-size: 1.2em; }
#off[hidden] { display: none; }
#rate { margin: .4em 0 0; }
aside .buttons { display: grid; gap: .5em; margin-bottom: 1em; }
button { padding: .55em 1em; border: 1px solid var(--line); border-radius: 6px; background: var(--panel);
         color: var(--text); font: inherit; cursor: pointer; }
button#capture { background: var(--accent); border-color: var(--accent); color: #fff; font-weight: 600; }
button:disabled { opacity: .45; cursor: default; }
dl { display: grid; grid-template-columns: auto 1fr; gap: .25em .9em; margin: 0; }
dt { color: var(--dim); }
dd { margin: 0; font-variant-numeric: tabular-nums; }
dd select, dd input { width: 100%; padding: .15em .3em; border: 1px solid var(--line); border-radius: 4px;
                      background: var(--panel); color: var(--text); font: inherit; }
dd select:disabled, dd input:disabled { opacity: .55; }
#settings-error { margin: .6em 0 0; min-height: 1.45em; }
h2 { margin: 0; padding: 0 1em; font-size: 1em; color: var(--dim); font-weight: normal; }
#strip { display: flex; gap: .6em; overflow-x: auto; padding: .6em 1em 1em; min-height: 8em; }
#strip figure { margin: 0; flex: none; }
#strip img, #strip .file { display: block; height: 96px; border: 1px solid var(--line); }
#strip .file { width: 96px; display: flex; align-items: center; justify-content: center; color: var(--dim); }
#strip figcaption { max-width: 10em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap;
                    color: var(--dim); font-size: .8em; }
#tabs { display: flex; gap: .3em; }
#tabs button { padding: .25em .8em; }
#tabs button[aria-selected="true"] { border-color: var(--accent); }
[hidden] { display: none !important; }
#card-view { padding: 1em; }
.card-bar { display: flex; align-items: center; gap: 1em; margin-bottom: .6em; }
#card-count { color: var(--dim); }
#card-message a { color: var(--accent); }
#card-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(172px, 1fr)); gap: .8em; }
.card-picture { margin: 0; padding: .4em; background: var(--panel); border: 1px solid var(--line); border-radius: 6px; }
.card-picture .thumb { display: flex; align-items: center; justify-content: center; aspect-ratio: 4 / 3;
                       background: #000; color: var(--dim); font-size: .85em; }
.card-picture .thumb img { max-width: 100%; max-height: 100%; }
.card-picture .thumb img:not([src]) { visibility: hidden; }
.card-picture .name { margin: .3em 0 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.card-picture .details { margin: 0; color: var(--dim); font-size: .8em; }
.card-picture .actions { display: flex; flex-wrap: wrap; gap: .3em; margin-top: .3em; }
.card-picture .actions button { padding: .2em .6em; font-size: .85em; }
.card-picture .ask { font-size: .85em; width: 100%; }
#card-more { margin-top: 1em; }
</style>
</head>
<body>
<header>
  <h1 id="model">Camera</h1><span id="camera-id"></span>
  <nav id="tabs">
    <button id="tab-camera" type="button" aria-selected="true">Camera</button>
    <button id="tab-card" type="button" aria-selected="false">Card</button>
  </nav>
  <span id="status-error" class="bad"></span>
  <span id="message" role="status"></span>
</header>
<p id="away" role="alert" hidden>The camera is disconnected. Waiting for it to come back…</p>
<div id="camera-view">
<main>
  <section>
    <div id="view"><img id="live" alt="live view"><div id="off">Live view is off</div></div>
    <p id="rate"></p>
  </section>
  <aside>
    <div class="buttons">
      <button id="capture" type="button">Take picture</button>
      <button id="liveview-start" type="button">Start live view</button>
      <button id="liveview-stop" type="button">Stop live view</button>
    </div>
    <dl>
      <dt>Mode</dt><dd><span class="setting" data-setting="ExposureProgramMode"></span><span id="mode">–</span></dd>
      <dt>Shutter</dt><dd><span class="setting" data-setting="ExposureTime"></span><span id="shutter">–</span></dd>
      <dt>Aperture</dt><dd><span class="setting" data-setting="FNumber"></span><span id="aperture">–</span></dd>
      <dt>ISO</dt><dd><span class="setting" data-setting="ExposureIndex"></span><span id="iso">–</span></dd>
      <dt>Bias</dt><dd><span class="setting" data-setting="ExposureBiasCompensation"></span><span id="bias">–</span></dd>
      <dt>White balance</dt><dd><span class="setting" data-setting="WhiteBalance"></span><span id="white-balance">–</span></dd>
      <dt>Battery</dt><dd id="battery">–</dd>
      <dt>Shots left</dt><dd id="shots">–</dd>
      <dt>Medium</dt><dd id="medium">–</dd>
    </dl>
    <p id="settings-error" class="bad" role="alert"></p>
  </aside>
</main>
<h2>New pictures</h2>
<div id="strip"></div>
</div>
<section id="card-view" hidden>
  <div class="card-bar">
    <span id="card-count"></span>
    <button id="card-refresh" type="button">Refresh</button>
    <span id="card-message" role="status"></span>
  </div>
  <p id="card-error" class="bad" role="alert"></p>
  <div id="card-grid"></div>
  <button id="card-more" type="button" hidden>More pictures</button>
</section>
<script>
'use strict';
const $ = (id) => document.getElementById(id);
const MEDIA = {card: 'memory card', memory: 'camera memory'};
let live = false;        // whether live view runs, as the server last said
let away = false;        // whether the camera is gone, as the server last said
let capturing = false;
let cameraRate = 0, viewers = 0;
let shownPictures = 0, loadingPictures = false;
const shownAt = [];      // when this page showed its recent frames

function say(text, bad) {
  const message = $('message');
  message.textContent = text || '';
  message.className = bad ? 'bad' : '';
}

async function call(method, path, payload) {
  const options = {method, cache: 'no-store'};
  if (payload !== undefined) {
    options.headers = {'Content-Type': 'application/json'};
    options.body = JSON.stringify(payload);
  }
  const response = await fetch(path, options);
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  if (!response.ok || !body || body.ok === false) {
    const error = new Error((body && body.error) || ('HTTP ' + response.status));
    error.body = body;
    throw error;
  }
  return body;
}

function shownRate() {
  const now = performance.now();
  while (shownAt.length && now - shownAt[0] > 2000) shownAt.shift();
  if (shownAt.length < 2) return 0;
  return (shownAt.length - 1) * 1000 / (shownAt[shownAt.length - 1] - shownAt[0]);
}

function showRate() {
  $('rate').textContent = !live ? 'Live view is off.' :
      cameraRate.toFixed(1) + ' frames/s from the camera, ' + shownRate().toFixed(1) + ' shown here; ' +
      viewers + (viewers === 1 ? ' viewer' : ' viewers');
}

// The buttons do what the camera can do now.
function showButtons() {
  $('capture').disabled = away || capturing;
  $('liveview-start').disabled = away || live;
  $('liveview-stop').disabled = away || !live;
  $('off').hidden = live;
  $('off').textContent = away ? 'The camera is disconnected' : 'Live view is off';
  for (const name in shownSettings) enableSetting(shownSettings[name]);
}

// The settings' controls, by the names of the camera's properties.
const SETTINGS = ['ExposureProgramMode', 'ExposureTime', 'FNumber', 'ExposureIndex', 'ExposureBiasCompensation',
                  'WhiteBalance'];
const shownSettings = {};      // name -> the description its control shows
const missingSettings = new Set();  // names the camera does not have
let settingsChanges = null;    // the change count the controls show
let loadingSettings = false, settingsAgain = false;
const settingSlot = (name) => document.querySelector('.setting[data-setting="' + name + '"]');

function enableSetting(d) {
  const control = $('set-' + d.name);
  if (!control) return;
  control.disabled = away || d.readOnly || control.dataset.busy === '1';
  control.title = d.readOnly ? d.label + ' cannot be set now' : '';
}

function showSetting(d) {
  const slot = settingSlot(d.name);
  if (!slot) return;
  shownSettings[d.name] = d;
  const kind = d.form === 'enumeration' ? 'select' : 'input';
  let control = $('set-' + d.name);
  if (!control || control.tagName.toLowerCase() !== kind) {
    control = document.createElement(kind);
    control.id = 'set-' + d.name;
    control.dataset.setting = d.name;
    control.setAttribute('aria-label', d.label);
    control.addEventListener('change', () => changeSetting(d.name, control.value));
    slot.replaceChildren(control);
  }
  if (kind === 'select') {
    // Only the allowed values; one the camera holds beside them is shown, not offered.
    const values = d.allowed.includes(d.value) ? d.allowed : [d.value].concat(d.allowed);
    if (control.dataset.values !== JSON.stringify(values)) {
      control.replaceChildren(...values.map((value) => {
        const option = document.createElement('option');
        option.value = option.textContent = value;
        option.disabled = !d.allowed.includes(value);
        return option;
      }));
      control.dataset.values = JSON.stringify(values);
    }
  } else {
    control.placeholder = d.range ? d.range.min + ' to ' + d.range.max : '';
  }
  control.value = d.value;
  enableSetting(d);
  slot.nextElementSibling.hidden = true;  // the status's text
}

function forgetSetting(name) {
  missingSettings.add(name);
  delete shownSettings[name];
  settingSlot(name).replaceChildren();
  settingSlot(name).nextElementSibling.hidden = false;
}

// Reads the controls' settings again; a call while it reads makes it read
// once more at the end.
async function loadSettings() {
  if (loadingSettings) {
    settingsAgain = true;
    return;
  }
  loadingSettings = true;
  try {
    do {
      settingsAgain = false;
      let changes = null;
      for (const name of SETTINGS) {
        if (missingSettings.has(name)) continue;
        try {
          const answer = await call('GET', '/api/settings/' + name);
          if (changes === null) changes = answer.changes;
          showSetting(answer.setting);
        } catch (e) {
          if (!e.body || e.body.reason !== 'unknown-property') throw e;
          forgetSetting(name);
        }
      }
      settingsChanges = changes;
    } while (settingsAgain);
  } catch (e) {
    settingsChanges = null;  // the next status asks again
  } finally {
    loadingSettings = false;
  }
}

async function changeSetting(name, value) {
  const control = $('set-' + name);
  control.dataset.busy = '1';
  control.disabled = true;
  $('settings-error').textContent = '';
  try {
    showSetting((await call('POST', '/api/settings/' + name, {value})).setting);
  } catch (e) {
    $('settings-error').textContent = e.message;
    if (e.body && e.body.setting) showSetting(e.body.setting);
  } finally {
    delete control.dataset.busy;
    if (shownSettings[name]) showSetting(shownSettings[name]);
  }
  // A new exposure program changes what else may be set.
  loadSettings();
}

function showConnected(connected) {
  // Back: what went wrong before it went is over.
  if (away && connected) {
    say('');
    $('settings-error').textContent = '';
    missingSettings.clear();
  }
  away = !connected;
  $('away').hidden = !away;
  showButtons();
}

function showLiveView(state) {
  live = state.running;
  cameraRate = state.framesPerSecond;
  viewers = state.streams;
  showButtons();
  showRate();
  if (live) wakeStream();
}

function showStatus(s) {
  if (s.connected !== undefined) showConnected(s.connected);
  if (s.camera) {
    $('model').textContent = s.camera.model;
    $('camera-id').textContent = s.camera.id;
    document.title = s.camera.model + ' – lumacord';
  }
  if (s.exposure) {
    $('shutter').textContent = s.exposure.shutterSpeed;
    $('aperture').textContent = s.exposure.fNumber;
    $('iso').textContent = s.exposure.iso;
    $('bias').textContent = s.exposure.bias;
    $('mode').textContent = s.exposure.mode;
    $('white-balance').textContent = s.exposure.whiteBalance;
  }
  if (s.power) {
    $('battery').textContent = s.power.batteryLevel + '%' + (s.power.externalPower ? ', external power' : ', on battery');
  }
  if (s.shotsRemaining !== undefined) $('shots').textContent = s.shotsRemaining;
  if (s.recordingMedium !== undefined) $('medium').textContent = MEDIA[s.recordingMedium] || s.recordingMedium;
  if (s.liveView) showLiveView(s.liveView);
  if (s.pictures !== undefined && s.pictures !== shownPictures) loadPictures();
  if (s.settingsChanges !== undefined && s.settingsChanges !== settingsChanges) loadSettings();
}

async function refresh() {
  try {
    showStatus(await call('GET', '/api/status'));
    $('status-error').textContent = '';
  } catch (e) {
    if (e.body) showStatus(e.body);
    // A camera that is away is told by the notice above.
    $('status-error').textContent = e.body && e.body.connected === false ? '' : e.message;
  }
  // Often enough that a dial turned on the camera shows within a second.
  setTimeout(refresh, 500);
}

function addThumbnail(picture) {
  const figure = document.createElement('figure');
  const link = document.createElement('a');
  link.href = picture.url;
  link.target = '_blank';
  link.title = picture.name;
  if (/\.jpe?g$/i.test(picture.name)) {
    const image = document.createElement('img');
    image.src = picture.url;
    image.alt = picture.name;
    link.append(image);
  } else {
    const tile = document.createElement('span');
    tile.className = 'file';
    tile.textContent = picture.name.split('.').pop().toUpperCase();
    link.append(tile);
  }
  const caption = document.createElement('figcaption');
  caption.textContent = picture.name;
  figure.append(link, caption);
  const strip = $('strip');
  strip.append(figure);
  strip.scrollLeft = strip.scrollWidth;
}

async function loadPictures() {
  if (loadingPictures) return;
  loadingPictures = true;
  try {
    const pictures = (await call('GET', '/api/pictures')).pictures;
    for (let i = shownPictures; i < pictures.length; ++i) addThumbnail(pictures[i]);
    shownPictures = Math.max(shownPictures, pictures.length);
  } catch (e) {
    // The next status asks again.
  } finally {
    loadingPictures = false;
  }
}

// Frames: the newest one waits while the one before is decoded; any in
// between are skipped.
let shownUrl = null, loadingUrl = null, queued = null;
function showFrame(bytes, sequence) {
  queued = {bytes, sequence};
  if (!loadingUrl) loadNextFrame();
}
function loadNextFrame() {
  if (!queued) return;
  const frame = queued;
  queued = null;
  const image = $('live');
  loadingUrl = URL.createObjectURL(new Blob([frame.bytes], {type: 'image/jpeg'}));
  image.onload = () => {
    if (shownUrl) URL.revokeObjectURL(shownUrl);
    shownUrl = loadingUrl;
    loadingUrl = null;
    image.dataset.frame = frame.sequence;
    shownAt.push(performance.now());
    loadNextFrame();
  };
  image.onerror = () => {
    URL.revokeObjectURL(loadingUrl);
    loadingUrl = null;
    loadNextFrame();
  };
  image.src = loadingUrl;
}

function find(bytes, pattern) {
  outer: for (let i = 0; i + pattern.length <= bytes.length; ++i) {
    for (let j = 0; j < pattern.length; ++j) if (bytes[i + j] !== pattern[j]) continue outer;
    return i;
  }
  return -1;
}

// Reads one MJPEG stream until it ends: each part is a header block
// (with Content-Length and X-Frame-Sequence) and that many bytes of JPEG.
async function readStream() {
  const response = await fetch('/api/liveview/stream', {cache: 'no-store'});
  if (!response.ok || !response.body) {
    if (response.body) response.body.cancel();
    return;
  }
  const reader = response.body.getReader();
  const headerEnd = new Uint8Array([13, 10, 13, 10]);
  let buffer = new Uint8Array(0), need = -1, sequence = 0;
  for (;;) {
    const {value, done} = await reader.read();
    if (done) return;
    const joined = new Uint8Array(buffer.length + value.length);
    joined.set(buffer);
    joined.set(value, buffer.length);
    buffer = joined;
    for (;;) {
      if (need < 0) {
        const end = find(buffer, headerEnd);
        if (end < 0) break;
        const header = new TextDecoder().decode(buffer.subarray(0, end));
        const length = /content-length:\s*(\d+)/i.exec(header);
        if (!length) throw new Error('a live-view part without its length');
        const number = /x-frame-sequence:\s*(\d+)/i.exec(header);
        need = Number(length[1]);
        sequence = number ? Number(number[1]) : sequence + 1;
        buffer = buffer.subarray(end + 4);
      }
      if (buffer.length < need) break;
      showFrame(buffer.slice(0, need), sequence);
      buffer = buffer.subarray(need);
      need = -1;
    }
  }
}

let streamWake = null;
function wakeStream() {
  if (streamWake) {
    const wake = streamWake;
    streamWake = null;
    wake();
  }
}
async function streamLoop() {
  for (;;) {
    if (!live) {
      await new Promise((resolve) => { streamWake = resolve; });
      continue;
    }
    try { await readStream(); } catch (e) { /* opened again below */ }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function switchLiveView(on) {
  try {
    showLiveView((await call('POST', '/api/liveview/' + (on ? 'start' : 'stop'))).liveView);
    say('');
  } catch (e) {
    say(e.message, true);
  }
}

// While a capture runs: the download of its picture as it arrives.
async function followCaptureDownload() {
  while (capturing) {
    try {
      const t = (await call('GET', '/api/transfer')).transfer;
      if (capturing && t && t.total > 0) {
        say('Downloading the picture… ' + Math.floor(100 * t.received / t.total) + '% (' +
            bytesText(t.received) + ' of ' + bytesText(t.total) + ')');
      }
    } catch (e) { /* the capture's own answer tells */ }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}
$('capture').addEventListener('click', async () => {
  capturing = true;
  showButtons();
  say('Taking a picture…');
  followCaptureDownload();
  try {
    const result = await call('POST', '/api/capture');
    capturing = false;
    say('Saved ' + result.pictures.map((p) => p.name).join(', '));
    await loadPictures();
  } catch (e) {
    capturing = false;
    say(e.message, true);
  } finally {
    capturing = false;
    showButtons();
  }
});
$('liveview-start').addEventListener('click', () => switchLiveView(true));
$('liveview-stop').addEventListener('click', () => switchLiveView(false));
// --- The card view ---------------------------------------------------------
const CARD_PAGE = 50;
let cardShown = 0, cardTotal = 0, cardVersion = null, cardLoading = false;
const thumbQueue = [];   // tiles waiting for their thumbnail
let thumbsLoading = 0;
let thumbUrls = [];

function bytesText(n) {
  if (n < 1024) return n + ' B';
  const units = ['KiB', 'MiB', 'GiB'];
  let value = n / 1024, unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
  return value.toFixed(1) + ' ' + units[unit];
}

function showCardCount() {
  $('card-count').textContent = cardTotal === 0 ? 'No pictures on the camera\u2019s cards' :
      cardShown + ' of ' + cardTotal + ' pictures, newest first';
  $('card-more').hidden = cardShown >= cardTotal;
}

function cardError(text) { $('card-error').textContent = text || ''; }

function pumpThumbs() {
  while (thumbsLoading < 2 && thumbQueue.length) {
    const item = thumbQueue.shift();
    if (!item.image.isConnected) continue;
    ++thumbsLoading;
    loadThumb(item).finally(() => { --thumbsLoading; pumpThumbs(); });
  }
}

async function loadThumb(item) {
  try {
    const response = await fetch('/api/card/' + item.handle + '/thumb', {cache: 'no-store'});
    if (response.status === 503) {
      setTimeout(() => { thumbQueue.push(item); pumpThumbs(); }, 1000);
      return;
    }
    if (!response.ok) {
      let body = null;
      try { body = await response.json(); } catch (e) { body = null; }
      throw new Error((body && body.error) || ('HTTP ' + response.status));
    }
    const url = URL.createObjectURL(await response.blob());
    thumbUrls.push(url);
    item.image.onload = () => { item.image.dataset.loaded = '1'; };
    item.image.src = url;
  } catch (e) {
    const tile = item.image.parentElement;
    tile.title = e.message;
    tile.replaceChildren('no preview');
  }
}

const thumbSight = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    thumbSight.unobserve(entry.target);
    thumbQueue.push({handle: entry.target.dataset.handle, image: entry.target});
  }
  pumpThumbs();
}, {rootMargin: '200px'});

function cardButton(text, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = text;
  button.addEventListener('click', action);
  return button;
}

function addCardPicture(p) {
  const figure = document.createElement('figure');
  figure.className = 'card-picture';
  figure.dataset.handle = p.handle;
  figure.dataset.protected = p.protected ? '1' : '0';
  const tile = document.createElement('div');
  tile.className = 'thumb';
  const image = document.createElement('img');
  image.alt = p.name;
  image.dataset.handle = p.handle;
  tile.append(image);
  const name = document.createElement('p');
  name.className = 'name';
  name.textContent = name.title = p.name;
  const details = document.createElement('p');
  details.className = 'details';
  details.textContent = bytesText(p.size) + (p.date ? ' \u00b7 ' + p.date.replace('T', ' ') : '') +
      (p.protected ? ' \u00b7 protected' : '');
  const actions = document.createElement('div');
  actions.className = 'actions';
  const download = cardButton('Download', () => downloadCardPicture(p, figure));
  download.className = 'download';
  const remove = cardButton('Delete', () => askDelete(p, figure));
  remove.className = 'delete';
  remove.disabled = p.protected;
  if (p.protected) remove.title = 'protected on the camera';
  actions.append(download, remove);
  figure.append(tile, name, details, actions);
  $('card-grid').append(figure);
  thumbSight.observe(image);
}

function setCardBusy(figure, busy) {
  for (const button of figure.querySelectorAll('button')) {
    if (busy) button.disabled = true;
    else button.disabled = button.classList.contains('delete') && figure.dataset.protected === '1';
  }
}

async function downloadCardPicture(p, figure) {
  cardError('');
  setCardBusy(figure, true);
  try {
    const picture = (await call('POST', '/api/card/' + p.handle + '/download')).picture;
    const link = document.createElement('a');
    link.href = picture.url;
    link.target = '_blank';
    link.textContent = picture.name;
    $('card-message').replaceChildren('Saved ', link, ' in the download folder');
    loadPictures();
  } catch (e) {
    cardError(e.message);
  } finally {
    setCardBusy(figure, false);
  }
}

function dropCardPicture(figure) {
  figure.remove();
  cardShown = Math.max(0, cardShown - 1);
}

// Asks in the tile: the file is deleted only on a second, explicit click.
function askDelete(p, figure) {
  const actions = figure.querySelector('.actions');
  const kept = [...actions.children];
  const question = document.createElement('span');
  question.className = 'ask';
  question.textContent = 'Delete ' + p.name + ' on the camera?';
  const yes = cardButton('Yes, delete', async () => {
    cardError('');
    yes.disabled = no.disabled = true;
    try {
      const answer = await call('POST', '/api/card/' + p.handle + '/delete');
      dropCardPicture(figure);
      cardTotal = answer.total;
      $('card-message').textContent = 'Deleted ' + p.name;
    } catch (e) {
      cardError(e.message);
      if (e.body && (e.body.reason === 'gone' || e.body.reason === 'not-on-card')) {
        dropCardPicture(figure);
        cardTotal = Math.max(0, cardTotal - 1);
      } else {
        actions.replaceChildren(...kept);
      }
    }
    showCardCount();
  });
  yes.className = 'confirm-delete';
  const no = cardButton('Cancel', () => actions.replaceChildren(...kept));
  no.className = 'cancel-delete';
  actions.replaceChildren(question, yes, no);
}

// Loads the next page, or the first one anew (`fromStart`; `refresh`: the
// camera's listing is read again). Pages of another listing than those
// shown start the view over.
async function loadCard(fromStart, refresh) {
  if (cardLoading) return;
  cardLoading = true;
  cardError('');
  try {
    for (let again = true; again;) {
      again = false;
      const offset = fromStart ? 0 : cardShown;
      const answer = await call('GET', '/api/card?offset=' + offset + '&limit=' + CARD_PAGE +
                                       (refresh ? '&refresh=1' : ''));
      if (!fromStart && answer.version !== cardVersion) {
        fromStart = again = true;
        continue;
      }
      if (fromStart) {
        $('card-grid').replaceChildren();
        thumbQueue.length = 0;
        for (const url of thumbUrls) URL.revokeObjectURL(url);
        thumbUrls = [];
        cardShown = 0;
      }
      cardVersion = answer.version;
      cardTotal = answer.total;
      for (const p of answer.pictures) addCardPicture(p);
      cardShown += answer.pictures.length;
      showCardCount();
    }
  } catch (e) {
    cardError(e.message);
  } finally {
    cardLoading = false;
  }
}

function showView(card) {
  $('camera-view').hidden = card;
  $('card-view').hidden = !card;
  $('tab-camera').setAttribute('aria-selected', String(!card));
  $('tab-card').setAttribute('aria-selected', String(card));
  // What the camera added meanwhile is in the listing.
  if (card) loadCard(true);
}
$('tab-camera').addEventListener('click', () => showView(false));
$('tab-card').addEventListener('click', () => showView(true));
$('card-refresh').addEventListener('click', () => loadCard(true, true));
$('card-more').addEventListener('click', () => loadCard(false));
setInterval(showRate, 1000);
refresh();
streamLoop();
</script>
</body>
</html>
)html";

}  // namespace

const std::string& ServePageHtml() {
  // A function-local static is built on the first call and kept, so the text is copied out of the
  // literal once and not for each request. The language makes this initialization safe against
  // simultaneous first calls: one thread builds the string while the others wait for it. If the
  // allocation throws, the string counts as not built and the next call tries again. The
  // constructor takes its length from the terminating null character, so a null character inside
  // the page would cut off everything after it.
  static const std::string page(kPage);
  // The reference stays valid from call to call, until static objects are destroyed at program
  // exit, so a caller may hold it without copying but must not read it after that point. The
  // string is const and is not changed once built, which lets several threads read it at the same
  // time without a lock; making it modifiable would end that.
  return page;
}

}  // namespace lumacord::cli
