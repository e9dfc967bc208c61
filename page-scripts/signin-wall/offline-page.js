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

