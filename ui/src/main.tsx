import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import './index.css';
import PageRoot from './components/PageRoot';
import { inDesktopWindow } from './lib/ipc';
import { message } from './lib/shell';

// In the desktop window every alert of the page is the native message box.
if (inDesktopWindow()) {
  window.alert = (text?: unknown) => {
    message(String(text ?? '')).catch((reason) => console.error(reason));
  };
}

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <BrowserRouter>
      <PageRoot />
    </BrowserRouter>
  </StrictMode>,
);
