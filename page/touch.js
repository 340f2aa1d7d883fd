// Which pointer does what on the picture. A mouse, a pen or one finger draws; two fingers
// move and zoom the view and never draw. A finger's stroke keeps its lines back until the
// finger has travelled CommitDistance, so that a pinch whose first finger lands a moment
// early sends nothing; a second finger ends the stroke, and a straight line, ellipse or box,
// which go out at the release, are dropped whole. Once a pen has touched the picture,
// fingers only move the view: a palm resting on the screen draws nothing. A double tap on a
// zoomed picture puts the view back (the taps draw nothing).

const LeftButton = 1;
const RightButton = 2;
const MiddleButton = 4;

// PointerEvent.button numbers as the button bits the gestures take.
const ButtonBits = [LeftButton, MiddleButton, RightButton, 8, 16, 32];
const buttonBit = (button) => ButtonBits[button] ?? 0;

const CommitDistance = 10; // CSS pixels a finger travels before its stroke is sent
const DoubleTapMs = 300;
const DoubleTapDistance = 30; // CSS pixels between the two taps of a double tap
const WheelZoomStep = 200; // wheel delta that zooms by e

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

export class PointerRouter {
  // overlay: the element the pointers act on; view: the PictureView; pixelAt(event): the
  // picture pixel [x, y] under a pointer event.
  constructor(overlay, view, pixelAt) {
    this.overlay = overlay;
    this.view = view;
    this.pixelAt = pixelAt;
    this.gestures = null;
    this.send = () => {};
    this.stroke = null; // the stroke being drawn: {id, kind, start, time, held}
    this.fingers = new Map(); // pointerId -> {x, y} of every finger on the picture
    this.moving = null; // the view's gesture: {start, fingers: [id, id?], from}
    this.penSeen = false;
    this.lastTap = null; // where and when the last tap on the zoomed picture ended
    this.tapHeld = null; // its lines, held a moment in case it is half a double tap
    this.tapTimer = 0;
  }

  // The stroke function the gestures call: lines of a stroke that is not yet sure are held.
  gate(send) {
    this.send = send;
    return (line) => {
      if (this.stroke?.held) this.stroke.held.push(line);
      else send(line);
    };
  }

