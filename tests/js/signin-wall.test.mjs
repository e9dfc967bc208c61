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
  settle,
  throwingStorage,
} from './page-harness.mjs';

const wall = loadScript('signin-wall.js');
const TOKEN_KEY = 'yarvo.native.token';
const GOOD_TOKEN = 'abcDEF0123456789_.~+/=-';

function response(status, body) {
  return {
    status,
    ok: status >= 200 && status <= 299,
    json: async () => {
      if (typeof body === 'string') throw new SyntaxError('not JSON');
      return body;
    },
  };
}

// A fetch that answers from a table of address -> response (or Error), and
// records every call.
function scriptedFetch(answers) {
  const calls = [];
  const fetch = async (address, init = {}) => {
    calls.push({ address, init });
    const answer = answers[address];
    if (answer === undefined) throw new Error('unexpected request ' + address);
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer(init) : answer;
  };
  fetch.calls = calls;
  return fetch;
}

const noTimers = { setTimeout: () => 0, clearTimeout: () => undefined };

describe('stored token', () => {
  test('only well-formed tokens of 16 to 4096 characters are accepted', () => {
    const cases = [
      [GOOD_TOKEN, true],
      ['a'.repeat(16), true],
      ['a'.repeat(4096), true],
      ['a'.repeat(15), false],
      ['a'.repeat(4097), false],
      ['abcdefgh ijklmnop', false],
      ['abcdefghijklmnop!', false],
      ['abcdefghijklmnopé', false],
      ['', false],
      [null, false],
    ];
    for (const [value, accepted] of cases) assert.equal(wall.isAcceptedToken(value), accepted, String(value));
  });

  test('a rejected value reads as no token and stays in storage', () => {
    const storage = memoryStorage({ [TOKEN_KEY]: 'short' });
    assert.equal(wall.readToken(storage), '');
    assert.equal(storage.items.get(TOKEN_KEY), 'short');
  });

  test('storing: a token as it comes, empty removes, throwing storage is harmless', () => {
    const storage = memoryStorage();
    wall.storeToken(storage, 'x y');
    assert.equal(storage.items.get(TOKEN_KEY), 'x y');
    wall.storeToken(storage, '');
    assert.equal(storage.items.has(TOKEN_KEY), false);
    assert.doesNotThrow(() => wall.storeToken(throwingStorage(), GOOD_TOKEN));
    assert.equal(wall.readToken(throwingStorage()), '');
  });
});

