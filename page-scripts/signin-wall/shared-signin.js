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

