// Number forms of the message lines, written the way the desktop program writes them:
// integers plainly; reals with at most 7 (single) or 15 (double) significant digits, fixed
// notation without trailing zeros, exponent notation ("1.5E+10") only for magnitudes the
// drawing tools never produce.

export function integerText(value) {
  return String(Math.trunc(value));
}

function stripZeros(text) {
  if (!text.includes('.')) return text;
  return text.replace(/0+$/, '').replace(/\.$/, '');
}

function realText(value, digits) {
  if (value === 0) return '0'; // also for -0
  if (!Number.isFinite(value)) return String(value);
  // The exponent after rounding to `digits` places decides between the two notations, as
  // printf's %g does.
  const [mantissa, exponentText] = value.toExponential(digits - 1).split('e');
  const exponent = Number(exponentText);
  if (exponent < -4 || exponent >= digits) {
    const magnitude = String(Math.abs(exponent)).padStart(2, '0');
    return stripZeros(mantissa) + 'E' + (exponent < 0 ? '-' : '+') + magnitude;
  }
  return stripZeros(value.toFixed(digits - 1 - exponent));
}

// A single-precision value (already passed through Math.fround).
export function singleText(value) {
  return realText(Math.fround(value), 7);
}

export function doubleText(value) {
  return realText(value, 15);
}

// Nearest whole number, a half to the even neighbour.
export function roundEven(value) {
  if (Number.isNaN(value)) return 0;
  const floor = Math.floor(value);
  const rest = value - floor;
  if (rest < 0.5) return floor;
  if (rest > 0.5) return floor + 1;
  return floor % 2 === 0 ? floor : floor + 1;
}
