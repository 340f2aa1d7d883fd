// Draws a session of lines through raster.wasm as the browser page does and compares each
// result and changed area, and the pictures, with the desktop's.
// node raster-check.mjs RASTER.WASM FOLDER   (FOLDER holds lines.json and pictures.rgba)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const [wasmPath, folder] = process.argv.slice(2);
const contract = ['qb_init', 'qb_width', 'qb_height', 'qb_line', 'qb_line_capacity', 'qb_draw',
  'qb_clear', 'qb_rgba', 'qb_dirty_left', 'qb_dirty_top', 'qb_dirty_right', 'qb_dirty_bottom',
  'qb_take_dirty', 'qb_palette_colour', 'qb_to_rgb'];

function fail(text) {
  console.log(text);
  process.exit(1);
}

const module = new WebAssembly.Module(readFileSync(wasmPath));
// The page provides nothing but empty WASI functions.
const wasi = {};
for (const entry of WebAssembly.Module.imports(module)) {
  if (entry.module !== 'wasi_snapshot_preview1' || entry.kind !== 'function')
    fail(`import beyond empty WASI stubs: ${entry.module}.${entry.name}`);
  wasi[entry.name] = () => 0;
}
const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi });
const q = instance.exports;
for (const name of contract) {
  if (typeof q[name] !== 'function')
    fail(`export missing: ${name}`);
}
if (!(q.memory instanceof WebAssembly.Memory))
  fail('memory is not exported');
if (q._initialize)
  q._initialize();
if (q.qb_init() !== 1)
  fail('qb_init did not return 1');

const width = q.qb_width();
const height = q.qb_height();
const pictureBytes = width * height * 4;
const lines = JSON.parse(readFileSync(join(folder, 'lines.json'), 'latin1'));
const pictures = readFileSync(join(folder, 'pictures.rgba'));
const encoder = new TextEncoder();
let pictureIndex = 0;
q.qb_take_dirty();
lines.forEach((entry, i) => {
  const text = encoder.encode(entry.text);
  if (text.length > q.qb_line_capacity())
    fail(`line ${i}: longer than the line buffer`);
  new Uint8Array(q.memory.buffer, q.qb_line(), text.length).set(text);
  const result = q.qb_draw(text.length);
  if (entry.text.startsWith('100'))
    q.qb_clear();
  if (result !== entry.result)
    fail(`line ${i}: result ${result}, desktop ${entry.result}: ${entry.text.trim()}`);
  const dirty = [q.qb_dirty_left(), q.qb_dirty_top(), q.qb_dirty_right(), q.qb_dirty_bottom()];
  const expected = entry.dirty;
  const noneEither = dirty[0] > dirty[2] && expected[0] > expected[2];
  if (!noneEither && dirty.join() !== expected.join())
    fail(`line ${i}: changed area ${dirty}, desktop ${expected}: ${entry.text.trim()}`);
  q.qb_take_dirty();
  if (entry.picture) {
    // A fresh view each time, as the page makes one for its ImageData.
    const rgba = new Uint8ClampedArray(q.memory.buffer, q.qb_rgba(), pictureBytes);
    const want = pictures.subarray(pictureIndex * pictureBytes, (pictureIndex + 1) * pictureBytes);
    for (let p = 0; p < pictureBytes; ++p) {
      if (rgba[p] !== want[p]) {
        const pixel = Math.floor(p / 4);
        fail(`line ${i}: pixel (${pixel % width}, ${Math.floor(pixel / width)}) byte ${p % 4} ` +
             `is ${rgba[p]}, desktop ${want[p]}`);
      }
    }
    ++pictureIndex;
  }
});
console.log(`equal: ${lines.length} lines, ${pictureIndex} pictures`);
