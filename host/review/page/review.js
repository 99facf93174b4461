// A shot's review page: the render's video and the glTF scene side by side, both at the frame
// the scrubber shows; the motion's plots under it; the settings, keys, events and the notes
// pinned to frames beside it. Everything it reads lies in its own folder.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { Player, Timeline, VideoFrames, bindKeys, element, formatNumber, motionPlots, releaseFocusOnClick } from './timeline.js';

const folder = new URL('.', import.meta.url);
const status = document.getElementById('status');

// What a script (or a test) may ask of the page; `ready` once everything is shown.
const review = { ready: false };
window.review = review;

async function json(name) {
  const response = await fetch(new URL(name, folder));
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return response.json();
}

/// The glTF scene: the ball skinned to a joint a particle, animated at the frames' times.
class SceneView {
  constructor(container, facts) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    container.append(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x1c1f24);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x404040, 1.6));
    const sun = new THREE.DirectionalLight(0xffffff, 1.8);
    sun.position.set(-2, 5, 4);
    this.scene.add(sun);
    const { eye, target, fov } = facts.camera;
    this.home = { eye: new THREE.Vector3(...eye), target: new THREE.Vector3(...target) };
    this.camera = new THREE.PerspectiveCamera(fov, facts.width / facts.height, 0.05, 1000);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.render());
    this.renderer.domElement.addEventListener('dblclick', () => this.homeView());
    this.homeView();
    new ResizeObserver(() => this.resize()).observe(container);
  }

  async load(url) {
    const gltf = await new GLTFLoader().loadAsync(url.href);
    this.scene.add(gltf.scene);
    gltf.scene.traverse((o) => {
      if (o.isSkinnedMesh) this.ball = o;
    });
    if (!this.ball) throw new Error('the scene has no skinned ball');
    // The ball moves far from where it was bound: never culled by its first bounds.
    this.ball.frustumCulled = false;
    this.mixer = new THREE.AnimationMixer(gltf.scene);
    this.clip = gltf.animations[0];
    this.action = this.mixer.clipAction(this.clip);
    // Played once and held at the end: a looping action wraps to its start at its last key.
    this.action.setLoop(THREE.LoopOnce);
    this.action.clampWhenFinished = true;
    // Every track has the frames' keys; frame n is shown at its key exactly, as a float32.
    this.keys = this.clip.tracks[0].times;
  }

  homeView() {
    this.camera.position.copy(this.home.eye);
    this.controls.target.copy(this.home.target);
    this.controls.update();
    this.render();
  }

  show(n) {
    if (!this.mixer) return;
    this.action.reset().play();
    this.mixer.setTime(this.keys[Math.min(n, this.keys.length - 1)]);
    this.render();
  }

  resize() {
    const width = this.container.clientWidth, height = this.container.clientHeight;
    if (!width || !height) return;
    this.renderer.setSize(width, height);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  render() {
    this.scene.updateMatrixWorld(true);
    this.renderer.render(this.scene, this.camera);
  }

  /// Every joint's place in the scene, particle by particle.
  joints() {
    this.scene.updateMatrixWorld(true);
    return this.ball.skeleton.bones.map((bone) => bone.getWorldPosition(new THREE.Vector3()).toArray());
  }

  /// Where a point of the scene shows on the page, in CSS pixels.
  onPage(point) {
    const p = new THREE.Vector3(...point).project(this.camera);
    const box = this.renderer.domElement.getBoundingClientRect();
    return { x: box.left + ((p.x + 1) / 2) * box.width, y: box.top + ((1 - p.y) / 2) * box.height };
  }
}

/// The notes of this folder: in the browser's storage once touched, else as the folder brought them.
class Notes {
  constructor(facts, given) {
    this.key = `springhost-review-notes:${facts.id}`;
    const kept = localStorage.getItem(this.key);
    this.list = kept ? JSON.parse(kept) : given;
    this.sort();
  }

  sort() { this.list.sort((a, b) => a.frame - b.frame); }

  save() {
    this.sort();
    localStorage.setItem(this.key, JSON.stringify(this.list));
  }

  add(note) {
    this.list.push(note);
    this.save();
  }

  remove(note) {
    this.list.splice(this.list.indexOf(note), 1);
    this.save();
  }

