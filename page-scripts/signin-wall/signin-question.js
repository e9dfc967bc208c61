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

