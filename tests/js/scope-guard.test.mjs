// The desktop bridge's scope guard (page-scripts/desktop-bridge/scope-guard.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { SERVICE_DOMAIN, fakeLocation, loadScript, memoryStorage, throwingStorage } from './page-harness.mjs';

const bridge = loadScript('desktop-bridge.js');
const DOMAIN = SERVICE_DOMAIN;
const OWN = `https://app.${DOMAIN}`;
const PANEL_URL = `${OWN}/app/simulation?standalone=1&sv=1.0.0.85`;

describe('scope guard', () => {
  const ROOT = `https://app.${DOMAIN}`;
  test('decision table', () => {
    const cases = [
      ['host root', `${ROOT}/`, '', PANEL_URL],
      ['/index.html', `${ROOT}/index.html`, '', PANEL_URL],
      ['/index.htm', `${ROOT}/index.htm`, '', PANEL_URL],
      ['/home', `${ROOT}/home`, '', PANEL_URL],
      ['/home with a query key to keep', `${ROOT}/home?next=/app/simulation`, '', ''],
      ...['auth', 'redirect', 'share', 'yarvo_sso', 'signin', 'login', 'ticket'].map((k) => [
        'root with ' + k,
        `${ROOT}/?${k}=1`,
        '',
        '',
      ]),
      ['own panel itself', `${ROOT}/app/simulation?x=1`, '', ''],
      ['below the own panel', `${ROOT}/app/simulation/scene`, '', ''],
      ['a panel whose name extends ours', `${ROOT}/app/simulations`, `${ROOT}/`, PANEL_URL],
      ['another panel from the launcher', `${ROOT}/app/files`, `${ROOT}/`, PANEL_URL],
      ['another panel from /home', `${ROOT}/app/files`, `${ROOT}/home?x=1`, PANEL_URL],
      ['another panel from our panel', `${ROOT}/app/files`, PANEL_URL, ''],
      ['another panel, launcher on another host', `${ROOT}/app/files`, `https://cdn.${DOMAIN}/`, ''],
      ['another panel, unreadable referrer', `${ROOT}/app/files`, 'not a url', ''],
      ['api path', `${ROOT}/api/sso/session`, '', ''],
      ['api path reached from the launcher', `${ROOT}/auth/x`, `${ROOT}/`, PANEL_URL],
      ['other host root', `https://cdn.${DOMAIN}/`, '', ''],
      ['same host over http', `http://app.${DOMAIN}/`, '', ''],
      ['other port', `https://app.${DOMAIN}:8443/`, '', ''],
      ['current address unreadable', 'nonsense', '', ''],
    ];
    for (const [name, here, referrer, expected] of cases) {
      assert.equal(bridge.scopeTarget(PANEL_URL, here, referrer), expected, name);
    }
  });

  test('start addresses the guard does not judge', () => {
    for (const start of [
      `https://app.${DOMAIN}/app/browser?standalone=1`,
      `https://app.${DOMAIN}/app/browser/tab`,
      `https://app.${DOMAIN}/app/`,
      `https://app.${DOMAIN}/dashboard`,
      'garbage',
    ]) {
      assert.equal(bridge.scopeTarget(start, `https://app.${DOMAIN}/`, ''), '', start);
    }
  });

  test('stored counter: recent counts only, and it must parse', () => {
    const now = 1_700_000_000_000;
    const cases = [
      [null, 0],
      ['{"n":2,"t":' + (now - 14999) + '}', 2],
      ['{"n":2.9,"t":' + now + '}', 2],
      ['{"n":2,"t":' + (now - 15000) + '}', 0],
      ['{"n":"2","t":' + now + '}', 0],
      ['{"n":2,"t":"' + now + '"}', 0],
      ['7', 0],
      ['null', 0],
    ];
    for (const [raw, count] of cases) assert.equal(bridge.storedBounceCount(raw, now), count, String(raw));
    assert.throws(() => bridge.storedBounceCount('{broken', now));
  });

  function guardedWindow(href, { storage, referrer = '', panel = PANEL_URL } = {}) {
    const win = {
      location: fakeLocation(href),
      document: { referrer },
      sessionStorage: storage,
      __YV_PANEL_URL: panel,
    };
    win.top = win;
    bridge.runScopeGuard(win);
    return win;
  }

  test('with session storage: three bounces within 15 s, then the window stays', () => {
    const storage = memoryStorage();
    const bounces = [];
    for (let i = 0; i < 5; i += 1) bounces.push(guardedWindow(`${ROOT}/`, { storage }).location.replaced);
    assert.deepEqual(bounces, [[PANEL_URL], [PANEL_URL], [PANEL_URL], [], []]);
    assert.equal(JSON.parse(storage.items.get('yarvo.scope.bounce')).n, 3);

    storage.items.set('yarvo.scope.bounce', JSON.stringify({ n: 3, t: Date.now() - 16000 }));
    assert.deepEqual(guardedWindow(`${ROOT}/`, { storage }).location.replaced, [PANEL_URL]);
    assert.equal(JSON.parse(storage.items.get('yarvo.scope.bounce')).n, 1);
  });

  test('without session storage the count rides in the address and stops at 2', () => {
    const first = guardedWindow(`${ROOT}/`, { storage: throwingStorage() }).location.replaced;
    assert.equal(first.length, 1);
    assert.equal(new URL(first[0]).searchParams.get('yvb'), '1');
    assert.equal(new URL(first[0]).searchParams.get('sv'), '1.0.0.85');
    const second = guardedWindow(`${ROOT}/home?yvb=1`, { storage: throwingStorage() }).location.replaced;
    assert.equal(new URL(second[0]).searchParams.get('yvb'), '2');
    assert.deepEqual(guardedWindow(`${ROOT}/?yvb=2`, { storage: throwingStorage() }).location.replaced, []);
    assert.equal(bridge.queryBounceCount(`${ROOT}/?yvb=x&yvb=1`), 1, 'first value of digits');
    assert.equal(bridge.queryBounceCount(`${ROOT}/#yvb=5`), 0, 'not in the fragment');
    assert.equal(
      bridge.withBounceQuery(`https://app.${DOMAIN}/app/simulation?standalone=1&yvb=1`, 2),
      `https://app.${DOMAIN}/app/simulation?standalone=1&yvb=2`,
    );
  });

  test('runs once, exposes the decision, stays put without a start address or in a frame', () => {
    const storage = memoryStorage();
    const win = guardedWindow(`${ROOT}/`, { storage });
    assert.equal(win.__YV_SCOPE_GUARD__, true);
    assert.equal(win.__yvScopeTarget(PANEL_URL, `${ROOT}/`, ''), PANEL_URL);
    bridge.runScopeGuard(win);
    assert.equal(win.location.replaced.length, 1);
    assert.deepEqual(guardedWindow(`${ROOT}/`, { storage, panel: '' }).location.replaced, []);
    assert.deepEqual(guardedWindow(`${ROOT}/`, { storage, panel: 5 }).location.replaced, []);
    const framed = { location: fakeLocation(`${ROOT}/`), document: {}, top: {}, __YV_PANEL_URL: PANEL_URL };
    bridge.runScopeGuard(framed);
    assert.deepEqual(framed.location.replaced, []);
  });
});
