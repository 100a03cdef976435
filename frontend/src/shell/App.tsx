import { useEffect, useState } from 'react';
import { invoke, listen, type AppInfo } from '../bridge';

const LAST_START_KEY = 'brisquel:last-start';

function log(msg: string): void {
  invoke('log_message', { msg }).catch(() => {});
}

export function App() {
  const [info, setInfo] = useState<AppInfo | null>(null);

  useEffect(() => {
    let previous: string | null = null;
    try {
      previous = localStorage.getItem(LAST_START_KEY);
      localStorage.setItem(LAST_START_KEY, new Date().toISOString());
    } catch {
      previous = null;
    }
    let live = true;
    invoke('get_app_info')
      .then((i) => {
        if (!live) return;
        setInfo(i);
        log(`[App] ${i.name} ${i.version} started; previous start: ${previous ?? 'none'}`);
      })
      .catch(() => {});
    const unlisten = listen('window-close-requested', () => {
      invoke('quit_app').catch(() => {});
    });
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  return (
    <div style={{ color: '#eee', fontFamily: 'sans-serif', padding: 24 }}>
      <h1 data-testid="app-name">{info?.name ?? ''}</h1>
      <p data-testid="app-version">{info?.version ?? ''}</p>
    </div>
  );
}
