import { CheckCircle2, Loader2, Radio, TerminalSquare } from 'lucide-react';
import { useEffect, useState } from 'react';
import { commandNames, currentWindowLabel, invoke, listen } from '../lib/ipc';

interface Ping {
  window: string;
  sentAt: number;
}

// Shows that the page reaches the core both ways: a command answered, and an event that the
// page asked the core to emit coming back on the event stream.
export default function CoreStatusScreen() {
  const [version, setVersion] = useState<string | null>(null);
  const [commands, setCommands] = useState<string[]>([]);
  const [event, setEvent] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    const report = (reason: unknown) => live && setError(String(reason));
    invoke<string>('app:version').then((v) => live && setVersion(v), report);
    commandNames().then((names) => live && setCommands(names), report);
    listen<Ping>('page-ready', (e) => live && setEvent(`${e.event} #${e.id} from ${e.payload.window}`))
      .then((unlisten) => {
        stop = unlisten;
        return invoke('event:emit', {
          event: 'page-ready',
          payload: { window: currentWindowLabel(), sentAt: Date.now() } satisfies Ping,
        });
      })
      .catch(report);
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  return (
    <div className="mx-auto flex max-w-xl flex-col gap-4 p-8 text-slate-700">
      <h1 className="text-xl font-semibold text-slate-900">Halvora</h1>
      <div className="flex items-center gap-2 rounded-lg border border-slate-200 bg-white p-4">
        <TerminalSquare size={18} className="text-blue-600" />
        <span>Core version</span>
        <span data-testid="core-version" className="ml-auto font-mono">
          {version ?? '…'}
        </span>
      </div>
      <div className="flex items-center gap-2 rounded-lg border border-slate-200 bg-white p-4">
        <Radio size={18} className="text-blue-600" />
        <span>Event stream</span>
        <span data-testid="event-status" className="ml-auto flex items-center gap-1 font-mono text-sm">
          {event ? <CheckCircle2 size={16} className="text-green-600" /> : <Loader2 size={16} className="animate-spin" />}
          {event ?? 'waiting'}
        </span>
      </div>
      <div className="rounded-lg border border-slate-200 bg-white p-4">
        <div className="mb-2 text-sm font-semibold">Commands of the core</div>
        <ul data-testid="command-list" className="font-mono text-sm">
          {commands.map((name) => (
            <li key={name}>{name}</li>
          ))}
        </ul>
      </div>
      {error && (
        <div role="alert" className="rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700">
          {error}
        </div>
      )}
    </div>
  );
}
