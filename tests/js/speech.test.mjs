// The desktop bridge's speech piece (page-scripts/desktop-bridge/speech.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { SERVICE_DOMAIN, loadScript, plain } from './page-harness.mjs';

const bridge = loadScript('desktop-bridge.js');
const DOMAIN = SERVICE_DOMAIN;
const OWN = `https://app.${DOMAIN}`;

describe('speech', () => {
  test('trusted origins: the own origin, the service domain and its subdomains, local hosts', () => {
    const cases = [
      [OWN, true],
      [`https://${DOMAIN}`, true],
      [`https://cdn.${DOMAIN}`, true],
      [`http://a.b.${DOMAIN}:8080`, true],
      ['http://localhost:3000', true],
      ['http://127.0.0.1', true],
      [`https://evil${DOMAIN}`, false],
      [`https://${DOMAIN}.evil.test`, false],
      ['https://other.test', false],
      ['null', false],
      ['', false],
      [undefined, false],
    ];
    for (const [origin, trusted] of cases) {
      assert.equal(bridge.trustedSpeechOrigin(origin, OWN, DOMAIN), trusted, String(origin));
    }
    assert.equal(bridge.trustedSpeechOrigin('null', 'null', DOMAIN), true, 'equal to the own origin');
  });

  test('speak arguments: text cut to 400 code units then trimmed, language and rate defaults', () => {
    const long = 'a'.repeat(500);
    const cases = [
      [{ text: long }, { text: 'a'.repeat(400), lang: 'fa-IR', rate: 1 }],
      [{ text: ' ' + 'b'.repeat(399) + 'c' }, { text: 'b'.repeat(399), lang: 'fa-IR', rate: 1 }],
      [{ text: '  سلام  ', lang: 'en-US', rate: 2 }, { text: 'سلام', lang: 'en-US', rate: 2 }],
      [{ text: 'x', rate: 0.1 }, { text: 'x', lang: 'fa-IR', rate: 0.1 }],
      [{ text: 'x', rate: 0 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'x', rate: 2.5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'x', rate: -1 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'x', rate: NaN }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'x', rate: '1.5' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'x', lang: 5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
      [{ text: 'a'.repeat(399) + '😀' }, { text: 'a'.repeat(399), lang: 'fa-IR', rate: 1 }],
      [{ text: '    ' }, null],
      [{ text: 42 }, null],
      [{}, null],
    ];
    for (const [data, expected] of cases) assert.deepEqual(plain(bridge.speakArgs(data)), expected);
  });

  function speechContext(available) {
    const invoked = [];
    const posted = [];
    let answerProbe;
    const invoke = (cmd, args) => {
      invoked.push([cmd, plain(args)]);
      if (cmd === 'tts_available') {
        if (available === 'pending') return new Promise((resolve) => (answerProbe = resolve));
        if (available === 'no bridge') return undefined;
        if (available === 'rejects') return Promise.reject('busy');
        return Promise.resolve(available);
      }
      return Promise.resolve(null);
    };
    const self = { postMessage: (message, origin) => posted.push(['self', plain(message), origin]) };
    const ctx = { ownOrigin: OWN, domain: DOMAIN, probe: bridge.makeProbe(invoke), invoke, self };
    const send = (data, origin = OWN, source = undefined) => bridge.handleSpeechMessage({ data, origin, source }, ctx);
    return { invoked, posted, send, answerProbe: (v) => answerProbe(v) };
  }

  test('speak: probes once, then speaks through the shell', async () => {
    const s = speechContext(true);
    await s.send({ type: 'yarvo.tts.speak', text: ' hello ', rate: 1.5 });
    await s.send({ type: 'yarvo.tts.speak', text: 'again' });
    await s.send({ type: 'yarvo.tts.stop' });
    assert.deepEqual(s.invoked, [
      ['tts_available', {}],
      ['tts_speak', { text: 'hello', lang: 'fa-IR', rate: 1.5 }],
      ['tts_speak', { text: 'again', lang: 'fa-IR', rate: 1 }],
      ['tts_stop', {}],
    ]);
  });

  test('ignored: untrusted origins, other types, malformed data, empty texts', async () => {
    const s = speechContext(true);
    await s.send({ type: 'yarvo.tts.speak', text: 'x' }, 'https://other.test');
    await s.send({ type: 'yarvo.tts.ping' }, `https://${DOMAIN}.evil.test`);
    await s.send({ type: 'yarvo.other', text: 'x' });
    await s.send({ type: 'yarvo.tts.unknown' });
    await s.send({ type: 7 });
    await s.send(null);
    await s.send({ type: 'yarvo.tts.speak', text: '   ' });
    assert.deepEqual(s.invoked, []);
    assert.deepEqual(s.posted, []);
  });

  test('ping: a pong to the sender with its origin, only when the backend exists', async () => {
    const yes = speechContext(true);
    const posted = [];
    const frame = { postMessage: (message, origin) => posted.push([plain(message), origin]) };
    await yes.send({ type: 'yarvo.tts.ping' }, `https://cdn.${DOMAIN}`, frame);
    await yes.send({ type: 'yarvo.tts.ping' });
    assert.deepEqual(posted, [[{ type: 'yarvo.tts.pong' }, `https://cdn.${DOMAIN}`]]);
    assert.deepEqual(yes.posted, [['self', { type: 'yarvo.tts.pong' }, OWN]]);

    for (const backend of [false, 'no bridge', 'rejects']) {
      const no = speechContext(backend);
      await no.send({ type: 'yarvo.tts.ping' });
      await no.send({ type: 'yarvo.tts.speak', text: 'x' });
      assert.deepEqual(no.posted, [], String(backend));
      assert.deepEqual(no.invoked.map((c) => c[0]), ['tts_available'], String(backend));
    }
  });

  test('stop before any probe succeeded invokes nothing; later probes do not wait for the first', async () => {
    const s = speechContext('pending');
    await s.send({ type: 'yarvo.tts.stop' });
    assert.deepEqual(s.invoked, []);
    const first = s.send({ type: 'yarvo.tts.ping' });
    await s.send({ type: 'yarvo.tts.ping' });
    await s.send({ type: 'yarvo.tts.stop' });
    assert.deepEqual(s.posted, [], 'the second ping saw false while the first was pending');
    s.answerProbe(true);
    await first;
    await s.send({ type: 'yarvo.tts.stop' });
    assert.deepEqual(s.posted.length, 1);
    assert.deepEqual(s.invoked.map((c) => c[0]), ['tts_available', 'tts_stop']);
  });
});
