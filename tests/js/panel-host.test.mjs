// The sign-in wall's panel host rule (page-scripts/signin-wall/panel-host.js).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { PANEL_URL, fakeLocation } from './page-harness.mjs';
import { wall } from './signin-wall-harness.mjs';

describe('panel host rule', () => {
  test('the form and the ticket belong to https pages of the Panel host only', () => {
    const cases = [
      ['https://app.yarvo.example/app/simulation', PANEL_URL, true],
      ['https://app.yarvo.example:8443/other', PANEL_URL, true],
      ['https://cdn.yarvo.example/app/simulation', PANEL_URL, false],
      ['https://yarvo.example/', PANEL_URL, false],
      ['https://app.yarvo.example.evil.test/', PANEL_URL, false],
      ['http://app.yarvo.example/app/simulation', PANEL_URL, false],
      ['https://app.yarvo.example/', undefined, false],
      ['https://app.yarvo.example/', '', false],
      ['https://app.yarvo.example/', 'not a url', false],
    ];
    for (const [page, panel, expected] of cases) {
      assert.equal(wall.onPanelHost(fakeLocation(page), panel), expected, page + ' / ' + panel);
    }
  });
});
