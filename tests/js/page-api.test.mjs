import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';

import { plain, scriptText, settle } from './page-harness.mjs';

const KEY = 'aB3.-:+=^!/*?&<>()[]';  // 20 characters of the Z85 alphabet

// A top frame with the page API in place, the engine's message handler
// stood in for by `answer(message)` (the engine's reply: a promise of the
// envelope text). `run` runs page code in the frame.
function frame(answer = () => Promise.resolve('{"ok":true,"value":null}')) {
  const sent = [];
  const thrown = [];
  const window = {
    webkit: {
      messageHandlers: {
        yarvoIpc: {
          postMessage(message) {
            sent.push(message);
            return answer(message);
          },
        },
      },
    },
  };
  window.top = window;
  const later = (work) => {
    try {
      work();
    } catch (error) {
      thrown.push(String(error && error.message));
    }
  };
  const context = vm.createContext({ window, crypto: webcrypto, btoa, setTimeout: later });
  vm.runInContext(scriptText('page-api.js').replace("'@INVOKE_KEY@'", `'${KEY}'`), context, { filename: 'page-api.js' });
  return { api: window.__YV_IPC, sent, thrown, run: (code) => vm.runInContext(code, context) };
}

// What a text message carries: [key, command, arguments].
function parts(message) {
  const [key, cmd, ...rest] = message.split('\n');
  return [key, cmd, JSON.parse(rest.join('\n'))];
}

// A frame whose listens the shell admits with ids 1, 2, ...; gives the page
// id the listens carried.
function listeningFrame() {
  let ids = 0;
  const f = frame((message) => {
    const [, cmd] = typeof message === 'string' ? parts(message) : [];
    const value = cmd === 'plugin:event|listen' ? ++ids : null;
    return Promise.resolve(JSON.stringify({ ok: true, value }));
  });
  f.page = () => parts(f.sent.find((m) => parts(m)[1] === 'plugin:event|listen'))[2].page;
  return f;
}

async function outcome(promise) {
  try {
    return { ok: true, value: plain(await promise) };
  } catch (error) {
    return { ok: false, error: plain(error), type: typeof error };
  }
}

describe('invoke and unwrap', () => {
  test('the engine reply becomes the value or the bare error', async () => {
    const cases = [
      ['a value', () => Promise.resolve('{"ok":true,"value":{"n":1}}'), { ok: true, value: { n: 1 } }],
      ['null', () => Promise.resolve('{"ok":true,"value":null}'), { ok: true, value: null }],
      ['an envelope given as a value', () => Promise.resolve({ ok: true, value: 3 }), { ok: true, value: 3 }],
      [
        'a refusal',
        () => Promise.resolve('{"ok":false,"error":"Command echo not allowed by ACL"}'),
        { ok: false, error: 'Command echo not allowed by ACL', type: 'string' },
      ],
      ['no envelope', () => Promise.resolve('{}'), { ok: false, error: 'no answer', type: 'string' }],
      ['an engine error', () => Promise.reject(new Error('engine gone')), { ok: false, error: 'engine gone', type: 'string' }],
      ['a handler that throws', () => { throw new Error('no handler'); }, { ok: false, error: 'no handler', type: 'string' }],
    ];
    for (const [name, answer, expected] of cases) {
      assert.deepEqual(await outcome(frame(answer).api.invoke('echo', { a: 1 })), expected, name);
    }
  });

  test('a call travels as one text, or as the engine value when it is large or binary', () => {
    const f = frame();
    const large = 'x'.repeat(16384);
    const cases = [
      ['small', () => f.api.invoke('echo', { a: [1, 'two'] }), `${KEY}\necho\n{"a":[1,"two"]}`],
      ['no arguments', () => f.api.invoke('echo'), `${KEY}\necho\n{}`],
      ['null', () => f.api.invoke('echo', null), `${KEY}\necho\nnull`],
      ['a name with a line break', () => f.api.invoke('a\nb', { a: 1 }), { key: KEY, cmd: 'a\nb', args: { a: 1 } }],
      ['a large string', () => f.api.invoke('big', { data: large }), { key: KEY, cmd: 'big', args: { data: large } }],
      ['bytes', () => f.api.invoke('bytes', f.run('new Uint8Array([1, 2, 3])')), { key: KEY, cmd: 'bytes', bytes: 'AQID' }],
      ['a buffer', () => f.api.invoke('bytes', f.run('new Uint8Array([255]).buffer')), { key: KEY, cmd: 'bytes', bytes: '/w==' }],
    ];
    for (const [name, call, expected] of cases) {
      call();
      assert.deepEqual(plain(f.sent.at(-1)), expected, name);
    }
  });

  test('the page API cannot be replaced', () => {
    const f = frame();
    const api = f.api;
    f.run("try { window.__YV_IPC.__dispatchList = () => {}; } catch (e) {}");
    assert.throws(() => f.run("Object.defineProperty(window, '__YV_IPC', { value: {} })"));
    assert.equal(f.run('window.__YV_IPC'), api);
    assert.equal(typeof api.__dispatchList, 'function');
    assert.ok(Object.isFrozen(api));
  });
});

