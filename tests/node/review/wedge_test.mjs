// A 2 x 2 wedge's review page in a real browser: one scrub leaves every cell's video, and both
// of the A/B view's, on the same frame; a click on a cell opens its own page.
//
// node wedge_test.mjs SPRINGHOST [SCREENSHOT.png]: the second writes the page's picture.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch, openReview, settle, testTimeout, scratch, serve, springhost, watched } from './harness.mjs';

const [binary, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
const frames = 100, fps = 60;
const dir = scratch();
let browser, server;

before(async () => {
  browser = await launch();
  springhost(binary, dir, ['wedge', '--vary', 'velocity z=5,10', '--vary', 'bounce=0.3,0.9', '--frames', String(frames),
    '--size', '320x180', '--out', 'grid.mp4', '--review', 'wedge/']);
  server = await serve(dir);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('one scrub leaves every cell on the same frame', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/wedge/`);
    assert.equal(await page.locator('figure.cell video').count(), 4);
    await page.locator('#b').selectOption('4');
    await page.waitForFunction(() => document.getElementById('label-b').textContent.includes('cell 4'));
    for (const [n, view] of [[80, '#show-grid'], [37, '#show-ab'], [99, '#show-grid']]) {
      await page.click(view);
      await page.locator('#scrubber .track').scrollIntoViewIfNeeded();
      const box = await page.locator('#scrubber .track').boundingBox();
      await page.mouse.click(box.x + ((n + 0.5) / frames) * box.width, box.y + box.height / 2);
      await settle(page);
      const shown = await page.evaluate(() => ({
        frame: window.review.frame(), cells: window.review.cellFrames(), ab: window.review.abFrames(),
        times: window.review.videoTimes(), readout: document.getElementById('frame').textContent,
      }));
      assert.equal(shown.frame, n);
      assert.equal(shown.readout, String(n));
      assert.deepEqual(shown.cells, [n, n, n, n], `the grid's cells at frame ${n}`);
      assert.deepEqual(shown.ab, [n, n], `A and B at frame ${n}`);
      for (const t of shown.times) assert.ok(Math.abs(t - n / fps) <= 0.5 / fps, `a video at ${t} s for frame ${n}`);
    }
    await page.keyboard.press('ArrowLeft');
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.review.cellFrames()), [98, 98, 98, 98]);
    if (screenshot) {
      await page.evaluate(() => window.review.seek(60));
      await settle(page);
      await page.screenshot({ path: screenshot, fullPage: true });
    }
  }));

test('a click on a cell opens its own page', testTimeout, () =>
  watched(browser, async (page) => {
    await openReview(page, `${server.origin}/wedge/`);
    await Promise.all([page.waitForURL('**/cell_0003/cell.html'), page.locator('figure.cell[data-cell="3"] video').click()]);
    await page.waitForFunction(() => window.review && window.review.ready, null, { timeout: 10000 });
    const velocity = await page.evaluate(() => window.review.facts.controls.find((c) => c.label === 'velocity z').value);
    assert.equal(velocity, 10);
  }));
