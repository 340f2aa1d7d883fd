// The rubber-band outlines, one pixel wide, on the canvas above the picture, where the
// module's gestures left them. They are never drawn into the picture itself.

// The pixels of a one-pixel line between two whole points.
function plotLine(context, x1, y1, x2, y2) {
  let x = Math.round(x1);
  let y = Math.round(y1);
  const toX = Math.round(x2);
  const toY = Math.round(y2);
  const dx = Math.abs(toX - x);
  const dy = -Math.abs(toY - y);
  const stepX = x < toX ? 1 : -1;
  const stepY = y < toY ? 1 : -1;
  let error = dx + dy;
  // Bounded by the longer side, so a pointer far outside cannot stall the page.
  for (let n = 0; n <= Math.max(dx, -dy); n += 1) {
    context.fillRect(x, y, 1, 1);
    if (x === toX && y === toY) break;
    const twice = 2 * error;
    if (twice >= dy) { error += dy; x += stepX; }
    if (twice <= dx) { error += dx; y += stepY; }
  }
}

let shown = '';

export function drawPreview(overlay, raster) {
  const outlines = raster.outlines();
  // Most pointer moves change nothing shown.
  const key = JSON.stringify([outlines.line.visible && outlines.line,
    outlines.shape.visible && outlines.shape]);
  if (key === shown) return;
  shown = key;
  const context = overlay.getContext('2d');
  context.clearRect(0, 0, overlay.width, overlay.height);
  const line = outlines.line;
  if (line.visible) {
    context.fillStyle = raster.cssColour(line.colour);
    plotLine(context, line.x1, line.y1, line.x2, line.y2);
  }
  const shape = outlines.shape;
  if (shape.visible) {
    // The outline spans Width x Height pixels, as the figure drawn at the release does.
    const width = Math.max(shape.width - 1, 0);
    const height = Math.max(shape.height - 1, 0);
    context.strokeStyle = raster.cssColour(shape.colour);
    context.lineWidth = 1;
    context.beginPath();
    if (shape.oval) {
      context.ellipse(shape.left + width / 2 + 0.5, shape.top + height / 2 + 0.5, width / 2,
        height / 2, 0, 0, 2 * Math.PI);
    } else {
      context.rect(shape.left + 0.5, shape.top + 0.5, width, height);
    }
    context.stroke();
  }
}
