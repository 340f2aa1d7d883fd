// The picture, drawn by the same raster code as the desktop program, compiled to
// WebAssembly. Lines go in as text; the changed area is put on the screen canvas once per
// frame, however many lines arrived meanwhile.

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