  /// Adds the notes of a notes.json that are not here yet; returns how many.
  merge(notes) {
    if (!Array.isArray(notes)) throw new Error('expected an array of notes');
    let added = 0;
    for (const n of notes) {
      if (!n || !Number.isInteger(n.frame) || n.frame < 0 || typeof n.text !== 'string')
        throw new Error(`not a note: ${JSON.stringify(n)}`);
      if (this.list.some((m) => m.frame === n.frame && m.text === n.text)) continue;
      this.list.push({ frame: n.frame, time: typeof n.time === 'number' ? n.time : 0, text: n.text });
      ++added;
    }
    this.save();
    return added;
  }

  json() { return JSON.stringify(this.list, null, 1) + '\n'; }
}

function row(cells) {
  const tr = element('tr');
  tr.append(...cells);
  return tr;
}

/// An item of a list that seeks to frame n (0-based) when clicked.
function link(text, n, seek) {
  const item = element('li');
  const go = element('button', { type: 'button', class: 'link' }, text);
  go.addEventListener('click', () => seek(n));
  item.append(go);
  return item;
}

/// The side panel's facts: the settings that differ from the defaults (a keyed control's at
/// the frame shown), every control, the keys at their times and the events.
class FactsPanel {
  constructor(facts, seek) {
    const start = facts.startFrame;
    const changed = facts.controls.filter((c) => c.keys.length || c.value !== c.default);
    const settings = document.getElementById('settings');
    if (!changed.length) settings.append(element('tr', {}, 'every control at its default'));
    this.cells = changed.map((c) => {
      const value = element('td', { class: 'number' });
      settings.append(row([element('td', {}, c.label), value, element('td', { class: 'dim' }, `default ${formatNumber(c.default)}`)]));
      return { control: c, value };
    });
    const all = document.getElementById('controls');
    for (const c of facts.controls)
      all.append(row([element('td', {}, `${c.index}`), element('td', {}, c.label), element('td', { class: 'number' }, formatNumber(c.value)),
        element('td', { class: 'dim' }, `${formatNumber(c.min)} to ${formatNumber(c.max)}, default ${formatNumber(c.default)}`)]));

    const frameOfTime = (t) => {
      let best = 0;
      facts.times.forEach((time, n) => { if (Math.abs(time - t) < Math.abs(facts.times[best] - t)) best = n; });
      return best;
    };
    // A key at no time (null) is a setting for the whole shot, listed among the settings.
    const timed = (c) => c.keys.filter((k) => Number.isFinite(k.time));
    const keyed = facts.controls.filter((c) => timed(c).length);
    const keys = document.getElementById('keys');
    if (!keyed.length) keys.append(element('li', { class: 'dim' }, 'none'));
    for (const c of keyed)
      for (const k of timed(c)) {
        const n = frameOfTime(k.time);
        const how = k.interpolation !== 'step' ? `, ${k.interpolation} on` : '';
        keys.append(link(`${c.label} = ${formatNumber(k.value)} at ${formatNumber(k.time)} s (frame ${start + n})${how}`, n, seek));
      }
    const events = document.getElementById('events');
    if (!facts.events.length) events.append(element('li', { class: 'dim' }, 'none'));
    for (const e of facts.events) events.append(link(`${e.frame}: ${e.what}`, e.frame - start, seek));
  }

  show(n) {
    for (const { control, value } of this.cells) value.textContent = formatNumber(control.values ? control.values[n] : control.value);
  }
}

