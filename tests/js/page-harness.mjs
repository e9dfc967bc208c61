// Loads a page script the way the window does (one plain script, run once),
// in a fresh context, and gives small stand-ins for the page around it.
//
// The scripts come as a build wrote them, with its settings filled in:
// YARVO_PAGE_SCRIPTS names their folder and YARVO_SERVICE_DOMAIN the service
// domain they were written for (ctest sets both).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
}

const scriptsDir = required('YARVO_PAGE_SCRIPTS');
export const SERVICE_DOMAIN = required('YARVO_SERVICE_DOMAIN');

export const PANEL_URL = 'https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85';

export function scriptText(name) {
  return fs.readFileSync(path.join(scriptsDir, name), 'utf8');
}

// Runs `prefix + script` in a new context. With `window` in `globals` the
// script's run part goes too; the helpers come back either way.
export function loadScript(name, globals = {}, prefix = '') {
  const module = { exports: {} };
  const context = vm.createContext({ module, URL, btoa, ...globals });
  vm.runInContext(prefix + scriptText(name), context, { filename: name });
  return module.exports;
}

// Objects made inside the script's context have that context's prototypes;
// compare their JSON form.
export const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// Lets every pending promise callback run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));

export function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k),
  };
}

export function throwingStorage() {
  const refuse = () => {
    throw new Error('SecurityError');
  };
  return { getItem: refuse, setItem: refuse, removeItem: refuse };
}

export function fakeLocation(href) {
  const url = new URL(href);
  const location = {
    href: url.href,
    protocol: url.protocol,
    hostname: url.hostname,
    origin: url.origin,
    pathname: url.pathname,
    search: url.search,
    reloads: 0,
    replaced: [],
    reload() {
      location.reloads += 1;
    },
    replace(to) {
      location.replaced.push(to);
    },
  };
  return location;
}

// ---- A very small document: enough for the wall to draw, be watched and be used.

export class FakeElement {
  constructor(tagName, doc) {
    this.nodeType = 1;
    this.tagName = tagName.toUpperCase();
    this.ownerDocument = doc;
    this.attributes = new Map();
    this.children = [];
    this.parentNode = null;
    this.textContent = '';
    this.value = '';
    this.disabled = false;
    this.listeners = new Map();
    this.observers = [];
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  appendChild(child) {
    child.parentNode = this;
    this.children.push(child);
    for (const observer of this.observers) observer([{ addedNodes: [child] }]);
    return child;
  }
  removeChild(child) {
    this.children = this.children.filter((c) => c !== child);
    child.parentNode = null;
    return child;
  }
  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
  async fire(type, event = {}) {
    const results = (this.listeners.get(type) || []).map((l) => l(event));
    await Promise.all(results);
  }
}

export class FakeDocument {
  constructor() {
    this.readyState = 'interactive';
    this.cookie = '';
    this.title = '';
    this.referrer = '';
    this.written = null;
    this.byId = new Map();
    this.heading = null;
    this.listeners = new Map();
    this.documentElement = new FakeElement('html', this);
    this.head = this.documentElement.appendChild(new FakeElement('head', this));
    this.body = this.documentElement.appendChild(new FakeElement('body', this));
  }
  createElement(tag) {
    return new FakeElement(tag, this);
  }
  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
  fire(type) {
    for (const l of this.listeners.get(type) || []) l({});
  }
  open() {
    this.written = '';
  }
  write(markup) {
    this.written += markup;
  }
  // Builds the new tree from the markup: the root, head, body, the h1 and
  // every element with an id.
  close() {
    this.documentElement = new FakeElement('html', this);
    this.head = this.documentElement.appendChild(new FakeElement('head', this));
    this.body = this.documentElement.appendChild(new FakeElement('body', this));
    this.byId = new Map();
    for (const m of this.written.matchAll(/<(\w+)\b[^>]*\bid="([^"]+)"/g)) {
      this.byId.set(m[2], new FakeElement(m[1], this));
    }
    this.heading = /<h1\b/.test(this.written) ? new FakeElement('h1', this) : null;
    this.readyState = 'complete';
  }
  getElementById(id) {
    return this.byId.get(id) || null;
  }
  querySelector(selector) {
    if (selector === 'h1') return this.heading;
    return null;
  }
}

export class FakeMutationObserver {
  constructor(callback) {
    this.callback = callback;
  }
  observe(target) {
    target.observers.push((records) => this.callback(records));
  }
}
