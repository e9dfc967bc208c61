// The page API: the first init script of every window, run in the top frame
// at document start, before any page script. It keeps the invoke key in its
// closure and takes its own references to the message handler and to every
// built-in it uses, so a page can call but not read the key, and nothing a
// page does to its globals changes what the shell delivers to it.
// The shell writes the run's invoke key over the marker in KEY's string
// literal (Z85: no quote or backslash, so the key sits there as it is).
(function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__YV_IPC')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.yarvoIpc;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var KEY = '@INVOKE_KEY@';
  var PromiseCtor = Promise;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var apply = Reflect.apply;
  var MapCtor = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapHas = Map.prototype.has;
  var mapDelete = Map.prototype.delete;
  var mapForEach = Map.prototype.forEach;
  var mapSize = Object.getOwnPropertyDescriptor(Map.prototype, 'size').get;
  var later = setTimeout;
  var listeners = new MapCtor();
  // This page's own id, drawn before any page script runs and kept only
  // here: every listen carries it, and the shell sends it back with each
  // delivery for this page. A delivery that names another page (one that
  // was on its way when this page replaced it) is dropped before anything a
  // page script can change is touched.
  var PAGE = (function () {
    var words = crypto.getRandomValues(new Uint32Array(4));
    var text = '';
    for (var i = 0; i < words.length; i++) text += (0x100000000 + words[i]).toString(16).slice(1);
    return text;
  })();

  function get(map, key) { return apply(mapGet, map, [key]); }
  function set(map, key, value) { apply(mapSet, map, [key, value]); }
  function has(map, key) { return apply(mapHas, map, [key]); }
  function remove(map, key) { apply(mapDelete, map, [key]); }
  function each(map, visit) { apply(mapForEach, map, [visit]); }
  function size(map) { return apply(mapSize, map, []); }

  // The engine carries no binary data across, so a byte body travels as
  // base64 text and the shell turns it back into bytes.
  function base64(bytes) {
    var chunks = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(chunks.join(''));
  }

  // Large strings go as the engine's own value, so the shell reads them
  // without a second parse; everything else as one text, which the engine
  // carries fastest.
  var LARGE = 16384;
  // Deep structures take the value path too rather than a long walk here.
  function hasLargeString(value, depth) {
    if (typeof value === 'string') return value.length >= LARGE;
    if (value === null || typeof value !== 'object') return false;
    if (depth > 4) return true;
    for (var name in value) {
      if (Object.prototype.hasOwnProperty.call(value, name) && hasLargeString(value[name], depth + 1)) return true;
    }
    return false;
  }

  function message(cmd, args) {
    cmd = String(cmd);
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      var bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return { key: KEY, cmd: cmd, bytes: base64(bytes) };
    }
    if (args === undefined) args = {};
    if (cmd.indexOf('\n') >= 0 || hasLargeString(args, 0)) return { key: KEY, cmd: cmd, args: args };
    var text = stringify(args);
    return KEY + '\n' + cmd + '\n' + (text === undefined ? 'null' : text);
  }

  function unwrap(text) {
    var envelope = typeof text === 'string' ? parse(text) : text;
    if (envelope && envelope.ok === true) return envelope.value;
    throw envelope && 'error' in envelope ? envelope.error : 'no answer';
  }

  function engineError(error) {
    throw String(error && error.message || error);
  }

  // One promise per call, straight from the engine's reply.
  function invoke(cmd, args) {
    var sent;
    try {
      sent = post(message(cmd, args));
    } catch (error) {
      return PromiseCtor.reject(String(error && error.message || error));
    }
    return sent.then(unwrap, engineError);
  }

  function forget(event, id) {
    var byId = get(listeners, event);
    if (!byId) return;
    remove(byId, id);
    if (size(byId) === 0) remove(listeners, event);
  }

  // The handler hears events from the moment the shell admits the listen,
  // not only once its answer is back here: an event sent right after the
  // admission must not slip past it. Which events come at all is the
  // shell's decision; this table only finds the handlers.
  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseCtor.reject('listen needs a handler function');
    var pending = {};
    var byId = get(listeners, event);
    if (!byId) { byId = new MapCtor(); set(listeners, event, byId); }
    set(byId, pending, handler);
    return invoke('plugin:event|listen', { event: event, page: PAGE }).then(function (id) {
      var current = get(listeners, event);
      if (current && has(current, pending)) {
        remove(current, pending);
        set(current, id, handler);
      }
      return function () { return unlisten(event, id); };
    }, function (error) {
      forget(event, pending);
      throw error;
    });
  }

  function unlisten(event, id) {
    forget(event, id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to',
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  // Called by the shell with a window event: each handler listening when it
  // arrives hears it; a listener that throws does not keep the others from
  // hearing it.
  function dispatch(event, payload) {
    var byId = get(listeners, event);
    if (!byId) return;
    var now = new MapCtor();
    each(byId, function (handler, id) { set(now, id, handler); });
    each(now, function (handler, id) {
      try {
        handler({ event: event, id: typeof id === 'number' ? id : null, payload: payload });
      } catch (error) {
        later(function () { throw error; }, 0);
      }
    });
  }

  // The shell's deliveries for the page `page`: a JSON list of [event,
  // payload] pairs, read with the parser taken before any page script ran.
  function dispatchList(page, text) {
    if (page !== PAGE) return;
    var list = parse(text);
    for (var i = 0; i < list.length; i++) dispatch(list[i][0], list[i][1]);
  }

  var api = Object.freeze({
    invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo, __dispatch: dispatch,
    __dispatchList: dispatchList
  });
  Object.defineProperty(window, '__YV_IPC', { value: api, writable: false, configurable: false, enumerable: false });
})();
