// SPDX-License-Identifier: GPL-3.0-or-later
// input_library.js: standard input of the browser engine. The engine runs in a Web Worker;
// the page posts it UCI lines, which worker_pre.js queues as bytes in Module.tamskInput.
// The engine's input layer reads them through the two routines here. Both may pause the
// engine (Asyncify): the blocking read until a line arrives, and the poll of a running
// search so that the worker can take in the messages posted meanwhile ("stop", "isready").
mergeInto(LibraryManager.library, {
  // Copies up to `size` waiting bytes to `dest`; returns how many. With nothing waiting the
  // engine sleeps until the page posts a line.
#if ASYNCIFY
  tamsk_read_input__deps: ['$Asyncify'],
#endif
  tamsk_read_input: function (dest, size) {
    var input = Module.tamskInput;
#if ASYNCIFY
    // Called again as the engine resumes: the answer is the one the wake-up gave
    if (Asyncify.state === Asyncify.State.Rewinding) return Asyncify.handleSleep(function () {});
#endif
    if (input.waitingBytes() > 0) return input.take(dest, size);
#if ASYNCIFY
    return Asyncify.handleSleep(function (wakeUp) {
      input.onArrival = function () {
        input.onArrival = null;
        wakeUp(input.take(dest, size));
      };
    });
#else
    return 0;  // a build without Asyncify cannot wait: its input has ended
#endif
  },

  // 1 when input is waiting. At most every YIELD_MS the search pauses here for one turn of
  // the worker's event loop, in which the page's messages arrive; in between the answer is
  // the queue's state alone, so that a poll costs next to nothing.
#if ASYNCIFY
  tamsk_input_waiting__deps: ['$Asyncify'],
#endif
  tamsk_input_waiting: function () {
    var input = Module.tamskInput;
#if ASYNCIFY
    if (Asyncify.state === Asyncify.State.Rewinding) return Asyncify.handleSleep(function () {});
    if (performance.now() - input.lastYield >= input.YIELD_MS) {
      return Asyncify.handleSleep(function (wakeUp) {
        input.channel.port1.onmessage = function () {
          input.lastYield = performance.now();
          input.yields++;
          wakeUp(input.waitingBytes() > 0 ? 1 : 0);
        };
        input.channel.port2.postMessage(0);
      });
    }
#endif
    return input.waitingBytes() > 0 ? 1 : 0;
  },
});
