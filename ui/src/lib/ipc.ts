// The page's road to the core: commands over POST /ipc/<name>, events over one Server-Sent
// Events stream. The secret travels in an HttpOnly cookie that the page never sees.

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

// The label of the window this page is shown in; a browser tab counts as "main".
export function currentWindowLabel(): string {
  return window.__HALVORA_WINDOW__ ?? 'main';
}

// True in a desktop window, false when the page is served to a browser.
export function inDesktopWindow(): boolean {
  return window.__HALVORA_WINDOW__ !== undefined;
}

// Calls a command of the core with its camelCase arguments. Resolves with the command's result
// (null for no value); rejects with the command's error text.
export async function invoke<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (inDesktopWindow()) headers['X-Halvora-Window'] = currentWindowLabel();
  const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers,
    body: JSON.stringify(args),
    credentials: 'same-origin',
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

let stream: EventSource | null = null;
let opened: Promise<void> | null = null;
const reconnectHandlers = new Set<() => void>();

function eventStream(): Promise<EventSource> {
  if (!stream) {
    const source = new EventSource('/events');
    stream = source;
    opened = new Promise((resolve) => source.addEventListener('open', () => resolve(), { once: true }));
    let connections = 0;
    source.addEventListener('open', () => {
      connections += 1;
      if (connections > 1) for (const handler of reconnectHandlers) handler();
    });
  }
  const source = stream;
  return (opened as Promise<void>).then(() => source);
}

// Calls `handler` with every event of this name that the core emits from now on. Resolves once
// the stream is connected, so an event emitted after that cannot be missed; the stream resumes
// by itself after a lost connection. The returned function stops the listening.
export async function listen<T>(name: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  const source = await eventStream();
  const listener = (message: MessageEvent<string>) => {
    handler({ event: name, id: Number(message.lastEventId), payload: JSON.parse(message.data) as T });
  };
  source.addEventListener(name, listener);
  return () => source.removeEventListener(name, listener);
}

// Calls `handler` each time the event stream connects again after a lost connection: events of
// the gap may be gone, so a listener that follows a state asks for it afresh.
export function onReconnect(handler: () => void): UnlistenFn {
  reconnectHandlers.add(handler);
  return () => reconnectHandlers.delete(handler);
}
