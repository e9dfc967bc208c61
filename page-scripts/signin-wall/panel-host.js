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

