// A wedge's review page: every cell's video in a grid with its varied values, one scrubber for
// all of them, and an A/B view of two cells at the same frame with their plots over each other.
// A click on a cell opens its own page. Everything it reads lies in the wedge's folder.
import { Player, Timeline, VideoFrames, bindKeys, element, formatNumber, motionPlots, releaseFocusOnClick } from './timeline.js';

const folder = new URL('.', import.meta.url);
const status = document.getElementById('status');
const review = { ready: false };
window.review = review;

async function json(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.json();
}

/// The cells in the grid, each its video (a link to its page) and its varied values; a failed
/// one marked so.
function gridOf(wedge, grid, page) {
  grid.style.gridTemplateColumns = `repeat(${wedge.columns}, minmax(0, 1fr))`;
  return wedge.cells.map((cell) => {
    const figure = element('figure', { class: 'cell', 'data-cell': String(cell.number) });
    const caption = element('figcaption');
    caption.append(element('b', {}, `cell ${cell.number}`), ...cell.label.map((line) => element('div', {}, line)));
    if (!cell.page) {
      figure.classList.add('failed');
      figure.append(element('div', { class: 'missing' }, 'failed: see the manifest'), caption);
      grid.append(figure);
      return { cell };
    }
    const open = element('a', { href: new URL(cell.page, page).href, title: 'open this cell\'s page' });
    const video = element('video', { muted: '', playsinline: '', preload: 'auto' });
    video.muted = true;
    video.style.aspectRatio = `${wedge.width} / ${wedge.height}`;
    open.append(video);
    figure.append(open, caption);
    grid.append(figure);
    return { cell, video, frames: new VideoFrames(video, new URL(cell.video, page), wedge.fps) };
  });
}

/// A and B: two cells side by side at the frame shown, their plots over each other.
class ABView {
  constructor(wedge, playable, page, timeline) {
    this.playable = playable;
    this.page = page;
    this.timeline = timeline;
    this.selects = [document.getElementById('a'), document.getElementById('b')];
    for (const select of this.selects)
      for (const c of playable) select.append(element('option', { value: String(c.cell.number) }, `${c.cell.number}: ${c.cell.label.join(', ')}`));
    if (playable.length) this.selects[1].value = String(playable[Math.min(1, playable.length - 1)].cell.number);
    this.videos = [document.getElementById('video-a'), document.getElementById('video-b')];
    for (const v of this.videos) v.style.aspectRatio = `${wedge.width} / ${wedge.height}`;
    this.facts = new Map();
  }

  /// Shows the cells chosen under A and B, and their plots.
  async choose() {
    const chosen = this.selects.map((s) => this.playable.find((c) => String(c.cell.number) === s.value)).filter(Boolean);
    if (chosen.length < 2) return;
    this.chosen = chosen;
    await Promise.all(chosen.map(async (c, k) => {
      await c.frames.showIn(this.videos[k]);
      document.getElementById(k ? 'label-b' : 'label-a').textContent = `${k ? 'B' : 'A'}: cell ${c.cell.number}, ${c.cell.label.join(', ')}`;
      if (!this.facts.has(c.cell.number)) this.facts.set(c.cell.number, await json(new URL(c.cell.facts, this.page)));
    }));
    motionPlots(this.timeline, ...chosen.map((c) => this.facts.get(c.cell.number)));
  }

  show(n) {
    if (this.chosen) this.chosen.forEach((c, k) => c.frames.show(n, this.videos[k]));
  }
}

/// The grid or the A/B view, one at a time.
function viewTabs(grid) {
  const tabs = { grid: document.getElementById('show-grid'), ab: document.getElementById('show-ab') };
  const showView = (name) => {
    grid.hidden = name !== 'grid';
    document.getElementById('ab').hidden = name !== 'ab';
    for (const [key, tab] of Object.entries(tabs)) tab.setAttribute('aria-selected', String(key === name));
  };
  tabs.grid.addEventListener('click', () => showView('grid'));
  tabs.ab.addEventListener('click', () => showView('ab'));
}

async function main() {
  const wedge = await json(new URL('wedge.json', folder));
  const { frames, fps, startFrame: start } = wedge;
  const page = new URL('.', document.baseURI);
  document.getElementById('of').textContent = `of ${start} to ${start + frames - 1}`;
  document.getElementById('rate').textContent =
    `${wedge.cells.length} cells of ${wedge.width}x${wedge.height}, ${formatNumber(fps)} frames a second`;

  const grid = document.getElementById('grid');
  const playable = gridOf(wedge, grid, page).filter((c) => c.video);
  await Promise.all(playable.map((c) => c.frames.load()));

  let frame = 0;
  const show = (n, playing = false) => {
    frame = n;
    if (!playing) {
      for (const c of playable) c.frames.show(n);
      ab.show(n);
    }
    timeline.setFrame(n);
    document.getElementById('frame').textContent = String(start + n);
    document.getElementById('time').textContent = (n / fps).toFixed(3);
  };
  const timeline = new Timeline(document.getElementById('timeline'), { frames, onSeek: show });
  const ab = new ABView(wedge, playable, page, timeline);
  const videos = () => [...playable.map((c) => c.video), ...ab.videos.filter((v) => v.src)];
  const newPlayer = () => new Player({ fps, frames, videos: videos(), onFrame: (n) => { if (n !== frame) show(n, true); } });
  let player = newPlayer();
  for (const select of ab.selects)
    select.addEventListener('change', () => ab.choose().then(() => {
      if (player.playing) player.stop();
      player = newPlayer();
      show(frame);
    }).catch(fail));
  viewTabs(grid);

  const play = document.getElementById('play');
  play.addEventListener('click', () => player.toggle(frame));
  document.addEventListener('review-play', (event) => {
    play.textContent = event.detail ? 'Pause' : 'Play';
    if (!event.detail) show(frame);
  });
  bindKeys({ frame: () => frame, frames, seek: show, togglePlay: () => player.toggle(frame) });
  releaseFocusOnClick();

  await ab.choose();
  player = newPlayer();
  show(0);
  const settled = () => Promise.all(videos().map((v) => VideoFrames.settled(v)));
  await settled();

  Object.assign(review, {
    wedge,
    frame: () => start + frame,
    seek: (n) => show(n - start),
    settled,
    seeking: () => videos().some((v) => v.seeking),
    /// The frame each cell's video shows, in the grid's order, then A's and B's.
    cellFrames: () => playable.map((c) => start + VideoFrames.frameAt(c.video.currentTime, fps)),
    abFrames: () => ab.videos.map((v) => start + VideoFrames.frameAt(v.currentTime, fps)),
    videoTimes: () => videos().map((v) => v.currentTime),
    ready: true,
  });
  status.textContent = 'ready';
  document.documentElement.dataset.ready = 'true';
}

function fail(e) {
  status.textContent = `cannot show the wedge: ${e.message}`;
  console.error(e);
}

main().catch(fail);
