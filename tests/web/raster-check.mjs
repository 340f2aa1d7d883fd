// Runs raster.wasm as the browser page does and compares it with the desktop: a session of
// lines (each result and changed area, and the pictures), composed lines, and gestures step
// by step (the line sent, dragging, the outlines).
// node raster-check.mjs RASTER.WASM FOLDER
// FOLDER holds any of: lines.json with pictures.rgba, compose.json, gestures.json.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [wasmPath, folder] = process.argv.slice(2);
const contract = ['qb_init', 'qb_width', 'qb_height', 'qb_line', 'qb_line_capacity', 'qb_draw',
  'qb_clear', 'qb_rgba', 'qb_dirty_left', 'qb_dirty_top', 'qb_dirty_right', 'qb_dirty_bottom',
  'qb_take_dirty', 'qb_palette_colour', 'qb_to_rgb', 'qb_out', 'qb_choose', 'qb_press',
  'qb_move', 'qb_release', 'qb_key', 'qb_dragging', 'qb_gesture_reset', 'qb_line_outline_shown',
  'qb_line_outline_x1', 'qb_line_outline_y1', 'qb_line_outline_x2', 'qb_line_outline_y2',
  'qb_line_outline_colour', 'qb_shape_outline_shown', 'qb_shape_outline_left',
  'qb_shape_outline_top', 'qb_shape_outline_width', 'qb_shape_outline_height',
  'qb_shape_outline_colour', 'qb_compose_clear', 'qb_compose_ping', 'qb_compose_freehand',
  'qb_compose_line', 'qb_compose_ellipse', 'qb_compose_box'];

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

const decoder = new TextDecoder();
const out = (length) => decoder.decode(new Uint8Array(q.memory.buffer, q.qb_out(), length));
const read = (name) => JSON.parse(readFileSync(join(folder, name), 'latin1'));

function checkLines() {
  const width = q.qb_width();
  const height = q.qb_height();
  const pictureBytes = width * height * 4;
  const lines = read('lines.json');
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
      const want = pictures.subarray(pictureIndex * pictureBytes,
        (pictureIndex + 1) * pictureBytes);
      for (let p = 0; p < pictureBytes; ++p) {
        if (rgba[p] !== want[p]) {
          const pixel = Math.floor(p / 4);
          fail(`line ${i}: pixel (${pixel % width}, ${Math.floor(pixel / width)}) byte ` +
               `${p % 4} is ${rgba[p]}, desktop ${want[p]}`);
        }
      }
      ++pictureIndex;
    }
  });
  console.log(`equal: ${lines.length} lines, ${pictureIndex} pictures`);
}

// Each entry: the export to call, its arguments, and the desktop's line for them.
function checkCompose() {
  const cases = read('compose.json');
  for (const entry of cases) {
    const line = out(q[entry.call](...entry.args));
    if (line !== entry.line)
      fail(`${entry.name}: ${JSON.stringify(line)}, desktop ${JSON.stringify(entry.line)}`);
  }
  console.log(`equal: ${cases.length} composed lines`);
}

function gestureStep(step) {
  switch (step.verb) {
    case 'choose': q.qb_choose(step.number, step.colour, step.penWidth, step.fill ? 1 : 0); return 0;
    case 'press': return q.qb_press(step.number, step.x, step.y);
    case 'move': return q.qb_move(step.number, step.x, step.y);
    case 'release': return q.qb_release(step.number);
    case 'key': q.qb_key(step.number); return 0;
    default: return fail(`unknown step ${step.verb}`);
  }
}

// The module's outcome of a step in the form the desktop's is written in.
function outcome(length) {
  return {
    line: out(length),
    dragging: q.qb_dragging() !== 0,
    lineOutline: [q.qb_line_outline_shown(), q.qb_line_outline_x1(), q.qb_line_outline_y1(),
      q.qb_line_outline_x2(), q.qb_line_outline_y2(), q.qb_line_outline_colour() >>> 0],
    shapeOutline: [q.qb_shape_outline_shown(), q.qb_shape_outline_left(),
      q.qb_shape_outline_top(), q.qb_shape_outline_width(), q.qb_shape_outline_height(),
      q.qb_shape_outline_colour() >>> 0],
  };
}

const same = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);

function checkGestures() {
  const scripts = read('gestures.json');
  let steps = 0;
  for (const script of scripts) {
    q.qb_gesture_reset();
    q.qb_choose(0, 0, 1, 0); // a fresh window's choices
    script.steps.forEach((step, i) => {
      const got = outcome(gestureStep(step));
      const want = script.outcomes[i];
      if (got.line !== want.line || got.dragging !== want.dragging ||
          !same(got.lineOutline, want.lineOutline) || !same(got.shapeOutline, want.shapeOutline))
        fail(`${script.name}, step ${i} (${step.verb}): ${JSON.stringify(got)}, ` +
             `desktop ${JSON.stringify(want)}`);
      ++steps;
    });
  }
  console.log(`equal: ${scripts.length} gestures, ${steps} steps`);
}

if (existsSync(join(folder, 'lines.json')))
  checkLines();
if (existsSync(join(folder, 'compose.json')))
  checkCompose();
if (existsSync(join(folder, 'gestures.json')))
  checkGestures();
