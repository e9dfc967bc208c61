  // ---- Scope guard (desktop-bridge/scope-guard.js; the frame around it is prologue.js)

  const KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'yarvo_sso', 'signin', 'login', 'ticket'];
  const LAUNCHER_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  const BROWSER_PANEL_PATH = '/app/browser';
  const BOUNCE_KEY = 'yarvo.scope.bounce';
  const BOUNCE_QUERY_KEY = 'yvb';
  const BOUNCE_WINDOW_MS = 15000;
  const BOUNCE_LIMIT_STORED = 3;
  const BOUNCE_LIMIT_QUERY = 2;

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

  pieces.push(runScopeGuard);
  Object.assign(helpers, {
    scopeTarget,
    storedBounceCount,
    queryBounceCount,
    withBounceQuery,
    runScopeGuard,
  });
