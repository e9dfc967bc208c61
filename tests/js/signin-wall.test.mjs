// The sign-in wall as the build joined it: the whole script on a page, and
// the join itself. Each piece that can be tested through the helpers has its
// own file beside this one.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import {
  FakeDocument,
  FakeElement,
  FakeMutationObserver,
  PANEL_URL,
  fakeLocation,
  loadScript,
  memoryStorage,
  plain,
  scriptText,
  settle,
} from './page-harness.mjs';
import { GOOD_TOKEN, TOKEN_KEY, response, scriptedFetch, wall } from './signin-wall-harness.mjs';

// ---- The whole script on a page.

function page({ href = PANEL_URL, answers = {}, bridge = true, shell = {}, globals = {}, storage, offlinePage } = {}) {
  const doc = new FakeDocument();
  if (offlinePage) doc.documentElement.setAttribute(wall.OFFLINE_PAGE_MARK, '');
  const invoked = [];
  const fetch = scriptedFetch(answers);
  const win = {
    location: fakeLocation(href),
    document: doc,
    fetch,
    localStorage: storage || memoryStorage(),
    timers: [],
    setTimeout(fn, ms) {
      win.timers.push({ fn, ms });
      return win.timers.length;
    },
    clearTimeout(id) {
      if (win.timers[id - 1]) win.timers[id - 1].cleared = true;
    },
    // Runs the timers set for `ms` that are still on.
    timeUp(ms) {
      for (const timer of win.timers.filter((t) => t.ms === ms && !t.cleared && !t.ran)) {
        timer.ran = true;
        timer.fn();
      }
    },
    listeners: new Map(),
    addEventListener(type, listener) {
      if (!win.listeners.has(type)) win.listeners.set(type, []);
      win.listeners.get(type).push(listener);
    },
    fire(type) {
      for (const listener of win.listeners.get(type) || []) listener({});
    },
    MutationObserver: FakeMutationObserver,
    stopped: 0,
    stop() {
      win.stopped += 1;
    },
    __YV_PANEL_URL: PANEL_URL,
    __YV_GATE_TITLE: 'Simulation',
    ...globals,
  };
  win.top = win;
  if (bridge) {
    win.__YV_IPC = {
      invoke: (cmd, args) => {
        invoked.push(args === undefined ? [cmd] : [cmd, plain(args)]);
        const answer = shell[cmd];
        if (answer instanceof Error) return Promise.reject(answer.message);
        return Promise.resolve(typeof answer === 'function' ? answer(args) : (answer ?? null));
      },
    };
  }
  loadScript('signin-wall.js', { window: win });
  return { win, doc, invoked, fetch };
}

