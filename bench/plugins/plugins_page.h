/*
 * Holds the HTML and script of one page as a string, which the benchmark serves as its only asset.
 * On every load the script first asks the shell for its `phase`, because a reload wipes all script
 * state and only the shell remembers how far the run has come. In the first phase the menu, popup
 * and image steps run one after another, then `stalls_done` switches the shell over before the
 * page reloads; the other order would run the stall steps again. From then on each load does one
 * round and reloads only while `round` answers true. Errors that no group catches end in
 * `page_failed`.
 */
#pragma once

// The page of the plugins benchmark. It drives every step as a page would,
// through the real bridge, and leaves the measuring to the shell around it:
// `stall_start` and `stall_stop` bracket each step, the other probes show
// or close widgets natively or wait for them. First the stall steps; then
// it reloads itself, each round making a large image and a menu bar, until
// the shell has counted its rounds.

namespace yarvo::bench {

// `step` catches whatever its work throws, so `stall_stop` follows even a refusal; a false answer
// becomes Stopped, which `group` passes on with a null error because the shell has already printed
// the reason. Each image has its own group, so one failure leaves the others running. Positions
// count from 0: four calls of five submenus give 20, so the extra bar item sits at 20; a 500-item
// submenu that loses item 499 takes the next one at 499. Popup i is due at i * 10 ms, and late
// ones go without sleeping. `reloadRound` closes nothing, so the growth includes whatever a reload
// leaves behind.
inline constexpr const char* kPluginsPage = R"HTML(<!doctype html><meta charset="utf-8">
<body style="margin:0;height:100vh"><script>
const ipc = window.__YV_IPC;
// After a step's last call has answered, a few frames pass before its
// measure ends: what the step put on screen is drawn inside it.
const SETTLE_MS = 200;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// The benchmark itself went wrong (not a refusal by the shell).
class Failure { constructor(text) { this.text = text; } }
function fail(text) { throw new Failure(text); }
// A step whose outcome was wrong; the shell has said so already.
class Stopped {}

function plainItems(prefix, count) {
  const items = [];
  for (let i = 0; i < count; i++) items.push({ text: `${prefix} item ${i}`, id: `${prefix}.${i}` });
  return items;
}
function submenu(name, count) { return { text: name, items: plainItems(name, count) }; }

const SHOWN = {
  'bar': 'the window bar did not show',
  'submenu': 'the first submenu of the bar did not open',
  'popup': 'the popup did not show',
  'no popup': 'the popup did not close',
};
async function shown(what) {
  if (!(await ipc.invoke('wait_for', { what }))) fail(`${SHOWN[what]} within 30 s`);
}

// One measured step: `expected` is 'accept' or 'refuse'. Gives what the
// step's work gave.
async function step(name, expected, work) {
  await ipc.invoke('stall_start', { step: name });
  let value = null, refused = null, failure = null;
  try {
    value = await work();
  } catch (error) {
    if (error instanceof Failure) failure = error.text; else refused = String(error);
  }
  await sleep(SETTLE_MS);
  if (!(await ipc.invoke('stall_stop', { step: name, expected, refused, failure }))) throw new Stopped();
  return value;
}

// Steps that build on each other: after one goes wrong the rest are not run.
async function group(name, steps) {
  try {
    await steps();
  } catch (error) {
    const text = error instanceof Stopped ? null : error instanceof Failure ? error.text : String(error);
    await ipc.invoke('group_stopped', { group: name, error: text });
  }
}

async function removeAppended(menu, position, extra) {
  const removed = await ipc.invoke('plugin:menu|remove_at', { rid: menu, position });
  if (removed !== extra) fail(`remove_at took out item ${removed}, not the appended item ${extra}`);
}

async function menuSteps() {
  // 20 submenus of 500 items, as a page would send them: a few calls,
  // each with many item descriptions.
  const calls = [];
  for (let call = 0; call < 4; call++) {
    const items = [];
    for (let s = call * 5; s < call * 5 + 5; s++) items.push(submenu(`Menu ${s}`, 500));
    calls.push(items);
  }
  let menu = null;
  const submenus = [];
  await step('10,000-item menu built', 'accept', async () => {
    menu = await ipc.invoke('plugin:menu|new', {});
    for (const items of calls) submenus.push(...(await ipc.invoke('plugin:menu|append', { rid: menu, items })));
  });
  await step('10,000-item menu shown as the window bar', 'accept', async () => {
    await ipc.invoke('plugin:menu|set_as_window_menu', { rid: menu });
    await shown('bar');
  });
  await step('one item appended to the shown bar and removed', 'accept', async () => {
    const [extra] = await ipc.invoke('plugin:menu|append', { rid: menu, items: [{ text: 'Extra', id: 'extra' }] });
    await removeAppended(menu, submenus.length, extra);
  });
  // The first submenu is full: one item goes to make room, then it opens.
  await ipc.invoke('plugin:menu|remove_at', { rid: submenus[0], position: 499 });
  await ipc.invoke('open_submenu', { index: 0 });
  await shown('submenu');
  await step('one item appended to an open submenu and removed', 'accept', async () => {
    const [extra] = await ipc.invoke('plugin:menu|append', { rid: submenus[0], items: [{ text: 'Extra', id: 'extra' }] });
    await removeAppended(submenus[0], 499, extra);
  });
  await ipc.invoke('close_menus');
  await ipc.invoke('plugin:menu|set_as_window_menu', {});
}

async function popupSteps() {
  const context = await ipc.invoke('plugin:menu|new', { items: plainItems('Context', 500) });
  await step('500-item menu popped up and closed', 'accept', async () => {
    await ipc.invoke('plugin:menu|popup', { rid: context, x: 40, y: 40 });
    await shown('popup');
    await sleep(SETTLE_MS);
    await ipc.invoke('close_menus');
    await shown('no popup');
  });
  const small = await ipc.invoke('plugin:menu|new', { items: plainItems('Small', 20) });
  let took = 0;
  await step('100 popups in one second', 'accept', async () => {
    const begin = performance.now();
    for (let i = 0; i < 100; i++) {
      const wait = begin + i * 10 - performance.now();
      if (wait > 0) await sleep(wait);
      await ipc.invoke('plugin:menu|popup', { rid: small, x: 40 + i, y: 40 });
    }
    took = performance.now() - begin;
    await shown('popup');
  });
  const open = await ipc.invoke('close_menus');
  await ipc.invoke('note', { text: `the 100 popups took ${Math.round(took)} ms; ${open} popup menus were open after them` });
}

// A PNG that the shell made, as the bytes a page would hold.
async function pngBytes(kind) {
  const binary = atob(await ipc.invoke('png', { kind }));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function imageSteps() {
  const images = [
    ['from_bytes of a 1 MB PNG of 16,384 x 16,384 (refused)', 'huge', 'refuse'],
    ['from_bytes of an 8 MiB inflate bomb (refused)', 'bomb', 'refuse'],
    ['from_bytes of a 16 MiB PNG (decoded)', 'photo', 'accept'],
  ];
  for (const [name, kind, expected] of images) {
    await group(name, async () => {
      const bytes = await pngBytes(kind);
      const rid = await step(name, expected, () => ipc.invoke('plugin:image|from_bytes', bytes));
      if (typeof rid !== 'number') return;
      const size = await ipc.invoke('plugin:image|size', { rid });
      if (size.width !== 2048 || size.height !== 2048) fail(`decoded as ${JSON.stringify(size)}, not 2048 x 2048`);
      await ipc.invoke('plugin:resources|close', { rid });
    });
  }
}

// One round of the reloads: a 25 MiB image (2560 x 2560, decoded from a
// small PNG: a byte body of its pixels would be past what one call may
// carry) and a 1,000-item menu bar, then the next load of this page, for as
// long as the shell asks for more.
async function reloadRound() {
  await ipc.invoke('plugin:image|from_bytes', await pngBytes('reload'));
  const menu = await ipc.invoke('plugin:menu|new', { items: [submenu('First', 500), submenu('Second', 500)] });
  await ipc.invoke('plugin:menu|set_as_window_menu', { rid: menu });
  if (await ipc.invoke('round', {})) location.reload();
}

(async () => {
  if ((await ipc.invoke('phase')) === 'reloads') return reloadRound();
  await group('menu', menuSteps);
  await group('popup', popupSteps);
  await imageSteps();
  await ipc.invoke('stalls_done');
  location.reload();
})().catch(error => ipc.invoke('page_failed', { error: String(error) }));
</script>)HTML";

}  // namespace yarvo::bench
