// The sign-in wall's document (page-scripts/signin-wall/wall-document.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { wall } from './signin-wall-harness.mjs';

describe('the wall document', () => {
  test("further windows' offline page, drawn without the wall, says what the wall's notice says", () => {
    const html = fs.readFileSync(new URL('../../page-scripts/window-offline.html', import.meta.url), 'utf8');
    assert.ok(html.includes('<p>' + wall.texts.TEXT_OFFLINE_LEAD + '</p>'));
    assert.ok(html.includes('<button id="again" type="button">' + wall.texts.TEXT_AGAIN + '</button>'));
  });
});