describe('wall on a page', () => {
  test('401 on the Panel host: the form, drawn from constant markup, titled as text', async () => {
    const title = '<img src=x onerror=alert(1)>';
    const { win, doc, invoked } = page({
      answers: { '/api/entitlements/me': response(401, {}) },
      globals: { __YV_GATE_TITLE: title },
    });
    const curtain = doc.documentElement.children.find((c) => c.tagName === 'STYLE');
    assert.match(curtain.textContent, /visibility:hidden!important/);
    await settle();
    assert.equal(win.stopped, 1);
    assert.ok(doc.written.startsWith('<!doctype html><html lang="fa" dir="rtl">'));
    assert.ok(!doc.written.includes(title));
    assert.equal(doc.title, title);
    assert.equal(doc.heading.textContent, title);
    for (const id of ['f', 'u', 'p', 'm', 'go']) assert.ok(doc.getElementById(id), id);
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'signin');
    assert.deepEqual(invoked, [['yarvo_gate_show']]);
  });

  test('a refused login shows the service text as text and gives the button back', async () => {
    const error = '<b>wrong</b> password';
    const { doc } = page({
      answers: {
        '/api/entitlements/me': response(401, {}),
        '/api/auth/login': response(401, { error }),
      },
    });
    await settle();
    doc.getElementById('u').value = ' ana ';
    doc.getElementById('p').value = 'secret';
    let prevented = false;
    await doc.getElementById('f').fire('submit', { preventDefault: () => (prevented = true) });
    assert.ok(prevented);
    assert.equal(doc.getElementById('m').textContent, error);
    assert.equal(doc.getElementById('go').disabled, false);
    assert.ok(!doc.written.includes('wrong'));
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'signin');
  });

  test('a network failure on login shows the unreached text', async () => {
    const { doc } = page({
      answers: { '/api/entitlements/me': response(403, {}), '/api/auth/login': new TypeError('x') },
    });
    await settle();
    await doc.getElementById('f').fire('submit', { preventDefault() {} });
    assert.equal(doc.getElementById('m').textContent, wall.texts.TEXT_UNREACHED);
    assert.equal(doc.getElementById('go').disabled, false);
  });

  test('a successful login stores the token, mints and reloads once minting settles', async () => {
    for (const [token, minted] of [
      [GOOD_TOKEN, [['yarvo_signin_mint', { access: GOOD_TOKEN }]]],
      ['', []],
      [undefined, []],
    ]) {
      let settleMint;
      const { win, doc, invoked } = page({
        answers: {
          '/api/entitlements/me': response(401, {}),
          '/api/auth/login': response(200, token === undefined ? {} : { token }),
        },
        shell: { yarvo_signin_mint: () => new Promise((resolve) => (settleMint = resolve)) },
      });
      await settle();
      const submitted = doc.getElementById('f').fire('submit', { preventDefault() {} });
      await settle();
      assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'signed-in');
      assert.deepEqual(invoked.slice(1), minted);
      if (minted.length) {
        assert.equal(win.location.reloads, 0, 'no reload before minting settles');
        settleMint(false);
      }
      await submitted;
      assert.equal(win.location.reloads, 1);
      assert.equal(win.localStorage.items.get(TOKEN_KEY), token || undefined);
    }
  });

  test('not on the Panel host: no request, no form, the offline notice', async () => {
    for (const href of ['https://cdn.yarvo.example/app/simulation', 'http://app.yarvo.example/app/simulation']) {
      const { doc, fetch, invoked } = page({ href });
      await settle();
      assert.equal(fetch.calls.length, 0, href);
      assert.equal(doc.getElementById('f'), null);
      assert.ok(doc.getElementById('again'));
      assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline');
      assert.deepEqual(invoked, [['yarvo_gate_show']]);
    }
  });

  test('unreachable service: offline notice; "again" reloads', async () => {
    const { win, doc } = page({ answers: { '/api/entitlements/me': response(502, {}) } });
    await settle();
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline');
    await doc.getElementById('again').fire('click');
    assert.equal(win.location.reloads, 1);
  });

  test('while the page is still loading the wall waits for DOMContentLoaded', async () => {
    const doc = new FakeDocument();
    doc.readyState = 'loading';
    const win = {
      location: fakeLocation(PANEL_URL),
      document: doc,
      fetch: scriptedFetch({ '/api/entitlements/me': response(401, {}) }),
      setTimeout: () => 0,
      clearTimeout: () => undefined,
      __YV_PANEL_URL: PANEL_URL,
    };
    win.top = win;
    loadScript('signin-wall.js', { window: win });
    await settle();
    assert.equal(doc.written, null);
    doc.fire('DOMContentLoaded');
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'signin');
    assert.equal(doc.title, wall.texts.DEFAULT_TITLE, 'no title given: the default one');
  });

  test('elements added to the wall by leftover page scripts are removed at once', async () => {
    const { doc } = page({ answers: { '/api/entitlements/me': response(401, {}) } });
    await settle();
    const stray = doc.body.appendChild(new FakeElement('div', doc));
    const own = new FakeElement('main', doc);
    own.setAttribute('data-yvw', '');
    doc.body.appendChild(own);
    const strayRoot = doc.documentElement.appendChild(new FakeElement('div', doc));
    assert.equal(stray.parentNode, null);
    assert.equal(strayRoot.parentNode, null);
    assert.equal(own.parentNode, doc.body);
  });

  test('signed in: curtain down, gate opened, and a ticket shared when no record exists', async () => {
    const { doc, invoked, fetch } = page({
      answers: {
        '/api/entitlements/me': response(200, { user: { id: 5 } }),
        '/api/sso/ticket': response(200, { ticket: 'TICKET-0123456789' }),
      },
      shell: { yarvo_signin_state: { signed_in: false } },
    });
    await settle();
    await settle();
    assert.equal(doc.written, null, 'the page is left alone');
    assert.ok(!doc.documentElement.children.some((c) => c.tagName === 'STYLE'), 'curtain removed');
    assert.deepEqual(invoked, [
      ['yarvo_gate_open'],
      ['yarvo_signin_state', {}],
      ['yarvo_signin_share', { ticket: 'TICKET-0123456789' }],
    ]);
    assert.deepEqual(
      fetch.calls.map((c) => c.address),
      ['/api/entitlements/me', '/api/sso/ticket'],
    );
  });

  test('signed in with a shared record already there: no ticket', async () => {
    const { invoked, fetch } = page({
      answers: { '/api/entitlements/me': response(200, { user: { id: 5 } }) },
      shell: { yarvo_signin_state: { signed_in: true } },
    });
    await settle();
    await settle();
    assert.equal(fetch.calls.length, 1);
    assert.equal(invoked.length, 2);
  });

  test('without the bridge the wall still draws, and the ticket is asked for and dropped', async () => {
    const { doc, fetch } = page({
      bridge: false,
      answers: {
        '/api/entitlements/me': response(200, { user: { id: 5 } }),
        '/api/sso/ticket': response(200, { ticket: 'T' }),
      },
    });
    await settle();
    await settle();
    assert.equal(fetch.calls.length, 2);
    assert.equal(doc.written, null);

    const offline = page({ bridge: false, answers: { '/api/entitlements/me': response(401, {}) } });
    await settle();
    assert.equal(offline.doc.documentElement.getAttribute('data-yv-wall'), 'signin');
  });

  test('runs once per document, only in the top frame, only on http(s)', async () => {
    const started = page({ globals: { __YV_GATE_STARTED: true } });
    await settle();
    assert.equal(started.fetch.calls.length, 0);
    assert.equal(started.doc.written, null);

    const framed = { location: fakeLocation(PANEL_URL), document: new FakeDocument(), top: {} };
    const local = { location: fakeLocation('file:///tmp/x.html'), document: new FakeDocument() };
    local.top = local;
    for (const win of [framed, local]) {
      loadScript('signin-wall.js', { window: win });
      assert.equal(win.__YV_GATE_STARTED, undefined);
      assert.equal(win.document.documentElement.children.length, 2, 'no curtain');
    }
  });

  test("the shell's offline page: the notice at once, and \"again\" loads the panel address in its place", async () => {
    for (const [globals, replaced, reloads] of [
      [{}, [PANEL_URL], 0],
      [{ __YV_PANEL_URL: undefined }, [], 1], // no panel address known: it reloads
    ]) {
      const { win, doc, fetch, invoked } = page({ offlinePage: true, globals });
      await settle();
      assert.equal(fetch.calls.length, 0, 'the service is not asked');
      assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline');
      assert.equal(doc.heading.textContent, 'Simulation');
      assert.deepEqual(invoked, [['yarvo_gate_show']]);
      await doc.getElementById('again').fire('click');
      assert.deepEqual(win.location.replaced, replaced);
      assert.equal(win.location.reloads, reloads);
    }
  });


  test("the shell's offline run draws the offline notice in the same document without asking", async () => {
    const { win, doc, fetch, invoked } = page({
      answers: { '/api/entitlements/me': () => new Promise(() => undefined) },
    });
    await settle();
    win.__YV_GATE_FORCE_OFFLINE = true;
    win.__YV_GATE_STARTED = false;
    loadScript('signin-wall.js', { window: win });
    await settle();
    assert.equal(fetch.calls.length, 1, 'only the first run asked');
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline');
    assert.deepEqual(invoked, [['yarvo_gate_show']]);
  });
});

