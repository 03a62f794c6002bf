import './splash.css';
import artwork from './assets/splash.svg';
import { windows } from './lib/shell';

const HAND_OVER_MS = 4000;

(document.getElementById('artwork') as HTMLImageElement).src = artwork;

// After the splash time the main window, loaded hidden meanwhile, comes to the front and the
// splash closes itself, whether the hand-over worked or not.
window.setTimeout(async () => {
  try {
    const all = await windows.all();
    if (!all.some((w) => w.label === 'main')) throw new Error('no main window');
    await windows.show('main');
    await windows.setFocus('main');
  } catch (error) {
    console.error('Failed to transition', error);
  }
  await windows.close().catch((error) => console.error(error));
}, HAND_OVER_MS);
