// Reads a .usda with tinyusdz (its WebAssembly build runs in a browser only) in Debian's
// headless chromium, served from 127.0.0.1, and prints as JSON what it read: whether it
// loaded the stage, the nodes and meshes of its render scene, and the layer as tinyusdz
// writes it back out, every sample it parsed included.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../review/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const files = {
  '/': ['text/html', '<!doctype html><title>tinyusdz</title>'],
  '/tinyusdz.js': ['text/javascript', readFileSync(join(here, '../node_modules/tinyusdz/tinyusdz.js'))],
  '/tinyusdz.wasm': ['application/wasm', readFileSync(join(here, '../node_modules/tinyusdz/tinyusdz.wasm'))],
  '/stage.usda': ['text/plain', readFileSync(process.argv[2])],
};
const server = createServer((request, response) => {
  const file = files[request.url];
  response.writeHead(file ? 200 : 404, file ? { 'Content-Type': file[0] } : {});
  response.end(file ? file[1] : undefined);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launch();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => { if (!r.url().startsWith(origin)) errors.push('a request outside 127.0.0.1: ' + r.url()); });
  await page.goto(origin + '/');
  const read = await page.evaluate(async () => {
    const { default: init } = await import('/tinyusdz.js');
    const native = await init();
    const bytes = new Uint8Array(await (await fetch('/stage.usda')).arrayBuffer());
    const stage = new native.TinyUSDZLoaderNative();
    const out = { loaded: stage.loadFromBinary(bytes, 'stage.usda'), nodes: [], meshes: {} };
    if (!out.loaded) out.error = String(stage.error());
    if (out.loaded) {
      const walk = (node) => {
        out.nodes.push({ type: node.nodeType, path: node.absPath });
        for (const child of node.children ?? []) walk(child);
      };
      walk(stage.getDefaultRootNode());
      for (let i = 0; i < stage.numMeshes(); ++i) {
        const mesh = stage.getMesh(i);
        out.meshes[mesh.primName] = { points: Array.from(mesh.points), indices: Array.from(mesh.faceVertexIndices) };
      }
    }
    const layer = new native.TinyUSDZLoaderNative();
    out.layerLoaded = layer.loadAsLayerFromBinary(bytes, 'stage.usda');
    out.layer = out.layerLoaded ? layer.layerToString() : String(layer.error());
    return out;
  });
  read.errors = errors;
  console.log(JSON.stringify(read));
} finally {
  await browser.close();
  server.close();
}