describe('the question', () => {
  const cases = [
    { name: 'signed-in user', answer: response(200, { user: { id: 7 } }), verdict: 'in' },
    { name: 'null user', answer: response(200, { user: null }), verdict: 'out' },
    { name: 'user without id', answer: response(200, { user: { name: 'x' } }), verdict: 'out' },
    { name: '200 that is not JSON', answer: response(200, '<html>'), verdict: 'unreachable' },
    { name: '204 with no body', answer: response(204, 'empty'), verdict: 'unreachable' },
    { name: '401', answer: response(401, {}), verdict: 'out', dropsToken: true },
    { name: '403', answer: response(403, 'forbidden'), verdict: 'out', dropsToken: true },
    { name: '500', answer: response(500, { user: { id: 1 } }), verdict: 'unreachable' },
    { name: '302 passed through', answer: response(302, {}), verdict: 'unreachable' },
    { name: 'network failure', answer: new TypeError('Load failed'), verdict: 'unreachable' },
  ];
  for (const c of cases) {
    test(c.name + ' gives ' + c.verdict, async () => {
      const storage = memoryStorage({ [TOKEN_KEY]: GOOD_TOKEN });
      const fetch = scriptedFetch({ '/api/entitlements/me': c.answer });
      const verdict = await wall.askQuestion({ fetch, storage, ...noTimers });
      assert.equal(verdict, c.verdict);
      assert.equal(storage.items.has(TOKEN_KEY), !c.dropsToken);
    });
  }

  test('the request: GET with cookies, no cache, JSON, and the bearer token only when it is well formed', async () => {
    for (const [stored, authorization] of [
      [GOOD_TOKEN, 'Bearer ' + GOOD_TOKEN],
      ['a'.repeat(15), undefined],
      ['abcdefgh ijklmnop', undefined],
      [undefined, undefined],
    ]) {
      const storage = memoryStorage(stored === undefined ? {} : { [TOKEN_KEY]: stored });
      const fetch = scriptedFetch({ '/api/entitlements/me': response(200, { user: null }) });
      await wall.askQuestion({ fetch, storage, ...noTimers });
      const { init } = fetch.calls[0];
      assert.equal(init.method, 'GET');
      assert.equal(init.credentials, 'include');
      assert.equal(init.cache, 'no-store');
      assert.equal(init.headers.Accept, 'application/json');
      assert.equal(init.headers.Authorization, authorization);
    }
  });

  test('a 403 removes a stored token even when it was not sent', async () => {
    const storage = memoryStorage({ [TOKEN_KEY]: 'bad token' });
    const fetch = scriptedFetch({ '/api/entitlements/me': response(403, {}) });
    assert.equal(await wall.askQuestion({ fetch, storage, ...noTimers }), 'out');
    assert.equal(fetch.calls[0].init.headers.Authorization, undefined);
    assert.equal(storage.items.has(TOKEN_KEY), false);
  });

  test('offline flag: no request at all', async () => {
    const fetch = scriptedFetch({});
    assert.equal(await wall.askQuestion({ fetch, offline: true, ...noTimers }), 'unreachable');
    assert.equal(fetch.calls.length, 0);
  });

  test('no answer within 12 s aborts the request; an answer in time stops the timer', async () => {
    const timers = [];
    const cleared = [];
    const env = {
      AbortController,
      setTimeout: (fn, ms) => timers.push({ fn, ms }) - 1,
      clearTimeout: (id) => cleared.push(id),
      storage: memoryStorage(),
    };
    const hanging = scriptedFetch({
      '/api/entitlements/me': (init) =>
        new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new Error('aborted')))),
    });
    const pending = wall.askQuestion({ ...env, fetch: hanging });
    await settle();
    assert.equal(timers[0].ms, 12000);
    timers[0].fn();
    assert.equal(await pending, 'unreachable');

    const quick = scriptedFetch({ '/api/entitlements/me': response(200, { user: { id: 'u1' } }) });
    assert.equal(await wall.askQuestion({ ...env, fetch: quick }), 'in');
    assert.deepEqual(cleared, [0, 1]);
  });

  test("a failure once the page's own navigation began is no verdict; the time limit's stays unreachable", async () => {
    const cancelled = () => new TypeError('Load cancelled');
    const signedIn = response(200, { user: { id: 1 } });
    // Each case: what the question's request does, given `navigate` (a
    // navigation of the page begins) and `timeUp` (the 12 s timer fires).
    const cases = [
      ['cut short after a navigation began', null, (navigate) => navigate().then(() => Promise.reject(cancelled()))],
      [
        'body cut short after a navigation began',
        null,
        (navigate) => Promise.resolve({ status: 200, json: () => navigate().then(() => Promise.reject(cancelled())) }),
      ],
      ['fails with no navigation', 'unreachable', () => Promise.reject(cancelled())],
      [
        'time limit while a navigation is on',
        'unreachable',
        (navigate, timeUp, init) =>
          new Promise((_, reject) => {
            init.signal.addEventListener('abort', () => reject(new Error('aborted')));
            navigate().then(timeUp);
          }),
      ],
      ['answered after a navigation began', 'in', (navigate) => navigate().then(() => signedIn)],
    ];
    for (const [name, verdict, request] of cases) {
      let navigations = 0;
      let timer = null;
      const env = {
        AbortController,
        storage: memoryStorage(),
        navigations: () => navigations,
        setTimeout: (fn) => (timer = fn),
        clearTimeout: () => undefined,
      };
      const navigate = async () => {
        navigations += 1;
      };
      const fetch = scriptedFetch({ '/api/entitlements/me': (init) => request(navigate, () => timer(), init) });
      assert.equal(await wall.askQuestion({ ...env, fetch }), verdict, name);
    }
  });
});

