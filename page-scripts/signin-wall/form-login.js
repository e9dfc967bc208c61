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

