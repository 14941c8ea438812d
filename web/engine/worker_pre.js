// SPDX-License-Identifier: GPL-3.0-or-later
// worker_pre.js: the start of tamsk.js, the engine as a Web Worker. The page posts UCI
// lines (a string, one or more lines) and receives each line the engine prints as a string.
// Arguments to the program (a bench from the command line, for measurements) can be passed
// in the worker's URL: tamsk.js?bench.
var Module = typeof Module !== 'undefined' ? Module : {};

Module.tamskInput = (function () {
  var encoder = new TextEncoder();
  var chunks = [];  // Uint8Arrays of lines not yet read by the engine
  var input = {
    YIELD_MS: 25,
    lastYield: 0,
    yields: 0,
    channel: new MessageChannel(),
    onArrival: null,
    waitingBytes: function () {
      var n = 0;
      for (var i = 0; i < chunks.length; i++) n += chunks[i].length;
      return n;
    },
    push: function (text) {
      if (text.length === 0 || text[text.length - 1] !== '\n') text += '\n';
      chunks.push(encoder.encode(text));
      if (input.onArrival) input.onArrival();
    },
    // Copies up to `size` bytes to the engine's memory at `dest`; returns the count.
    take: function (dest, size) {
      var n = 0;
      while (n < size && chunks.length > 0) {
        var c = chunks[0];
        var k = Math.min(size - n, c.length);
        HEAPU8.set(c.subarray(0, k), dest + n);
        n += k;
        if (k === c.length) chunks.shift();
        else chunks[0] = c.subarray(k);
      }
      return n;
    },
  };
  return input;
})();

Module.print = function (line) { postMessage(line); };
Module.printErr = function (line) { postMessage('info string stderr: ' + line); };
if (typeof location !== 'undefined' && location.search.length > 1)
  Module.arguments = decodeURIComponent(location.search.slice(1)).split('+');

self.onmessage = function (event) { Module.tamskInput.push(String(event.data)); };
