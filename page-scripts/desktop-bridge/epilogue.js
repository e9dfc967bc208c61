  function run(win) {
    for (const piece of pieces) {
      try {
        piece(win);
      } catch (_) {
        // one piece failing never takes the others down
      }
    }
  }

  if (typeof module !== 'undefined' && module && module.exports) module.exports = helpers;
  if (typeof window !== 'undefined') run(window);
})();
