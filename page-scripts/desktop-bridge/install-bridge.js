  // ---- App-store install bridge (desktop-bridge/install-bridge.js; the frame around it is prologue.js)

  const BREVAK_PANEL_PATH = '/app/brevak-desktop';
  const PROGRESS_INTERVAL_MS = 500;
  const CHUNK_BYTES = 2097152;
  const SIZE_TOLERANCE = 4096;
  const BASE64_SLICE = 32768;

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

  pieces.push(runInstallBridge);
  Object.assign(helpers, {
    isBrevakPath,
    isServiceAddress,
    brevakFileName,
    bytesToBase64,
    createInstallBridge,
  });