/// The side panel's notes: added at the frame shown, listed, marked on the scrubber beside
/// the events, exported and imported as notes.json.
class NotesPanel {
  constructor(facts, notes, timeline, { frame, seek }) {
    this.facts = facts;
    this.notes = notes;
    this.timeline = timeline;
    this.seek = seek;
    const start = facts.startFrame;
    document.getElementById('note-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const text = document.getElementById('note-text');
      if (!text.value.trim()) return;
      const n = frame();
      notes.add({ frame: start + n, time: Math.round(facts.times[n] * 1000) / 1000, text: text.value.trim() });
      text.value = '';
      text.blur();
      this.show();
    });
    document.getElementById('notes-export').addEventListener('click', () => {
      const a = element('a', { download: 'notes.json', href: URL.createObjectURL(new Blob([notes.json()], { type: 'application/json' })) });
      a.click();
      URL.revokeObjectURL(a.href);
    });
    document.getElementById('notes-import').addEventListener('change', async (event) => {
      const file = event.target.files[0];
      if (!file) return;
      try {
        const added = notes.merge(JSON.parse(await file.text()));
        status.textContent = `${added} note${added === 1 ? '' : 's'} imported from ${file.name}`;
      } catch (e) {
        status.textContent = `${file.name}: ${e.message}`;
      }
      event.target.value = '';
      this.show();
    });
  }

  show() {
    const { facts, notes } = this, start = facts.startFrame;
    document.getElementById('notes').replaceChildren(...notes.list.map((note) => {
      const item = link(`${note.frame}: ${note.text}`, note.frame - start, this.seek);
      item.classList.add('note');
      const drop = element('button', { type: 'button', class: 'drop', title: 'remove this note' }, '×');
      drop.addEventListener('click', () => { notes.remove(note); this.show(); });
      item.append(drop);
      return item;
    }));
    const marks = facts.events.map((e) => ({ frame: e.frame - start, shown: e.frame, kind: 'event', title: `${e.frame}: ${e.what}` }));
    for (const note of notes.list)
      if (note.frame - start >= 0 && note.frame - start < facts.frames)
        marks.push({ frame: note.frame - start, shown: note.frame, kind: 'note', title: `${note.frame}: ${note.text}` });
    this.timeline.setMarks(marks);
  }
}

async function main() {
  const facts = await json('facts.json');
  const given = await json(facts.notes);
  const frames = facts.frames, start = facts.startFrame, fps = facts.fps;
  document.title = `${facts.model} review: ${frames} frames`;
  for (const id of ['video', 'scene']) document.getElementById(id).style.aspectRatio = `${facts.width} / ${facts.height}`;
  document.getElementById('of').textContent = `of ${start} to ${start + frames - 1}`;
  document.getElementById('rate').textContent = `${formatNumber(fps)} frames a second, ${facts.width}x${facts.height}`;

  const video = new VideoFrames(document.getElementById('video'), new URL(facts.video, folder), fps);
  const view = new SceneView(document.getElementById('scene'), facts);
  await Promise.all([video.load(), view.load(new URL(facts.scene, folder))]);

  let frame = -1;
  const show = (n, playing = false) => {
    frame = n;
    if (!playing) video.show(n);
    view.show(n);
    timeline.setFrame(n);
    panel.show(n);
    document.getElementById('frame').textContent = String(start + n);
    document.getElementById('time').textContent = facts.times[n].toFixed(3);
    document.getElementById('note-frame').textContent = String(start + n);
  };
  const timeline = new Timeline(document.getElementById('timeline'), { frames, onSeek: show });
  motionPlots(timeline, facts);
  const player = new Player({ fps, frames, videos: [video.video], onFrame: (n) => { if (n !== frame) show(n, true); } });
  const notes = new Notes(facts, given);
  const panel = new FactsPanel(facts, show);
  const notesPanel = new NotesPanel(facts, notes, timeline, { frame: () => frame, seek: show });

  const play = document.getElementById('play');
  play.addEventListener('click', () => player.toggle(frame));
  document.addEventListener('review-play', (event) => {
    play.textContent = event.detail ? 'Pause' : 'Play';
    if (!event.detail) show(frame);  // the video stopped between two frames: back on this one
  });
  bindKeys({ frame: () => frame, frames, seek: show, togglePlay: () => player.toggle(frame) });
  releaseFocusOnClick();

  notesPanel.show();
  show(0);
  await VideoFrames.settled(video.video);

  Object.assign(review, {
    facts,
    frame: () => start + frame,
    seek: (n) => show(n - start),
    settled: () => VideoFrames.settled(video.video),
    seeking: () => video.video.seeking,
    joints: () => view.joints(),
    /// Where the ball's centre particle shows in the scene's view.
    ballOnPage: () => view.onPage(view.joints()[12] || view.joints()[0]),
    notes: () => notes.list,
    ready: true,
  });
  status.textContent = `ready · three.js ${THREE.REVISION}`;
  document.documentElement.dataset.ready = 'true';
}

main().catch((e) => {
  status.textContent = `cannot show the review: ${e.message}`;
  console.error(e);
});