  // gestures: down(button, x, y), move(buttons, x, y), up(button), escape().
  attach(gestures) {
    this.gestures = gestures;
    const overlay = this.overlay;
    overlay.addEventListener('pointerdown', (event) => this.down(event));
    overlay.addEventListener('pointermove', (event) => this.move(event));
    overlay.addEventListener('pointerup', (event) => this.up(event, false));
    overlay.addEventListener('pointercancel', (event) => this.up(event, true));
    overlay.addEventListener('contextmenu', (event) => event.preventDefault());
    overlay.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    window.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.cancelStroke();
    });
  }

  down(event) {
    if (event.pointerType === 'touch') {
      this.fingerDown(event);
      return;
    }
    if (!event.isPrimary) return;
    event.preventDefault();
    if (event.pointerType === 'pen') {
      this.penSeen = true;
      // The palm's fingers are forgotten: the pen draws.
      this.fingers.clear();
      this.moving = null;
    }
    this.flushTap();
    this.overlay.focus();
    this.overlay.setPointerCapture(event.pointerId);
    this.stroke = { id: event.pointerId, kind: event.pointerType, held: null };
    this.gestures.down(buttonBit(event.button), ...this.pixelAt(event));
  }

  move(event) {
    if (event.pointerType === 'touch') {
      this.fingerMove(event);
      return;
    }
    if (!event.isPrimary) return;
    const [x, y] = this.pixelAt(event);
    if (event.button >= 0) {
      // A second mouse button pressed or released during a drag comes as a move.
      const bit = buttonBit(event.button);
      if (event.buttons & bit) this.gestures.down(bit, x, y);
      else this.gestures.up(bit);
      return;
    }
    this.gestures.move(event.buttons, x, y);
  }

  up(event, cancelled) {
    if (event.pointerType === 'touch') {
      this.fingerUp(event, cancelled);
      return;
    }
    if (!event.isPrimary) return;
    if (cancelled) this.cancelStroke();
    else this.gestures.up(buttonBit(event.button));
    this.stroke = null;
  }

  fingerDown(event) {
    event.preventDefault();
    this.overlay.setPointerCapture(event.pointerId);
    const at = { x: event.clientX, y: event.clientY };
    this.fingers.set(event.pointerId, at);
    if (this.stroke && this.stroke.kind !== 'touch') return; // a pen or mouse draws: a palm
    if (this.fingers.size === 1 && !this.penSeen && !this.moving) {
      if (this.secondTap(event, at)) return;
      this.flushTap();
      this.overlay.focus();
      this.stroke = { id: event.pointerId, kind: 'touch', start: at, time: event.timeStamp,
        held: [] };
      this.gestures.down(LeftButton, ...this.pixelAt(event));
      return;
    }
    // A second finger, or any finger once a pen is in use: the view's gesture.
    this.flushTap();
    this.cancelStroke();
    this.startMoving();
  }

  fingerMove(event) {
    const at = this.fingers.get(event.pointerId);
    if (!at) return;
    at.x = event.clientX;
    at.y = event.clientY;
    if (this.stroke?.id === event.pointerId) {
      if (this.stroke.held && distance(at, this.stroke.start) >= CommitDistance) this.commit();
      this.gestures.move(LeftButton, ...this.pixelAt(event));
      return;
    }
    if (this.moving) this.continueMoving();
  }

  fingerUp(event, cancelled) {
    if (!this.fingers.delete(event.pointerId)) return;
    if (this.stroke?.id === event.pointerId) {
      if (cancelled) {
        this.cancelStroke();
        return;
      }
      this.gestures.up(LeftButton);
      const { held, start, time } = this.stroke;
      this.stroke = null;
      if (held && this.view.zoomed && event.timeStamp - time < DoubleTapMs) {
        // A tap on the zoomed picture: held a moment, in case it is the first of two.
        this.lastTap = { at: start, time: event.timeStamp };
        this.tapHeld = held;
        this.tapTimer = setTimeout(() => this.flushTap(), DoubleTapMs);
      } else if (held) {
        held.forEach(this.send);
      }
      return;
    }
    if (!this.moving) return;
    if (this.fingers.size === 0) this.moving = null;
    else this.startMoving(); // the fingers left go on from where they are
  }

  // The second tap of a double tap puts the view back; neither tap draws.
  secondTap(event, at) {
    const tap = this.lastTap;
    if (!tap || event.timeStamp - tap.time > DoubleTapMs || distance(at, tap.at) > DoubleTapDistance)
      return false;
    clearTimeout(this.tapTimer);
    this.lastTap = null;
    this.tapHeld = null;
    this.view.reset();
    this.startMoving(); // the finger, until it lifts, only moves the view
    return true;
  }

  flushTap() {
    clearTimeout(this.tapTimer);
    const held = this.tapHeld;
    this.tapHeld = null;
    if (held) held.forEach(this.send);
  }

  commit() {
    const held = this.stroke.held;
    this.stroke.held = null;
    held.forEach(this.send);
  }

  // The stroke ends here; what it held back is dropped.
  cancelStroke() {
    if (this.stroke) this.stroke.held = null;
    this.stroke = null;
    this.gestures.escape();
  }

  startMoving() {
    const ids = [...this.fingers.keys()].slice(0, 2);
    this.moving = { start: this.view.state(), fingers: ids, from: this.spread(ids) };
  }

  continueMoving() {
    const { start, fingers, from } = this.moving;
    const to = this.spread(fingers);
    if (fingers.length === 2) this.view.pinch(start, from, to);
    else this.view.pan(start, to.x - from.x, to.y - from.y);
  }

  // The midpoint of the fingers and how far apart they are.
  spread(ids) {
    const points = ids.map((id) => this.fingers.get(id)).filter(Boolean);
    if (points.length === 0) return { x: 0, y: 0, distance: 1 };
    const x = points.reduce((sum, p) => sum + p.x, 0) / points.length;
    const y = points.reduce((sum, p) => sum + p.y, 0) / points.length;
    return { x, y, distance: points.length === 2 ? distance(points[0], points[1]) : 1 };
  }

  // A pinch on a touchpad comes as the wheel with Ctrl; the wheel alone moves a zoomed view.
  wheel(event) {
    if (event.ctrlKey) {
      event.preventDefault();
      this.view.zoomAbout(event.clientX, event.clientY, Math.exp(-event.deltaY / WheelZoomStep));
    } else if (this.view.zoomed) {
      event.preventDefault();
      this.view.pan(this.view.state(), -event.deltaX, -event.deltaY);
    }
  }
}
