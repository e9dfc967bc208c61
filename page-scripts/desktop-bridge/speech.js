  // ---- Speech (desktop-bridge/speech.js; the frame around it is prologue.js)

  const MAX_TEXT = 400;
  const DEFAULT_LANG = 'fa-IR';
  const DEFAULT_RATE = 1.0;

  function trustedSpeechOrigin(origin, ownOrigin, domain) {
    if (typeof origin !== 'string') return false;
    if (origin === ownOrigin) return true;
    let host;
    try {
      host = new URL(origin).hostname;
    } catch (_) {
      return false;
    }
    return host === domain || host.endsWith('.' + domain) || host === 'localhost' || host === '127.0.0.1';
  }

  // The arguments of `tts_speak`, or null when there is nothing to say.
  function speakArgs(data) {
    let text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT) : '';
    // A cut through a surrogate pair would leave half a character that no
    // UTF-8 transport can carry; drop the half.
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1);
    text = text.trim();
    if (!text) return null;
    const lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    const rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    return { text, lang, rate };
  }

  // Asks the shell once per page whether it can speak; later probes answer at
  // once with what is known (false while the first answer is on its way).
  function makeProbe(invoke) {
    let asked = false;
    let available = false;
    const probe = () => {
      if (asked) return Promise.resolve(available);
      asked = true;
      let pending;
      try {
        pending = invoke('tts_available', {});
      } catch (_) {
        pending = undefined;
      }
      if (!pending || typeof pending.then !== 'function') return Promise.resolve(false);
      return pending.then(
        (answer) => (available = !!answer),
        () => false,
      );
    };
    probe.known = () => available;
    return probe;
  }

  // ctx: ownOrigin, domain, probe, invoke, self (the window).
  async function handleSpeechMessage(event, ctx) {
    const data = event.data;
    if (!data || typeof data.type !== 'string' || !data.type.startsWith('yarvo.tts.')) return;
    if (!trustedSpeechOrigin(event.origin, ctx.ownOrigin, ctx.domain)) return;
    if (data.type === 'yarvo.tts.speak') {
      const args = speakArgs(data);
      if (!args) return;
      if (await ctx.probe()) quietly(ctx.invoke('tts_speak', args));
    } else if (data.type === 'yarvo.tts.stop') {
      if (ctx.probe.known()) quietly(ctx.invoke('tts_stop', {}));
    } else if (data.type === 'yarvo.tts.ping') {
      // No backend, no answer: the panel then keeps its own web speech.
      if (!(await ctx.probe())) return;
      const target = event.source || ctx.self;
      target.postMessage({ type: 'yarvo.tts.pong' }, event.origin === 'null' ? '*' : event.origin);
    }
  }

  function runSpeechBridge(win) {
    if (win.__YARVO_DESKTOP_BRIDGE_INSTALLED__) return;
    win.__YARVO_DESKTOP_BRIDGE_INSTALLED__ = true;
    win.__YARVO_DESKTOP__ = true;
    const invoke = (cmd, args) => {
      try {
        const api = publicApi(win);
        return api && typeof api.invoke === 'function' ? api.invoke(cmd, args) : undefined;
      } catch (_) {
        return undefined;
      }
    };
    const ctx = { domain: SERVICE_DOMAIN, probe: makeProbe(invoke), invoke, self: win, ownOrigin: '' };
    win.addEventListener('message', (event) => {
      try {
        ctx.ownOrigin = win.location.origin;
        handleSpeechMessage(event, ctx).catch(() => undefined);
      } catch (_) {
        // a malformed message is ignored without answer
      }
    });
  }

  pieces.push(runSpeechBridge);
  Object.assign(helpers, {
    trustedSpeechOrigin,
    speakArgs,
    makeProbe,
    handleSpeechMessage,
  });
