// The page's connection to the room: one WebSocket carrying one message line per message.
// It connects when asked and never on its own, so a server that went away is not hammered.
// A key from the page's link goes as the subprotocol "key.KEY", never in the address that
// proxies log, beside "draw" and "view": the server answers with the one that says what this
// page may do.
import { Status } from './texts.js';

// What the server answers a viewer with.
const ViewProtocol = 'view';

const PingIntervalMs = 65535;

// The count text of a "300" line: from the fifth character up to a blank, as received.
export function countText(line) {
  let end = 4;
  while (end < line.length && line[end] !== ' ' && line[end] !== '\r') end += 1;
  return end > 4 ? line.slice(4, end) : '';
}

export class Connection {
  // handlers: status(text), line(text) for every received line, starting() before a connect,
  // joined(viewer) once the server has taken the page in, refused() when it never did.
  // pingLine: the keep-alive line, without its line end. key: from the page's link, or ''.
  constructor(url, pingLine, handlers, key = '') {
    this.url = url;
    this.pingLine = pingLine;
    this.handlers = handlers;
    this.protocols = key ? [`key.${key}`, 'draw', ViewProtocol] : [];
    this.socket = null;
    this.pingTimer = 0;
    this.handlers.status(Status.None);
  }

  get open() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  connect() {
    this.end();
    this.handlers.starting();
    this.handlers.status(Status.Waiting);
    const socket = new WebSocket(this.url, this.protocols);
    this.socket = socket;
    let opened = false;
    socket.addEventListener('open', () => {
      if (socket !== this.socket) return;
      opened = true;
      this.handlers.joined(socket.protocol === ViewProtocol);
      this.handlers.status(Status.Connected);
      this.pingTimer = setInterval(() => this.send(this.pingLine), PingIntervalMs);
    });
    socket.addEventListener('message', (event) => {
      if (socket !== this.socket || typeof event.data !== 'string') return;
      this.handlers.line(event.data);
    });
    socket.addEventListener('close', () => {
      if (socket !== this.socket) return;
      this.socket = null;
      this.stopPing();
      this.handlers.status(Status.Disconnected);
      if (!opened) this.handlers.refused();
    });
  }

  // Ends the connection, whether or not one is open, as the desktop's Disconnect does.
  disconnect() {
    this.end();
    this.handlers.status(Status.Disconnected);
  }

  end() {
    this.stopPing();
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
