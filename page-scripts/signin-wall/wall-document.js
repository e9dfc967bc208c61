  // ---- The wall document.

  const WALL_CSS =
    '*,*::before,*::after{box-sizing:border-box}' +
    'html,body{height:100%;margin:0}' +
    'body{background:#0a1018;color:#e8eef6;' +
    'font-family:"Vazirmatn","Noto Sans Arabic","Noto Naskh Arabic",system-ui,sans-serif;' +
    'display:flex;align-items:center;justify-content:center}' +
    '.c{width:min(420px,92vw);background:#111b29;border:1px solid #223249;border-radius:14px;' +
    'padding:28px 26px;box-shadow:0 18px 60px #0008}' +
    'h1{font-size:22px;margin:0 0 6px}' +
    'p{margin:0 0 18px;color:#9fb3c8;line-height:1.9;font-size:14px}' +
    'label{display:block;font-size:13px;margin:12px 0 5px;color:#c4d2e1}' +
    'input{width:100%;padding:11px 12px;border-radius:9px;border:1px solid #2c4160;background:#0b1522;' +
    'color:#fff;font-size:15px;direction:ltr;text-align:left}' +
    'input:focus{outline:2px solid #3d8bfd;border-color:#3d8bfd}' +
    'button{width:100%;margin-top:18px;padding:12px;border:0;border-radius:9px;background:#2f7de1;' +
    'color:#fff;font-size:15px;font-family:inherit;cursor:pointer}' +
    'button:disabled{opacity:.6;cursor:wait}' +
    '#m{min-height:22px;margin-top:12px;color:#ff9b9b;font-size:13px;line-height:1.8}' +
    'body>:not([data-yvw]),html>:not(head):not(body){display:none!important}';

  // Only the wall's own constant texts go through markup; the title and every
  // text from the service are put in afterwards as text.
  function wallMarkup(kind) {
    const inner =
      kind === 'signin'
        ? '<p>' +
          TEXT_SIGNIN_LEAD +
          '</p><form id="f" autocomplete="on">' +
          '<label for="u">' +
          TEXT_USER_LABEL +
          '</label><input id="u" name="u" autocomplete="username" inputmode="email" required>' +
          '<label for="p">' +
          TEXT_PASSWORD_LABEL +
          '</label><input id="p" name="p" type="password" autocomplete="current-password" required>' +
          '<div id="m" role="alert"></div>' +
          '<button id="go" type="submit">' +
          TEXT_SUBMIT +
          '</button></form>'
        : '<p>' +
          TEXT_OFFLINE_LEAD +
          '</p><div id="m" role="alert"></div>' +
          '<button id="again" type="button">' +
          TEXT_AGAIN +
          '</button>';
    return (
      '<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title></title>' +
      '<meta name="viewport" content="width=device-width,initial-scale=1">' +
      '<style data-yvw>' +
      WALL_CSS +
      '</style></head><body><main class="c" data-yvw><h1></h1>' +
      inner +
      '</main></body></html>'
    );
  }

  // Leftover page scripts (a language picker, a version badge) must not add to the wall.
  function keepWallAlone(win, doc) {
    if (typeof win.MutationObserver !== 'function') return;
    const isStray = (node, allowHeadBody) =>
      node.nodeType === 1 &&
      !node.hasAttribute('data-yvw') &&
      !(allowHeadBody && (node === doc.head || node === doc.body));
    const sweep = (allowHeadBody) => (records) => {
      for (const record of records) {
        for (const node of Array.from(record.addedNodes || [])) {
          if (isStray(node, allowHeadBody) && node.parentNode) node.parentNode.removeChild(node);
        }
      }
    };
    new win.MutationObserver(sweep(true)).observe(doc.documentElement, { childList: true });
    if (doc.body) new win.MutationObserver(sweep(false)).observe(doc.body, { childList: true });
  }

  function drawWall(win, kind, title, env) {
    try {
      if (typeof win.stop === 'function') win.stop();
    } catch (_) {
      // keep going: the wall replaces the document anyway
    }
    env.removeCurtain();
    const doc = win.document;
    doc.open();
    doc.write(wallMarkup(kind));
    doc.close();
    doc.title = title;
    const heading = doc.querySelector('h1');
    if (heading) heading.textContent = title;
    keepWallAlone(win, doc);
    tell(win, 'yarvo_gate_show');
    const root = doc.documentElement;
    root.setAttribute('data-yv-wall', kind);
    const message = doc.getElementById('m');
    if (kind === 'offline') {
      doc.getElementById('again').addEventListener('click', () => checkAgain(win, env.offlinePage));
      return;
    }
    const form = doc.getElementById('f');
    const button = doc.getElementById('go');
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      button.disabled = true;
      message.textContent = '';
      const outcome = await sendLogin(env, doc.getElementById('u').value, doc.getElementById('p').value);
      if (outcome.kind === 'unreached') {
        button.disabled = false;
        message.textContent = TEXT_UNREACHED;
        return;
      }
      if (outcome.kind === 'refused') {
        button.disabled = false;
        root.setAttribute('data-yv-wall', 'signin');
        message.textContent = outcome.message;
        return;
      }
      if (typeof outcome.token === 'string') storeToken(env.storage, outcome.token);
      root.setAttribute('data-yv-wall', 'signed-in');
      if (typeof outcome.token === 'string' && outcome.token) {
        await call(win, 'yarvo_signin_mint', { access: outcome.token });
      }
      win.location.reload();
    });
  }

