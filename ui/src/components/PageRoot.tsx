import { Route, Routes } from 'react-router';
import CoreStatusScreen from '../screens/CoreStatusScreen';
import SessionEndedNotice from './SessionEndedNotice';
import TitleBar from './TitleBar';

// The main window's page: the title bar on top and the routed screen below.
export default function PageRoot() {
  return (
    <div className="flex h-full select-none flex-col overflow-hidden rounded-lg bg-white">
      <TitleBar />
      <SessionEndedNotice />
      <main className="min-w-0 flex-1 overflow-auto bg-slate-50">
        <Routes>
          <Route path="/" element={<CoreStatusScreen />} />
        </Routes>
      </main>
    </div>
  );
}
