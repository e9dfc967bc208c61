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

