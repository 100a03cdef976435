import { useEffect, useState } from 'react';
import { workspace } from '../workspace';
import { BuiltinAuthPromptDialog } from './BuiltinAuthPromptDialog';
import { HostKeyConfirmDialog } from './HostKeyConfirmDialog';
import { usePromptQueue } from './promptQueue';
import './credentials.css';

type Kind = 'auth' | 'hostKey';

// The name the pane shows, or its number while it has none (or is gone).
function paneName(paneId: number): string {
  return workspace.state.panes.get(paneId)?.name || `#${paneId}`;
}

// The built-in SSH client's questions, for the page's whole life: one queue per kind, each showing
// its oldest question. The two are independent, so both may be open at once; the one that showed its
// question last lies on top, since it also took the focus.
export function PromptDialogs() {
  const auth = usePromptQueue('builtin-auth-prompt');
  const hostKey = usePromptQueue('builtin-host-key-prompt');
  const [top, setTop] = useState<Kind>('auth');
  useEffect(() => {
    if (auth.head) setTop('auth');
  }, [auth.head]);
  useEffect(() => {
    if (hostKey.head) setTop('hostKey');
  }, [hostKey.head]);
  return (
    <>
      <div className={`bq-prompt-layer${top === 'hostKey' ? ' top' : ''}`} data-testid="host-key-layer">
        <HostKeyConfirmDialog prompt={hostKey.head} onAnswered={hostKey.take} paneName={paneName} />
      </div>
      <div className={`bq-prompt-layer${top === 'auth' ? ' top' : ''}`} data-testid="auth-layer">
        <BuiltinAuthPromptDialog prompt={auth.head} onAnswered={auth.take} paneName={paneName} />
      </div>
    </>
  );
}
