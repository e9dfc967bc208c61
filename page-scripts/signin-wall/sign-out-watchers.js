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

