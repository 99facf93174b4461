// What the review page's browser tests share: springhost run into a scratch folder, a plain
// static file server on 127.0.0.1 (no ranges, as the simplest servers are), and Debian's
// chromium driven headless by playwright-core, watched for console errors and for any request
// that leaves 127.0.0.1.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const setup = 'run scripts/setup.sh, which installs chromium and runs npm ci --prefix tests/node';

/// playwright-core, or one line saying which command installs it.
export async function playwright() {
  try {
    return await import('playwright-core');
  } catch {
    fail(`playwright-core is not installed in tests/node/node_modules: ${setup}`);
  }
}

function fail(line) {
  console.error(line);
  process.exit(1);
}

/// The browser: SPRING_CHROMIUM, or chromium on PATH.
export function chromiumPath() {
  if (process.env.SPRING_CHROMIUM) return process.env.SPRING_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  fail(`no chromium on PATH (nor SPRING_CHROMIUM): ${setup}`);
}

export async function launch() {
  const { chromium } = await playwright();
  const args = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader'];
  // Chromium's sandbox does not start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), args });
}

/// A scratch folder, gone when the process ends.
export function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'springhost-review-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/// Runs springhost with `args` in `dir`; throws with its standard error unless it succeeds.
export function springhost(binary, dir, args) {
  const r = spawnSync(binary, args, { cwd: dir, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`springhost ${args.join(' ')}: exit ${r.status}\n${r.stderr}`);
  return r;
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.mp4': 'video/mp4', '.glb': 'model/gltf-binary', '.png': 'image/png',
};

/// Serves `root` on 127.0.0.1 at a port of its own, whole files only. Resolves to its origin
/// and a close().
export async function serve(root) {
  const server = http.createServer((request, response) => {
    const name = path.join(root, decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = fs.existsSync(name) && fs.statSync(name).isDirectory() ? path.join(name, 'index.html') : name;
    if (!file.startsWith(root) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

/// A page that records its console errors, its own failures and every request that leaves
/// 127.0.0.1 (data: and blob: are the page's own).
export async function watchedPage(browser, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true, ...options });
  const page = await context.newPage();
  const seen = { errors: [], outside: [] };
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.protocol !== 'data:' && url.protocol !== 'blob:' && url.hostname !== '127.0.0.1') seen.outside.push(r.url());
  });
  page.on('response', (r) => { if (r.status() >= 400) seen.errors.push(`${r.status()} ${r.url()}`); });
  return { page, context, seen };
}

/// Runs `check` on a fresh watched page of `browser`, then fails on any console error or any
/// request that left 127.0.0.1; the page's context is closed either way.
export async function watched(browser, check) {
  const w = await watchedPage(browser);
  try {
    await check(w.page);
    assert.deepEqual(w.seen.errors, [], 'console errors');
    assert.deepEqual(w.seen.outside, [], 'requests outside 127.0.0.1');
  } finally {
    await w.context.close();
  }
}

/// Opens `url` and waits for the page to say it is ready: within 10 s.
export async function openReview(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.review && window.review.ready, null, { timeout: 10000 });
}

/// Waits until the page's videos show what they were last asked to; a seek that never ends
/// fails in 30 s rather than hang the test.
export async function settle(page) {
  await page.waitForFunction(() => !window.review.seeking(), null, { timeout: 30000 });
}

/// How long one test may take at most, so that a hang names its test.
export const testTimeout = { timeout: 120000 };

/// A trace's particles at frame n, model space, x, y, z each, particle by particle.
export function traceFrame(file, n) {
  const rows = fs.readFileSync(file, 'utf8').trim().split('\n').slice(1).map((line) => line.split(','));
  return rows.filter((r) => Number(r[0]) === n).sort((a, b) => Number(a[2]) - Number(b[2]))
    .map((r) => [Number(r[9]), Number(r[10]), Number(r[11])]);
}

/// A PNG's pixels, read by the browser itself: {width, height, rgba}.
export async function pixelsOf(browser, png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const g = canvas.getContext('2d');
      g.drawImage(image, 0, 0);
      return { width: image.width, height: image.height, rgba: Array.from(g.getImageData(0, 0, image.width, image.height).data) };
    }, png.toString('base64'));
  } finally {
    await page.close();
  }
}
