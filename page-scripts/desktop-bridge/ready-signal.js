  // ---- Ready signal (desktop-bridge/ready-signal.js; the frame around it is prologue.js)

  const READY_DELAY_MS = 120;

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

  pieces.push(runReadySignal);
  Object.assign(helpers, {
    runReadySignal,
  });
