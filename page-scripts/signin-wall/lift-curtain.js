  // ---- Lifting the curtain.

  // The engine shows a newly committed page once it has laid out enough of it
  // visible. What it laid out under the curtain does not count, and lifting
  // the curtain does not make it count: a page whose parser then waits for
  // good (a script that never comes) would never be painted, and the screen
  // would go on showing the page before it while this one takes the clicks.
  // So the body is taken out for one forced layout (never painted so) and
  // laid out afresh, visible; the scroll position that the empty document
  // loses on the way is put back.
  function liftCurtain(win, doc, curtain) {
    if (!curtain || !curtain.parentNode) return;
    try {
      const root = doc.documentElement;
      if (doc.body && root) {
        const x = win.scrollX || 0;
        const y = win.scrollY || 0;
        curtain.textContent = RELAYOUT_CSS;
        void root.offsetWidth;
        curtain.parentNode.removeChild(curtain);
        if ((x || y) && typeof win.scrollTo === 'function') {
          void root.offsetWidth;
          win.scrollTo(x, y);
        }
        return;
      }
    } catch (_) {
      // the curtain goes all the same
    }
    if (curtain.parentNode) curtain.parentNode.removeChild(curtain);
  }

