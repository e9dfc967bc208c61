// The desktop bridge as the build joined it: its pieces together in one page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { SERVICE_DOMAIN, fakeLocation, loadScript, memoryStorage, scriptText, settle } from './page-harness.mjs';

const DOMAIN = SERVICE_DOMAIN;
const OWN = `https://app.${DOMAIN}`;
const PANEL_URL = `${OWN}/app/simulation?standalone=1&sv=1.0.0.85`;

describe('injected as the main window scripts', () => {
  test('the prefixes and both scripts run in one page, each piece once', () => {
    const listeners = [];
    const win = {
      location: fakeLocation(PANEL_URL),
      document: { readyState: 'loading', referrer: '', querySelector: () => null, cookie: '' },
      addEventListener: (type) => listeners.push(type),
      sessionStorage: memoryStorage(),
      fetch: () => new Promise(() => undefined),
      setTimeout: () => 0,
      clearTimeout: () => undefined,
    };
    win.top = win;
    const main1 =
      `window.__YV_PANEL_URL="${PANEL_URL}";\n` +
      'window.__YV_BOOT_LANG="fa";\nwindow.__YV_SHELL_GATE=true;\n';
    const main2 = 'window.__YV_GATE_TITLE="\\u{200c}Simulation";\n';
    loadScript('desktop-bridge.js', { window: win }, main1);
    loadScript('signin-wall.js', { window: win }, main2);
    assert.equal(win.__YV_PANEL_URL, PANEL_URL);
    assert.equal(win.__YV_GATE_TITLE, '\u200cSimulation');
    assert.equal(win.__YARVO_DESKTOP__, true);
    assert.equal(win.__YV_SCOPE_GUARD__, true);
    assert.equal(typeof win.__yvScopeTarget, 'function');
    assert.equal(win.__YV_GATE_STARTED, true);
    assert.equal(win.location.replaced.length, 0, 'the own panel is not bounced');
    const afterFirst = listeners.length;
    loadScript('desktop-bridge.js', { window: win }, main1);
    assert.equal(listeners.length, afterFirst, 'a second injection adds nothing');
  });
});

describe('the service domain the build wrote in', () => {
  // Another domain: neither it nor its hosts belong to the service this build is for.
  const FOREIGN = DOMAIN === 'yarvo.example' ? 'other-service.test' : 'yarvo.example';

  // A window with the script run in it; `deliver` hands a message to its
  // listeners and lets the answers settle.
  function bridgedWindow(href, extra = {}) {
    const listeners = [];
    const win = {
      location: fakeLocation(href),
      addEventListener: (type, fn) => type === 'message' && listeners.push(fn),
      postMessage: () => undefined,
      ...extra,
    };
    loadScript('desktop-bridge.js', { window: win });
    const deliver = async (event) => {
      for (const fn of listeners) fn(event);
      for (let i = 0; i < 5; i += 1) await settle();
    };
    return { win, deliver };
  }

  test('speech is answered for the hosts of the service domain only', async () => {
    const invoke = async (cmd) => cmd === 'tts_available';
    const { deliver } = bridgedWindow(PANEL_URL, { __YV_IPC: { invoke } });
    const answered = [];
    const origins = [`https://cdn.${DOMAIN}`, `https://${DOMAIN}`, `https://cdn.${FOREIGN}`, `https://${FOREIGN}`];
    for (const origin of origins) {
      const source = { postMessage: () => answered.push(origin) };
      await deliver({ data: { type: 'yarvo.tts.ping' }, origin, source });
    }
    assert.deepEqual(answered, [`https://cdn.${DOMAIN}`, `https://${DOMAIN}`]);
  });

  test('the install bridge downloads from the service domain only', async () => {
    const fetched = [];
    const states = [];
    const page = bridgedWindow(`${OWN}/app/brevak-desktop/apps`, {
      __YV_IPC: { invoke: async () => null },
      fetch: async (address) => {
        fetched.push(address);
        return { status: 404, headers: { get: () => null }, body: null };
      },
      btoa,
    });
    page.win.postMessage = (message) => {
      if (message.op === 'state') states.push([message.key, message.state, message.reason]);
    };
    for (const [key, host] of [['ours', `cdn.${DOMAIN}`], ['theirs', `cdn.${FOREIGN}`]]) {
      const url = `https://${host}/apps/tool.deb`;
      await page.deliver({ data: { yarvoBrevak: 1, op: 'install', key, url }, source: page.win });
    }
    assert.deepEqual(fetched, [`https://cdn.${DOMAIN}/apps/tool.deb`]);
    assert.deepEqual(states, [
      ['ours', 'downloading', undefined],
      ['ours', 'failed', 'download 404'],
      ['theirs', 'failed', 'not a Yarvo address'],
    ]);
  });
});

describe('joined from one part per feature', () => {
  test('one script: the frame around the four pieces, each once and in their order', () => {
    const text = scriptText('desktop-bridge.js');
    const markers = [...text.matchAll(/^ {2}\/\/ ---- .* \(desktop-bridge\/([a-z-]+\.js);/gm)].map((m) => m[1]);
    assert.deepEqual(markers, ['speech.js', 'scope-guard.js', 'install-bridge.js', 'ready-signal.js']);
    assert.match(text, /^\/\/ Desktop bridge of the shell's windows\.\n/);
    assert.equal(text.match(/^\(function \(\) \{$/gm).length, 1);
    assert.ok(text.endsWith('\n})();\n'));
  });

  test('a piece that throws leaves the pieces after it running', () => {
    const frames = [];
    const win = {
      location: fakeLocation(`${OWN}/`),
      document: { readyState: 'complete', referrer: '', querySelector: () => null },
      // The speech piece needs a listener and fails here; the scope guard
      // and the ready signal need none.
      addEventListener: () => {
        throw new Error('no listeners in this page');
      },
      requestAnimationFrame: (fn) => frames.push(fn),
      setTimeout: () => 0,
      sessionStorage: memoryStorage(),
      __YV_PANEL_URL: PANEL_URL,
      __YV_IPC: { invoke: async () => null },
    };
    win.top = win;
    loadScript('desktop-bridge.js', { window: win });
    assert.equal(win.__YARVO_DESKTOP__, true, 'the speech piece began');
    assert.deepEqual(win.location.replaced, [PANEL_URL], 'the scope guard ran');
    assert.equal(frames.length, 1, 'the ready signal ran');
  });
});
