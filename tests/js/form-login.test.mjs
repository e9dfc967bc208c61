// The sign-in wall's login through its form (page-scripts/signin-wall/form-login.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { plain } from './page-harness.mjs';
import { GOOD_TOKEN, response, scriptedFetch, wall } from './signin-wall-harness.mjs';

describe('login', () => {
  test('the request: the trimmed user under "email", the password untouched', async () => {
    const fetch = scriptedFetch({ '/api/auth/login': response(200, {}) });
    await wall.sendLogin({ fetch }, '  ana@yarvo.example \n', ' pw ');
    const { init } = fetch.calls[0];
    assert.equal(init.method, 'POST');
    assert.equal(init.credentials, 'include');
    assert.equal(init.headers.Accept, 'application/json');
    assert.deepEqual(JSON.parse(init.body), { email: 'ana@yarvo.example', password: ' pw ' });
  });

  test('outcomes', async () => {
    const { TEXT_LOGIN_FAILED } = wall.texts;
    const cases = [
      [response(200, { token: GOOD_TOKEN }), { kind: 'ok', token: GOOD_TOKEN }],
      [response(200, 'not json'), { kind: 'ok' }],
      [response(401, { error: 'رمز نادرست است' }), { kind: 'refused', message: 'رمز نادرست است' }],
      [response(400, {}), { kind: 'refused', message: TEXT_LOGIN_FAILED }],
      [response(500, '<html>'), { kind: 'refused', message: TEXT_LOGIN_FAILED }],
      [new TypeError('Load failed'), { kind: 'unreached' }],
    ];
    for (const [answer, expected] of cases) {
      const fetch = scriptedFetch({ '/api/auth/login': answer });
      assert.deepEqual(plain(await wall.sendLogin({ fetch }, 'u', 'p')), expected);
    }
  });
});
