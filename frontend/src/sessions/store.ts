// The host tree as the backend last reported it. Every load asks for the whole tree again; the
// snapshot is replaced, never changed, so readers compare it by identity.
import { errorText, invoke } from '../bridge';
import type { SshTreeNote } from './commands';
import { CellStore } from '../common';
import { basePathOf, buildTree, duplicateAliases, separatorOf, jumpCandidates, localRoot, localShells, remoteRoot, type JumpCandidate, type TreeItem } from './tree';

export interface SessionTree {
  items: readonly TreeItem[];
  candidates: readonly JumpCandidate[];
  platform: string;
  // ~/.ssh/config, named from the first file under a .ssh directory; null before any is known.
  rootFile: string | null;
  // Aliases found more than once by the first load of this page; empty afterwards.
  duplicates: readonly string[];
  loads: number;
  // What the panel cannot show of the files ssh reads, each naming its file and line.
  notes: readonly SshTreeNote[];
  // Why the last load failed; the tree shown is the one before it. Null after a load that worked.
  loadError: string | null;
}

// Before the first answer the page knows its own platform and can offer the local shell.
const initial: SessionTree = { items: [remoteRoot(), localRoot(), ...localShells('linux')], candidates: [], platform: 'linux', rootFile: null, duplicates: [], loads: 0, notes: [], loadError: null };

export class SessionStore extends CellStore<SessionTree> {
  private firstDone = false;

  constructor() {
    super(initial);
  }

  readonly snapshot = this.get;

  private get tree(): SessionTree {
    return this.state;
  }

  // Reads the tree; true when it was replaced. A failure is logged and kept for the panel to show;
  // the old tree stays.
  async load(): Promise<boolean> {
    // The first load of the page reports duplicate aliases; a load that overlaps it keeps its notice.
    const first = !this.firstDone;
    this.firstDone = true;
    try {
      const [platform, entries, jumps, notes] = await Promise.all([
        invoke('get_platform'),
        invoke('get_session_hosts'),
        invoke('get_proxy_jump_hosts').catch(() => []),
        invoke('get_session_tree_notes').catch((): SshTreeNote[] => []),
      ]);
      const base = basePathOf(entries);
      const rootFile = base === null ? null : `${base}.ssh${separatorOf(platform)}config`;
      this.replace({
        items: buildTree(entries, platform),
        candidates: jumpCandidates(entries, jumps),
        platform,
        rootFile,
        duplicates: first ? duplicateAliases(entries) : this.tree.duplicates,
        loads: this.tree.loads + 1,
        notes,
        loadError: null,
      });
      return true;
    } catch (e) {
      invoke('log_message', { msg: `SessionPanel loadSshHosts error: ${errorText(e)}` }).catch(() => {});
      this.set({ loadError: errorText(e) });
      return false;
    }
  }

  // The reorder mode's saved working copy becomes the tree until the next load.
  replaceItems(items: readonly TreeItem[]): void {
    this.set({ items });
  }

  // Back to a page that has loaded nothing yet (tests start each case from here).
  reset(): void {
    this.firstDone = false;
    this.replace(initial);
  }

  dismissDuplicates(): void {
    if (this.tree.duplicates.length > 0) this.set({ duplicates: [] });
  }
}

export const sessionStore = new SessionStore();

const EXPANDED_KEY = 'brisquel-ui:session-expanded';
const DEFAULT_EXPANDED = ['f-my-servers', 'f-local'];

export function readExpanded(): Set<string> {
  try {
    const raw = localStorage.getItem(EXPANDED_KEY);
    const list: unknown = raw === null ? null : JSON.parse(raw);
    if (Array.isArray(list) && list.every((x) => typeof x === 'string')) return new Set(list);
  } catch {
    // unreadable: the default set
  }
  return new Set(DEFAULT_EXPANDED);
}

export function storeExpanded(ids: ReadonlySet<string>): void {
  try {
    localStorage.setItem(EXPANDED_KEY, JSON.stringify([...ids]));
  } catch {
    // without storage the set lasts for this page only
  }
}
