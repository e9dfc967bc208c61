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

