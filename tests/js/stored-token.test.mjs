// The sign-in wall's stored token (page-scripts/signin-wall/stored-token.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { memoryStorage, throwingStorage } from './page-harness.mjs';
import { GOOD_TOKEN, TOKEN_KEY, wall } from './signin-wall-harness.mjs';

describe('stored token', () => {
  test('only well-formed tokens of 16 to 4096 characters are accepted', () => {
    const cases = [
      [GOOD_TOKEN, true],
      ['a'.repeat(16), true],
      ['a'.repeat(4096), true],
      ['a'.repeat(15), false],
      ['a'.repeat(4097), false],
      ['abcdefgh ijklmnop', false],
      ['abcdefghijklmnop!', false],
      ['abcdefghijklmnopé', false],
      ['', false],
      [null, false],
    ];
    for (const [value, accepted] of cases) assert.equal(wall.isAcceptedToken(value), accepted, String(value));
  });

  test('a rejected value reads as no token and stays in storage', () => {
    const storage = memoryStorage({ [TOKEN_KEY]: 'short' });
    assert.equal(wall.readToken(storage), '');
    assert.equal(storage.items.get(TOKEN_KEY), 'short');
  });

  test('storing: a token as it comes, empty removes, throwing storage is harmless', () => {
    const storage = memoryStorage();
    wall.storeToken(storage, 'x y');
    assert.equal(storage.items.get(TOKEN_KEY), 'x y');
    wall.storeToken(storage, '');
    assert.equal(storage.items.has(TOKEN_KEY), false);
    assert.doesNotThrow(() => wall.storeToken(throwingStorage(), GOOD_TOKEN));
    assert.equal(wall.readToken(throwingStorage()), '');
  });
});
