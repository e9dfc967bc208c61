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

  test('the sign-in form: the fields a password manager knows, a message line and the button', () => {
    const markup = wall.wallMarkup('signin');
    assert.ok(markup.includes('<form id="f" autocomplete="on">'));
    assert.ok(markup.includes('<input id="u" name="u" autocomplete="username" inputmode="email" required>'));
    assert.ok(markup.includes('<input id="p" name="p" type="password" autocomplete="current-password" required>'));
    assert.ok(markup.includes('<div id="m" role="alert"></div><button id="go" type="submit">'));
    assert.ok(!markup.includes('id="again"'));
  });

  test('the offline notice: its lead, a message line and the button to check again, no form', () => {
    const markup = wall.wallMarkup('offline');
    assert.ok(markup.includes('<p>' + wall.texts.TEXT_OFFLINE_LEAD + '</p><div id="m" role="alert"></div>'));
    assert.ok(markup.includes('<button id="again" type="button">' + wall.texts.TEXT_AGAIN + '</button>'));
    assert.ok(!markup.includes('<form'));
  });

  test("both: a right-to-left page with an empty title and heading, and only the wall's own nodes shown", () => {
    for (const kind of ['signin', 'offline']) {
      const markup = wall.wallMarkup(kind);
      const head = '<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title></title>';
      assert.ok(markup.startsWith(head), kind);
      assert.ok(markup.includes('<main class="c" data-yvw><h1></h1>'), kind);
      assert.ok(markup.includes('<style data-yvw>'), kind);
      assert.ok(markup.includes('body>:not([data-yvw]),html>:not(head):not(body){display:none!important}'), kind);
      assert.ok(markup.endsWith('</main></body></html>'), kind);
    }
  });
});
