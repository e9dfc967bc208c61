// The sign-in wall's shared sign-in (page-scripts/signin-wall/shared-signin.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { response, scriptedFetch, wall } from './signin-wall-harness.mjs';

describe('ticket request', () => {
  test('POST with the client label and the decoded CSRF cookie', async () => {
    const fetch = scriptedFetch({ '/api/sso/ticket': response(200, { ticket: 'T-123' }) });
    const ticket = await wall.requestTicket({ fetch, cookie: 'a=1; yarvo_csrf=ab%2Bc%3D; b=2' });
    assert.equal(ticket, 'T-123');
    const { init } = fetch.calls[0];
    assert.equal(init.method, 'POST');
    assert.equal(init.credentials, 'include');
    assert.equal(init.cache, 'no-store');
    assert.equal(init.headers['x-csrf-token'], 'ab+c=');
    assert.equal(init.headers['Content-Type'], 'application/json');
    assert.equal(init.body, '{"panel":"zelk-desktop"}');
  });

  test('no ticket from a failure, a bad status, a body that is not JSON or lacks a string ticket', async () => {
    const answers = [
      new Error('offline'),
      response(500, { ticket: 'T' }),
      response(200, 'nope'),
      response(200, { ticket: 42 }),
      response(200, null),
    ];
    for (const answer of answers) {
      const fetch = scriptedFetch({ '/api/sso/ticket': answer });
      assert.equal(await wall.requestTicket({ fetch, cookie: '' }), '');
      assert.equal(fetch.calls[0].init.headers['x-csrf-token'], undefined);
    }
  });
});

describe('cookie value', () => {
  test("the named cookie's value as written, trimmed; a longer name or a part with no '=' gives nothing", () => {
    const text = ' a=1; yarvo_csrf = ab%2Bc%3D ;xyarvo_csrf=no; flag; b=x=y';
    assert.equal(wall.cookieValue(text, 'yarvo_csrf'), 'ab%2Bc%3D');
    assert.equal(wall.cookieValue(text, 'b'), 'x=y');
    assert.equal(wall.cookieValue(text, 'flag'), '');
    assert.equal(wall.cookieValue(text, 'csrf'), '');
    assert.equal(wall.cookieValue(undefined, 'a'), '');
  });
});
