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

