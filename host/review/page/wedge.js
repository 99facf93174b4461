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

async function main() {
  const wedge = await json(new URL('wedge.json', folder));
  const { frames, fps, startFrame: start } = wedge;
  const page = new URL('.', document.baseURI);
  document.getElementById('of').textContent = `of ${start} to ${start + frames - 1}`;
  document.getElementById('rate').textContent =
    `${wedge.cells.length} cells of ${wedge.width}x${wedge.height}, ${formatNumber(fps)} frames a second`;

  const grid = document.getElementById('grid');
  grid.style.gridTemplateColumns = `repeat(${wedge.columns}, minmax(0, 1fr))`;
  const cells = wedge.cells.map((cell) => {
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
    return { cell, video, frames: new VideoFrames(video, new URL(cell.video, page), fps) };
  });
  const playable = cells.filter((c) => c.video);
  await Promise.all(playable.map((c) => c.frames.load()));

  // A and B: two cells side by side at the frame shown, their plots over each other.
  const selects = [document.getElementById('a'), document.getElementById('b')];
  for (const select of selects)
    for (const c of playable) select.append(element('option', { value: String(c.cell.number) }, `${c.cell.number}: ${c.cell.label.join(', ')}`));
  if (playable.length) selects[1].value = String(playable[Math.min(1, playable.length - 1)].cell.number);
  const abVideos = [document.getElementById('video-a'), document.getElementById('video-b')];
  for (const v of abVideos) v.style.aspectRatio = `${wedge.width} / ${wedge.height}`;
  const factsOf = new Map();
  const byNumber = (number) => playable.find((c) => String(c.cell.number) === number);

  let frame = 0;
  const timeline = new Timeline(document.getElementById('timeline'), { frames, onSeek: (n) => show(n) });
  const videos = () => [...playable.map((c) => c.video), ...abVideos.filter((v) => v.src)];
  let player = new Player({ fps, frames, videos: videos(), onFrame: (n) => { if (n !== frame) show(n, true); } });

  async function chooseAB() {
    const chosen = selects.map((s) => byNumber(s.value)).filter(Boolean);
    if (chosen.length < 2) return;
    await Promise.all(chosen.map(async (c, k) => {
      await c.frames.showIn(abVideos[k]);
      document.getElementById(k ? 'label-b' : 'label-a').textContent = `${k ? 'B' : 'A'}: cell ${c.cell.number}, ${c.cell.label.join(', ')}`;
      if (!factsOf.has(c.cell.number)) factsOf.set(c.cell.number, await json(new URL(c.cell.facts, page)));
    }));
    motionPlots(timeline, factsOf.get(chosen[0].cell.number), factsOf.get(chosen[1].cell.number));
    if (player.playing) player.stop();
    player = new Player({ fps, frames, videos: videos(), onFrame: (n) => { if (n !== frame) show(n, true); } });
    show(frame);
  }
  for (const select of selects) select.addEventListener('change', () => chooseAB().catch(fail));
  const tabs = { grid: document.getElementById('show-grid'), ab: document.getElementById('show-ab') };
  const showView = (name) => {
    grid.hidden = name !== 'grid';
    document.getElementById('ab').hidden = name !== 'ab';
    for (const [key, tab] of Object.entries(tabs)) tab.setAttribute('aria-selected', String(key === name));
  };
  tabs.grid.addEventListener('click', () => showView('grid'));
  tabs.ab.addEventListener('click', () => showView('ab'));

  function show(n, playing = false) {
    frame = n;
    if (!playing)
      for (const c of playable) {
        c.frames.show(n);
        for (const v of abVideos) if (v.src) c.frames.show(n, v);
      }
    timeline.setFrame(n);
    document.getElementById('frame').textContent = String(start + n);
    document.getElementById('time').textContent = (n / fps).toFixed(3);
  }

  const play = document.getElementById('play');
  play.addEventListener('click', () => player.toggle(frame));
  document.addEventListener('review-play', (event) => {
    play.textContent = event.detail ? 'Pause' : 'Play';
    if (!event.detail) show(frame);
  });
  bindKeys({ frame: () => frame, frames, seek: (n) => show(n), togglePlay: () => player.toggle(frame) });
  releaseFocusOnClick();

  await chooseAB();
  show(0);
  const settled = () => Promise.all(videos().map((v) => VideoFrames.settled(v)));
  await settled();

  Object.assign(review, {
    wedge,
    frame: () => start + frame,
    seek: (n) => show(n - start),
    settled,
    /// The frame each cell's video shows, in the grid's order, then A's and B's.
    cellFrames: () => playable.map((c) => start + VideoFrames.frameAt(c.video.currentTime, fps)),
    abFrames: () => abVideos.map((v) => start + VideoFrames.frameAt(v.currentTime, fps)),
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
