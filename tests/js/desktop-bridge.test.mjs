import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  SERVICE_DOMAIN,
  fakeLocation,
  loadScript,
  memoryStorage,
  plain,
  settle,
  throwingStorage,
} from './page-harness.mjs';

const bridge = loadScript('desktop-bridge.js');
const DOMAIN = SERVICE_DOMAIN;
const OWN = `https://app.${DOMAIN}`;
const PANEL_URL = `${OWN}/app/simulation?standalone=1&sv=1.0.0.85`;
const MiB = 1024 * 1024;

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

describe('install bridge', () => {
  test('service addresses', () => {
    const cases = [
      [`https://cdn.${DOMAIN}/apps/x.deb`, true],
      [`https://${DOMAIN}/x`, true],
      [`https://A-1.CDN.${DOMAIN.toUpperCase()}/x`, true],
      [`http://cdn.${DOMAIN}/x`, false],
      [`https://cdn.${DOMAIN}:8443/x`, false],
      [`https://cdn.${DOMAIN}.evil.test/x`, false],
      [`https://evil${DOMAIN}/x`, false],
      [`https://user@cdn.${DOMAIN}/x`, false],
      [`https://cdn_x.${DOMAIN}/x`, false],
    ];
    for (const [address, ok] of cases) assert.equal(bridge.isServiceAddress(address, DOMAIN), ok, address);
  });

  test('file names: last segment without the query, percent-decoded, else the key', () => {
    const cases = [
      [`https://cdn.${DOMAIN}/a/Yarvo%20Tool.AppImage?sig=1`, 'Yarvo Tool.AppImage'],
      [`https://cdn.${DOMAIN}/a/%D8%A7.deb#x`, 'ا.deb'],
      [`https://cdn.${DOMAIN}/a/`, 'k1.exe'],
    ];
    for (const [address, name] of cases) assert.equal(bridge.brevakFileName(address, 'k1'), name);
    assert.throws(() => bridge.brevakFileName(`https://cdn.${DOMAIN}/a%E0%A4%A.deb`, 'k'), { name: 'URIError' });
  });

  test('base64 over many slices matches the standard encoding', () => {
    const bytes = new Uint8Array(100_001).map((_, i) => (i * 31 + 7) & 0xff);
    assert.equal(bridge.bytesToBase64(bytes, btoa), Buffer.from(bytes).toString('base64'));
    assert.equal(bridge.bytesToBase64(new Uint8Array(0), btoa), '');
  });

  // A download of `size` bytes read in blocks of `block`; the clock moves
  // `step` ms per block. The shell takes each chunk only on a later tick, and
  // the reader notes any read that happens while a chunk is still pending.
  function installRig({
    size = 5 * MiB,
    block = 64 * 1024,
    step = 100,
    status = 200,
    headers = {},
    shell = {},
    body = true,
    abortable = true,
  } = {}) {
    const replies = [];
    const invoked = [];
    let clock = 1000;
    let chunkPending = false;
    let readsDuringChunk = 0;
    const source = new Uint8Array(size).map((_, i) => (i * 7 + (i >> 11)) & 0xff);
    let offset = 0;
    const reader = {
      read: async () => {
        if (chunkPending) readsDuringChunk += 1;
        await settle();
        if (rig.aborted) throw new Error('The operation was aborted.');
        clock += step;
        if (offset >= size) return { done: true, value: undefined };
        const value = source.slice(offset, offset + block);
        offset += value.length;
        if (rig.onBlock) rig.onBlock(offset);
        return { done: false, value };
      },
    };
    const env = {
      invoke: async (cmd, args) => {
        invoked.push([cmd, cmd === 'yarvo_brevak_chunk' ? Buffer.from(args.data, 'base64') : plain(args)]);
        const answer = shell[cmd];
        if (cmd === 'yarvo_brevak_chunk') {
          chunkPending = true;
          await settle();
          chunkPending = false;
        }
        if (answer instanceof Error) throw answer.message;
        return typeof answer === 'function' ? answer(args) : (answer ?? null);
      },
      fetch: async (address, init) => {
        rig.fetched.push({ address, init });
        if (init.signal) init.signal.addEventListener('abort', () => (rig.aborted = true));
        const lower = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
        return {
          status,
          headers: { get: (name) => lower[name] ?? null },
          body: body ? { getReader: () => reader } : null,
        };
      },
      now: () => clock,
      post: (message) => replies.push(plain(message)),
      pageUrl: `https://app.${DOMAIN}/app/brevak-desktop/store`,
      domain: DOMAIN,
      btoa,
      AbortController: abortable ? AbortController : undefined,
    };
    const rig = {
      fetched: [],
      aborted: false,
      onBlock: null,
      replies,
      invoked,
      source,
      installer: bridge.createInstallBridge(env),
      readsDuringChunk: () => readsDuringChunk,
      commands: () => invoked.map((c) => c[0]),
      states: () => replies.filter((r) => r.op === 'state').map((r) => r.state),
      last: () => replies[replies.length - 1],
    };
    return rig;
  }

  const request = (extra = {}) => ({
    yarvoBrevak: 1,
    op: 'install',
    key: 'k1',
    url: `https://cdn.${DOMAIN}/apps/yarvo-tool.AppImage?v=2`,
    ...extra,
  });

  test('5 MiB streams as 2, 2 and 1 MiB chunks, in order, each awaited before reading on', async () => {
    const rig = installRig({ shell: { yarvo_brevak_install: { exit: 0, path: '/home/u/Applications/t' } } });
    await rig.installer.handle(request({ kind: 'appimage' }));
    const chunks = rig.invoked.filter((c) => c[0] === 'yarvo_brevak_chunk').map((c) => c[1]);
    assert.deepEqual(
      chunks.map((c) => c.length),
      [2 * MiB, 2 * MiB, 1 * MiB],
    );
    assert.ok(Buffer.concat(chunks).equals(Buffer.from(rig.source)), 'bytes arrive whole and in order');
    assert.equal(rig.readsDuringChunk(), 0);
    assert.deepEqual(rig.commands(), [
      'yarvo_brevak_begin',
      'yarvo_brevak_chunk',
      'yarvo_brevak_chunk',
      'yarvo_brevak_chunk',
      'yarvo_brevak_install',
    ]);
    assert.deepEqual(rig.invoked[0][1], { filename: 'yarvo-tool.AppImage', total: null });
    assert.deepEqual(rig.invoked[4][1], { kind: 'appimage' });
    assert.deepEqual(rig.states(), ['downloading', 'verifying', 'installing', 'installed']);
    assert.deepEqual(rig.last(), {
      yarvoBrevakReply: 1,
      op: 'state',
      key: 'k1',
      state: 'installed',
      path: '/home/u/Applications/t',
    });
    assert.equal(rig.fetched[0].init.credentials, 'include');
    assert.equal(rig.fetched[0].address, `https://cdn.${DOMAIN}/apps/yarvo-tool.AppImage?v=2`);
  });

  test('progress at most every 500 ms with the rate over the span, then a final report', async () => {
    // 80 blocks of 64 KiB, 100 ms apart: a report every fifth block.
    const rig = installRig({ step: 100, shell: { yarvo_brevak_install: { exit: 0 } } });
    await rig.installer.handle(request());
    const progress = rig.replies.filter((r) => r.op === 'progress');
    const periodic = progress.slice(0, -1);
    assert.equal(periodic.length, 16);
    for (const [i, p] of periodic.entries()) {
      assert.deepEqual(p, {
        yarvoBrevakReply: 1,
        op: 'progress',
        key: 'k1',
        received: (i + 1) * 5 * 64 * 1024,
        total: 0,
        rate: (5 * 64 * 1024 * 1000) / 500,
      });
    }
    assert.deepEqual(progress.at(-1), {
      yarvoBrevakReply: 1,
      op: 'progress',
      key: 'k1',
      received: 5 * MiB,
      total: 5 * MiB,
      rate: 0,
    });
    assert.deepEqual(rig.last(), { yarvoBrevakReply: 1, op: 'state', key: 'k1', state: 'installed', path: '' });
  });

  test('the total: Content-Length, else the catalogue size, else unknown', async () => {
    const cases = [
      [{ 'Content-Length': String(5 * MiB) }, 123, 5 * MiB],
      [{ 'Content-Length': 'abc' }, 5 * MiB, 5 * MiB],
      [{}, 5 * MiB + 10, 5 * MiB + 10],
      [{}, undefined, null],
      [{}, '5242880', null],
    ];
    for (const [headers, size, total] of cases) {
      const rig = installRig({ size: 1000, block: 1000, headers, shell: { yarvo_brevak_install: { exit: 0 } } });
      await rig.installer.handle(request({ size }));
      assert.deepEqual(rig.invoked[0][1].total, total, JSON.stringify([headers, size]));
    }
  });

  test('catalogue size tolerance of 4096 bytes', async () => {
    const received = 100_000;
    const cases = [
      [received + 4096, 'installed'],
      [received - 4096, 'installed'],
      [received + 4097, 'failed'],
      [received - 4097, 'failed'],
    ];
    for (const [size, final] of cases) {
      const rig = installRig({ size: received, block: 10_000, shell: { yarvo_brevak_install: { exit: 0 } } });
      await rig.installer.handle(request({ size }));
      assert.equal(rig.last().state, final, String(size));
      if (final === 'failed') {
        assert.equal(rig.last().reason, 'size differs from the catalogue');
        assert.deepEqual(rig.commands().slice(-1), ['yarvo_brevak_cancel']);
        assert.ok(!rig.commands().includes('yarvo_brevak_install'));
      }
    }
  });

  test('installer answers other than exit 0', async () => {
    const cases = [
      [{ exit: 1 }, 'installer exit 1'],
      [{ exit: 100, path: '/x' }, 'installer exit 100'],
      [null, 'installer exit ?'],
      [{}, 'installer exit ?'],
    ];
    for (const [answer, reason] of cases) {
      const rig = installRig({ size: 10, block: 10, shell: { yarvo_brevak_install: answer } });
      await rig.installer.handle(request());
      assert.deepEqual(rig.last(), { yarvoBrevakReply: 1, op: 'state', key: 'k1', state: 'failed', reason });
      assert.ok(!rig.commands().includes('yarvo_brevak_cancel'), 'the installer ran: nothing to drop');
      assert.equal(rig.installer.jobs.size, 0);
    }
  });

  test('failures from the download on drop the shell download and end in one "failed" reply', async () => {
    const cases = [
      [{ status: 404 }, 'download 404'],
      [{ status: 200, body: false }, 'download 200'],
      [{ shell: { yarvo_brevak_begin: new Error('unsupported installer kind') } }, 'unsupported installer kind'],
      [{ shell: { yarvo_brevak_chunk: new Error('no download in progress') } }, 'no download in progress'],
      [{ shell: { yarvo_brevak_install: new Error('incomplete download') } }, 'incomplete download'],
      [{ shell: { yarvo_brevak_install: new Error('x'), yarvo_brevak_cancel: new Error('y') } }, 'x'],
    ];
    for (const [options, reason] of cases) {
      const rig = installRig({ size: 3 * MiB, ...options });
      await rig.installer.handle(request());
      assert.deepEqual(rig.last(), { yarvoBrevakReply: 1, op: 'state', key: 'k1', state: 'failed', reason });
      assert.equal(rig.commands().at(-1), 'yarvo_brevak_cancel', reason);
      assert.equal(rig.states().filter((s) => s === 'failed').length, 1);
      assert.equal(rig.installer.jobs.size, 0);
    }
  });

  test('refused before any job: foreign addresses and malformed file names', async () => {
    const cases = [
      [`https://evil.test/${DOMAIN}/x.deb`, 'not a Yarvo address'],
      [`http://cdn.${DOMAIN}/x.deb`, 'not a Yarvo address'],
      ['//evil.test/x.deb', 'not a Yarvo address'],
      [`ftp://cdn.${DOMAIN}/x.deb`, 'not a Yarvo address'],
      [`https://cdn.${DOMAIN}/apps/bad%E0%A4%A.deb`, 'bad file name'],
      [`https://cdn.${DOMAIN}/apps/%zz.deb`, 'bad file name'],
    ];
    for (const [url, reason] of cases) {
      const rig = installRig();
      await rig.installer.handle(request({ url }));
      assert.deepEqual(rig.replies, [{ yarvoBrevakReply: 1, op: 'state', key: 'k1', state: 'failed', reason }], url);
      assert.deepEqual(rig.invoked, []);
      assert.equal(rig.fetched.length, 0);
      assert.equal(rig.installer.jobs.size, 0);
    }
  });

  test('a relative address resolves against the page', async () => {
    const rig = installRig({ size: 10, block: 10, shell: { yarvo_brevak_install: { exit: 0 } } });
    rig.installer.handle(request({ url: 'x.deb' }));
    await settle();
    assert.equal(rig.fetched[0].address, `https://app.${DOMAIN}/app/brevak-desktop/x.deb`);
  });

  test('cancel during the download ends the job "cancelled" and drops the shell download', async () => {
    const rig = installRig({ shell: { yarvo_brevak_install: { exit: 0 } } });
    rig.onBlock = (offset) => {
      if (offset === MiB) rig.installer.handle({ yarvoBrevak: 1, op: 'cancel', key: 'k1' });
    };
    await rig.installer.handle(request());
    assert.equal(rig.aborted, true);
    assert.deepEqual(rig.last(), {
      yarvoBrevakReply: 1,
      op: 'state',
      key: 'k1',
      state: 'cancelled',
      reason: 'cancelled',
    });
    assert.deepEqual(rig.commands(), ['yarvo_brevak_begin', 'yarvo_brevak_cancel']);
    assert.equal(rig.installer.jobs.size, 0);

    // An engine without abort controllers: the flag stops the pump at the next block.
    const plainEngine = installRig({ abortable: false, shell: { yarvo_brevak_install: { exit: 0 } } });
    plainEngine.onBlock = (offset) => {
      if (offset === MiB) plainEngine.installer.handle({ yarvoBrevak: 1, op: 'cancel', key: 'k1' });
    };
    await plainEngine.installer.handle(request());
    assert.equal(plainEngine.last().state, 'cancelled');
    assert.deepEqual(plainEngine.commands(), ['yarvo_brevak_begin', 'yarvo_brevak_cancel']);

    const other = installRig({ size: 10, block: 10, shell: { yarvo_brevak_install: { exit: 0 } } });
    await other.installer.handle({ yarvoBrevak: 1, op: 'cancel', key: 'nobody' });
    assert.deepEqual(other.replies, []);
  });

  test('installed, launch and hello replies', async () => {
    const apps = [{ key: 'a', name: 'A', version: '1', location: '/x' }];
    const cases = [
      [{ op: 'installed', id: 3 }, { yarvo_brevak_installed: apps }, { op: 'installed', id: 3, apps }],
      [{ op: 'installed', id: 4 }, { yarvo_brevak_installed: new Error('busy') }, { op: 'installed', id: 4, apps: [] }],
      [{ op: 'installed', id: 5 }, {}, { op: 'installed', id: 5, apps: [] }],
      [{ op: 'launch', id: 6, path: '/p' }, {}, { op: 'launched', id: 6 }],
      [
        { op: 'launch', id: 7 },
        { yarvo_brevak_launch: new Error('not installed') },
        { op: 'launched', id: 7, error: 'not installed' },
      ],
      [{ op: 'hello' }, {}, { op: 'hello', ok: true }],
    ];
    for (const [req, shell, expected] of cases) {
      const rig = installRig({ shell });
      await rig.installer.handle({ yarvoBrevak: 1, ...req });
      assert.deepEqual(rig.replies, [{ yarvoBrevakReply: 1, ...expected }]);
    }
    const rig = installRig();
    await rig.installer.handle({ yarvoBrevak: 1, op: 'launch', id: 1 });
    assert.deepEqual(rig.invoked, [['yarvo_brevak_launch', { path: '' }]]);
  });

  function brevakWindow(href, api) {
    const listeners = [];
    const posted = [];
    const win = {
      location: fakeLocation(href),
      document: { readyState: 'loading', referrer: '', querySelector: () => null },
      addEventListener: (type, fn) => listeners.push([type, fn]),
      postMessage: (message, origin) => posted.push([plain(message), origin]),
      sessionStorage: memoryStorage(),
      __YV_IPC: api,
    };
    win.top = win;
    loadScript('desktop-bridge.js', { window: win });
    const deliver = (data, source = win) => {
      for (const [type, fn] of listeners) if (type === 'message') fn({ data, source, origin: win.location.origin });
    };
    return { win, posted, deliver };
  }

  test('the bridge starts on the Brevak panel only, says hello, and answers its own window only', async () => {
    const invoked = [];
    const api = { invoke: async (cmd) => (invoked.push(cmd), []) };
    const page = brevakWindow(`https://app.${DOMAIN}/app/brevak-desktop/apps`, api);
    assert.deepEqual(page.posted, [[{ yarvoBrevakReply: 1, op: 'hello', ok: true }, `https://app.${DOMAIN}`]]);
    page.deliver({ yarvoBrevak: 1, op: 'installed', id: 1 }, {});
    page.deliver({ yarvoBrevak: '1', op: 'installed', id: 2 });
    page.deliver({ yarvoBrevakReply: 1, op: 'installed', id: 3 });
    page.deliver({ yarvoBrevak: 1, op: 'installed', id: 4 });
    await settle();
    assert.deepEqual(invoked, ['yarvo_brevak_installed']);
    assert.deepEqual(page.posted.at(-1)[0], { yarvoBrevakReply: 1, op: 'installed', id: 4, apps: [] });

    for (const href of [
      `https://app.${DOMAIN}/app/brevak-desktopx`,
      `https://app.${DOMAIN}/app/simulation`,
    ]) {
      assert.deepEqual(brevakWindow(href, api).posted, [], href);
    }
    assert.deepEqual(brevakWindow(`https://app.${DOMAIN}/app/brevak-desktop`, undefined).posted, []);
  });
});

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