describe('the page going away during the question', () => {
  // A question the test answers or cuts short; each ask is a new one.
  function heldQuestion() {
    const asks = [];
    const answer = (init) =>
      new Promise((resolve, reject) => {
        asks.push({ resolve, reject });
        if (init.signal) init.signal.addEventListener('abort', () => reject(new Error('aborted')));
      });
    return { asks, answer };
  }

  test('cut short by its own navigation, then gone: nothing drawn, nothing stopped, no shell call', async () => {
    const question = heldQuestion();
    const { win, doc, invoked } = page({
      answers: { '/api/entitlements/me': question.answer },
      globals: { AbortController },
    });
    await settle();
    win.fire('beforeunload'); // location.reload(), a redirect, a click on a link
    question.asks[0].reject(new TypeError('Load cancelled'));
    await settle();
    win.fire('pagehide');
    doc.fire('DOMContentLoaded');
    win.timeUp(10000);
    await settle();
    assert.equal(doc.written, null);
    assert.equal(win.stopped, 0);
    assert.deepEqual(invoked, []);
    assert.equal(question.asks.length, 1, 'the next page asks its own question');
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), null);
  });

  test('a navigation that leaves the page in place: asked again once loads had their time', async () => {
    const question = heldQuestion();
    const { win, doc, invoked } = page({ answers: { '/api/entitlements/me': question.answer } });
    await settle();
    win.fire('beforeunload');
    question.asks[0].reject(new TypeError('Load cancelled'));
    await settle();
    assert.equal(doc.written, null);
    win.timeUp(10000); // the navigation turned into a download: the page stayed
    await settle();
    assert.equal(question.asks.length, 2);
    question.asks[1].resolve(response(401, {}));
    await settle();
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'signin');
    assert.equal(win.stopped, 1);
    assert.deepEqual(invoked, [['yarvo_gate_show']]);
  });

  test("the wall's own time limit is unreachable, navigation or not", async () => {
    for (const navigating of [false, true]) {
      const question = heldQuestion();
      const { win, doc, invoked } = page({
        answers: { '/api/entitlements/me': question.answer },
        globals: { AbortController },
      });
      await settle();
      if (navigating) win.fire('beforeunload');
      win.timeUp(12000);
      await settle();
      assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline', String(navigating));
      assert.equal(win.stopped, 1);
      assert.deepEqual(invoked, [['yarvo_gate_show']]);
    }
  });

  test('a failure with no navigation of the page is unreachable', async () => {
    const { win, doc } = page({ answers: { '/api/entitlements/me': new TypeError('Load failed') } });
    await settle();
    assert.equal(doc.documentElement.getAttribute('data-yv-wall'), 'offline');
    assert.equal(win.stopped, 1);
  });
});

