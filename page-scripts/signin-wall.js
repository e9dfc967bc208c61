// Sign-in wall of the main window.
//
// Runs at document start of every page the main window loads, before any
// script of the page. The window starts hidden; only a clear "signed in"
// answer from the service opens the gate. Every other outcome replaces the
// document by a form or an offline notice drawn here, so nothing of the panel
// is seen or used before signing in.
//
// Plain browser script: no modules, nothing global besides the names the
// shell and the page agree on. The same file is loaded by the node tests,
// which collect the helpers through `module.exports` and may hand in a fake
// `window`.
(function () {
  'use strict';

  // The window shell's page API global (public form). The window shell fixes
  // its name; this line is the only place this script names it.
  const pageApi = (win) => win.__YV_IPC;

  const TOKEN_KEY = 'yarvo.native.token';
  const CSRF_COOKIE = 'yarvo_csrf';
  const CLIENT_LABEL = 'zelk-desktop';
  const QUESTION_TIMEOUT_MS = 12000;
  const DEFAULT_TITLE = 'جهانساز یاروو';
  const CURTAIN_CSS = 'html{background:#0a1018!important}body{visibility:hidden!important}';
  // Lays the body out afresh as the curtain goes (see liftCurtain).
  const RELAYOUT_CSS = 'body{display:none!important}';
  // A question cut short by the page's own navigation is asked again when the
  // page is still here after this long: the shell gives up a load that has not
  // committed within 8 s and puts its offline page in its place.
  const STAYED_AFTER_MS = 10000;

  const TEXT_SIGNIN_LEAD = 'برای دیدن و بهکار بردنِ برنامه، نخست باید وارد شوید.';
  const TEXT_USER_LABEL = 'نشانیِ رایانامه یا نامِ کاربری';
  const TEXT_PASSWORD_LABEL = 'گذرواژه';
  const TEXT_SUBMIT = 'ورود';
  const TEXT_OFFLINE_LEAD = 'بررسیِ ورود با کارساز ممکن نشد. اتصال را بسنجید و دوباره بکوشید.';
  const TEXT_AGAIN = 'بررسیِ دوباره';
  const TEXT_LOGIN_FAILED = 'ورود انجام نشد. نشانی و گذرواژه را بسنجید.';
  const TEXT_UNREACHED = 'به کارساز نرسیدیم. اتصال را بسنجید.';

  // ---- Bridge calls: a missing bridge or a throwing call never stops the wall.

  function tell(win, cmd) {
    try {
      const api = pageApi(win);
      if (api && typeof api.invoke === 'function') return Promise.resolve(api.invoke(cmd)).catch(() => undefined);
    } catch (_) {
      // fall through
    }
    return Promise.resolve(undefined);
  }

  function call(win, cmd, args) {
    try {
      const api = pageApi(win);
      if (api && typeof api.invoke === 'function') {
        return Promise.resolve(api.invoke(cmd, args || {})).catch(() => null);
      }
    } catch (_) {
      // fall through
    }
    return Promise.resolve(null);
  }

  // ---- Stored token of the native client.

  function isAcceptedToken(value) {
    return (
      typeof value === 'string' &&
      value.length >= 16 &&
      value.length <= 4096 &&
      /^[A-Za-z0-9_.~+/=-]+$/.test(value)
    );
  }

  // Anything else in storage reads as no token but is left where it is.
  function readToken(storage) {
    try {
      const value = storage ? storage.getItem(TOKEN_KEY) : null;
      return isAcceptedToken(value) ? value : '';
    } catch (_) {
      return '';
    }
  }

  function storeToken(storage, token) {
    try {
      if (!storage) return;
      if (token) storage.setItem(TOKEN_KEY, token);
      else storage.removeItem(TOKEN_KEY);
    } catch (_) {
      // storage refused: the session cookie still carries the sign-in
    }
  }

  // ---- The question: is this session a signed-in user?

  // `readBody` gives the parsed JSON body or throws when it is not JSON.
  async function verdictOf(status, readBody) {
    if (status === 401 || status === 403) return 'out';
    if (status < 200 || status > 299) return 'unreachable';
    let body;
    try {
      body = await readBody();
    } catch (_) {
      return 'unreachable';
    }
    return body && body.user && body.user.id ? 'in' : 'out';
  }

  // The page's own navigation (a reload, a script's redirect, a click on a
  // link) begins with `beforeunload`; the engine then cuts the document's
  // requests short, and `pagehide` comes when the next page takes the
  // window. A question cut short so has no answer to give: the next page
  // asks its own. Counting the starts tells such a cut from a request that
  // failed while the page stays.
  function watchDeparture(win) {
    const departure = { starts: 0, gone: false };
    try {
      win.addEventListener('beforeunload', () => {
        departure.starts += 1;
      });
      win.addEventListener('pagehide', () => {
        departure.gone = true;
      });
    } catch (_) {
      // no events: every failure reads as the service's
    }
    return departure;
  }

  // What `askQuestion` gives for a question that the page's own navigation
  // cut short: no verdict at all.
  const NO_VERDICT = null;

  function navigationsSoFar(env) {
    return typeof env.navigations === 'function' ? env.navigations() : 0;
  }

  // env: fetch, storage, setTimeout, clearTimeout, AbortController (optional),
  // offline, navigations (optional: how many navigations of the page began).
  async function askQuestion(env) {
    if (env.offline) return 'unreachable';
    const headers = { Accept: 'application/json' };
    const token = readToken(env.storage);
    if (token) headers.Authorization = 'Bearer ' + token;
    const init = { method: 'GET', credentials: 'include', cache: 'no-store', headers };
    const navigationsAtStart = navigationsSoFar(env);
    let timedOut = false;
    // A failure once a navigation of the page began is the engine cutting the
    // page's requests short; the wall's own time limit is a failure all the same.
    const cutByNavigation = () => !timedOut && navigationsSoFar(env) !== navigationsAtStart;
    let timer = null;
    if (typeof env.AbortController === 'function') {
      const controller = new env.AbortController();
      init.signal = controller.signal;
      timer = env.setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, QUESTION_TIMEOUT_MS);
    }
    let response;
    try {
      response = await env.fetch('/api/entitlements/me', init);
    } catch (_) {
      return cutByNavigation() ? NO_VERDICT : 'unreachable';
    } finally {
      // Only the wait for status and headers is timed, not the body.
      if (timer !== null) env.clearTimeout(timer);
    }
    if (response.status === 401 || response.status === 403) storeToken(env.storage, '');
    let bodyCut = false;
    const verdict = await verdictOf(response.status, async () => {
      try {
        return await response.json();
      } catch (error) {
        bodyCut = cutByNavigation();
        throw error;
      }
    });
    return bodyCut ? NO_VERDICT : verdict;
  }

  // The form and the ticket are only for the Panel host over https: a password
  // typed here goes to the page's own origin, so it must be the service.
  function onPanelHost(location, panelUrl) {
    if (typeof panelUrl !== 'string' || !panelUrl) return false;
    try {
      return location.protocol === 'https:' && new URL(panelUrl).hostname === location.hostname;
    } catch (_) {
      return false;
    }
  }

  // ---- Shared sign-in with the other desktop applications.

  function cookieValue(cookieText, name) {
    for (const part of String(cookieText || '').split(';')) {
      const eq = part.indexOf('=');
      if (eq < 0) continue;
      if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
    }
    return '';
  }

  // env: fetch, cookie (document.cookie text). Any failure gives ''.
  async function requestTicket(env) {
    try {
      const headers = { 'Content-Type': 'application/json', Accept: 'application/json' };
      const csrf = cookieValue(env.cookie, CSRF_COOKIE);
      if (csrf) headers['x-csrf-token'] = decodeURIComponent(csrf);
      const response = await env.fetch('/api/sso/ticket', {
        method: 'POST',
        credentials: 'include',
        cache: 'no-store',
        headers,
        body: JSON.stringify({ panel: CLIENT_LABEL }),
      });
      if (response.status < 200 || response.status > 299) return '';
      const body = await response.json();
      return body && typeof body.ticket === 'string' ? body.ticket : '';
    } catch (_) {
      return '';
    }
  }

  // An ordinary page load never replaces an existing shared record.
  async function shareSignin(win, env) {
    try {
      const state = await call(win, 'yarvo_signin_state', {});
      if (state && state.signed_in) return;
      const ticket = await requestTicket(env);
      if (ticket) await call(win, 'yarvo_signin_share', { ticket });
    } catch (_) {
      // the next sign-in tries again
    }
  }

  // ---- Login through the wall's form.

  // Outcome: {kind: 'ok', token} | {kind: 'refused', message} | {kind: 'unreached'}.
  async function sendLogin(env, email, password) {
    let response;
    try {
      response = await env.fetch('/api/auth/login', {
        method: 'POST',
        credentials: 'include',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
        body: JSON.stringify({ email: String(email).trim(), password: String(password) }),
      });
    } catch (_) {
      return { kind: 'unreached' };
    }
    let body = {};
    try {
      body = (await response.json()) || {};
    } catch (_) {
      body = {};
    }
    if (response.status < 200 || response.status > 299) {
      return { kind: 'refused', message: body.error ? String(body.error) : TEXT_LOGIN_FAILED };
    }
    return { kind: 'ok', token: body.token };
  }

  // ---- Sign-out watchers: the page's own sign-out signs the computer out.

  function isSignOutAddress(address) {
    return /\/api\/auth\/logout(?:\?|$)/.test(String(address));
  }

  function fetchAddress(input) {
    if (typeof input === 'string') return input;
    if (input && input.url) return input.url;
    return String(input);
  }

  function fetchMethod(input, init) {
    const method = (init && init.method) || (input && typeof input === 'object' && input.method) || 'GET';
    return String(method).toUpperCase();
  }

  function installSignOutWatchers(win, forget) {
    try {
      const original = win.fetch;
      if (typeof original === 'function' && !original.__yvSignOut) {
        const watched = function (input, init) {
          let signOut = false;
          try {
            signOut = fetchMethod(input, init) === 'POST' && isSignOutAddress(fetchAddress(input));
          } catch (_) {
            signOut = false;
          }
          const pending = original.apply(this, arguments);
          if (signOut) {
            try {
              Promise.resolve(pending).then(
                (response) => {
                  if (response && response.ok) forget();
                },
                () => undefined,
              );
            } catch (_) {
              // the page's own promise is returned untouched either way
            }
          }
          return pending;
        };
        watched.__yvSignOut = true;
        win.fetch = watched;
      }
    } catch (_) {
      // an engine that refuses the wrapper: the shell's own sign-out still works
    }
    try {
      const proto = win.XMLHttpRequest && win.XMLHttpRequest.prototype;
      if (proto && !proto.__yvSignOut) {
        const open = proto.open;
        const send = proto.send;
        proto.open = function (method, url) {
          try {
            this.__yvM = String(method).toUpperCase();
            this.__yvU = String(url);
          } catch (_) {
            // recording is best effort
          }
          return open.apply(this, arguments);
        };
        proto.send = function () {
          try {
            if (this.__yvM === 'POST' && isSignOutAddress(this.__yvU)) {
              const request = this;
              request.addEventListener('loadend', () => {
                if (request.status >= 200 && request.status <= 299) forget();
              });
            }
          } catch (_) {
            // never in the page's way
          }
          return send.apply(this, arguments);
        };
        proto.__yvSignOut = true;
      }
    } catch (_) {
      // as above
    }
  }

  // ---- The shell's offline page.

  // The shell answers a load that failed (and a page that never came) with
  // a page of its own at the panel address, marked on its root element. Its
  // marker is there when this script starts: the root element comes first.
  const OFFLINE_PAGE_MARK = 'data-yv-offline-page';

  function isOfflinePage(doc) {
    try {
      return !!(doc && doc.documentElement && doc.documentElement.hasAttribute(OFFLINE_PAGE_MARK));
    } catch (_) {
      return false;
    }
  }

  // "Check again": on the shell's offline page nothing of the service was
  // loaded, so the panel address is loaded again (in place of the offline
  // page); elsewhere the page that the wall stopped.
  function checkAgain(win, offlinePage) {
    const panelUrl = win.__YV_PANEL_URL;
    if (offlinePage && typeof panelUrl === 'string' && panelUrl) win.location.replace(panelUrl);
    else win.location.reload();
  }

  // ---- The wall document.

  const WALL_CSS =
    '*,*::before,*::after{box-sizing:border-box}' +
    'html,body{height:100%;margin:0}' +
    'body{background:#0a1018;color:#e8eef6;' +
    'font-family:"Vazirmatn","Noto Sans Arabic","Noto Naskh Arabic",system-ui,sans-serif;' +
    'display:flex;align-items:center;justify-content:center}' +
    '.c{width:min(420px,92vw);background:#111b29;border:1px solid #223249;border-radius:14px;' +
    'padding:28px 26px;box-shadow:0 18px 60px #0008}' +
    'h1{font-size:22px;margin:0 0 6px}' +
    'p{margin:0 0 18px;color:#9fb3c8;line-height:1.9;font-size:14px}' +
    'label{display:block;font-size:13px;margin:12px 0 5px;color:#c4d2e1}' +
    'input{width:100%;padding:11px 12px;border-radius:9px;border:1px solid #2c4160;background:#0b1522;' +
    'color:#fff;font-size:15px;direction:ltr;text-align:left}' +
    'input:focus{outline:2px solid #3d8bfd;border-color:#3d8bfd}' +
    'button{width:100%;margin-top:18px;padding:12px;border:0;border-radius:9px;background:#2f7de1;' +
    'color:#fff;font-size:15px;font-family:inherit;cursor:pointer}' +
    'button:disabled{opacity:.6;cursor:wait}' +
    '#m{min-height:22px;margin-top:12px;color:#ff9b9b;font-size:13px;line-height:1.8}' +
    'body>:not([data-yvw]),html>:not(head):not(body){display:none!important}';

  // Only the wall's own constant texts go through markup; the title and every
  // text from the service are put in afterwards as text.
  function wallMarkup(kind) {
    const inner =
      kind === 'signin'
        ? '<p>' +
          TEXT_SIGNIN_LEAD +
          '</p><form id="f" autocomplete="on">' +
          '<label for="u">' +
          TEXT_USER_LABEL +
          '</label><input id="u" name="u" autocomplete="username" inputmode="email" required>' +
          '<label for="p">' +
          TEXT_PASSWORD_LABEL +
          '</label><input id="p" name="p" type="password" autocomplete="current-password" required>' +
          '<div id="m" role="alert"></div>' +
          '<button id="go" type="submit">' +
          TEXT_SUBMIT +
          '</button></form>'
        : '<p>' +
          TEXT_OFFLINE_LEAD +
          '</p><div id="m" role="alert"></div>' +
          '<button id="again" type="button">' +
          TEXT_AGAIN +
          '</button>';
    return (
      '<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title></title>' +
      '<meta name="viewport" content="width=device-width,initial-scale=1">' +
      '<style data-yvw>' +
      WALL_CSS +
      '</style></head><body><main class="c" data-yvw><h1></h1>' +
      inner +
      '</main></body></html>'
    );
  }

  // Leftover page scripts (a language picker, a version badge) must not add to the wall.
  function keepWallAlone(win, doc) {
    if (typeof win.MutationObserver !== 'function') return;
    const isStray = (node, allowHeadBody) =>
      node.nodeType === 1 &&
      !node.hasAttribute('data-yvw') &&
      !(allowHeadBody && (node === doc.head || node === doc.body));
    const sweep = (allowHeadBody) => (records) => {
      for (const record of records) {
        for (const node of Array.from(record.addedNodes || [])) {
          if (isStray(node, allowHeadBody) && node.parentNode) node.parentNode.removeChild(node);
        }
      }
    };
    new win.MutationObserver(sweep(true)).observe(doc.documentElement, { childList: true });
    if (doc.body) new win.MutationObserver(sweep(false)).observe(doc.body, { childList: true });
  }

  function drawWall(win, kind, title, env) {
    try {
      if (typeof win.stop === 'function') win.stop();
    } catch (_) {
      // keep going: the wall replaces the document anyway
    }
    env.removeCurtain();
    const doc = win.document;
    doc.open();
    doc.write(wallMarkup(kind));
    doc.close();
    doc.title = title;
    const heading = doc.querySelector('h1');
    if (heading) heading.textContent = title;
    keepWallAlone(win, doc);
    tell(win, 'yarvo_gate_show');
    const root = doc.documentElement;
    root.setAttribute('data-yv-wall', kind);
    const message = doc.getElementById('m');
    if (kind === 'offline') {
      doc.getElementById('again').addEventListener('click', () => checkAgain(win, env.offlinePage));
      return;
    }
    const form = doc.getElementById('f');
    const button = doc.getElementById('go');
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      button.disabled = true;
      message.textContent = '';
      const outcome = await sendLogin(env, doc.getElementById('u').value, doc.getElementById('p').value);
      if (outcome.kind === 'unreached') {
        button.disabled = false;
        message.textContent = TEXT_UNREACHED;
        return;
      }
      if (outcome.kind === 'refused') {
        button.disabled = false;
        root.setAttribute('data-yv-wall', 'signin');
        message.textContent = outcome.message;
        return;
      }
      if (typeof outcome.token === 'string') storeToken(env.storage, outcome.token);
      root.setAttribute('data-yv-wall', 'signed-in');
      if (typeof outcome.token === 'string' && outcome.token) {
        await call(win, 'yarvo_signin_mint', { access: outcome.token });
      }
      win.location.reload();
    });
  }

  // ---- Lifting the curtain.

  // The engine shows a newly committed page once it has laid out enough of it
  // visible. What it laid out under the curtain does not count, and lifting
  // the curtain does not make it count: a page whose parser then waits for
  // good (a script that never comes) would never be painted, and the screen
  // would go on showing the page before it while this one takes the clicks.
  // So the body is taken out for one forced layout (never painted so) and
  // laid out afresh, visible; the scroll position that the empty document
  // loses on the way is put back.
  function liftCurtain(win, doc, curtain) {
    if (!curtain || !curtain.parentNode) return;
    try {
      const root = doc.documentElement;
      if (doc.body && root) {
        const x = win.scrollX || 0;
        const y = win.scrollY || 0;
        curtain.textContent = RELAYOUT_CSS;
        void root.offsetWidth;
        curtain.parentNode.removeChild(curtain);
        if ((x || y) && typeof win.scrollTo === 'function') {
          void root.offsetWidth;
          win.scrollTo(x, y);
        }
        return;
      }
    } catch (_) {
      // the curtain goes all the same
    }
    if (curtain.parentNode) curtain.parentNode.removeChild(curtain);
  }

  // ---- One run per document.

  function localStorageOf(win) {
    try {
      return win.localStorage;
    } catch (_) {
      return null;
    }
  }

  function run(win) {
    try {
      if (win.top !== win) return;
      const protocol = win.location.protocol;
      if (protocol !== 'http:' && protocol !== 'https:') return;
      if (win.__YV_GATE_STARTED) return;
      win.__YV_GATE_STARTED = true;

      const title =
        typeof win.__YV_GATE_TITLE === 'string' && win.__YV_GATE_TITLE ? win.__YV_GATE_TITLE : DEFAULT_TITLE;
      const panelHost = onPanelHost(win.location, win.__YV_PANEL_URL);
      const doc = win.document;
      const offlinePage = isOfflinePage(doc);
      // The wall's own requests go through the engine's fetch as it was at
      // document start, never through a wrapper a page script put in later.
      const ownFetch = win.fetch;
      let curtain = null;
      const env = {
        fetch: (...args) => ownFetch.apply(win, args),
        storage: localStorageOf(win),
        setTimeout: (fn, ms) => win.setTimeout(fn, ms),
        clearTimeout: (id) => win.clearTimeout(id),
        AbortController: win.AbortController,
        offline: !!win.__YV_GATE_FORCE_OFFLINE || offlinePage || !panelHost,
        offlinePage,
        get cookie() {
          try {
            return doc.cookie;
          } catch (_) {
            return '';
          }
        },
        removeCurtain() {
          if (curtain && curtain.parentNode) curtain.parentNode.removeChild(curtain);
          curtain = null;
        },
      };

      installSignOutWatchers(win, () => call(win, 'yarvo_signin_forget_here', {}).then((answer) => !!answer));

      if (doc.documentElement && !curtain) {
        curtain = doc.createElement('style');
        curtain.textContent = CURTAIN_CSS;
        doc.documentElement.appendChild(curtain);
      }

      const departure = watchDeparture(win);
      env.navigations = () => departure.starts;

      const ask = () =>
        askQuestion(env)
          .then((verdict) => {
            // Whatever the answer, once the page has gone the window is the next page's.
            if (departure.gone) return undefined;
            if (verdict === NO_VERDICT) {
              // A navigation that ends without taking the page away (a
              // download, an answer with no content) leaves it under the
              // curtain; by then the shell has given every load its time.
              env.setTimeout(() => {
                if (!departure.gone) ask();
              }, STAYED_AFTER_MS);
              return undefined;
            }
            if (verdict === 'in') {
              liftCurtain(win, doc, curtain);
              curtain = null;
              tell(win, 'yarvo_gate_open');
              return shareSignin(win, env);
            }
            const kind = verdict === 'out' ? 'signin' : 'offline';
            const draw = () => {
              try {
                drawWall(win, kind, title, env);
              } catch (_) {
                // the shell's own timer raises the wall
              }
            };
            if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', draw, { once: true });
            else draw();
            return undefined;
          })
          .catch(() => undefined);
      ask();
    } catch (_) {
      // quiet: the window stays hidden and the shell's timer raises the wall
    }
  }

  const helpers = {
    isAcceptedToken,
    readToken,
    storeToken,
    verdictOf,
    askQuestion,
    onPanelHost,
    cookieValue,
    requestTicket,
    sendLogin,
    isSignOutAddress,
    installSignOutWatchers,
    wallMarkup,
    OFFLINE_PAGE_MARK,
    texts: { TEXT_LOGIN_FAILED, TEXT_UNREACHED, DEFAULT_TITLE, TEXT_OFFLINE_LEAD, TEXT_AGAIN },
  };
  if (typeof module !== 'undefined' && module && module.exports) module.exports = helpers;
  if (typeof window !== 'undefined') run(window);
})();