describe('panel host rule', () => {
  test('the form and the ticket belong to https pages of the Panel host only', () => {
    const cases = [
      ['https://app.yarvo.example/app/simulation', PANEL_URL, true],
      ['https://app.yarvo.example:8443/other', PANEL_URL, true],
      ['https://cdn.yarvo.example/app/simulation', PANEL_URL, false],
      ['https://yarvo.example/', PANEL_URL, false],
      ['https://app.yarvo.example.evil.test/', PANEL_URL, false],
      ['http://app.yarvo.example/app/simulation', PANEL_URL, false],
      ['https://app.yarvo.example/', undefined, false],
      ['https://app.yarvo.example/', '', false],
      ['https://app.yarvo.example/', 'not a url', false],
    ];
    for (const [page, panel, expected] of cases) {
      assert.equal(wall.onPanelHost(fakeLocation(page), panel), expected, page + ' / ' + panel);
    }
  });
});

describe('sign-out address', () => {
  test('the logout path followed by a query or by nothing', () => {
    const cases = [
      ['/api/auth/logout', true],
      ['/api/auth/logout?all=1', true],
      ['https://app.yarvo.example/api/auth/logout', true],
      ['/api/auth/logout/', false],
      ['/api/auth/logout/all', false],
      ['/api/auth/logouts', false],
      ['/api/auth/login', false],
    ];
    for (const [address, expected] of cases) assert.equal(wall.isSignOutAddress(address), expected, address);
  });
});

describe('sign-out watchers', () => {
  function fakeXhrClass() {
    class FakeXhr {
      constructor() {
        this.status = 0;
        this.listeners = [];
      }
      open(method, url) {
        this.opened = [method, url];
      }
      send(body) {
        this.sent = body;
      }
      addEventListener(type, fn) {
        if (type === 'loadend') this.listeners.push(fn);
      }
      finish(status) {
        this.status = status;
        for (const fn of this.listeners) fn();
      }
    }
    return FakeXhr;
  }

  function watchedWindow(status) {
    const seen = [];
    const originalFetch = async function (input, init) {
      seen.push({ self: this, input, init });
      return { ok: status >= 200 && status <= 299, status };
    };
    const win = { fetch: originalFetch, XMLHttpRequest: fakeXhrClass() };
    let forgets = 0;
    wall.installSignOutWatchers(win, () => (forgets += 1));
    return { win, seen, originalFetch, forgets: () => forgets };
  }

  test('fetch: a successful POST to the sign-out address runs the forget step, nothing else does', async () => {
    const cases = [
      ['/api/auth/logout', { method: 'POST' }, 200, 1],
      ['/api/auth/logout?x=1', { method: 'post' }, 204, 1],
      [{ url: '/api/auth/logout', method: 'POST' }, undefined, 200, 1],
      ['/api/auth/logout', { method: 'POST' }, 401, 0],
      ['/api/auth/logout', undefined, 200, 0],
      ['/api/auth/logout/all', { method: 'POST' }, 200, 0],
      [new URL('https://app.yarvo.example/api/auth/logout'), { method: 'POST' }, 200, 1],
    ];
    for (const [input, init, status, expected] of cases) {
      const { win, seen, forgets } = watchedWindow(status);
      const answer = await win.fetch(input, init);
      await settle();
      assert.equal(forgets(), expected, JSON.stringify([String(input), init, status]));
      assert.equal(answer.status, status, 'the page gets its own answer');
      assert.equal(seen[0].input, input);
      assert.equal(seen[0].init, init);
    }
  });

  test('fetch: the page gets the original promise, with the same receiver, and the wrapper goes on once', async () => {
    const { win, seen } = watchedWindow(200);
    const wrapped = win.fetch;
    assert.equal(wrapped.__yvSignOut, true);
    await wrapped.call(win, '/x');
    assert.equal(seen[0].self, win);
    wall.installSignOutWatchers(win, () => undefined);
    assert.equal(win.fetch, wrapped);

    const failing = { fetch: () => Promise.reject(new Error('offline')) };
    wall.installSignOutWatchers(failing, () => assert.fail('no forget on a failed request'));
    await assert.rejects(failing.fetch('/api/auth/logout', { method: 'POST' }), /offline/);
  });

  test('request object: POST to the sign-out address with a 2xx loadend runs the forget step', () => {
    const cases = [
      ['POST', '/api/auth/logout', 200, 1],
      ['post', '/api/auth/logout?next=/', 299, 1],
      ['POST', '/api/auth/logout', 401, 0],
      ['GET', '/api/auth/logout', 200, 0],
      ['POST', '/api/auth/logout/more', 200, 0],
    ];
    for (const [method, url, status, expected] of cases) {
      const { win, forgets } = watchedWindow(200);
      const xhr = new win.XMLHttpRequest();
      xhr.open(method, url);
      xhr.send('{}');
      assert.deepEqual(xhr.opened, [method, url]);
      assert.equal(xhr.sent, '{}');
      xhr.finish(status);
      assert.equal(forgets(), expected, method + ' ' + url + ' ' + status);
    }
  });
});

