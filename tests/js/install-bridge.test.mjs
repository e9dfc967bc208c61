// The desktop bridge's app-store install bridge
// (page-scripts/desktop-bridge/install-bridge.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { SERVICE_DOMAIN, fakeLocation, loadScript, memoryStorage, plain, settle } from './page-harness.mjs';

const bridge = loadScript('desktop-bridge.js');
const DOMAIN = SERVICE_DOMAIN;
const MiB = 1024 * 1024;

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
