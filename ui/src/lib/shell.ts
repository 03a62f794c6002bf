// The desktop shell's operations as the pages use them. In a browser (serve mode) the dialogs
// are the page's own: alert, confirm and a prompt for a path; the core answers the file dialogs
// there only when it was given scripted answers (HALVORA_DIALOG_ANSWERS, for browser tests), and
// refuses them otherwise.
import { currentWindowLabel, inDesktopWindow, invoke } from './ipc';

export interface WindowInfo {
  label: string;
  visible: boolean;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const windows = {
  all: () => invoke<WindowInfo[]>('window:get_all_windows'),
  show: (label = currentWindowLabel()) => invoke<null>('window:show', { label }),
  setFocus: (label = currentWindowLabel()) => invoke<null>('window:set_focus', { label }),
  close: (label = currentWindowLabel()) => invoke<null>('window:close', { label }),
  minimize: () => invoke<null>('window:minimize'),
  toggleMaximize: () => invoke<null>('window:toggle_maximize'),
  startDragging: () => invoke<null>('window:start_dragging'),
};

export async function message(text: string, title?: string): Promise<void> {
  if (!inDesktopWindow()) {
    window.alert(text);
    return;
  }
  await invoke('dialog:message', { message: text, title });
}

export async function ask(text: string, title?: string): Promise<boolean> {
  if (!inDesktopWindow()) return window.confirm(text);
  return invoke<boolean>('dialog:ask', { message: text, title });
}

export async function openFile(options: {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}): Promise<string | string[] | null> {
  const answer = invoke<string | string[] | null>('dialog:open', { ...options });
  if (inDesktopWindow()) return answer;
  return answer.catch(() => {
    const path = window.prompt(options.title ?? 'Path to open');
    return path ? (options.multiple ? [path] : path) : null;
  });
}

export async function saveFile(options: {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}): Promise<string | null> {
  const answer = invoke<string | null>('dialog:save', { ...options });
  if (inDesktopWindow()) return answer;
  // A bare file name is saved in the user's download folder; the command's answer names the path.
  return answer.catch(
    () => window.prompt(options.title ?? 'File to save (a name alone goes into your Downloads folder)', options.defaultPath ?? '') || null,
  );
}

// Opens an http(s), mailto or tel address in the system's default handler.
export function openUrl(url: string): Promise<null> {
  return invoke<null>('opener:open_url', { url });
}
