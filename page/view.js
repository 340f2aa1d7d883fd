// The picture on the screen: as large as its place allows, with the person's own zoom and pan
// on top. Once the picture can be shown at twice its size or more it grows by whole factors,
// else it fills its place; its pixels stay crisp either way (image-rendering in the CSS). The
// picture's edges lie on whole device pixels, so the pixel a pointer is over, as the page
// works it out from the picture's box, is the picture pixel drawn there.

const MaxZoom = 8;

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

export class PictureView {
  // stage: the place the layout gives the picture; frame: the sunken edge inside it;
  // content: the box holding the canvases, moved and sized for the zoom. width, height: the
  // picture's pixels.
  constructor({ stage, frame, content, width, height }) {
    this.stage = stage;
    this.frame = frame;
    this.content = content;
    this.width = width;
    this.height = height;
    this.scale = 1; // CSS pixels per picture pixel, the zoom aside
    this.zoom = 1; // the person's zoom, 1 .. MaxZoom
    this.x = 0; // where the content lies inside the frame, in CSS pixels (0 or less)
    this.y = 0;
    this.changed = () => {};
    // The stage's size, and its place: whatever moves it (the bar above growing as the fonts
    // come) changes the page's size too.
    const observer = new ResizeObserver(() => this.fit());
    observer.observe(stage);
    observer.observe(document.body);
    document.fonts?.ready.then(() => this.fit());
    this.watchResolution();
    this.fit();
  }

  get zoomed() {
    return this.zoom > 1;
  }

  // A move to a screen of another density changes no size, only the pixel grid.
  watchResolution() {
    const query = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
    query.addEventListener('change', () => {
      this.fit();
      this.watchResolution();
    }, { once: true });
  }

  edges() {
    const style = getComputedStyle(this.frame);
    return {
      left: parseFloat(style.borderLeftWidth) || 0,
      top: parseFloat(style.borderTopWidth) || 0,
      x: (parseFloat(style.borderLeftWidth) || 0) + (parseFloat(style.borderRightWidth) || 0),
      y: (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0),
    };
  }

  // The scale for the stage as the layout leaves it: in a column (`--fit: width`) the stage
  // is as tall as the picture needs; beside the tools it is a box the picture must fit.
  fit() {
    const edges = this.edges();
    const byWidth = getComputedStyle(this.stage).getPropertyValue('--fit').trim() === 'width';
    const roomX = this.stage.clientWidth - edges.x;
    const roomY = byWidth ? Infinity : this.stage.clientHeight - edges.y;
    let scale = Math.min(roomX / this.width, roomY / this.height);
    if (!(scale > 0)) return; // not laid out yet
    if (scale >= 2) scale = Math.floor(scale);
    const ratio = scale / this.scale;
    this.scale = scale;
    this.x *= ratio;
    this.y *= ratio;
    this.apply();
    this.stage.dataset.fitted = `${innerWidth}x${innerHeight}@${devicePixelRatio}`;
  }

  apply() {
    const ratio = devicePixelRatio || 1;
    const snap = (value) => Math.round(value * ratio) / ratio;
    const edges = this.edges();
    const byWidth = getComputedStyle(this.stage).getPropertyValue('--fit').trim() === 'width';
    const shownX = snap(this.width * this.scale);
    const shownY = snap(this.height * this.scale);
    const contentX = snap(this.width * this.scale * this.zoom);
    const contentY = snap(this.height * this.scale * this.zoom);
    this.x = snap(clamp(this.x, shownX - contentX, 0));
    this.y = snap(clamp(this.y, shownY - contentY, 0));

    if (byWidth) this.stage.style.height = `${shownY + edges.y}px`;
    else this.stage.style.removeProperty('height');
    // At the top of the stage, level with the tools, and in the middle across; the picture's
    // top-left corner on a whole device pixel.
    const stage = this.stage.getBoundingClientRect();
    const freeX = this.stage.clientWidth - shownX - edges.x;
    const left = snap(stage.left + freeX / 2 + edges.left) - stage.left - edges.left;
    const top = snap(stage.top + edges.top) - stage.top - edges.top;
    Object.assign(this.frame.style, {
      left: `${left}px`,
      top: `${top}px`,
      width: `${shownX + edges.x}px`,
      height: `${shownY + edges.y}px`,
    });
    Object.assign(this.content.style, {
      left: `${this.x}px`,
      top: `${this.y}px`,
      width: `${contentX}px`,
      height: `${contentY}px`,
    });
    document.body.dataset.zoomed = String(this.zoomed);
    this.changed();
  }

  // What a gesture starts from.
  state() {
    return { zoom: this.zoom, x: this.x, y: this.y };
  }

  // The frame's inside, in client coordinates.
  origin() {
    const frame = this.frame.getBoundingClientRect();
    const edges = this.edges();
    return { left: frame.left + edges.left, top: frame.top + edges.top };
  }

  // Two fingers from `from` to `to` ({x, y} their midpoint, distance between them): the
  // picture point under the first midpoint stays under the second, the zoom follows the
  // spread.
  pinch(start, from, to) {
    const origin = this.origin();
    const zoom = clamp(start.zoom * (to.distance / Math.max(from.distance, 1)), 1, MaxZoom);
    const pointX = (from.x - origin.left - start.x) / start.zoom;
    const pointY = (from.y - origin.top - start.y) / start.zoom;
    this.zoom = zoom;
    this.x = to.x - origin.left - pointX * zoom;
    this.y = to.y - origin.top - pointY * zoom;
    this.apply();
  }

  // One finger (or the wheel) moves the zoomed picture.
  pan(start, dx, dy) {
    this.x = start.x + dx;
    this.y = start.y + dy;
    this.apply();
  }

  // The zoom times `factor` about a point in client coordinates.
  zoomAbout(clientX, clientY, factor) {
    const point = { x: clientX, y: clientY, distance: 1 };
    this.pinch(this.state(), point, { ...point, distance: factor });
  }

  reset() {
    this.zoom = 1;
    this.x = 0;
    this.y = 0;
    this.apply();
  }
}
