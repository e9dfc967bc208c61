// Desktop bridge of the shell's windows.
//
// Runs at document start, before the panel's own scripts, in the main window
// and in every further window the panel opens. Four independent pieces, each
// guarded so that a failure in one never breaks the page or the others:
//   1. speech: answers the panel's `yarvo.tts.*` window messages with the
//      shell's speech commands;
//   2. scope guard: sends a window that lands on the service's launcher page
//      back to its own panel;
//   3. app-store install bridge: streams a download from the Brevak page into
//      the shell in chunks, runs the installer, lists and starts programs;
//   4. ready signal: tells the shell once the page has loaded and painted.
//
// Plain browser script: no modules. The node tests load the file as the build
// wrote it, collect the helpers through `module.exports` and may hand in a
// fake `window`.
(function () {
  'use strict';

  // The window shell's page API global, in its public and internal use (the
  // window shell has one global for both). The window shell fixes its name;
  // these two lines are the only place it appears.
  const publicApi = (win) => win.__YV_IPC;
  const internalApi = (win) => win.__YV_IPC;

  // The registrable domain of the service host: the build writes its
  // YARVO_SERVICE_DOMAIN setting in here.
  const SERVICE_DOMAIN = '@YARVO_SERVICE_DOMAIN@';

  const MAX_TEXT = 400;
  const DEFAULT_LANG = 'fa-IR';
  const DEFAULT_RATE = 1.0;

  const KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'yarvo_sso', 'signin', 'login', 'ticket'];
  const LAUNCHER_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  const BROWSER_PANEL_PATH = '/app/browser';
  const BOUNCE_KEY = 'yarvo.scope.bounce';
  const BOUNCE_QUERY_KEY = 'yvb';
  const BOUNCE_WINDOW_MS = 15000;
  const BOUNCE_LIMIT_STORED = 3;
  const BOUNCE_LIMIT_QUERY = 2;

  const BREVAK_PANEL_PATH = '/app/brevak-desktop';
  const PROGRESS_INTERVAL_MS = 500;
  const CHUNK_BYTES = 2097152;
  const SIZE_TOLERANCE = 4096;
  const BASE64_SLICE = 32768;
  const READY_DELAY_MS = 120;

  function errorText(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  function isTopFrame(win) {
    try {
      return win.top === win;
    } catch (_) {
      return false;
    }
  }

  // ---- 1. Speech

  function trustedSpeechOrigin(origin, ownOrigin, domain) {
    if (typeof origin !== 'string') return false;
    if (origin === ownOrigin) return true;
    let host;
    try {
      host = new URL(origin).hostname;
    } catch (_) {
      return false;
    }
    return host === domain || host.endsWith('.' + domain) || host === 'localhost' || host === '127.0.0.1';
  }

  // The arguments of `tts_speak`, or null when there is nothing to say.
  function speakArgs(data) {
    let text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT) : '';
    // A cut through a surrogate pair would leave half a character that no
    // UTF-8 transport can carry; drop the half.
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1);
    text = text.trim();
    if (!text) return null;
    const lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    const rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    return { text, lang, rate };
  }

  // Asks the shell once per page whether it can speak; later probes answer at
  // once with what is known (false while the first answer is on its way).
  function makeProbe(invoke) {
    let asked = false;
    let available = false;
    const probe = () => {
      if (asked) return Promise.resolve(available);
      asked = true;
      let pending;
      try {
        pending = invoke('tts_available', {});
      } catch (_) {
        pending = undefined;
      }
      if (!pending || typeof pending.then !== 'function') return Promise.resolve(false);
      return pending.then(
        (answer) => (available = !!answer),
        () => false,
      );
    };
    probe.known = () => available;
    return probe;
  }

  function quietly(pending) {
    if (pending && typeof pending.catch === 'function') pending.catch(() => undefined);
  }

  // ctx: ownOrigin, domain, probe, invoke, self (the window).
  async function handleSpeechMessage(event, ctx) {
    const data = event.data;
    if (!data || typeof data.type !== 'string' || !data.type.startsWith('yarvo.tts.')) return;
    if (!trustedSpeechOrigin(event.origin, ctx.ownOrigin, ctx.domain)) return;
    if (data.type === 'yarvo.tts.speak') {
      const args = speakArgs(data);
      if (!args) return;
      if (await ctx.probe()) quietly(ctx.invoke('tts_speak', args));
    } else if (data.type === 'yarvo.tts.stop') {
      if (ctx.probe.known()) quietly(ctx.invoke('tts_stop', {}));
    } else if (data.type === 'yarvo.tts.ping') {
      // No backend, no answer: the panel then keeps its own web speech.
      if (!(await ctx.probe())) return;
      const target = event.source || ctx.self;
      target.postMessage({ type: 'yarvo.tts.pong' }, event.origin === 'null' ? '*' : event.origin);
    }
  }

  function runSpeechBridge(win) {
    if (win.__YARVO_DESKTOP_BRIDGE_INSTALLED__) return;
    win.__YARVO_DESKTOP_BRIDGE_INSTALLED__ = true;
    win.__YARVO_DESKTOP__ = true;
    const invoke = (cmd, args) => {
      try {
        const api = publicApi(win);
        return api && typeof api.invoke === 'function' ? api.invoke(cmd, args) : undefined;
      } catch (_) {
        return undefined;
      }
    };
    const ctx = { domain: SERVICE_DOMAIN, probe: makeProbe(invoke), invoke, self: win, ownOrigin: '' };
    win.addEventListener('message', (event) => {
      try {
        ctx.ownOrigin = win.location.origin;
        handleSpeechMessage(event, ctx).catch(() => undefined);
      } catch (_) {
        // a malformed message is ignored without answer
      }
    });
  }

  // ---- 2. Scope guard

  function isLauncherPath(path) {
    return LAUNCHER_PATHS.indexOf(path) >= 0;
  }

  // Where a window that shows `here` should go, or '' to leave it alone.
  // No side effects: the page may call it as `window.__yvScopeTarget`.
  function scopeTarget(start, here, referrer) {
    let startUrl;
    let hereUrl;
    try {
      startUrl = new URL(start);
      hereUrl = new URL(here);
    } catch (_) {
      return '';
    }
    if (startUrl.origin !== hereUrl.origin) return '';
    const panel = /^\/app\/([^/]+)/.exec(startUrl.pathname);
    if (!panel) return '';
    const ownPath = '/app/' + panel[1];
    if (ownPath === BROWSER_PANEL_PATH) return '';
    if (hereUrl.pathname === ownPath || hereUrl.pathname.startsWith(ownPath + '/')) return '';
    for (const key of KEEP_PARAMS) if (hereUrl.searchParams.has(key)) return '';
    if (isLauncherPath(hereUrl.pathname)) return start;
    let refUrl = null;
    try {
      refUrl = referrer ? new URL(referrer) : null;
    } catch (_) {
      refUrl = null;
    }
    if (refUrl && refUrl.origin === startUrl.origin && isLauncherPath(refUrl.pathname)) return start;
    return '';
  }

  // Bounces so far from the stored counter; throws when it does not parse.
  function storedBounceCount(raw, now) {
    const value = raw === null || raw === undefined ? null : JSON.parse(raw);
    if (
      value &&
      typeof value.t === 'number' &&
      now - value.t >= 0 &&
      now - value.t < BOUNCE_WINDOW_MS &&
      typeof value.n === 'number'
    ) {
      return Math.trunc(value.n);
    }
    return 0;
  }

  // The count carried in the address when session storage fails.
  function queryBounceCount(href) {
    let search = '';
    try {
      search = new URL(href).search;
    } catch (_) {
      return 0;
    }
    for (const pair of search.replace(/^\?/, '').split('&')) {
      const m = /^yvb=(\d+)$/.exec(pair);
      if (m) return parseInt(m[1], 10);
    }
    return 0;
  }

  function withBounceQuery(target, count) {
    const url = new URL(target);
    url.searchParams.set(BOUNCE_QUERY_KEY, String(count));
    return url.href;
  }

  // The address to replace the current one by, or '' to stay.
  function bounceAddress(win, target, now) {
    try {
      const storage = win.sessionStorage;
      const count = storedBounceCount(storage.getItem(BOUNCE_KEY), now);
      if (count >= BOUNCE_LIMIT_STORED) return '';
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      return target;
    } catch (_) {
      const count = queryBounceCount(win.location.href);
      if (count >= BOUNCE_LIMIT_QUERY) return '';
      return withBounceQuery(target, count + 1);
    }
  }

  function runScopeGuard(win) {
    if (win.__YV_SCOPE_GUARD__) return;
    win.__YV_SCOPE_GUARD__ = true;
    win.__yvScopeTarget = scopeTarget;
    if (!isTopFrame(win)) return;
    const start = win.__YV_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    let referrer = '';
    try {
      referrer = win.document.referrer || '';
    } catch (_) {
      referrer = '';
    }
    const target = scopeTarget(start, win.location.href, referrer);
    if (!target) return;
    const next = bounceAddress(win, target, Date.now());
    if (next) win.location.replace(next);
  }

  // ---- 3. App-store install bridge

  function isBrevakPath(path) {
    return path === BREVAK_PANEL_PATH || String(path).startsWith(BREVAK_PANEL_PATH + '/');
  }

  function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  function isServiceAddress(address, domain) {
    const pattern = new RegExp('^https://(?:[a-z0-9-]+\\.)*' + escapeRegExp(domain) + '/', 'i');
    return pattern.test(address);
  }

  // Last path segment, percent-decoded; throws on a malformed escape.
  function brevakFileName(address, key) {
    const path = address.split(/[?#]/)[0];
    const name = decodeURIComponent(path.slice(path.lastIndexOf('/') + 1));
    return name || key + '.exe';
  }

  function contentLength(headers) {
    const text = headers && typeof headers.get === 'function' ? headers.get('content-length') : null;
    return typeof text === 'string' && /^\d+$/.test(text.trim()) ? Number(text.trim()) : 0;
  }

  function positiveSize(size) {
    return typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 0;
  }

  function joinBlocks(blocks, length) {
    const bytes = new Uint8Array(length);
    let offset = 0;
    for (const block of blocks) {
      bytes.set(block, offset);
      offset += block.length;
    }
    return bytes;
  }

  function bytesToBase64(bytes, btoa) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE));
    }
    return btoa(binary);
  }

  // env: invoke (rejects with the shell's error), fetch, now, post, pageUrl,
  // domain, btoa, AbortController (optional).
  function createInstallBridge(env) {
    const jobs = new Map();
    const reply = (message) => env.post(Object.assign({ yarvoBrevakReply: 1 }, message));
    const state = (key, name, extra) => reply(Object.assign({ op: 'state', key, state: name }, extra || {}));
    const forgetJob = (key, job) => {
      if (jobs.get(key) === job) jobs.delete(key);
    };

    async function download(key, job, address, fileName, request) {
      state(key, 'downloading');
      const init = { credentials: 'include' };
      if (job.controller) init.signal = job.controller.signal;
      const response = await env.fetch(address, init);
      if (response.status < 200 || response.status > 299 || !response.body) {
        throw new Error('download ' + response.status);
      }
      let lastTime = env.now();
      const size = positiveSize(request.size);
      const total = contentLength(response.headers) || size || 0;
      await env.invoke('yarvo_brevak_begin', { filename: fileName, total: total || null });

      const reader = response.body.getReader();
      let blocks = [];
      let buffered = 0;
      let received = 0;
      let lastCount = 0;
      const flush = async () => {
        if (!buffered) return;
        const bytes = joinBlocks(blocks, buffered);
        blocks = [];
        buffered = 0;
        await env.invoke('yarvo_brevak_chunk', { data: bytesToBase64(bytes, env.btoa) });
      };
      for (;;) {
        const { done, value } = await reader.read();
        if (job.cancelled) throw new Error('cancelled');
        if (done) break;
        blocks.push(value);
        buffered += value.length;
        received += value.length;
        const now = env.now();
        if (now - lastTime >= PROGRESS_INTERVAL_MS) {
          const rate = Math.round(((received - lastCount) * 1000) / (now - lastTime));
          reply({ op: 'progress', key, received, total, rate });
          lastTime = now;
          lastCount = received;
        }
        // Chunks reach the shell strictly in order: nothing more is read
        // until the shell has taken this one.
        if (buffered >= CHUNK_BYTES) await flush();
      }
      await flush();
      reply({ op: 'progress', key, received, total: total || received, rate: 0 });
      state(key, 'verifying');
      if (size && Math.abs(received - size) > SIZE_TOLERANCE) {
        throw new Error('size differs from the catalogue');
      }
      state(key, 'installing');
      return env.invoke('yarvo_brevak_install', { kind: request.kind == null ? null : request.kind });
    }

    async function install(request) {
      const key = request.key;
      let address = request.url;
      try {
        address = new URL(String(request.url), env.pageUrl).href;
      } catch (_) {
        address = request.url;
      }
      if (typeof address !== 'string' || !isServiceAddress(address, env.domain)) {
        state(key, 'failed', { reason: 'not a Yarvo address' });
        return;
      }
      let fileName;
      try {
        fileName = brevakFileName(address, key);
      } catch (_) {
        // Nothing has begun in the shell yet: the job just ends here.
        state(key, 'failed', { reason: 'bad file name' });
        return;
      }
      const job = {
        cancelled: false,
        controller: typeof env.AbortController === 'function' ? new env.AbortController() : null,
      };
      jobs.set(key, job);
      let answer;
      try {
        answer = await download(key, job, address, fileName, request);
      } catch (error) {
        const cancelled = job.cancelled;
        forgetJob(key, job);
        try {
          await env.invoke('yarvo_brevak_cancel', {});
        } catch (_) {
          // the shell may have nothing to drop
        }
        state(key, cancelled ? 'cancelled' : 'failed', { reason: cancelled ? 'cancelled' : errorText(error) });
        return;
      }
      forgetJob(key, job);
      if (answer && answer.exit === 0) {
        state(key, 'installed', { path: typeof answer.path === 'string' ? answer.path : '' });
      } else {
        const exit = answer && answer.exit !== undefined && answer.exit !== null ? answer.exit : '?';
        state(key, 'failed', { reason: 'installer exit ' + exit });
      }
    }

    function cancel(key) {
      const job = jobs.get(key);
      if (!job) return;
      job.cancelled = true;
      try {
        if (job.controller) job.controller.abort();
      } catch (_) {
        // the flag alone ends the pump at its next block
      }
    }

    async function installed(id) {
      let apps = null;
      try {
        apps = await env.invoke('yarvo_brevak_installed', {});
      } catch (_) {
        apps = null;
      }
      reply({ op: 'installed', id, apps: apps == null ? [] : apps });
    }

    async function launch(id, path) {
      try {
        await env.invoke('yarvo_brevak_launch', { path: path == null ? '' : String(path) });
        reply({ op: 'launched', id });
      } catch (error) {
        reply({ op: 'launched', id, error: errorText(error) });
      }
    }

    function handle(request) {
      switch (request.op) {
        case 'hello':
          reply({ op: 'hello', ok: true });
          return Promise.resolve();
        case 'installed':
          return installed(request.id);
        case 'launch':
          return launch(request.id, request.path);
        case 'cancel':
          cancel(request.key);
          return Promise.resolve();
        case 'install':
          return install(request);
        default:
          return Promise.resolve();
      }
    }

    return { handle, jobs };
  }

  function runInstallBridge(win) {
    if (!isBrevakPath(win.location.pathname)) return;
    const bridge = () => {
      const api = publicApi(win);
      if (api && typeof api.invoke === 'function') return api;
      const internal = internalApi(win);
      return internal && typeof internal.invoke === 'function' ? internal : null;
    };
    if (!bridge()) return;
    const installer = createInstallBridge({
      invoke: (cmd, args) => {
        const api = bridge();
        if (!api) return Promise.reject(new Error('no shell'));
        return Promise.resolve(api.invoke(cmd, args));
      },
      fetch: (...args) => win.fetch(...args),
      now: () => Date.now(),
      post: (message) => win.postMessage(message, win.location.origin),
      // Relative addresses resolve against the page as it is now.
      get pageUrl() {
        return win.location.href;
      },
      domain: SERVICE_DOMAIN,
      btoa: (text) => win.btoa(text),
      AbortController: win.AbortController,
    });
    win.addEventListener('message', (event) => {
      try {
        if (event.source !== win) return;
        const data = event.data;
        if (!data || typeof data !== 'object' || data.yarvoBrevak !== 1) return;
        installer.handle(data).catch(() => undefined);
      } catch (_) {
        // a broken request is dropped
      }
    });
    win.postMessage({ yarvoBrevakReply: 1, op: 'hello', ok: true }, win.location.origin);
  }

  // ---- 4. Ready signal

  function runReadySignal(win) {
    const api = internalApi(win);
    if (!api || typeof api.invoke !== 'function' || !isTopFrame(win)) return;
    const doc = win.document;
    const signal = () => {
      try {
        quietly(Promise.resolve(internalApi(win).invoke('yarvo_app_ready')));
      } catch (_) {
        // the shell's splash watchdog closes the splash anyway
      }
    };
    const check = () => {
      // Such a page knows better when its first real screen is up.
      if (doc.querySelector('meta[name="yarvo-splash"][content="manual"]')) return;
      const wait = () => win.setTimeout(signal, READY_DELAY_MS);
      if (typeof win.requestAnimationFrame === 'function') win.requestAnimationFrame(wait);
      else wait();
    };
    if (doc.readyState === 'complete') check();
    else win.addEventListener('load', check, { once: true });
  }

  function run(win) {
    for (const piece of [runSpeechBridge, runScopeGuard, runInstallBridge, runReadySignal]) {
      try {
        piece(win);
      } catch (_) {
        // one piece failing never takes the others down
      }
    }
  }

  const helpers = {
    SERVICE_DOMAIN,
    trustedSpeechOrigin,
    speakArgs,
    makeProbe,
    handleSpeechMessage,
    scopeTarget,
    storedBounceCount,
    queryBounceCount,
    withBounceQuery,
    runScopeGuard,
    isBrevakPath,
    isServiceAddress,
    brevakFileName,
    bytesToBase64,
    createInstallBridge,
    runReadySignal,
  };
  if (typeof module !== 'undefined' && module && module.exports) module.exports = helpers;
  if (typeof window !== 'undefined') run(window);
})();
