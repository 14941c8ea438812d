// SPDX-License-Identifier: GPL-3.0-or-later
// engine.js: the page's side of the engine. Tamsk runs in a Web Worker (engine/tamsk.js)
// and speaks UCI: this module posts it command lines and parses the lines it answers. One
// search at a time: go() starts one and resolves with its best move; stop() ends it.

// Parses an "info" line into {depth, multipv, score: {cp} | {mate}, nodes, nps, pv: [..]};
// null for lines without a score (currmove lines, strings).
export function parseInfo(line) {
  const t = line.trim().split(/\s+/);
  if (t[0] !== 'info') return null;
  const info = { multipv: 1, pv: [] };
  for (let i = 1; i < t.length; i++) {
    switch (t[i]) {
      case 'depth': info.depth = Number(t[++i]); break;
      case 'seldepth': info.seldepth = Number(t[++i]); break;
      case 'multipv': info.multipv = Number(t[++i]); break;
      case 'nodes': info.nodes = Number(t[++i]); break;
      case 'nps': info.nps = Number(t[++i]); break;
      case 'time': info.time = Number(t[++i]); break;
      case 'score':
        if (t[i + 1] === 'cp') info.score = { cp: Number(t[i + 2]) };
        else if (t[i + 1] === 'mate') info.score = { mate: Number(t[i + 2]) };
        i += 2;
        if (t[i + 1] === 'lowerbound' || t[i + 1] === 'upperbound') info.bound = t[++i];
        break;
      case 'pv': info.pv = t.slice(i + 1); i = t.length; break;
      case 'string': return null;
    }
  }
  return info.score && info.depth ? info : null;
}

export class Engine {
  constructor(url) {
    this.onError = (message) => console.error('engine: ' + message);
    try {
      this.worker = new Worker(url);
    } catch (e) {
      // (a page opened from a file may not start workers)
      this.worker = { postMessage() {} };
      setTimeout(() => this.onError(e.message));
    }
    this.listeners = new Set();  // every line the engine prints
    this.onChange = () => {};    // a search started or ended
    this.pendingOptions = [];    // "setoption" lines waiting for the end of a search
    this.sent = [];              // the last lines sent (for the tests)
    this.search = null;          // {onInfo, resolve} of the running search
    this.stopSentAt = 0;
    this.lastStopMs = null;      // from "stop" to "bestmove" of the last stopped search
    this.ready = new Promise((resolve) => { this.resolveReady = resolve; });
    this.worker.onmessage = (event) => this.receive(String(event.data));
    this.worker.onerror = (event) => this.onError(event.message || 'the engine could not be loaded');
    this.send('uci');
    this.send('isready');
  }

  send(line) {
    this.sent.push(line);
    if (this.sent.length > 200) this.sent.splice(0, 100);
    this.worker.postMessage(line);
  }

  receive(line) {
    for (const f of this.listeners) f(line);
    if (line === 'readyok' && this.resolveReady) {
      this.resolveReady();
      this.resolveReady = null;
    }
    const search = this.search;
    if (!search) return;
    if (line.startsWith('bestmove')) {
      this.search = null;
      for (const option of this.pendingOptions.splice(0)) this.send(option);
      if (this.stopSentAt) this.lastStopMs = performance.now() - this.stopSentAt;
      this.stopSentAt = 0;
      const words = line.split(/\s+/);
      search.resolve({ bestmove: words[1], ponder: words[3] || null, last: search.last });
      this.onChange();
    } else if (line.startsWith('info')) {
      const info = parseInfo(line);
      if (info) {
        if (info.multipv === 1) search.last = info;
        search.onInfo(info);
      }
    }
  }

  get searching() { return this.search !== null; }

  // An option set during a search would be read by the search and dropped: it waits for
  // the search's end.
  setOption(name, value) {
    const line = `setoption name ${name} value ${value}`;
    if (this.search) this.pendingOptions.push(line);
    else this.send(line);
  }

  // Starts a search of `fen` (and `moves`, coordinate moves from it) with the "go" arguments;
  // resolves with {bestmove, ponder, last} (last: the final main-line info) when it ends.
  async go(fen, moves, args, onInfo = () => {}) {
    if (this.search) await this.stop();
    this.send(`position fen ${fen}${moves.length ? ' moves ' + moves.join(' ') : ''}`);
    return new Promise((resolve) => {
      this.search = { onInfo, resolve, last: null };
      this.send('go ' + args);
      this.onChange();
    });
  }

  // Ends the running search; resolves once its "bestmove" has arrived.
  stop() {
    const search = this.search;
    if (!search) return Promise.resolve(null);
    return new Promise((resolve) => {
      const original = search.resolve;
      search.resolve = (result) => { original(result); resolve(result); };
      if (!this.stopSentAt) {
        this.stopSentAt = performance.now();
        this.send('stop');
      }
    });
  }
}
