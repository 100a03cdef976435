import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { errorText, invoke, listen } from '../bridge';
import { PopupLayer } from '../controls/popupLayer';
import type { LiveWorkspace, RequirementKey, SavedSession } from '../common';
import { setUiLanguage, detectLanguage, readStoredLanguage } from '../i18n';
import { themeVariables, welcomeThemeVariables } from '../settings';
import { PageNotice } from './PageNotice';
import { RequirementsDialog } from './RequirementsDialog';
import { changeSettings, endSettingsTyping, setSettingsInForce, settingsInForce, useSettingsInForce } from '../settings/settingsInForce';
import { pageDialogs } from './pageDialogSlot';
import { startupDialog } from './startupDialogSlot';
import { installGlobalKeys } from './shortcuts';
import { runStartup } from './startup';
import { earlyAppInfo } from './startupReads';
import { storeTermsAccepted, termsAcceptedInStorage } from './terms/termsVersion';
import { TermsDialog } from './terms/TermsDialog';
import { WelcomeScreen } from './WelcomeScreen';
import { restoreSessionEarly, workspaceController, workspaceView, type GridConfig } from './workspaceSlot';
import './shell.css';

const LAST_START_KEY = 'brisquel:last-start';

// Logs the version once per page, with the previous start this page's storage remembers (a check
// that local storage lasts across restarts).
function logStart(): void {
  let previous: string | null = null;
  try {
    previous = localStorage.getItem(LAST_START_KEY);
    localStorage.setItem(LAST_START_KEY, new Date().toISOString());
  } catch {
    previous = null;
  }
  (earlyAppInfo() ?? invoke('get_app_info'))
    .then((i) => console.log(`[App] ${i.name} ${i.version} started; previous start: ${previous ?? 'none'}`))
    .catch(() => {});
}

// The window's close request: with no panes the program ends at once, otherwise the workspace runs
// its close flow, which ends with quit_app. A typed settings change still waiting for its pause is
// sent first, so that it is stored before the program ends.
function onCloseRequested(): void {
  endSettingsTyping();
  const ws = workspaceController();
  if (ws && ws.paneCount() > 0) ws.closeAllForQuit();
  else invoke('quit_app').catch((e: unknown) => console.error('[App] quit_app error:', errorText(e)));
}

export function App() {
  const settings = useSettingsInForce();
  const [termsAccepted, setTermsAccepted] = useState(termsAcceptedInStorage);
  const [termsLanguage, setTermsLanguage] = useState<string>(() => detectLanguage(readStoredLanguage(), navigator.language));
  const [grid, setGrid] = useState<GridConfig | null>(null);
  const [missing, setMissing] = useState<RequirementKey[]>([]);
  const [restored, setRestored] = useState<SavedSession | null>(null);
  const [live, setLive] = useState<LiveWorkspace | null>(null);
  const [replaced, setReplaced] = useState(false);
  const [lost, setLost] = useState(false);
  const [inStartView, setInStartView] = useState(false);
  const [demo, setDemo] = useState(false);
  const runRef = useRef(0);

  useEffect(() => {
    logStart();
    const unlistenClose = listen('window-close-requested', onCloseRequested);
    const unlistenReplaced = listen('page-replaced', () => setReplaced(true));
    const unlistenConnection = listen('bridge-connection', (c) => setLost(!c.connected));
    const removeKeys = installGlobalKeys();
    return () => {
      unlistenClose();
      unlistenReplaced();
      unlistenConnection();
      removeKeys();
    };
  }, []);

  useEffect(() => {
    const run = ++runRef.current;
    const isCurrent = () => runRef.current === run;
    void runStartup({
      isCurrent,
      termsAccepted: () => termsAccepted,
      setDemo,
      clearForSafeBoot: () => {
        try {
          localStorage.clear();
        } catch {
          // nothing to clear
        }
        setTermsAccepted(false);
      },
      applySettings: (s) => {
        setUiLanguage(s.language);
        setSettingsInForce(s);
      },
      setTermsLanguage,
      setMissing,
      restoreSession: (session, restoredGrid) => {
        restoreSessionEarly(session, restoredGrid, settingsInForce());
        setRestored(session);
      },
      adoptLiveWorkspace: setLive,
      setGridConfig: setGrid,
    });
    return () => {
      // A newer run (or unmounting) supersedes this one.
      if (runRef.current === run) runRef.current++;
    };
  }, [termsAccepted]);

  const accept = useCallback((language: string) => {
    storeTermsAccepted();
    const lang = setUiLanguage(language);
    changeSettings({ ...settingsInForce(), language: lang });
    setTermsAccepted(true);
  }, []);

  const Workspace = workspaceView();
  const StartupDialog = startupDialog();
  const vars = (grid ? themeVariables(settings) : welcomeThemeVariables(settings)) as CSSProperties;
  return (
    <div className="bq-app" style={vars}>
      <PopupLayer>
        <main className="bq-main">
          {grid && Workspace ? (
            <Workspace
              settings={settings}
              gridConfig={grid}
              onGridConfigChange={setGrid}
              restoredSession={restored}
              liveWorkspace={live}
              onStartViewChange={setInStartView}
              isDemo={demo}
            />
          ) : (
            <WelcomeScreen />
          )}
        </main>
        {!termsAccepted && <TermsDialog language={termsLanguage} onLanguageChange={setTermsLanguage} onAccept={accept} />}
        {termsAccepted && !inStartView && <RequirementsDialog missing={missing} onDismiss={() => setMissing([])} />}
        {termsAccepted && grid && StartupDialog && <StartupDialog />}
        {pageDialogs().map((PageDialog, i) => (
          <PageDialog key={i} />
        ))}
        {replaced ? <PageNotice kind="replaced" /> : lost && <PageNotice kind="lost" />}
      </PopupLayer>
    </div>
  );
}
