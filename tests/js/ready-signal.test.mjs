// The desktop bridge's ready signal (page-scripts/desktop-bridge/ready-signal.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { loadScript, settle } from './page-harness.mjs';

const bridge = loadScript('desktop-bridge.js');

describe('ready signal', () => {
  function readyWindow({ readyState = 'complete', manual = false, api = true, rejects = false } = {}) {
    const calls = [];
    const timers = [];
    const frames = [];
    const listeners = [];
    const win = {
      document: {
        readyState,
        querySelector: (selector) =>
          manual && selector === 'meta[name="yarvo-splash"][content="manual"]' ? {} : null,
      },
      requestAnimationFrame: (fn) => frames.push(fn),
      setTimeout: (fn, ms) => timers.push([fn, ms]),
      addEventListener: (type, fn, options) => listeners.push([type, fn, options]),
      __YV_IPC: api
        ? {
            invoke: (cmd, args) => {
              calls.push([cmd, args]);
              return rejects ? Promise.reject('ready: not the application\'s own page') : Promise.resolve(null);
            },
          }
        : undefined,
    };
    win.top = win;
    bridge.runReadySignal(win);
    return { calls, timers, frames, listeners };
  }

  test('a loaded page: next frame, then 120 ms, then yarvo_app_ready', () => {
    const r = readyWindow();
    assert.equal(r.calls.length, 0);
    r.frames.shift()();
    assert.equal(r.timers[0][1], 120);
    assert.equal(r.calls.length, 0);
    r.timers[0][0]();
    assert.deepEqual(r.calls, [['yarvo_app_ready', undefined]]);
  });

  test('a page still loading waits for the load event, once', () => {
    const r = readyWindow({ readyState: 'interactive' });
    assert.equal(r.frames.length, 0);
    const [type, fn, options] = r.listeners[0];
    assert.equal(type, 'load');
    assert.equal(options.once, true);
    fn();
    r.frames.shift()();
    r.timers[0][0]();
    assert.equal(r.calls.length, 1);
  });

  test('the manual splash meta, no bridge, or a refusal: nothing sent or nothing breaks', async () => {
    const manual = readyWindow({ manual: true });
    assert.deepEqual([manual.frames.length, manual.timers.length, manual.calls.length], [0, 0, 0]);
    const none = readyWindow({ api: false });
    assert.deepEqual([none.frames.length, none.listeners.length], [0, 0]);
    const refused = readyWindow({ rejects: true });
    refused.frames.shift()();
    refused.timers[0][0]();
    await settle();
    assert.equal(refused.calls.length, 1);
  });
});
