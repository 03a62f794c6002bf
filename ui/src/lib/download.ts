// Hands a generated text to the user as a file.
import { inDesktopWindow, invoke } from './ipc';

export async function downloadText(fileName: string, text: string, mime: string): Promise<void> {
  if (inDesktopWindow()) {
    // The desktop window drops blob downloads: the user chooses the file in the native dialog.
    await invoke('dialog:save', { defaultPath: fileName, contents: text });
    return;
  }
  const url = URL.createObjectURL(new Blob([text], { type: mime }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
