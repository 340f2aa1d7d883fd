// The picture, drawn by the same raster code as the desktop program, compiled to
// WebAssembly. Lines go in as text; the changed area is put on the screen canvas once per
// frame, however many lines arrived meanwhile. The same module turns pointer gestures into
// outlines and message lines with the desktop's own gesture and composer code.

export class Raster {
  static async load(url, screen) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    const module = await WebAssembly.compile(await response.arrayBuffer());
    // The module asks for nothing that matters here; every import it names is answered
    // with an empty stub.
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      if (entry.kind !== 'function') continue;
      (imports[entry.module] ??= {})[entry.name] = () => 0;
    }
    const instance = await WebAssembly.instantiate(module, imports);
    return new Raster(instance.exports, screen);
  }

  constructor(exports, screen) {
    this.x = exports;
    if (this.x._initialize) this.x._initialize();
    this.x.qb_init();
    this.width = this.x.qb_width();
    this.height = this.x.qb_height();
    this.screen = screen;
    this.context = screen.getContext('2d');
    this.encoder = new TextEncoder();
    this.decoder = new TextDecoder();
    this.pending = false;
    this.drawn = 0; // drawing lines (100, 110, 120, 130) handled and on the screen
    this.handled = 0;
    this.flush();
  }

  // The protocol colour value of palette entry 0..15 and its CSS colour.
  paletteColour(index) {
    return this.x.qb_palette_colour(index) >>> 0;
  }

  cssColour(colour) {
    return '#' + (this.x.qb_to_rgb(colour) >>> 0).toString(16).padStart(6, '0');
  }

  // The choices every gesture step reads: tool 0..3, colour value, pen width, box fill.
  choose({ tool, colour, penWidth, fill }) {
    this.x.qb_choose(tool, colour, penWidth, fill ? 1 : 0);
  }

  // Pointer events in picture pixels with the desktop's button bits; each gives the line of
  // the stroke it finished, without its line end, or ''.
  press(button, x, y) {
    return this.taken(this.x.qb_press(button, x, y));
  }

  move(buttons, x, y) {
    return this.taken(this.x.qb_move(buttons, x, y));
  }

  release(button) {
    return this.taken(this.x.qb_release(button));
  }

  key(code) {
    this.x.qb_key(code);
  }

  // The rubber bands as the gestures leave them.
  outlines() {
    const x = this.x;
    return {
      line: {
        visible: x.qb_line_outline_shown() !== 0,
        x1: x.qb_line_outline_x1(),
        y1: x.qb_line_outline_y1(),
        x2: x.qb_line_outline_x2(),
        y2: x.qb_line_outline_y2(),
        colour: x.qb_line_outline_colour() >>> 0,
      },
      shape: {
        visible: x.qb_shape_outline_shown() !== 0,
        oval: x.qb_shape_outline_shown() === 1,
        left: x.qb_shape_outline_left(),
        top: x.qb_shape_outline_top(),
        width: x.qb_shape_outline_width(),
        height: x.qb_shape_outline_height(),
        colour: x.qb_shape_outline_colour() >>> 0,
      },
    };
  }

  clearLine() {
    return this.taken(this.x.qb_compose_clear());
  }

  pingLine() {
    return this.taken(this.x.qb_compose_ping());
  }

  // The module's composed line of `length` bytes, CR LF included, as the WebSocket carries
  // it: without the CR LF.
  taken(length) {
    if (length <= 2) return '';
    const bytes = new Uint8Array(this.x.memory.buffer, this.x.qb_out(), length - 2);
    return this.decoder.decode(bytes);
  }

  // A "110", "120" or "130" line, with or without its line end.
  draw(line) {
    const capacity = this.x.qb_line_capacity();
    const buffer = new Uint8Array(this.x.memory.buffer, this.x.qb_line(), capacity);
    const { read, written } = this.encoder.encodeInto(line, buffer);
    if (read === line.length) this.x.qb_draw(written);
    this.changed();
  }

  clear() {
    this.x.qb_clear();
    this.changed();
  }

  changed() {
    this.handled += 1;
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => this.flush());
  }

  flush() {
    this.pending = false;
    const left = this.x.qb_dirty_left();
    const top = this.x.qb_dirty_top();
    const right = this.x.qb_dirty_right();
    const bottom = this.x.qb_dirty_bottom();
    if (left <= right && top <= bottom) {
      // A fresh view every time: the module's memory may have grown and moved.
      const size = this.width * this.height * 4;
      const pixels = new Uint8ClampedArray(this.x.memory.buffer, this.x.qb_rgba(), size);
      const image = new ImageData(pixels, this.width, this.height);
      this.context.putImageData(image, 0, 0, left, top, right - left + 1, bottom - top + 1);
    }
    this.x.qb_take_dirty();
    this.drawn = this.handled;
    this.screen.dataset.drawn = String(this.drawn);
  }
}
