// Headless Chromium driven over the DevTools protocol through a pipe (no WebSocket, no npm
// package): launch, open a page, evaluate, press keys, and collect the page's errors.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FLAGS = [
  '--headless=new',
  '--no-sandbox', // as root, as CI runs
  '--remote-debugging-pipe',
  '--autoplay-policy=no-user-gesture-required',
  '--mute-audio', // never through the developer's speakers
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--window-size=1280,800',
];

export class Browser {
  static async launch(executable = process.env.CHROMIUM ?? 'chromium') {
    const profile = mkdtempSync(join(tmpdir(), 'termdemo-chromium-'));
    const child = spawn(executable, [...FLAGS, `--user-data-dir=${profile}`, 'about:blank'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    const browser = new Browser(child, profile);
    const started = new Promise((resolve, reject) => {
      child.once('error', (error) =>
        reject(new Error(`the browser ${executable} cannot start: ${error.message}`)));
      child.once('exit', (code) =>
        reject(new Error(`the browser ${executable} exited at start (status ${code}):\n` +
                         browser.stderr.slice(-2000))));
      browser.send('Browser.getVersion').then(resolve, reject);
    });
    const timeout = setTimeout(() => child.kill(), 30000);
    try {
      await started;
    } catch (error) {
      browser.cleanUp();
      throw error;
    } finally {
      clearTimeout(timeout);
    }
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.stderr = '';
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.input = child.stdio[3];
    // A browser that failed to start or died shows as the child's error or exit.
    this.input.on('error', () => undefined);
    let unread = Buffer.alloc(0);
    child.stderr.on('data', (data) => (this.stderr += data));
    child.stdio[4].on('data', (data) => {
      unread = Buffer.concat([unread, data]);
      for (let end; (end = unread.indexOf(0)) >= 0; unread = unread.subarray(end + 1)) {
        this.receive(JSON.parse(unread.subarray(0, end).toString()));
      }
    });
    child.once('exit', () => {
      for (const { reject } of this.pending.values()) reject(new Error('the browser exited'));
      this.pending.clear();
    });
  }

  receive(message) {
    if (message.id === undefined) {
      for (const listener of this.listeners) listener(message);
      return;
    }
    const call = this.pending.get(message.id);
    this.pending.delete(message.id);
    if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
    else call.resolve(message.result);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.input.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  // A new tab at `url`, its errors collected from the start. `window` sets the size of its
  // window in CSS pixels; `before` is a script run before each of the page's own.
  async open(url, { window = null, before = null } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    await page.call('Runtime.enable');
    await page.call('Log.enable');
    await page.call('Page.enable');
    if (window) {
      await page.call('Emulation.setDeviceMetricsOverride',
                      { ...window, deviceScaleFactor: 1, mobile: false });
    }
    if (before) await page.call('Page.addScriptToEvaluateOnNewDocument', { source: before });
    await page.goto(url);
    return page;
  }

  async close() {
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.send('Browser.close').catch(() => undefined);
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
    this.cleanUp();
  }

  cleanUp() {
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.errors = [];
    browser.listeners.add((message) => {
      if (message.sessionId !== sessionId) return;
      const { method, params } = message;
      if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
        this.errors.push(params.args.map((a) => a.value ?? a.description).join(' '));
      } else if (method === 'Runtime.exceptionThrown') {
        const details = params.exceptionDetails;
        this.errors.push(details.exception?.description ?? details.text);
      } else if (method === 'Log.entryAdded' && params.entry.level === 'error') {
        this.errors.push(`${params.entry.text} ${params.entry.url ?? ''}`);
      }
    });
  }

  call(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  async goto(url) {
    const loaded = new Promise((resolve) => {
      const listener = (message) => {
        if (message.sessionId === this.sessionId && message.method === 'Page.loadEventFired') {
          this.browser.listeners.delete(listener);
          resolve();
        }
      };
      this.browser.listeners.add(listener);
    });
    await this.call('Page.navigate', { url });
    await loaded;
  }

  // The value of a JavaScript expression in the page, awaited when it is a promise.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.call('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) {
      throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    }
    return result.value;
  }

  // Waits until the expression is true, or fails after `seconds`.
  async waitFor(expression, seconds = 20) {
    const deadline = Date.now() + seconds * 1000;
    while (!(await this.evaluate(expression))) {
      if (Date.now() > deadline) throw new Error(`still not true after ${seconds} s: ${expression}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // A tap of a finger at (x, y) in CSS pixels.
  async tap(x, y) {
    await this.call('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await this.call('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await this.call('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // The centre of the element that `selector` finds, in CSS pixels.
  async centreOf(selector) {
    return this.evaluate(`(() => {
      const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    })()`);
  }

  async press(key) {
    const named = { Escape: { code: 'Escape', windowsVirtualKeyCode: 27 } };
    const base = named[key] ?? {
      text: key,
      code: /\d/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}`,
      windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0),
    };
    await this.call('Input.dispatchKeyEvent', { type: 'keyDown', key, ...base });
    await this.call('Input.dispatchKeyEvent', { type: 'keyUp', key, ...base });
  }
}
