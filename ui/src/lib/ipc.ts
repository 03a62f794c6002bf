// The page's road to the core: commands over POST /ipc/<name>, events over one Server-Sent
// Events stream read through fetch. Both carry the per-launch secret: a browser tab takes it from
// the address Halvora printed (http://127.0.0.1:<port>/#secret=<hex>), keeps it in its session
// storage, which belongs to this origin, port included, and sends it in the header
// X-Halvora-Secret; the desktop window has it in an HttpOnly cookie that the page never sees.

declare global {
  interface Window {
    // Set by the desktop window before the page's scripts run; absent in a browser.
    __HALVORA_WINDOW__?: string;
  }
}

export type UnlistenFn = () => void;

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

// What the page says once the core refuses its secret (a restarted Halvora has a new one).
export const SESSION_ENDED_MESSAGE = "This session has ended; open the address Halvora printed.";

const SECRET_KEY = 'halvora.secret';
const SECRET_HEADER = 'X-Halvora-Secret';

// Takes the secret out of the address's fragment into session storage, and the fragment out of
// the address bar, so that it is neither shown nor kept in the history. True when there was one.
function takeSecretFromAddress(): boolean {
  const found = /^#secret=([0-9a-f]{64})$/.exec(window.location.hash);
  if (!found) return false;
  sessionStorage.setItem(SECRET_KEY, found[1]);
  history.replaceState(history.state, '', window.location.pathname + window.location.search);
  return true;
}

// Only in a page: the page's pure logic is also loaded by its unit tests, outside a browser.
if (typeof window !== 'undefined') {
  takeSecretFromAddress();
  // The address of a restarted Halvora opened in this tab changes only the fragment: start afresh
  // with its secret.
  window.addEventListener('hashchange', () => {
    if (takeSecretFromAddress()) window.location.reload();
  });
}

function secretHeaders(): Record<string, string> {
  const secret = sessionStorage.getItem(SECRET_KEY);
  return secret ? { [SECRET_HEADER]: secret } : {};
}

let sessionEnded = false;
const sessionEndedListeners = new Set<() => void>();

function endSession() {
  if (sessionEnded) return;
  sessionEnded = true;
  for (const listener of sessionEndedListeners) listener();
}

// Calls `listener` once the core has refused the page's secret (at once when it already has).
export function onSessionEnded(listener: () => void): UnlistenFn {
  if (sessionEnded) listener();
  else sessionEndedListeners.add(listener);
  return () => sessionEndedListeners.delete(listener);
}

// The label of the window this page is shown in; a browser tab counts as "main".
export function currentWindowLabel(): string {
  return window.__HALVORA_WINDOW__ ?? 'main';
}

// True in a desktop window, false when the page is served to a browser.
export function inDesktopWindow(): boolean {
  return window.__HALVORA_WINDOW__ !== undefined;
}

async function request(path: string, init: RequestInit): Promise<Response> {
  const response = await fetch(path, {
    ...init,
    headers: { ...secretHeaders(), ...(init.headers as Record<string, string>) },
    credentials: 'same-origin',
  });
  if (response.status === 403) {
    endSession();
    throw SESSION_ENDED_MESSAGE;
  }
  return response;
}

// Calls a command of the core with its camelCase arguments. Resolves with the command's result
// (null for no value); rejects with the command's error text.
export async function invoke<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (inDesktopWindow()) headers['X-Halvora-Window'] = currentWindowLabel();
  const response = await request(`/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers,
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let body: unknown = text;
  try {
    body = text === '' ? null : JSON.parse(text);
  } catch {
    // Not JSON (a refusal of the server itself): the text is the error.
  }
  if (!response.ok) throw typeof body === 'string' ? body : text;
  return body as T;
}

type Handler = (event: Event<unknown>) => void;

const handlers = new Map<string, Set<Handler>>();
const reconnectHandlers = new Set<() => void>();
let connected: Promise<void> | null = null;
let lastEventId: string | null = null;

// Hands the event of one frame ("id:", "event:", "data:" and "retry:" lines) to its listeners.
// Returns the pause before a reconnection, which the frame may change.
function dispatchFrame(frame: string, retry: number): number {
  let id: string | null = null;
  let name = 'message';
  const data: string[] = [];
  for (const line of frame.split('\n')) {
    const colon = line.indexOf(':');
    if (colon === 0) continue; // a comment (the keep-alive)
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'id') id = value;
    else if (field === 'event') name = value;
    else if (field === 'data') data.push(value);
    else if (field === 'retry' && /^\d+$/.test(value)) retry = Number(value);
  }
  if (id !== null) lastEventId = id;
  if (data.length === 0) return retry;
  const event: Event<unknown> = { event: name, id: Number(id), payload: JSON.parse(data.join('\n')) };
  for (const handler of handlers.get(name) ?? []) handler(event);
  return retry;
}

async function readFrames(body: ReadableStream<Uint8Array>, retry: number): Promise<number> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return retry;
    buffer += decoder.decode(value, { stream: true });
    for (let end = buffer.indexOf('\n\n'); end >= 0; end = buffer.indexOf('\n\n')) {
      retry = dispatchFrame(buffer.slice(0, end), retry);
      buffer = buffer.slice(end + 2);
    }
  }
}

// Keeps the one event stream open: a lost stream is opened again after the pause the server
// asked for, resuming after the last event seen. Ends when the core refuses the secret.
async function keepStreamOpen(onConnected: () => void) {
  let retry = 1000;
  let connections = 0;
  for (;;) {
    try {
      const headers: Record<string, string> = { Accept: 'text/event-stream' };
      if (lastEventId !== null) headers['Last-Event-ID'] = lastEventId;
      const response = await request('/events', { headers, cache: 'no-store' });
      if (response.ok && response.body) {
        connections += 1;
        if (connections === 1) onConnected();
        else for (const handler of reconnectHandlers) handler();
        retry = await readFrames(response.body, retry);
      }
    } catch {
      if (sessionEnded) return;
      // The connection was lost: open it again after the pause.
    }
    await new Promise((resolve) => setTimeout(resolve, retry));
  }
}

function eventStream(): Promise<void> {
  if (!connected) connected = new Promise((resolve) => void keepStreamOpen(resolve));
  return connected;
}

// Calls `handler` with every event of this name that the core emits from now on. Resolves once
// the stream is connected, so an event emitted after that cannot be missed; the stream resumes
// by itself after a lost connection. The returned function stops the listening.
export async function listen<T>(name: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  await eventStream();
  const listener = handler as Handler;
  let named = handlers.get(name);
  if (!named) {
    named = new Set();
    handlers.set(name, named);
  }
  named.add(listener);
  return () => handlers.get(name)?.delete(listener);
}

// Calls `handler` each time the event stream connects again after a lost connection: events of
// the gap may be gone, so a listener that follows a state asks for it afresh.
export function onReconnect(handler: () => void): UnlistenFn {
  reconnectHandlers.add(handler);
  return () => reconnectHandlers.delete(handler);
}
