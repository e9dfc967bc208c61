// The sign-in wall's question to the service (page-scripts/signin-wall/signin-question.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { memoryStorage, settle } from './page-harness.mjs';
import { GOOD_TOKEN, TOKEN_KEY, noTimers, response, scriptedFetch, wall } from './signin-wall-harness.mjs';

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

describe('the verdict of an answer', () => {
  // The body is read for a 2xx only.
  test('401 and 403 are out, a 2xx is in with a user id and out without, the rest unreachable', async () => {
    const cases = [
      [401, { user: { id: 1 } }, 'out'],
      [403, { user: { id: 1 } }, 'out'],
      [199, { user: { id: 1 } }, 'unreachable'],
      [300, { user: { id: 1 } }, 'unreachable'],
      [503, { user: { id: 1 } }, 'unreachable'],
      [200, { user: { id: 1 } }, 'in'],
      [299, { user: { id: 'u1' } }, 'in'],
      [200, { user: {} }, 'out'],
      [200, {}, 'out'],
      [200, null, 'out'],
      [200, new SyntaxError('not JSON'), 'unreachable'],
    ];
    for (const [status, body, verdict] of cases) {
      let reads = 0;
      const readBody = async () => {
        reads += 1;
        if (body instanceof Error) throw body;
        return body;
      };
      const name = `${status} ${body instanceof Error ? body.message : JSON.stringify(body)}`;
      assert.equal(await wall.verdictOf(status, readBody), verdict, name);
      assert.equal(reads, status >= 200 && status <= 299 ? 1 : 0, name);
    }
  });
});
