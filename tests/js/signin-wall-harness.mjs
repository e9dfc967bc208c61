// What the sign-in wall's tests share: the wall's helpers as the build wrote
// the script, its stored token's key, and a service stand-in for the wall's
// fetch.
import { loadScript } from './page-harness.mjs';

export const wall = loadScript('signin-wall.js');
export const TOKEN_KEY = 'yarvo.native.token';
export const GOOD_TOKEN = 'abcDEF0123456789_.~+/=-';

export function response(status, body) {
  return {
    status,
    ok: status >= 200 && status <= 299,
    json: async () => {
      if (typeof body === 'string') throw new SyntaxError('not JSON');
      return body;
    },
  };
}

// A fetch that answers from a table of address -> response (or Error), and
// records every call.
export function scriptedFetch(answers) {
  const calls = [];
  const fetch = async (address, init = {}) => {
    calls.push({ address, init });
    const answer = answers[address];
    if (answer === undefined) throw new Error('unexpected request ' + address);
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer(init) : answer;
  };
  fetch.calls = calls;
  return fetch;
}

export const noTimers = { setTimeout: () => 0, clearTimeout: () => undefined };