describe('ticket request', () => {
  test('POST with the client label and the decoded CSRF cookie', async () => {
    const fetch = scriptedFetch({ '/api/sso/ticket': response(200, { ticket: 'T-123' }) });
    const ticket = await wall.requestTicket({ fetch, cookie: 'a=1; yarvo_csrf=ab%2Bc%3D; b=2' });
    assert.equal(ticket, 'T-123');
    const { init } = fetch.calls[0];
    assert.equal(init.method, 'POST');
    assert.equal(init.credentials, 'include');
    assert.equal(init.cache, 'no-store');
    assert.equal(init.headers['x-csrf-token'], 'ab+c=');
    assert.equal(init.headers['Content-Type'], 'application/json');
    assert.equal(init.body, '{"panel":"zelk-desktop"}');
  });

  test('no ticket from a failure, a bad status, a body that is not JSON or lacks a string ticket', async () => {
    const answers = [
      new Error('offline'),
      response(500, { ticket: 'T' }),
      response(200, 'nope'),
      response(200, { ticket: 42 }),
      response(200, null),
    ];
    for (const answer of answers) {
      const fetch = scriptedFetch({ '/api/sso/ticket': answer });
      assert.equal(await wall.requestTicket({ fetch, cookie: '' }), '');
      assert.equal(fetch.calls[0].init.headers['x-csrf-token'], undefined);
    }
  });
});

describe('login', () => {
  test('the request: the trimmed user under "email", the password untouched', async () => {
    const fetch = scriptedFetch({ '/api/auth/login': response(200, {}) });
    await wall.sendLogin({ fetch }, '  ana@yarvo.example \n', ' pw ');
    const { init } = fetch.calls[0];
    assert.equal(init.method, 'POST');
    assert.equal(init.credentials, 'include');
    assert.equal(init.headers.Accept, 'application/json');
    assert.deepEqual(JSON.parse(init.body), { email: 'ana@yarvo.example', password: ' pw ' });
  });

  test('outcomes', async () => {
    const { TEXT_LOGIN_FAILED } = wall.texts;
    const cases = [
      [response(200, { token: GOOD_TOKEN }), { kind: 'ok', token: GOOD_TOKEN }],
      [response(200, 'not json'), { kind: 'ok' }],
      [response(401, { error: 'رمز نادرست است' }), { kind: 'refused', message: 'رمز نادرست است' }],
      [response(400, {}), { kind: 'refused', message: TEXT_LOGIN_FAILED }],
      [response(500, '<html>'), { kind: 'refused', message: TEXT_LOGIN_FAILED }],
      [new TypeError('Load failed'), { kind: 'unreached' }],
    ];
    for (const [answer, expected] of cases) {
      const fetch = scriptedFetch({ '/api/auth/login': answer });
      assert.deepEqual(plain(await wall.sendLogin({ fetch }, 'u', 'p')), expected);
    }
  });
});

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

  test('the offline page carries the mark on its root element', () => {
    // A page as written: it names no build setting.
    const html = fs.readFileSync(new URL('../../page-scripts/offline.html', import.meta.url), 'utf8');
    const root = /<html\b[^>]*>/i.exec(html);
    assert.ok(root, 'a root element');
    assert.match(root[0], new RegExp('\\s' + wall.OFFLINE_PAGE_MARK + '[\\s>=]'));
    assert.doesNotMatch(html, /<script/i, 'nothing runs in it but the injected scripts');
  });

  test("further windows' offline page, drawn without the wall, says what the wall's notice says", () => {
    const html = fs.readFileSync(new URL('../../page-scripts/window-offline.html', import.meta.url), 'utf8');
    assert.ok(html.includes('<p>' + wall.texts.TEXT_OFFLINE_LEAD + '</p>'));
    assert.ok(html.includes('<button id="again" type="button">' + wall.texts.TEXT_AGAIN + '</button>'));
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
