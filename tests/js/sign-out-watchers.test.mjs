// The sign-in wall's sign-out watchers (page-scripts/signin-wall/sign-out-watchers.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { settle } from './page-harness.mjs';
import { wall } from './signin-wall-harness.mjs';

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
