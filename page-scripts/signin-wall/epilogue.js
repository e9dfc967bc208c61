  const helpers = {
    isAcceptedToken,
    readToken,
    storeToken,
    verdictOf,
    askQuestion,
    onPanelHost,
    cookieValue,
    requestTicket,
    sendLogin,
    isSignOutAddress,
    installSignOutWatchers,
    wallMarkup,
    OFFLINE_PAGE_MARK,
    texts: { TEXT_LOGIN_FAILED, TEXT_UNREACHED, DEFAULT_TITLE, TEXT_OFFLINE_LEAD, TEXT_AGAIN },
  };
  if (typeof module !== 'undefined' && module && module.exports) module.exports = helpers;
  if (typeof window !== 'undefined') run(window);
})();
