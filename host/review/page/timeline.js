// What every review page shares: one frame scrubber (click, drag, the keyboard) with marks for
// notes and events, the motion's plots under it, one playhead over both, and a video shown
// frame by frame. Frames are counted from 0 here; the page shows them from the shot's start frame.

/// A video whose frame n is shown on demand: loaded whole into memory first, so that it seeks
/// from any static server, even one that does not serve parts of a file.
export class VideoFrames {
  constructor(video, url, fps) {
    this.video = video;
    this.url = url;
    this.fps = fps;
  }

  async load() {
    const response = await fetch(this.url);
    if (!response.ok) throw new Error(`${this.url}: ${response.status} ${response.statusText}`);
    this.source = URL.createObjectURL(await response.blob());
    await this.showIn(this.video);
  }

  /// Another video element showing the same file (an A/B view).
  async showIn(video) {
    const loaded = new Promise((resolve, reject) => {
      video.addEventListener('loadeddata', resolve, { once: true });
      video.addEventListener('error', () => reject(new Error(`${this.url}: the browser cannot play it`)), { once: true });
    });
    video.src = this.source;
    await loaded;
  }

  /// The time that shows frame n: a quarter of a frame into it, clear of the rounding of the
  /// frame's own start.
  static timeOf(n, fps) { return (n + 0.25) / fps; }
  /// The frame a time shows.
  static frameAt(time, fps) { return Math.floor(time * fps + 1e-6); }

  show(n, video = this.video) {
    const time = VideoFrames.timeOf(n, this.fps);
    if (Math.abs(video.currentTime - time) > 1e-6) video.currentTime = time;
  }

  /// Resolves once `video` shows what it was last asked to.
  static settled(video) {
    if (!video.seeking) return Promise.resolve();
    return new Promise((resolve) => video.addEventListener('seeked', () => resolve(VideoFrames.settled(video)), { once: true }));
  }
}

/// A play clock at the shot's rate: the first video's when there is one, else the page's own.
export class Player {
  constructor({ fps, frames, videos, onFrame }) {
    this.fps = fps;
    this.frames = frames;
    this.videos = videos;
    this.onFrame = onFrame;
    this.playing = false;
  }

  toggle(from) { this.playing ? this.stop() : this.start(from); }

