// Desktop bridge of the shell's windows.
//
// Runs at document start, before the panel's own scripts, in the main window
// and in every further window the panel opens. The build joins the parts in
// page-scripts/desktop-bridge/ into one plain script (no modules), in order:
//   prologue.js       this frame and the helpers the pieces share;
//   speech.js         answers the panel's `yarvo.tts.*` window messages with
//                     the shell's speech commands;
//   scope-guard.js    sends a window that lands on the service's launcher
//                     page back to its own panel;
//   install-bridge.js streams a download from the Brevak page into the shell
//                     in chunks, runs the installer, lists and starts programs;
//   ready-signal.js   tells the shell once the page has loaded and painted;
//   epilogue.js       runs every piece, each guarded so that a failure in one
//                     never breaks the page or the others.
// Each piece adds its run function to `pieces` and the helpers its tests use
// to `helpers`. The node tests load the joined script as the build wrote it,
// collect the helpers through `module.exports` and may hand in a fake
// `window`.
(function () {
  'use strict';

  // The window shell's page API global, in its public and internal use (the
  // window shell has one global for both). The window shell fixes its name;
  // these two lines are the only place it appears.
  const publicApi = (win) => win.__YV_IPC;
  const internalApi = (win) => win.__YV_IPC;

  // The registrable domain of the service host: the build writes its
  // YARVO_SERVICE_DOMAIN setting in here.
  const SERVICE_DOMAIN = '@YARVO_SERVICE_DOMAIN@';

  // The pieces in the order they run, and what the tests may reach.
  const pieces = [];
  const helpers = { SERVICE_DOMAIN };

  function errorText(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  function isTopFrame(win) {
    try {
      return win.top === win;
    } catch (_) {
      return false;
    }
  }

  function quietly(pending) {
    if (pending && typeof pending.catch === 'function') pending.catch(() => undefined);
  }

