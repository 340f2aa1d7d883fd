// The message lines this page sends, without their CR LF (the WebSocket carries one line per
// message and the server side adds the line end).
import { integerText, singleText, doubleText } from './numbertext.js';

const join = (code, fields) => [code, ...fields].join(' ');

export const clearLine = () => '100 Cls';
export const pingLine = () => '600 Ping';

// A freehand step starts at the previous point in whole pixels.
export function freehandStep(x1, y1, x2, y2, colour, penWidth) {
  return join('110', [integerText(x1), integerText(y1), singleText(x2), singleText(y2),
    integerText(colour), integerText(penWidth)]);
}

export function straightLine(x1, y1, x2, y2, colour, penWidth) {
  return join('110', [singleText(x1), singleText(y1), singleText(x2), singleText(y2),
    integerText(colour), integerText(penWidth)]);
}

export function ellipse(centreX, centreY, radius, aspect, colour, penWidth) {
  return join('120', [singleText(centreX), singleText(centreY), doubleText(radius),
    singleText(aspect), integerText(colour), integerText(penWidth)]);
}

export function box(left, top, width, height, filled, colour, penWidth) {
  return join('130', [singleText(left), singleText(top), singleText(width), singleText(height),
    filled ? 'BF' : 'B', integerText(colour), integerText(penWidth)]);
}