  start(from) {
    this.playing = true;
    this.startedAt = performance.now() - (from / this.fps) * 1000;
    for (const v of this.videos) {
      v.loop = true;
      v.play().catch(() => {});
    }
    const tick = () => {
      if (!this.playing) return;
      const master = this.videos[0];
      let n;
      if (master) {
        n = Math.min(this.frames - 1, VideoFrames.frameAt(master.currentTime, this.fps));
        // The others follow the first where they drift by more than a frame.
        for (const v of this.videos.slice(1))
          if (Math.abs(v.currentTime - master.currentTime) > 1 / this.fps) v.currentTime = master.currentTime;
      } else {
        n = Math.floor(((performance.now() - this.startedAt) / 1000) * this.fps) % this.frames;
      }
      this.onFrame(n, true);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    this.dispatch();
  }

  stop() {
    this.playing = false;
    for (const v of this.videos) v.pause();
    this.dispatch();
  }

  dispatch() { document.dispatchEvent(new CustomEvent('review-play', { detail: this.playing })); }
}

/// The scrubber, the plots and the playhead, in `root`, for `frames` frames.
export class Timeline {
  constructor(root, { frames, onSeek }) {
    this.frames = frames;
    this.onSeek = onSeek;
    this.root = root;
    this.scrubber = element('div', { id: 'scrubber', role: 'slider', tabindex: '0', 'aria-label': 'frame' });
    this.track = element('div', { class: 'track' });
    this.marks = element('div', { class: 'marks' });
    this.scrubber.append(this.track, this.marks);
    this.plots = element('div', { id: 'plots' });
    this.playhead = element('div', { id: 'playhead' });
    root.append(this.scrubber, this.plots, this.playhead);
    this.plotList = [];

    let dragging = false;
    const seekAt = (event) => {
      const box = this.track.getBoundingClientRect();
      const n = Math.floor(((event.clientX - box.left) / box.width) * this.frames);
      this.onSeek(Math.max(0, Math.min(this.frames - 1, n)));
    };
    for (const target of [this.track, this.plots]) {
      target.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        dragging = true;
        target.setPointerCapture(event.pointerId);
        seekAt(event);
      });
      target.addEventListener('pointermove', (event) => { if (dragging) seekAt(event); });
      target.addEventListener('pointerup', () => { dragging = false; });
      target.addEventListener('pointercancel', () => { dragging = false; });
    }
    new ResizeObserver(() => this.redraw()).observe(this.plots);
  }

  /// Where frame n's middle lies, as a fraction of the width.
  at(n) { return (n + 0.5) / this.frames; }

  setFrame(n) {
    this.frame = n;
    const box = this.track.getBoundingClientRect(), outer = this.root.getBoundingClientRect();
    this.playhead.style.left = `${box.left - outer.left + this.at(n) * box.width}px`;
    this.playhead.style.top = `${this.scrubber.offsetTop}px`;
    this.scrubber.setAttribute('aria-valuenow', String(n));
    for (const plot of this.plotList) plot.show(n);
  }

  /// Marks on the scrubber: [{frame (0-based), kind: 'note' | 'event', title}], each a button
  /// that seeks to its frame.
  setMarks(marks) {
    this.marks.replaceChildren(...marks.map((m) => {
      const mark = element('button', { type: 'button', class: `mark ${m.kind}`, title: m.title, 'data-frame': String(m.shown) });
      mark.style.left = `${this.at(m.frame) * 100}%`;
      mark.addEventListener('click', () => { mark.blur(); this.onSeek(m.frame); });
      return mark;
    }));
  }

  /// A plot under the scrubber: lines [{name, values, colour}] or, as a strip, on/off rows.
  addPlot(title, lines, { strip = false } = {}) {
    const plot = new Plot(title, lines, strip, this.frames);
    this.plots.append(plot.root);
    this.plotList.push(plot);
    plot.draw();
    if (this.frame !== undefined) plot.show(this.frame);
    return plot;
  }

  clearPlots() {
    this.plots.replaceChildren();
    this.plotList = [];
  }

  redraw() {
    for (const plot of this.plotList) plot.draw();
    if (this.frame !== undefined) this.setFrame(this.frame);
  }
}

class Plot {
  constructor(title, lines, strip, frames) {
    this.title = title;
    this.lines = lines;
    this.strip = strip;
    this.frames = frames;
    this.root = element('div', { class: strip ? 'plot strip' : 'plot' });
    this.canvas = element('canvas');
    this.label = element('div', { class: 'plot-label' });
    this.root.append(this.canvas, this.label);
  }

  draw() {
    const width = this.root.clientWidth, height = this.root.clientHeight;
    if (!width || !height) return;
    const scale = window.devicePixelRatio || 1;
    this.canvas.width = Math.round(width * scale);
    this.canvas.height = Math.round(height * scale);
    const g = this.canvas.getContext('2d');
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.clearRect(0, 0, width, height);
    const x = (n) => ((n + 0.5) / this.frames) * width;
    if (this.strip) {
      // Under the label, a row each.
      const top = 15, row = (height - top) / this.lines.length;
      this.lines.forEach((line, k) => {
        g.fillStyle = line.colour;
        line.values.forEach((v, n) => {
          if (v) g.fillRect(x(n) - width / this.frames / 2, top + k * row + 1, Math.max(1, width / this.frames), row - 2);
        });
      });
      return;
    }
    let low = Infinity, high = -Infinity;
    for (const line of this.lines)
      for (const v of line.values)
        if (Number.isFinite(v)) low = Math.min(low, v), high = Math.max(high, v);
    if (!(high >= low)) low = 0, high = 1;
    // What differs by rounding alone is drawn flat, not magnified into noise.
    const span = high - low > 1e-9 * Math.max(1, Math.abs(high)) ? high - low : Infinity;
    this.low = low;
    this.high = high;
    const y = (v) => height - 2 - ((Number.isFinite(v) ? v - low : 0) / span) * (height - 4);
    for (const line of this.lines) {
      g.strokeStyle = line.colour;
      g.lineWidth = 1.5;
      g.beginPath();
      line.values.forEach((v, n) => (n ? g.lineTo(x(n), y(v)) : g.moveTo(x(n), y(v))));
      g.stroke();
    }
  }