// The handlers' log for a list of deliveries, in the frame `f`.
async function hear(f, deliveries) {
  const log = [];
  const hearer = (name) => (e) => log.push([name, e.event, e.id, plain(e.payload)]);
  await f.api.listen('a', hearer('first'));
  await f.api.listen('b', hearer('second'));
  await f.api.listen('a', hearer('third'));
  f.api.__dispatchList(f.page(), JSON.stringify(deliveries));
  return log;
}

const DELIVERIES = [['a', 1], ['b', { n: 2 }], ['a', [3]], ['c', 4]];
const HEARD = [
  ['first', 'a', 1, 1],
  ['third', 'a', 3, 1],
  ['second', 'b', 2, { n: 2 }],
  ['first', 'a', 1, [3]],
  ['third', 'a', 3, [3]],
];

describe('events', () => {
  test('are dispatched one by one, in order, to the handlers listening for each', async () => {
    assert.deepEqual(await hear(listeningFrame(), DELIVERIES), HEARD);
  });

  test('listens carry the page id; a delivery for any other page is dropped', async () => {
    const f = listeningFrame();
    const log = [];
    await f.api.listen('a', (e) => log.push(e.payload));
    assert.match(f.page(), /^[0-9a-f]{32}$/);
    const other = listeningFrame();
    await other.api.listen('a', () => {});
    assert.notEqual(other.page(), f.page(), 'each page draws its own id');
    for (const page of ['', 'other', undefined, null, f.page().toUpperCase()]) {
      f.api.__dispatchList(page, '[["a",1]]');
    }
    assert.deepEqual(log, []);
    f.api.__dispatchList(f.page(), '[["a",2]]');
    assert.deepEqual(log, [2]);
  });

  test('a handler hears from the listen on, and not after its unlisten or a refused listen', async () => {
    let refuse = false;
    let ids = 0;
    const f = frame((message) => {
      const [, cmd] = parts(message);
      if (cmd === 'plugin:event|listen' && refuse) return Promise.resolve('{"ok":false,"error":"Command plugin:event|listen not allowed by ACL"}');
      return Promise.resolve(JSON.stringify({ ok: true, value: cmd === 'plugin:event|listen' ? ++ids : null }));
    });
    const log = [];
    const listening = f.api.listen('a', (e) => log.push(['kept', e.id, e.payload]));
    const page = parts(f.sent[0])[2].page;
    f.api.__dispatchList(page, '[["a",1]]');  // before the answer is back
    const stop = await listening;
    f.api.__dispatchList(page, '[["a",2]]');
    refuse = true;
    const refused = outcome(f.api.listen('a', (e) => log.push(['refused', e.id, e.payload])));
    assert.deepEqual(await refused, { ok: false, error: 'Command plugin:event|listen not allowed by ACL', type: 'string' });
    await stop();
    f.api.__dispatchList(page, '[["a",3]]');
    assert.deepEqual(log, [['kept', null, 1], ['kept', 1, 2]]);
    assert.deepEqual(parts(f.sent.at(-1)), [KEY, 'plugin:event|unlisten', { event: 'a', eventId: 1 }]);
  });

  test('a handler that throws does not keep the others from hearing; one added meanwhile waits for the next', async () => {
    const f = listeningFrame();
    const log = [];
    await f.api.listen('a', () => {
      log.push('throws');
      throw new Error('handler failed');
    });
    await f.api.listen('a', (e) => {
      log.push(`second ${e.payload}`);
      if (e.payload === 1) f.api.listen('a', (late) => log.push(`late ${late.payload}`));
    });
    f.api.__dispatchList(f.page(), '[["a",1]]');
    await settle();
    f.api.__dispatchList(f.page(), '[["a",2]]');
    assert.deepEqual(log, ['throws', 'second 1', 'throws', 'second 2', 'late 2']);
    assert.deepEqual(f.thrown, ['handler failed', 'handler failed']);
  });
});

describe('a page that replaces built-ins', () => {
  test('cannot change what is delivered to it', async () => {
    const replacements = [
      "JSON.parse = () => { throw new Error('the page parser'); }",
      'JSON.parse = () => [["a", "forged"]]',
      'Array.from = () => []',
      'Array.prototype.forEach = function () {}',
      'Array.prototype.push = function () { return 0; }',
      'Array.prototype[Symbol.iterator] = function* () {}',
      "Object.defineProperty(Array.prototype, '0', { set() { throw new Error('setter'); }, configurable: true })",
      'Map.prototype.get = function () { return undefined; }',
      'Map.prototype.set = function () { return this; }',
      'Map.prototype.has = () => false',
      'Map.prototype.delete = () => false',
      'Map.prototype.forEach = function () {}',
      "Object.defineProperty(Map.prototype, 'size', { get() { return 0; } })",
      'Object.getPrototypeOf(new Map().entries()).next = () => ({ done: true })',
      'Reflect.apply = () => undefined',
      'Function.prototype.apply = function () {}; Function.prototype.call = function () {}',
    ];
    for (const replacement of replacements) {
      const f = listeningFrame();
      f.run(replacement);
      assert.deepEqual(await hear(f, DELIVERIES), HEARD, replacement);
    }
  });
});
