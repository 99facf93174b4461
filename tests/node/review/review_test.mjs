// A shot's review page in a real browser, from a plain static server on 127.0.0.1: ready in
// time with nothing amiss; frame 80 reached by the keyboard, a click and a drag on the
// scrubber shows the trace's particles in the scene's joints, the video at frame 80 and the
// number 80; the ball's colour in a screenshot; a note added at frame 80, exported, written
// into a new folder and imported there.
//
// node review_test.mjs SPRINGHOST [SCREENSHOT.png]: the second writes the page's picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch, openReview, settle, testTimeout, pixelsOf, scratch, serve, springhost, traceFrame, watched } from './harness.mjs';

const [binary, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
const shot = ['--frames', '120', '--size', '480x270', '--set', 'velocity z=8', '--set', 'zindral=1'];
const fps = 60;
const dir = scratch();
let browser, server;

before(async () => {
  browser = await launch();
  springhost(binary, dir, ['review', '--out', 'shot/', ...shot]);
  springhost(binary, dir, ['render', '--trace', 'trace.csv', ...shot]);
  server = await serve(dir);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/// The page at frame 80, as the scene, the video and the readout show it.
async function expectFrame80(page, how) {
  await settle(page);
  const shown = await page.evaluate(() => ({
    frame: window.review.frame(),
    readout: document.getElementById('frame').textContent,
    time: document.getElementById('video').currentTime,
    joints: window.review.joints(),
  }));
  assert.equal(shown.frame, 80, how);
  assert.equal(shown.readout, '80', how);
  assert.ok(Math.abs(shown.time - 80 / fps) <= 0.5 / fps, `${how}: the video at ${shown.time} s`);
  const trace = traceFrame(path.join(dir, 'trace.csv'), 80);
  assert.equal(shown.joints.length, 20, how);
  assert.deepEqual(shown.joints, trace.map((p) => p.map(Math.fround)), `${how}: the joints against the trace`);
}

/// Where frame n's middle lies on the scrubber, on the page.
async function scrubberAt(page, n) {
  await page.locator('#scrubber .track').scrollIntoViewIfNeeded();
  const box = await page.locator('#scrubber .track').boundingBox();
  return { x: box.x + ((n + 0.5) / 120) * box.width, y: box.y + box.height / 2 };
}

test('ready within 10 s with no console error and nothing asked of another address', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/shot/`);
    assert.equal(await page.evaluate(() => window.review.frame()), 0);
    assert.equal(await page.locator('#three-version').textContent(), JSON.parse(
      fs.readFileSync(new URL('../node_modules/three/package.json', import.meta.url), 'utf8')).version);
  }));

test('frame 80 by the keyboard, a click and a drag on the scrubber', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/shot/`);
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    for (let k = 0; k < 7; ++k) await page.keyboard.press('Shift+ArrowRight');
    for (let k = 0; k < 12; ++k) await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await expectFrame80(page, 'keyboard');

    await page.keyboard.press('End');
    const at80 = await scrubberAt(page, 80);
    await page.mouse.click(at80.x, at80.y);
    await expectFrame80(page, 'a click on the scrubber');

    await page.keyboard.press('Home');
    const at10 = await scrubberAt(page, 10), at100 = await scrubberAt(page, 100);
    await page.mouse.move(at10.x, at10.y);
    await page.mouse.down();
    await page.mouse.move(at100.x, at100.y, { steps: 5 });
    await page.mouse.move(at80.x, at80.y, { steps: 5 });
    await page.mouse.up();
    await expectFrame80(page, 'a drag on the scrubber');
  }));

test('space plays at the shot\'s rate and stops on a frame', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/shot/`);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.review.frame() >= 20, null, { timeout: 10000 });
    await page.keyboard.press('Space');
    await settle(page);
    const { frame, time } = await page.evaluate(() => ({ frame: window.review.frame(), time: document.getElementById('video').currentTime }));
    assert.ok(Math.abs(time - frame / fps) <= 0.5 / fps, `stopped at frame ${frame}, the video at ${time} s`);
  }));

test('a screenshot at frame 80 shows the ball in its colour in the scene', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/shot/`);
    await page.evaluate(() => window.review.seek(80));
    await settle(page);
    const ball = await page.evaluate(() => window.review.ballOnPage());
    const box = await page.locator('#scene canvas').boundingBox();
    const picture = await pixelsOf(browser, await page.screenshot({ clip: box }));
    const ballColoured = (x, y) => {
      const k = 4 * (Math.round(y) * picture.width + Math.round(x));
      const [r, g, b] = picture.rgba.slice(k, k + 3);
      return r > g + 40 && b > g + 40;
    };
    let around = 0;
    for (let dy = -3; dy <= 3; ++dy) for (let dx = -3; dx <= 3; ++dx) around += ballColoured(ball.x - box.x + dx, ball.y - box.y + dy);
    assert.ok(around >= 40, `${around} of the 49 pixels around the ball's centre in its colour`);
    assert.ok(!ballColoured(4, 4), 'the corner of the view in the ball\'s colour');
  }));

test('a note at frame 80: exported, into a new folder, and imported there', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/shot/`);
    await page.evaluate(() => window.review.seek(80));
    await page.fill('#note-text', 'the squash reads late here');
    await page.click('#note-add');
    await page.locator('.mark.note[data-frame="80"]').waitFor();
    // Kept by the browser for this folder.
    await page.reload();
    await page.waitForFunction(() => window.review && window.review.ready);
    assert.equal(await page.locator('.mark.note[data-frame="80"]').count(), 1);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#notes-export')]);
    assert.equal(download.suggestedFilename(), 'notes.json');
    const exported = path.join(dir, 'exported.json');
    await download.saveAs(exported);
    const notes = JSON.parse(fs.readFileSync(exported, 'utf8'));
    assert.deepEqual(notes, [{ frame: 80, time: 1.333, text: 'the squash reads late here' }]);

    springhost(binary, dir, ['review', '--out', 'noted/', '--notes', exported, ...shot]);
    await openReview(page, `${server.origin}/noted/`);
    assert.equal(await page.locator('.mark.note[data-frame="80"]').count(), 1, 'the note\'s mark in the new folder');
    assert.equal(await page.locator('.mark.note').count(), 1);

    const more = path.join(dir, 'more.json');
    fs.writeFileSync(more, JSON.stringify([{ frame: 10, time: 0.167, text: 'the launch' }, notes[0]]));
    await page.setInputFiles('#notes-import', more);
    await page.locator('.mark.note[data-frame="10"]').waitFor();
    assert.equal(await page.locator('.mark.note').count(), 2, 'an imported note already there is not added twice');
    if (screenshot) {
      await page.evaluate(() => window.review.seek(80));
      await settle(page);
      await page.screenshot({ path: screenshot, fullPage: true });
    }
  }));