  show(n) {
    const parts = this.lines.map((line) => {
      const v = line.values[n];
      if (this.strip) return `<span style="color:${line.colour}">${line.name}${v ? ' ●' : ' ○'}</span>`;
      return `<span style="color:${line.colour}">${line.name} ${formatNumber(v)}</span>`;
    });
    const range = this.strip || this.low === undefined ? '' : ` <span class="dim">(${formatNumber(this.low)} to ${formatNumber(this.high)})</span>`;
    this.label.innerHTML = `<b>${this.title}</b> ${parts.join(' ')}${range}`;
  }
}

/// The keys a review page takes, unless a field of text has them: a frame back or on (Shift:
/// ten), the first and last frames, play and pause.
export function bindKeys({ frame, frames, seek, togglePlay }) {
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    if (target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement || target instanceof HTMLSelectElement) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const step = event.shiftKey ? 10 : 1;
    const last = frames - 1;
    switch (event.key) {
      case 'ArrowLeft': seek(Math.max(0, frame() - step)); break;
      case 'ArrowRight': seek(Math.min(last, frame() + step)); break;
      case 'Home': seek(0); break;
      case 'End': seek(last); break;
      case ' ': togglePlay(); break;
      default: return;
    }
    event.preventDefault();
  });
}

/// Buttons that the mouse clicks give the keyboard back to the page, so that Space plays
/// rather than clicks them again.
export function releaseFocusOnClick(root = document) {
  root.addEventListener('click', (event) => {
    const button = event.target.closest && event.target.closest('button');
    if (button && event.detail > 0) button.blur();
  });
}

export function formatNumber(v) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '–';
  const a = Math.abs(v);
  // What is left of rounding alone (a firm ball's stretch) reads as nothing.
  if (a < 1e-9) return '0';
  return a >= 1e5 || a < 1e-3 ? v.toExponential(2) : String(Number(v.toPrecision(3)));
}

export function element(name, attributes = {}, text) {
  const e = document.createElement(name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

/// The facts' plots of the motion, for one shot or two (A and B: `second` in another colour).
export function motionPlots(timeline, facts, second) {
  timeline.clearPlots();
  const colours = ['#6cc4ff', '#ffb454'];
  const sets = second ? [facts, second] : [facts];
  const lines = (name, key, colourShift = 0) =>
    sets.map((f, k) => ({ name: second ? `${k ? 'B' : 'A'}` : name, values: f.plots[key], colour: colours[(k + colourShift) % 2] }));
  timeline.addPlot('height', lines('height', 'height'));
  timeline.addPlot('speed', lines('speed', 'speed'));
  timeline.addPlot('energy', lines('energy', 'energy'));
  if (second) {
    timeline.addPlot('stretch', lines('stretch', 'stretch'));
    timeline.addPlot('squash', lines('squash', 'squash'));
  } else {
    timeline.addPlot('stretch / squash', [
      { name: 'stretch', values: facts.plots.stretch, colour: colours[0] },
      { name: 'squash', values: facts.plots.squash, colour: colours[1] },
    ]);
  }
  const strips = [];
  sets.forEach((f, k) => {
    const who = second ? `${k ? 'B' : 'A'} ` : '';
    strips.push({ name: `${who}wall`, values: f.plots.wall, colour: '#4fd1c5' });
    strips.push({ name: `${who}floor`, values: f.plots.floor, colour: '#b794f4' });
  });
  timeline.addPlot('contacts', strips, { strip: true });
}
