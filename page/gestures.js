// Pointer gestures on the canvas, step for step as the desktop window handles them: a left
// drag previews a line, ellipse or box and finishes it on release; freehand sends one
// segment per move. Coordinates are whole canvas pixels (the pointer's pixel), single
// precision arithmetic is kept with Math.fround.
import * as Compose from './compose.js';
import { roundEven } from './numbertext.js';

export const LeftButton = 1;
export const RightButton = 2;
export const MiddleButton = 4;
export const Tools = Object.freeze({ Freehand: 0, StraightLine: 1, Ellipse: 2, Box: 3 });

const f32 = Math.fround;

export class Gestures {
  // tools: { tool, colour, penWidth, fill } read at each step.
  // stroke(line): draws the finished line locally and sends it.
  // previewChanged(): the outlines changed.
  constructor(tools, stroke, previewChanged) {
    this.tools = tools;
    this.stroke = stroke;
    this.previewChanged = previewChanged;
    this.dragging = false;
    this.lastX = 0;
    this.lastY = 0;
    this.hasLast = false; // so that a stroke through (0, 0) stays joined
    this.line = { x1: 0, y1: 0, x2: 0, y2: 0, colour: 0, visible: false };
    this.shape = { oval: true, left: 0, top: 0, width: 0, height: 0, colour: 0, visible: false };
  }

  down(button, x, y) {
    if (button !== LeftButton) {
      // Another button cancels the drag; the outlines go with the next move or release.
      this.dragging = false;
      return;
    }
    this.dragging = true;
    switch (this.tools.tool) {
      case Tools.Freehand:
        this.lastX = 0;
        this.lastY = 0;
        this.hasLast = false;
        break;
      case Tools.StraightLine:
        this.line = { x1: f32(x), y1: f32(y), x2: f32(x), y2: f32(y), colour: this.tools.colour,
          visible: true };
        this.previewChanged();
        break;
      case Tools.Ellipse:
      case Tools.Box:
        this.shape = { oval: this.tools.tool === Tools.Ellipse, left: f32(x), top: f32(y),
          width: 0, height: 0, colour: this.tools.colour, visible: true };
        this.previewChanged();
        break;
      default:
        break;
    }
  }

  move(buttons, x, y) {
    if (!this.guard(buttons)) return;
    switch (this.tools.tool) {
      case Tools.Freehand:
        this.freehandStep(f32(x), f32(y));
        break;
      case Tools.StraightLine:
        this.line.x2 = f32(x);
        this.line.y2 = f32(y);
        this.previewChanged();
        break;
      case Tools.Ellipse:
      case Tools.Box: {
        // The preview grows only to the right of and below the press point.
        const width = f32(f32(x) - this.shape.left);
        const height = f32(f32(y) - this.shape.top);
        this.shape.width = width > 0 ? width : 0;
        this.shape.height = height > 0 ? height : 0;
        this.previewChanged();
        break;
      }
      default:
        break;
    }
  }

  // The geometry comes from the outlines as the last move left them, not from (x, y).
  up(button) {
    if (!this.guard(button)) return;
    switch (this.tools.tool) {
      case Tools.StraightLine: this.finishLine(); break;
      case Tools.Ellipse: this.finishEllipse(); break;
      case Tools.Box: this.finishBox(); break;
      default: break; // freehand: the last segment went out with the last move
    }
  }

  escape() {
    this.cancel();
  }

  guard(button) {
    if (button === LeftButton && this.dragging) return true;
    this.cancel();
    return false;
  }

  cancel() {
    this.dragging = false;
    const changed = this.line.visible || this.shape.visible;
    this.line.visible = false;
    this.shape.visible = false;
    if (changed) this.previewChanged();
  }

  freehandStep(x, y) {
    if (!this.hasLast) {
      this.lastX = roundEven(x);
      this.lastY = roundEven(y);
      this.hasLast = true;
    }
    this.stroke(Compose.freehandStep(this.lastX, this.lastY, x, y, this.tools.colour,
      this.tools.penWidth));
    this.lastX = roundEven(x);
    this.lastY = roundEven(y);
  }

  finishLine() {
    const l = this.line;
    this.stroke(Compose.straightLine(l.x1, l.y1, l.x2, l.y2, this.tools.colour,
      this.tools.penWidth));
    this.line.visible = false;
    this.previewChanged();
  }

  // Reduced by 1 so that the second corner is the last pixel inside the preview.
  reduceShape() {
    this.shape.width = f32(this.shape.width - 1);
    this.shape.height = f32(this.shape.height - 1);
  }

  finishEllipse() {
    this.reduceShape();
    const w = this.shape.width;
    const h = this.shape.height;
    // A click without a drag, or a drag that never went right or below, draws nothing: the
    // aspect would divide by zero or a side would be negative.
    if (w > 0 && h >= 0) {
      const aspect = f32(h / w);
      let larger = roundEven(w);
      if (h > larger) larger = roundEven(h);
      const radius = larger / 2;
      const centreX = f32(f32(w / 2) + this.shape.left);
      const centreY = f32(f32(h / 2) + this.shape.top);
      this.stroke(Compose.ellipse(centreX, centreY, radius, aspect, this.tools.colour,
        this.tools.penWidth));
    }
    this.shape.visible = false;
    this.previewChanged();
  }

  finishBox() {
    this.reduceShape();
    const s = this.shape;
    if (s.width >= 0 && s.height >= 0) {
      this.stroke(Compose.box(s.left, s.top, s.width, s.height, this.tools.fill,
        this.tools.colour, this.tools.penWidth));
    }
    this.shape.visible = false;
    this.previewChanged();
  }
}