describe('joined from one part per concern', () => {
  const PARTS = [
    'prologue',
    'bridge-calls',
    'stored-token',
    'signin-question',
    'panel-host',
    'shared-signin',
    'form-login',
    'sign-out-watchers',
    'offline-page',
    'wall-document',
    'lift-curtain',
    'run-per-document',
    'epilogue',
  ];
  const partsFolder = new URL('../../page-scripts/signin-wall/', import.meta.url);
  const partText = (name) => fs.readFileSync(new URL(name + '.js', partsFolder), 'utf8');

  test('the folder holds these parts and no other script; each but the last ends in an empty line', () => {
    const scripts = fs.readdirSync(partsFolder).filter((name) => name.endsWith('.js'));
    assert.deepEqual(scripts.sort(), PARTS.map((name) => name + '.js').sort());
    for (const name of PARTS.slice(0, -1)) assert.match(partText(name), /[^\n]\n\n$/, name);
    assert.match(partText('epilogue'), /[^\n]\n$/);
  });

  test('one script: the parts in their order, each once, in one closure', () => {
    const text = scriptText('signin-wall.js');
    let from = 0;
    for (const name of PARTS) {
      const firstLine = partText(name).split('\n')[0] + '\n';
      const at = text.indexOf(firstLine, from);
      assert.ok(at >= from, name + ' in its place');
      assert.equal(text.indexOf(firstLine, at + 1), -1, name + ' once');
      from = at + firstLine.length;
    }
    assert.match(text, /^\/\/ Sign-in wall of the main window\.\n/);
    assert.equal(text.match(/^\(function \(\) \{$/gm).length, 1);
    assert.ok(text.endsWith('\n})();\n'));
  });

  // Unlike the desktop bridge's features, the wall's parts are steps of one
  // decision: a failure in one must never let the run go on to a verdict.
  test('a step that fails stops the run: nothing asked, drawn or opened, nothing thrown to the page', async () => {
    const doc = new FakeDocument();
    doc.createElement = () => {
      throw new Error('no elements in this page');
    };
    const invoked = [];
    const fetch = scriptedFetch({ '/api/entitlements/me': response(200, { user: { id: 5 } }) });
    const win = {
      location: fakeLocation(PANEL_URL),
      document: doc,
      fetch,
      localStorage: memoryStorage(),
      setTimeout: () => 0,
      clearTimeout: () => undefined,
      addEventListener: () => undefined,
      __YV_PANEL_URL: PANEL_URL,
      __YV_IPC: { invoke: (cmd) => invoked.push(cmd) && Promise.resolve(null) },
    };
    win.top = win;
    assert.doesNotThrow(() => loadScript('signin-wall.js', { window: win }));
    await settle();
    assert.equal(win.__YV_GATE_STARTED, true, 'the run began');
    assert.equal(fetch.calls.length, 0);
    assert.equal(doc.written, null);
    assert.deepEqual(invoked, []);
  });
});
