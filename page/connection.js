// The page's connection to the room: one WebSocket. The page sends one message line per
// message; the server sends its lines as they go to every peer, several in a message, each
// ending with CR LF.
// It connects when asked and never on its own, so a server that went away is not hammered.
// When the server turns the page away or ends it, the close code says why: 4000 plus the HTTP
// status of the reason (4503 the room is full, 4403 a key refused), 1001 a server that stops.
// A key from the page's link goes as the subprotocol "key.KEY", never in the address that
// proxies log, beside "draw" and "view": the server answers with the one that says what this
// page may do.
import { Reason, Status } from './texts.js';

// What the server answers a viewer with.
const ViewProtocol = 'view';

const PingIntervalMs = 65535;

// The close code of a connection that dropped without a word (the server gone, or an answer
// that was no WebSocket at all).
const AbnormalClose = 1006;

// The count text of a "300" line: from the fifth character up to a blank, as received.
export function countText(line) {
  let end = 4;
  while (end < line.length && line[end] !== ' ' && line[end] !== '\r') end += 1;
  return end > 4 ? line.slice(4, end) : '';
}

// The lines of a message from the server, without their line ends; `rest` holds the start of
// a line whose end is still to come (the server never cuts one, but a message is not trusted
// to end with a whole line). Returns the lines and the new rest.
export function linesOf(message, rest = '') {
  const pieces = (rest + message).split('\n');
  const last = pieces.pop();
  return {
    lines: pieces.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line)),
    rest: last,
  };
}

// Why a connection ended, from its close code and whether it was ever open; undefined when
// only a look at the server can tell (it refused at once, or it is not there).
export function reasonOf(code, opened) {
  if (code >= 4000 && code <= 4999) {
    const status = code - 4000;
    if (status === 503 || status === 429) return Reason.full;
    if (status === 401 || status === 403) return Reason.keyRefused;
    return Reason.refused;
  }
  switch (code) {
    case 1013: return Reason.full; // try again later
    case 1001: return Reason.serverGone; // going away
    case AbnormalClose: return opened ? Reason.serverGone : undefined;
    default: return opened ? Reason.ended : Reason.refused;
  }
}

export class Connection {
  // handlers: status(text), reason(text) why the page is out of the room ('' while it is
  // not), line(text) for every received line, starting() before a connect, joined(viewer)
  // once the server has taken the page in, refused() when it never did.
  // pingLine: the keep-alive line, without its line end. key: from the page's link, or ''.
  constructor(url, pingLine, handlers, key = '') {
    this.url = url;
    this.protocols = key ? [`key.${key}`, 'draw', ViewProtocol] : [];
    this.pingLine = pingLine;
    this.handlers = handlers;
    this.socket = null;
    this.pingTimer = 0;
    this.attempt = 0; // counts connects, so a late answer about an old one is dropped
    this.away = false; // left with the page while connected
    this.handlers.status(Status.None);
  }

  get open() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  connect() {
    this.end();
    this.handlers.starting();
    this.handlers.status(Status.Waiting);
    this.handlers.reason('');
    const attempt = ++this.attempt;
    const socket = new WebSocket(this.url, this.protocols);
    this.socket = socket;
    let opened = false;
    let rest = '';
    socket.addEventListener('open', () => {
      if (socket !== this.socket) return;
      opened = true;
      this.handlers.status(Status.Connected);
      this.handlers.joined(socket.protocol === ViewProtocol);
      this.pingTimer = setInterval(() => this.send(this.pingLine), PingIntervalMs);
    });
    socket.addEventListener('message', (event) => {
      if (socket !== this.socket || typeof event.data !== 'string') return;
      const taken = linesOf(event.data, rest);
      rest = taken.rest.length < 65536 ? taken.rest : ''; // no line is that long
      for (const line of taken.lines) {
        if (socket !== this.socket) return; // a handler ended the connection
        this.handlers.line(line);
      }
    });
    socket.addEventListener('close', (event) => {
      if (socket !== this.socket) return;
      this.socket = null;
      this.stopPing();
      this.handlers.status(Status.Disconnected);
      if (!opened) this.handlers.refused();
      this.explain(attempt, reasonOf(event.code, opened));
    });
  }

  // A refusal before the WebSocket opened looks the same whether the server said no or is
  // not there at all; whether it still answers a page request tells them apart.
  async explain(attempt, reason) {
    let text = reason;
    if (text === undefined) text = (await this.answers()) ? Reason.refused : Reason.unreachable;
    if (attempt === this.attempt && this.socket === null) this.handlers.reason(text);
  }

  async answers() {
    const page = this.url.replace(/^ws(s?):\/\/([^/]+).*$/, 'http$1://$2/');
    try {
      const response = await fetch(page, { method: 'HEAD', cache: 'no-store' });
      return response.status > 0;
    } catch {
      return false;
    }
  }

  // Ends the connection, whether or not one is open, as the desktop's Disconnect does.
  disconnect() {
    this.end();
    this.handlers.status(Status.Disconnected);
    this.handlers.reason('');
  }

  // The page is left: a page nobody sees is not counted in the room.
  leave() {
    this.away = this.socket !== null;
    this.end();
  }

  // The page is shown again from the back/forward cache: in again if it was in when left.
  comeBack() {
    if (this.away) this.connect();
    this.away = false;
  }

  end() {
    this.stopPing();
    this.attempt += 1;
    if (this.socket) {
      const socket = this.socket;
      this.socket = null;
      socket.close();
    }
  }

  stopPing() {
    clearInterval(this.pingTimer);
    this.pingTimer = 0;
  }

  // Dropped unless connected, like the desktop client's sending.
  send(line) {
    if (this.open) this.socket.send(line);
  }
}
