// Sign-in wall of the main window.
//
// Runs at document start of every page the main window loads, before any
// script of the page. The window starts hidden; only a clear "signed in"
// answer from the service opens the gate. Every other outcome replaces the
// document by a form or an offline notice drawn here, so nothing of the panel
// is seen or used before signing in.
//
// Plain browser script: no modules, nothing global besides the names the
// shell and the page agree on. The same file is loaded by the node tests,
// which collect the helpers through `module.exports` and may hand in a fake
// `window`.
(function () {
  'use strict';

  // The window shell's page API global (public form). The window shell fixes
  // its name; this line is the only place this script names it.
  const pageApi = (win) => win.__YV_IPC;

  const TOKEN_KEY = 'yarvo.native.token';
  const CSRF_COOKIE = 'yarvo_csrf';
  const CLIENT_LABEL = 'zelk-desktop';
  const QUESTION_TIMEOUT_MS = 12000;
  const DEFAULT_TITLE = 'جهانساز یاروو';
  const CURTAIN_CSS = 'html{background:#0a1018!important}body{visibility:hidden!important}';
  // Lays the body out afresh as the curtain goes (see liftCurtain).
  const RELAYOUT_CSS = 'body{display:none!important}';
  // A question cut short by the page's own navigation is asked again when the
  // page is still here after this long: the shell gives up a load that has not
  // committed within 8 s and puts its offline page in its place.
  const STAYED_AFTER_MS = 10000;

  const TEXT_SIGNIN_LEAD = 'برای دیدن و بهکار بردنِ برنامه، نخست باید وارد شوید.';
  const TEXT_USER_LABEL = 'نشانیِ رایانامه یا نامِ کاربری';
  const TEXT_PASSWORD_LABEL = 'گذرواژه';
  const TEXT_SUBMIT = 'ورود';
  const TEXT_OFFLINE_LEAD = 'بررسیِ ورود با کارساز ممکن نشد. اتصال را بسنجید و دوباره بکوشید.';
  const TEXT_AGAIN = 'بررسیِ دوباره';
  const TEXT_LOGIN_FAILED = 'ورود انجام نشد. نشانی و گذرواژه را بسنجید.';
  const TEXT_UNREACHED = 'به کارساز نرسیدیم. اتصال را بسنجید.';

