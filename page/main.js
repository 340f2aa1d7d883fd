// The page: wires the picture, the gestures, the choices and the connection together. The
// gestures and the lines they make are the module's, the desktop's own code.
import { Raster } from './raster.js';
import { Connection, countText } from './connection.js';
import { drawPreview } from './preview.js';
import { ColourNames, Note, Status, currentColour } from './texts.js';
import { PictureView } from './view.js';
import { PointerRouter } from './touch.js';

const picture = document.getElementById('picture');
const overlay = document.getElementById('overlay');
const statusLine = document.getElementById('status');
const reasonLine = document.getElementById('reason');
const note = document.getElementById('note');

// The choices every stroke reads: tool (0 freehand), current colour, pen width and box fill.
const tools = { tool: 0, colour: 0, penWidth: 1, fill: false };

// A viewer sees the room and draws nothing: its tools are hidden and its gestures ignored.
let viewing = false;

// Escape's key code, as the module takes it.
const EscapeKey = 27;

function setStatus(text) {
  statusLine.textContent = text;
  document.title = `Quibbo - (${text})`;
}

function setReason(text) {
  reasonLine.textContent = text;
}

function socketUrl() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/ws`;
}

// The key of the page's link (http://host:port/#key=KEY): the fragment never leaves the
// browser with the page request. Only what a subprotocol can carry is taken.
function linkKey() {
  const key = new URLSearchParams(location.hash.slice(1)).get('key') ?? '';
  return /^[A-Za-z0-9._~-]{1,256}$/.test(key) ? key : '';
}

function showRole(raster, viewer) {
  viewing = viewer;
  document.body.dataset.role = viewer ? 'view' : 'draw';
  if (viewer) {
    raster.key(EscapeKey); // a rubber band begun before the answer goes
    drawPreview(overlay, raster);
  }
  note.textContent = viewer ? Note.viewer : '';
}

function canvasPoint(event, raster) {
  // The pointer is on the picture pixel that contains it, at any scale and zoom.
  const area = overlay.getBoundingClientRect();
  return [
    Math.floor(((event.clientX - area.left) * raster.width) / area.width),
    Math.floor(((event.clientY - area.top) * raster.height) / area.height),
  ];
}

// The module's gestures with their results put to use: a stroke's line drawn and sent, the
// rubber bands shown.
function gesturesOf(raster, stroke) {
  const after = (line) => {
    if (line) stroke(line);
    drawPreview(overlay, raster);
  };
  return {
    down: (button, x, y) => viewing || after(raster.press(button, x, y)),
    move: (buttons, x, y) => viewing || after(raster.move(buttons, x, y)),
    up: (button) => viewing || after(raster.release(button)),
    escape: () => {
      raster.key(EscapeKey);
      drawPreview(overlay, raster);
    },
  };
}

function wireTools(raster) {
  const buttons = [...document.querySelectorAll('#tools button')];
  buttons.forEach((button, index) => {
    button.addEventListener('click', () => {
      tools.tool = index;
      raster.choose(tools);
      buttons.forEach((b, i) => b.setAttribute('aria-pressed', String(i === index)));
    });
  });
  for (const input of document.querySelectorAll('input[name="pen"]')) {
    input.addEventListener('change', () => {
      if (input.checked) tools.penWidth = Number(input.value);
      raster.choose(tools);
    });
  }
  const fill = document.getElementById('fill');
  fill.addEventListener('change', () => {
    tools.fill = fill.checked;
    raster.choose(tools);
  });
}

// Box 1..16 in two rows of eight: column 0 holds black above white, the other columns the
// odd box above the even one.
function palettePlace(box) {
  if (box <= 2) return [1, box === 2 ? 1 : 2];
  return [Math.floor((box - 1) / 2) + 1, box % 2 === 1 ? 1 : 2];
}

// The same order in four rows of four, for a narrow column: the right half of the two rows
// goes below the left half.
function palettePlaceInFours(box) {
  const [column, row] = palettePlace(box);
  return [((column - 1) % 4) + 1, row + 2 * Math.floor((column - 1) / 4)];
}

function wirePalette(raster) {
  const current = document.getElementById('current');
  const colours = Array.from({ length: 16 }, (_, index) => raster.paletteColour(index));
  const showCurrent = () => {
    current.style.backgroundColor = raster.cssColour(tools.colour);
    current.dataset.colour = String(tools.colour);
    const name = ColourNames[colours.indexOf(tools.colour)] ?? '';
    current.setAttribute('aria-label', currentColour(name));
  };
  const boxes = document.getElementById('palette');
  for (let box = 1; box <= 16; box += 1) {
    const colour = colours[box - 1];
    const button = document.createElement('button');
    button.type = 'button';
    button.title = ColourNames[box - 1];
    button.className = 'colour';
    button.dataset.colour = String(colour);
    button.setAttribute('aria-label', ColourNames[box - 1]);
    button.setAttribute('aria-pressed', String(colour === tools.colour));
    button.style.backgroundColor = raster.cssColour(colour);
    const [column, row] = palettePlace(box);
    const [column4, row4] = palettePlaceInFours(box);
    button.style.setProperty('--column', String(column));
    button.style.setProperty('--row', String(row));
    button.style.setProperty('--column4', String(column4));
    button.style.setProperty('--row4', String(row4));
    button.addEventListener('click', () => {
      tools.colour = colour;
      raster.choose(tools);
      showCurrent();
      for (const other of boxes.children)
        other.setAttribute('aria-pressed', String(other === button));
    });
    boxes.append(button);
  }
  showCurrent();
}

function wireView() {
  const view = new PictureView({
    stage: document.getElementById('stage'),
    frame: document.querySelector('#stage .frame'),
    content: document.getElementById('zoom'),
    width: picture.width,
    height: picture.height,
  });
  const fit = document.getElementById('fit');
  view.changed = () => {
    fit.disabled = !view.zoomed;
  };
  view.changed();
  fit.addEventListener('click', () => {
    view.reset();
    overlay.focus();
  });
  return view;
}

function savePicture() {
  picture.toBlob((blob) => {
    if (!blob) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'quibbo.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }, 'image/png');
}

function handleLine(raster, line) {
  switch (line.slice(0, 3)) {
    case '100': raster.clear(); break;
    case '110':
    case '120':
    case '130': raster.draw(line); break;
    case '300': setStatus(Status.count(countText(line))); break;
    default: break; // "600" is answered by the server only; "610" and others ask nothing
  }
}

async function start() {
  const view = wireView(); // laid out at once, before the module is there
  let raster;
  try {
    raster = await Raster.load('raster.wasm', picture);
  } catch (error) {
    console.error(error);
    setStatus(Status.None);
    note.textContent = Note.moduleFailed(error.message);
    return;
  }
  raster.choose(tools);
  const key = linkKey();
  const connection = new Connection(
    socketUrl(),
    raster.pingLine(),
    {
      status: setStatus,
      reason: setReason,
      line: (line) => handleLine(raster, line),
      starting: () => {
        raster.clear(); // a client starts from a white picture
        note.textContent = '';
      },
      joined: (viewer) => showRole(raster, viewer),
      refused: () => {
        note.textContent = key ? Note.refusedWithKey : Note.refusedWithoutKey;
      },
    },
    key,
  );
  const stroke = (line) => {
    if (viewing) return;
    raster.draw(line);
    connection.send(line);
  };
  const router = new PointerRouter(overlay, view, (event) => canvasPoint(event, raster));
  router.attach(gesturesOf(raster, router.gate(stroke)));
  wireTools(raster);
  wirePalette(raster);
  document.getElementById('connect').addEventListener('click', () => connection.connect());
  document.getElementById('disconnect').addEventListener('click', () => connection.disconnect());
  document.getElementById('save').addEventListener('click', savePicture);
  document.getElementById('clear').addEventListener('click', () => {
    if (viewing) return;
    raster.clear();
    connection.send(raster.clearLine());
  });
  // A page that is left (another address, the tab closed, the back/forward cache) leaves the
  // room; shown again from that cache, it comes back if it was in.
  window.addEventListener('pagehide', () => connection.leave());
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) connection.comeBack();
  });
  document.body.dataset.ready = 'true';
  connection.connect();
}

start();
