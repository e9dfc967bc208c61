// The sign-in wall and the shell's offline page (page-scripts/signin-wall/offline-page.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { wall } from './signin-wall-harness.mjs';

describe("the shell's offline page", () => {
  test('the offline page carries the mark on its root element', () => {
    // A page as written: it names no build setting.
    const html = fs.readFileSync(new URL('../../page-scripts/offline.html', import.meta.url), 'utf8');
    const root = /<html\b[^>]*>/i.exec(html);
    assert.ok(root, 'a root element');
    assert.match(root[0], new RegExp('\\s' + wall.OFFLINE_PAGE_MARK + '[\\s>=]'));
    assert.doesNotMatch(html, /<script/i, 'nothing runs in it but the injected scripts');
  });
});
